// Another battle on the same connection: on the result screen of an online
// battle, Space from both players starts one on a new battlefield, whose seed
// is agreed afresh as the first one was (each commits to a new half before
// either reveals it). Who asked is read from each player's own keys of a
// lockstep frame, so both machines see the same asks after the same frame.
#pragma once

#include <cstdint>

#include "online/online_hash.h"
#include "session/game_session.h"

struct Rematch {
    bool asked[3] = {};  // by player, since the result screen came up
    bool agreeing = false;
    Bytes32 seedHalf{};
    Bytes32 commitment{};
    Bytes32 otherCommitment{};
    Bytes32 otherHalf{};
    bool haveOtherCommitment = false;
    bool haveOtherHalf = false;
    std::uint32_t battles = 0;  // rematches begun on this connection
};

// What a frame run on the result screen decided.
enum class ResultChoice : std::uint8_t {
    None,
    Rematch,   // both players have asked
    HostLeft,  // Q: the game went back to the title, and that player leaves
    JoinerLeft,
    BothLeft,
};

// After a lockstep frame: the state before and after it, and each player's
// own keys in it. Space counts only on a result screen that was shown
// before the frame and stays after it; Q there ends the online game for
// whoever pressed it.
ResultChoice takeResultFrame(Rematch& rematch, GameState before, GameState after,
                             std::uint8_t hostKeys, std::uint8_t joinerKeys);

// The player who has asked while the other has not; 0 for none or both.
std::uint8_t lonePlayerAsking(const Rematch& rematch);

// A fresh half and its commitment, nothing of the other's yet.
void startRematchAgreement(Rematch& rematch, const Bytes32& freshHalf);

// The other's commitment; true the first time it is taken.
bool takeRematchCommitment(Rematch& rematch, const Bytes32& commitment);

// The other's half; true when it matches its commitment.
bool takeRematchHalf(Rematch& rematch, const Bytes32& half);

// The seed from both halves, the host's first, as the first battle's was.
std::uint32_t rematchSeed(const Rematch& rematch, std::uint8_t player);
