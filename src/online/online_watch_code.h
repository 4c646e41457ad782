// The watch code of an online game: what the host hands to spectators. It is
// the game's public nameplate and a watch secret hashed one way from the
// session's keys, so a spectator can open the host's watch records and
// nothing else: not the players' messages, and not the game's password,
// which never leaves the two players.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/jetstream.h"
#include "online/online_hash.h"
#include "online/online_pake.h"

// 128 bits, written as 27 characters of the code alphabet (30^27 > 2^128).
constexpr std::size_t watchSecretSize = 16;
constexpr std::size_t watchSecretChars = 27;

struct WatchCode {
    std::string nameplate;
    std::array<std::uint8_t, watchSecretSize> secret{};
};

// The host's (or the other player's) watch code for the session.
WatchCode watchCodeOf(std::string_view nameplate, const SessionKeys& keys);

// NNNN-XXXXXXXXX-XXXXXXXXX-XXXXXXXXX, in the game code's alphabet.
std::string shownWatchCode(const WatchCode& code);

// What a spectator typed or a link carried (upper or lower case, dashes and
// spaces ignored); false for anything else, including a number above 2^128.
bool readWatchCode(std::string_view typed, WatchCode& code);

// The key the watch records are sealed with.
Bytes32 watchSealKey(const WatchCode& code);

// The public name of the game's watch records, unique to the session:
// the nameplate and eight characters hashed from the secret. The records go
// to zendorak.w2.<name>.
std::string watchName(const WatchCode& code);
std::string watchSubject(const WatchCode& code);

// The one stream that keeps every game's records for a few hours, made by
// whichever host or spectator comes first, always with these settings; a
// spectator reads its game's subject of it alone.
JetStreamStream watchStream();
