// The code of an online game: what the host reads out to the other player.
// Seven characters from an alphabet without look-alikes (no 0/O, 1/I/L, U),
// about 34 random bits, shown as XXXX-XXX. The code itself never travels:
// the subjects come from one hash of it and the message key from another.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "online/online_sha256.h"

// A new code from 64 random bits of the platform's random source.
std::string makeSessionCode(std::uint64_t randomBits);

// What a player typed, made into the code as shown (upper case, the dash in
// place); spaces and dashes anywhere are ignored. False for anything else.
bool readSessionCode(std::string_view typed, std::string& code);

struct SessionSecrets {
    std::string subjectRoot;  // zendorak.g1.<hex>: the host speaks on .h, the other on .j
    Sha256Digest key;         // the HMAC key of every message of the game
};

SessionSecrets sessionSecrets(std::string_view code);
