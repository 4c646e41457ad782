// Session codes and the key exchange they feed: the code's form and reading,
// and that only the same code on both sides gives the same keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "online/online_pake.h"
#include "online/online_seed.h"
#include "online/online_session_code.h"

namespace {

TEST(SessionCode, MadeCodesAreReadBackAsTheyWereMade) {
    std::set<std::string> seen;
    for (std::uint64_t bits : {0ULL, 1ULL, 0xFFFFFFFFFFFFFFFFULL, 0x0123456789ABCDEFULL,
                               656100000000ULL - 1 /* 30^8 - 1: the last code */}) {
        // The inputs include 0, the top of 64 bits and 30^8 - 1. A code made from any of them must
        // read back to the same nameplate and password.
        const SessionCode code = makeSessionCode(bits);
        const std::string shown = shownCode(code);
        // The shown form is four nameplate characters, a dash at index 4, then four password
        // characters.
        ASSERT_EQ(shown.size(), 9U) << shown;
        EXPECT_EQ(shown[4], '-');
        EXPECT_EQ(code.nameplate.size(), nameplateLength);
        EXPECT_EQ(code.password.size(), passwordLength);
        SessionCode read;
        ASSERT_TRUE(readSessionCode(shown, read)) << shown;
        EXPECT_EQ(read.nameplate, code.nameplate);
        EXPECT_EQ(read.password, code.password);
        seen.insert(shown);
    }
    // Five inputs must give five different shown codes.
    EXPECT_EQ(seen.size(), 5U);
}

TEST(SessionCode, TheAlphabetHasNoLookAlikes) {
    EXPECT_EQ(codeAlphabet.size(), 30U);
    EXPECT_EQ(std::set<char>(codeAlphabet.begin(), codeAlphabet.end()).size(), 30U);
    EXPECT_EQ(codeAlphabet.find_first_of("01OILU"), std::string_view::npos);
    // Every character is reached in every place of the code.
    std::set<char> first;
    std::set<char> last;
    // Inputs 0 to 29 must reach all 30 characters in the nameplate's first place. Multiples of
    // 30^7 must reach all 30 in the password's last place.
    for (std::uint64_t i = 0; i < 30; ++i) {
        first.insert(makeSessionCode(i).nameplate.front());
        last.insert(makeSessionCode(i * 21870000000ULL /* 30^7 */).password.back());
    }
    EXPECT_EQ(first.size(), 30U);
    EXPECT_EQ(last.size(), 30U);
}

TEST(SessionCode, IsReadFromWhatAPlayerTypes) {
    struct Case {
        const char* typed;
        bool valid;
        const char* nameplate;
        const char* password;
    };
    // Lower case, spaces and a missing dash are all accepted. A wrong length, a character outside
    // the alphabet or another separator is refused.
    const Case cases[] = {
        {"7K3Q-MX9P", true, "7K3Q", "MX9P"},
        {"7k3qmx9p", true, "7K3Q", "MX9P"},
        {" 7k 3q-m x9p ", true, "7K3Q", "MX9P"},
        {"7K3Q-MX9", false, "", ""},  // the old seven-character form
        {"7K3Q-MX9PP", false, "", ""},
        {"7K3Q-MX9O", false, "", ""},  // O is not in the alphabet
        {"7K3Q-MX91", false, "", ""},
        {"", false, "", ""},
        {"7K3Q.MX9P", false, "", ""},
    };
    for (const Case& c : cases) {
        SessionCode code;
        EXPECT_EQ(readSessionCode(c.typed, code), c.valid) << c.typed;
        if (c.valid) {
            EXPECT_EQ(code.nameplate, c.nameplate);
            EXPECT_EQ(code.password, c.password);
        }
    }
    // A test's shorter password.
    SessionCode shortOne;
    // The third argument sets the password length to 1, so "M" reads and the full four-character
    // password is refused.
    EXPECT_TRUE(readSessionCode("7K3Q-M", shortOne, 1));
    EXPECT_FALSE(readSessionCode("7K3Q-MX9P", shortOne, 1));
}

TEST(SessionCode, SubjectsNameTheNameplateOnly) {
    // The root is built from the nameplate alone, so the password never shows up in a subject.
    EXPECT_EQ(subjectRoot("7K3Q"), "zendorak.g2.7K3Q");
}

// Both sides of one exchange, each with its own code and its own randomness.
struct Exchange {
    bool hostFinished = false;
    bool joinerFinished = false;
    SessionKeys host;
    SessionKeys joiner;
};

// The host's randomness is filled with `randomness` and the joiner's with `randomness` + 100, so
// the two sides differ. The host always puts the joiner's element first in its transcript.
// `swapTranscript` makes the joiner put the host's first instead.
Exchange exchange(const SessionCode& hostCode, const SessionCode& joinerCode,
                  std::uint8_t randomness = 1, bool swapTranscript = false) {
    std::array<std::uint8_t, 64> hostRandom{};
    std::array<std::uint8_t, 64> joinerRandom{};
    hostRandom.fill(randomness);
    joinerRandom.fill(static_cast<std::uint8_t>(randomness + 100));
    PakeSide hostSide;
    PakeSide joinerSide;
    EXPECT_TRUE(startPake(hostSide, hostCode, hostRandom));
    EXPECT_TRUE(startPake(joinerSide, joinerCode, joinerRandom));
    Exchange result;
    const PakeElement& first = swapTranscript ? hostSide.element : joinerSide.element;
    const PakeElement& second = swapTranscript ? joinerSide.element : hostSide.element;
    result.hostFinished = finishPake(hostSide, joinerSide.element, joinerSide.element,
                                     hostSide.element, hostCode, result.host);
    result.joinerFinished =
        finishPake(joinerSide, hostSide.element, first, second, joinerCode, result.joiner);
    return result;
}

// Agreement is judged by the two direction keys only. The confirmations are checked apart from
// them.
bool agree(const Exchange& e) {
    return e.host.hostToJoiner == e.joiner.hostToJoiner &&
           e.host.joinerToHost == e.joiner.joinerToHost;
}

// Whether each side accepts the other's proof.
bool confirmed(const Exchange& e) {
    // Each side's confirmation is checked against the other side's own value for it.
    return confirmationMatches(e.joiner.hostConfirms, e.host.hostConfirms) &&
           confirmationMatches(e.host.joinerConfirms, e.joiner.joinerConfirms);
}

TEST(KeyExchange, OnlyTheSameCodeGivesTheSameKeys) {
    const SessionCode code{"7K3Q", "MX9P"};
    struct Case {
        const char* what;
        SessionCode joinerCode;
        bool swapTranscript;
        bool agreed;
    };
    const Case cases[] = {
        {"the same code", code, false, true},
        {"one password character off", {"7K3Q", "MX9R"}, false, false},
        {"the same password, another nameplate", {"7K3R", "MX9P"}, false, false},
        {"the nameplate and password swapped", {"MX9P", "7K3Q"}, false, false},
        {"the transcript in the other order", code, true, false},
    };
    for (const Case& c : cases) {
        const Exchange e = exchange(code, c.joinerCode, 1, c.swapTranscript);
        // Both sides finish even when the codes differ. A mismatch shows only in the keys and the
        // confirmations.
        ASSERT_TRUE(e.hostFinished && e.joinerFinished) << c.what;
        EXPECT_EQ(agree(e), c.agreed) << c.what;
        EXPECT_EQ(confirmed(e), c.agreed) << c.what;
    }
}

TEST(KeyExchange, KeysAreFreshEachTimeAndApartByDirection) {
    const SessionCode code{"7K3Q", "MX9P"};
    const Exchange once = exchange(code, code, 1);
    // Only the randomness differs between these runs, 1 against 2, so the keys must still differ.
    const Exchange again = exchange(code, code, 2);
    ASSERT_TRUE(agree(once) && agree(again));
    EXPECT_NE(once.host.hostToJoiner, again.host.hostToJoiner);
    EXPECT_NE(once.host.hostToJoiner, once.host.joinerToHost);
    EXPECT_NE(once.host.hostConfirms, once.host.joinerConfirms);
    // What is shown as proof is none of the keys.
    for (const Bytes32& shown : {once.host.hostConfirms, once.host.joinerConfirms}) {
        EXPECT_NE(shown, once.host.hostToJoiner);
        EXPECT_NE(shown, once.host.joinerToHost);
    }
}

TEST(KeyExchange, APointThatIsNoPointFails) {
    const SessionCode code{"7K3Q", "MX9P"};
    std::array<std::uint8_t, 64> random{};
    random.fill(3);
    PakeSide side;
    ASSERT_TRUE(startPake(side, code, random));
    PakeElement notAPoint{};
    notAPoint.fill(0xFF);
    const PakeElement identity{};  // the encoding of the identity: y·it tells nothing
    SessionKeys keys;
    // An all-0xFF element is expected to fail to finish.
    EXPECT_FALSE(finishPake(side, notAPoint, notAPoint, side.element, code, keys));
    EXPECT_FALSE(finishPake(side, identity, identity, side.element, code, keys));
}

TEST(SeedAgreement, ARevealMustMatchItsCommitment) {
    Bytes32 hostHalf{};
    Bytes32 joinerHalf{};
    hostHalf[0] = 1;
    joinerHalf[0] = 2;
    // The commitment binds the host's half only, so the joiner's half must not open it.
    const Bytes32 commitment = commitmentTo(hostHalf);
    EXPECT_TRUE(revealMatches(commitment, hostHalf));
    EXPECT_FALSE(revealMatches(commitment, joinerHalf));
    // Either half alone changes the seed, and so does their order.
    Bytes32 changed = joinerHalf;
    changed[31] ^= 1;
    EXPECT_NE(agreedSeed(hostHalf, joinerHalf), agreedSeed(hostHalf, changed));
    // Swapping the halves' order must give another seed, so the host's and joiner's places are not
    // interchangeable.
    EXPECT_NE(agreedSeed(hostHalf, joinerHalf), agreedSeed(joinerHalf, hostHalf));
}

}  // namespace
