// Session codes: their form, what is read from a player's typing, and that
// the code itself is never in a subject.
#include <gtest/gtest.h>

#include <set>

#include "online/online_seed.h"
#include "online/online_session_code.h"

namespace {

TEST(SessionCode, HasSevenUnambiguousCharactersAroundADash) {
    std::set<std::string> seen;
    for (std::uint64_t bits :
         {0ULL, 1ULL, 0xFFFFFFFFFFFFFFFFULL, 0x0123456789ABCDEFULL, 21870000000ULL - 1}) {
        const std::string code = makeSessionCode(bits);
        ASSERT_EQ(code.size(), 8U);
        EXPECT_EQ(code[4], '-');
        EXPECT_EQ(code.find_first_of("01OILU"), std::string::npos) << code;
        seen.insert(code);
    }
    EXPECT_EQ(seen.size(), 5U);
    // 30 characters to the power 7 is over 2^34 codes.
    EXPECT_NE(makeSessionCode(0), makeSessionCode(21870000000ULL - 1));
}

TEST(SessionCode, IsReadFromWhatAPlayerTypes) {
    struct Case {
        const char* typed;
        bool valid;
        const char* code;
    };
    const Case cases[] = {
        {"ABCD-EFG", true, "ABCD-EFG"},
        {"abcdefg", true, "ABCD-EFG"},
        {" ab cd-e fg ", true, "ABCD-EFG"},
        {"ABCD-EF", false, ""},
        {"ABCD-EFGH", false, ""},
        {"ABCD-EF0", false, ""},  // 0 is not in the alphabet
        {"ABCD-EFI", false, ""},
        {"", false, ""},
        {"ABCD.EFG", false, ""},
    };
    for (const Case& c : cases) {
        std::string code;
        EXPECT_EQ(readSessionCode(c.typed, code), c.valid) << c.typed;
        if (c.valid) {
            EXPECT_EQ(code, c.code);
        }
    }
}

TEST(SessionCode, SubjectsAndKeysComeFromHashesOfTheCode) {
    const SessionSecrets first = sessionSecrets("ABCD-EFG");
    const SessionSecrets again = sessionSecrets("ABCD-EFG");
    const SessionSecrets other = sessionSecrets("ABCD-EFH");
    EXPECT_EQ(first.subjectRoot, again.subjectRoot);
    EXPECT_EQ(first.key, again.key);
    EXPECT_NE(first.subjectRoot, other.subjectRoot);
    EXPECT_NE(first.key, other.key);
    EXPECT_TRUE(first.subjectRoot.starts_with("zendorak.g1."));
    EXPECT_EQ(first.subjectRoot.find("ABCD"), std::string::npos);
    EXPECT_EQ(first.subjectRoot.size(), std::string("zendorak.g1.").size() + 32);
}

TEST(SeedAgreement, ARevealMustMatchItsCommitment) {
    Sha256Digest hostHalf{};
    Sha256Digest joinerHalf{};
    hostHalf[0] = 1;
    joinerHalf[0] = 2;
    const Sha256Digest commitment = commitmentTo(hostHalf);
    EXPECT_TRUE(revealMatches(commitment, hostHalf));
    EXPECT_FALSE(revealMatches(commitment, joinerHalf));
    // Either half alone changes the seed.
    Sha256Digest changed = joinerHalf;
    changed[31] ^= 1;
    EXPECT_NE(agreedSeed(hostHalf, joinerHalf), agreedSeed(hostHalf, changed));
    EXPECT_NE(agreedSeed(hostHalf, joinerHalf), agreedSeed(joinerHalf, hostHalf));
    EXPECT_EQ(agreedSeed(hostHalf, joinerHalf), agreedSeed(hostHalf, joinerHalf));
}

}  // namespace
