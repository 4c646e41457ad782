// Session codes and what is derived from them.
#include "online/online_session_code.h"

#include <array>
#include <cctype>

namespace {

constexpr std::string_view codeAlphabet = "23456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr std::size_t codeLength = 7;
constexpr std::size_t dashAt = 4;

std::string hexOf(std::span<const std::uint8_t> bytes) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

Sha256Digest hashWithLabel(std::string_view label, std::string_view code) {
    std::string message(label);
    message += '\n';
    message += code;
    return sha256(textBytes(message));
}

}  // namespace

std::string makeSessionCode(std::uint64_t randomBits) {
    std::string code;
    for (std::size_t i = 0; i < codeLength; ++i) {
        if (i == dashAt) {
            code += '-';
        }
        code += codeAlphabet[randomBits % codeAlphabet.size()];
        randomBits /= codeAlphabet.size();
    }
    return code;
}

bool readSessionCode(std::string_view typed, std::string& code) {
    std::string letters;
    for (char typedChar : typed) {
        if (typedChar == '-' || typedChar == ' ') {
            continue;
        }
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(typedChar)));
        if (codeAlphabet.find(upper) == std::string_view::npos || letters.size() == codeLength) {
            return false;
        }
        letters += upper;
    }
    if (letters.size() != codeLength) {
        return false;
    }
    code = letters.substr(0, dashAt) + "-" + letters.substr(dashAt);
    return true;
}

SessionSecrets sessionSecrets(std::string_view code) {
    const Sha256Digest subjectHash = hashWithLabel("zendorak subject", code);
    SessionSecrets secrets;
    secrets.subjectRoot =
        "zendorak.g1." + hexOf(std::span<const std::uint8_t>(subjectHash).first(16));
    secrets.key = hashWithLabel("zendorak message key", code);
    return secrets;
}
