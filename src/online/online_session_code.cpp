// Session codes: making, reading and showing them.
#include "online/online_session_code.h"

#include <cctype>

// Characters are the base-30 digits of randomBits, lowest first, so the nameplate takes the first
// four and the password the next. Example: randomBits 31 gives '3', '3', then '2' for every later
// digit.
SessionCode makeSessionCode(std::uint64_t randomBits, std::size_t passwordChars) {
    SessionCode code;
    auto next = [&randomBits] {
        const char chosen = codeAlphabet[randomBits % codeAlphabet.size()];
        randomBits /= codeAlphabet.size();
        return chosen;
    };
    for (std::size_t i = 0; i < nameplateLength; ++i) {
        code.nameplate += next();
    }
    for (std::size_t i = 0; i < passwordChars; ++i) {
        code.password += next();
    }
    return code;
}

// Every dash and space is skipped wherever it is. It fails at once on a character outside the
// alphabet, such as 'O', or on a letter beyond `length`. Lower case is accepted.
bool readCodeLetters(std::string_view typed, std::size_t length, std::string& letters) {
    letters.clear();
    for (char typedChar : typed) {
        if (typedChar == '-' || typedChar == ' ') {
            continue;
        }
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(typedChar)));
        if (codeAlphabet.find(upper) == std::string_view::npos || letters.size() == length) {
            return false;
        }
        letters += upper;
    }
    return letters.size() == length;
}

bool readSessionCode(std::string_view typed, SessionCode& code, std::size_t passwordChars) {
    std::string letters;
    // On failure `code` is left as it was.
    if (!readCodeLetters(typed, nameplateLength + passwordChars, letters)) {
        return false;
    }
    code.nameplate = letters.substr(0, nameplateLength);
    code.password = letters.substr(nameplateLength);
    return true;
}

std::string shownCode(const SessionCode& code) {
    return code.nameplate + "-" + code.password;
}

// The nameplate is put in as given.
std::string subjectRoot(std::string_view nameplate) {
    return "zendorak.g2." + std::string(nameplate);
}
