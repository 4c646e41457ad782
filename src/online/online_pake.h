// Pairing by the code's password: a balanced password-authenticated key
// exchange after CPace. Both sides hash the password and the nameplate to a
// ristretto255 point G, each sends y·G for a random scalar y of its own, and
// the session's keys are a hash of the nameplate, both points in order (the
// joining player's first) and y·(the other's point). Someone who only
// watched has both points and cannot form the shared one without a discrete
// logarithm, for any password; someone who sends a point tests one password
// and learns whether it was right from the confirmation.
#pragma once

#include <span>

#include "online/online_hash.h"
#include "online/online_session_code.h"

using PakeElement = Bytes32;

struct PakeSide {
    Bytes32 scalar{};
    PakeElement element{};  // sent to the other
};

// What the exchange gives: a key for each direction, and what each side
// shows to prove it holds them (derived apart, so showing them reveals
// nothing of the keys).
struct SessionKeys {
    Bytes32 hostToJoiner{};
    Bytes32 joinerToHost{};
    Bytes32 hostConfirms{};
    Bytes32 joinerConfirms{};
};

// `random`: 64 bytes of the platform's random source. False only if
// libsodium cannot start.
bool startPake(PakeSide& side, const SessionCode& code, std::span<const std::uint8_t, 64> random);

// False for a point that is no point, or one that makes the shared point
// the identity: such an attempt fails as a wrong password does.
bool finishPake(const PakeSide& side, const PakeElement& other, const PakeElement& joinerElement,
                const PakeElement& hostElement, const SessionCode& code, SessionKeys& keys);

// In constant time.
bool confirmationMatches(const Bytes32& expected, const Bytes32& shown);
