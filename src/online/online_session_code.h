// The code of an online game: what the host reads out to the other player,
// NNNN-PPPP in an alphabet without look-alikes (no 0/O, 1/I/L, U). The four
// characters before the dash are the nameplate, public: they name the
// subjects where the two meet (30^4, about 19.6 bits, so that two waiting
// hosts rarely pick the same). The four after it are the password of the key
// exchange (about 19.6 bits): it never travels, and a recording of the game
// gives nothing to test a guess against; each guess costs a live attempt,
// which burns the code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr std::size_t nameplateLength = 4;
constexpr std::size_t passwordLength = 4;
constexpr std::string_view codeAlphabet = "23456789ABCDEFGHJKMNPQRSTVWXYZ";

struct SessionCode {
    std::string nameplate;
    std::string password;
};

// A new code from 64 random bits of the platform's random source (30^8 is
// under 2^40, so the remainders are as good as uniform). `passwordChars`:
// tests shrink the password to search every one.
SessionCode makeSessionCode(std::uint64_t randomBits, std::size_t passwordChars = passwordLength);

// The code alphabet's letters of what was typed, upper case, spaces and
// dashes dropped: exactly `length` of them, or false.
bool readCodeLetters(std::string_view typed, std::size_t length, std::string& letters);

// What a player typed, made into the code (upper case; spaces and one dash
// between the parts are ignored). False for anything else.
bool readSessionCode(std::string_view typed, SessionCode& code,
                     std::size_t passwordChars = passwordLength);

// As shown and read out: nameplate, dash, password.
std::string shownCode(const SessionCode& code);

// zendorak.g2.<nameplate>: the host listens on .j, the other on .h.
std::string subjectRoot(std::string_view nameplate);
