// SHA-256 and HMAC-SHA-256 against the published vectors.
#include <gtest/gtest.h>

#include <string>

#include "online/online_sha256.h"

namespace {

// Writes each digest byte as two lowercase hex digits, high nibble first. For example, byte 0xba
// gives digits[11] then digits[10], which is "ba".
std::string hex(const Sha256Digest& digest) {
    constexpr const char* digits = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : digest) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// Turns each pair of hex digits into one byte through std::stoi in base 16. The loop needs i + 1 <
// size, so a trailing odd digit is dropped: "0a0" gives the single byte 0x0a.
std::string fromHex(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
    }
    return bytes;
}

// Every message must hash to the expected lowercase hex digest under both ways of compressing.
TEST(Sha256, MatchesTheStandardsVectors) {
    struct Case {
        std::string message;
        const char* digest;
    };
    // FIPS 180-4 examples and the NIST short-message vectors; the 55/56/64
    // byte messages cross the one-or-two padding blocks boundary.
    const Case cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    // Both ways of compressing a block: the portable one and, where the
    // processor has them, its SHA instructions.
    for (const bool instructions : {false, true}) {
        // The switch is not scoped to a call, so it is set once before each full pass over the
        // cases.
        allowSha256Instructions(instructions);
        for (const Case& c : cases) {
            // Digests are compared as hex text so that a failure prints readable values. The
            // message is reported by its size because the million-byte case would flood the
            // output.
            EXPECT_EQ(hex(sha256(textBytes(c.message))), c.digest)
                << c.message.size() << " bytes, instructions " << instructions;
        }
    }
    // Allowing the instructions again keeps the setting from outliving this test and steering
    // later tests onto the portable path.
    allowSha256Instructions(true);
}

// Keys and data are held as raw byte strings, since several keys are unprintable bytes.
TEST(HmacSha256, MatchesRfc4231) {
    struct Case {
        std::string key;
        std::string data;
        const char* mac;
    };
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There",
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"Jefe", "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
         "82558a389a443c0ea4cc819899f2083a85f0faa3e578f8077a2e3ff46729665b"},
        // A key longer than a block is hashed first.
        {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {std::string(131, '\xaa'),
         "This is a test using a larger than block-size key and a larger than block-size data. "
         "The key needs to be hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    // As with the plain hash, each case runs once on the portable path and once with the
    // instructions allowed.
    for (const bool instructions : {false, true}) {
        allowSha256Instructions(instructions);
        for (const Case& c : cases) {
            // The failure message names the data rather than the key, because most keys are
            // unprintable.
            EXPECT_EQ(hex(hmacSha256(textBytes(c.key), textBytes(c.data))), c.mac)
                << c.data << ", instructions " << instructions;
        }
    }
    // The instructions are allowed again so that the switch does not leak into later tests.
    allowSha256Instructions(true);
}

}  // namespace
