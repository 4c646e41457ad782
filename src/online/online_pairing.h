// The pairing of two players, message by message: the key exchange and its
// confirmation in the open, then the seed's commitments and reveals sealed.
//   joiner: Hello (its point), again until answered
//   host:   Welcome (the joiner's point, its own, its proof), sealed Commit
//   joiner: Confirm (its proof), then sealed Commit and Reveal
//   host:   sealed Reveal, and both play
// The host pairs with the first Hello only: a proof that fails ends the game
// on both sides, so each code allows one guess of its password.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "online/online_message.h"
#include "online/online_pake.h"
#include "online/online_play.h"
#include "online/online_session_code.h"

struct Pairing {
    std::uint8_t player = 1;
    // The side that sends the Hello: the joining player of a new game, or
    // a player coming back to a game the other still plays.
    bool initiator = false;
    SessionCode code;
    PakeSide pake;
    SessionKeys keys;
    bool keyed = false;           // the keys are agreed (the host: proof still to come)
    bool paired = false;          // the host: a Hello taken
    PakeElement joinerElement{};  // the host: whose
    bool confirmed = false;       // the host: the joining player proved it holds the keys
    Bytes32 seedHalf{};
    Bytes32 commitment{};
    Bytes32 otherCommitment{};
    bool haveOtherCommitment = false;
    std::uint8_t inputDelay = 0;       // this side's; both must play with the same
    std::uint8_t otherInputDelay = 0;  // the other's, when it differed
};

// `random`: 96 bytes of the platform's random source. False if libsodium
// cannot start. The joining player (2) starts the exchange, unless told.
bool startPairing(Pairing& pairing, std::uint8_t player, const SessionCode& code,
                  std::span<const std::uint8_t, 96> random,
                  std::uint32_t inputDelay = defaultInputDelay);
bool startPairing(Pairing& pairing, std::uint8_t player, bool initiator, const SessionCode& code,
                  std::span<const std::uint8_t, 96> random, std::uint32_t inputDelay);

// A pairing whose keys are agreed already (a quick match's): no exchange,
// straight to the seed's commitments, the host's first; the keys are known to
// be shared, so a stranger's wrong proof ends nothing. `random`: 32 bytes of
// the platform's random source, for the seed's half.
void startKeyedPairing(Pairing& pairing, std::uint8_t player, const SessionKeys& keys,
                       std::span<const std::uint8_t, 32> random, std::uint32_t inputDelay);

// What a keyed pairing sends first.
std::vector<OnlineMessage> keyedPairingOpening(const Pairing& pairing);

// The keys this side seals with and opens with (zeros before the exchange:
// nothing sealed opens then).
const Bytes32& sendKey(const Pairing& pairing);
const Bytes32& receiveKey(const Pairing& pairing);

// What one accepted message of the pairing leads to.
struct PairingStep {
    std::vector<OnlineMessage> replies;
    OnlinePhase phase = OnlinePhase::Connecting;  // the phase after it
    std::uint32_t seed = 0;                       // when it is Playing
    bool heard = false;                           // the other has surely spoken
};

PairingStep pairingStep(Pairing& pairing, OnlinePhase phase, const OnlineMessage& message);

// The side that plays on answers a player coming back with an exchange of
// its own (`rejoin`, started with initiator false): the Hello is answered
// with a Welcome, and no seed is agreed. The phase after a message:
// Agreeing once keyed, Playing once the Confirm proves the password,
// WrongCode when it does not (the code is then burnt for coming back),
// OtherDelay when the Hello asks for another input delay (refused).
PairingStep rejoinStep(Pairing& rejoin, const OnlineMessage& message);

// What the joining player sends again while it waits in `phase`.
std::vector<OnlineMessage> pairingResends(const Pairing& pairing, OnlinePhase phase);

// The host's answer to a Hello it will not take.
OnlineMessage refusalOf(const OnlineMessage& hello);
