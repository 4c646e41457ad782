// What a quick player writes into the queue's stream, signed with a key of
// its own made for this one wait: its ticket, that it still waits, or that it
// leaves. The key is an Ed25519 key, whose X25519 form gives the pair's
// session key: a signature proves that its writer holds both halves.
//   version, kind, input delay, key (32), seen (8, LE), signature (64)
// `seen`: the last stream sequence its writer had read; a ticket must be
// recent by it, and a player's notes must follow one another by it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "online/online_hash.h"

enum class QuickKind : std::uint8_t { Ticket = 1, Still = 2, Leave = 3 };

constexpr std::uint8_t quickNoteVersion = 1;
constexpr std::size_t quickNoteSize = 107;

struct QuickKeys {
    Bytes32 publicKey{};
    std::array<std::uint8_t, 64> secretKey{};
};

struct QuickNote {
    QuickKind kind = QuickKind::Ticket;
    std::uint8_t inputDelay = 0;
    Bytes32 key{};
    std::uint64_t seen = 0;
};

// A key pair from 32 bytes of the platform's random source; false if
// libsodium cannot start.
bool makeQuickKeys(QuickKeys& keys, std::span<const std::uint8_t, 32> random);

std::vector<std::uint8_t> writeQuickNote(const QuickNote& note, const QuickKeys& keys);

// False for anything but a note of this version signed by its key, a key
// that has an X25519 form.
bool readQuickNote(std::span<const std::uint8_t> bytes, QuickNote& note);

// The keys of the pair's game, the same on both sides: from X25519 between
// this side's key and the other's, and both keys in the queue's order (the
// one that waited first, then the one that came). False for a key that gives
// no shared secret.
struct QuickSession {
    Bytes32 hostToJoiner{};
    Bytes32 joinerToHost{};
    Bytes32 hostConfirms{};
    Bytes32 joinerConfirms{};
    Bytes32 subjectsTag{};  // names the game's subjects
};

bool quickSession(const QuickKeys& own, const Bytes32& first, const Bytes32& second,
                  QuickSession& session);
