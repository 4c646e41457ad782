// The rematch's bookkeeping: the asks, and the seed's commitments and
// reveals. No network, no screen.
#include "online/online_rematch.h"

#include "online/online_message.h"
#include "online/online_seed.h"

ResultChoice takeResultFrame(Rematch& rematch, GameState before, GameState after,
                             std::uint8_t hostKeys, std::uint8_t joinerKeys) {
    // Asks are cleared on any frame that did not begin on the result screen, so only asks made
    // since the screen came up count.
    if (before != GameState::GameOver) {
        rematch.asked[1] = false;
        rematch.asked[2] = false;
        return ResultChoice::None;
    }
    if (after != GameState::GameOver) {
        // The screen closed during this frame. Only Q decides who left. Any other way out gives
        // None.
        const bool hostLeft = (hostKeys & keybit::q) != 0;
        const bool joinerLeft = (joinerKeys & keybit::q) != 0;
        if (hostLeft && joinerLeft) {
            return ResultChoice::BothLeft;
        }
        if (hostLeft || joinerLeft) {
            return hostLeft ? ResultChoice::HostLeft : ResultChoice::JoinerLeft;
        }
        return ResultChoice::None;
    }
    // Asks persist from frame to frame. If the host presses Space at frame 10 and the joiner at
    // frame 25, Rematch comes at frame 25. The asks are then cleared for the next result screen.
    rematch.asked[1] = rematch.asked[1] || (hostKeys & keybit::space) != 0;
    rematch.asked[2] = rematch.asked[2] || (joinerKeys & keybit::space) != 0;
    if (rematch.asked[1] && rematch.asked[2]) {
        rematch.asked[1] = false;
        rematch.asked[2] = false;
        return ResultChoice::Rematch;
    }
    return ResultChoice::None;
}

std::uint8_t lonePlayerAsking(const Rematch& rematch) {
    // Both asking or neither asking gives 0.
    if (rematch.asked[1] == rematch.asked[2]) {
        return 0;
    }
    return rematch.asked[1] ? 1 : 2;
}

void startRematchAgreement(Rematch& rematch, const Bytes32& freshHalf) {
    rematch.agreeing = true;
    rematch.seedHalf = freshHalf;
    rematch.commitment = commitmentTo(freshHalf);
    // Clearing the other's values keeps a previous round's commitment or half from counting in
    // this one.
    rematch.otherCommitment = {};
    rematch.otherHalf = {};
    rematch.haveOtherCommitment = false;
    rematch.haveOtherHalf = false;
}

bool takeRematchCommitment(Rematch& rematch, const Bytes32& commitment) {
    // Only the first commitment of an agreement is taken. A repeat, or one arriving outside an
    // agreement, is refused.
    if (!rematch.agreeing || rematch.haveOtherCommitment) {
        return false;
    }
    rematch.otherCommitment = commitment;
    rematch.haveOtherCommitment = true;
    return true;
}

bool takeRematchHalf(Rematch& rematch, const Bytes32& half) {
    // A half is taken only after the commitment is held and only if it matches that commitment.
    if (!rematch.agreeing || !rematch.haveOtherCommitment ||
        !revealMatches(rematch.otherCommitment, half)) {
        return false;
    }
    rematch.otherHalf = half;
    rematch.haveOtherHalf = true;
    return true;
}

std::uint32_t rematchSeed(const Rematch& rematch, std::uint8_t player) {
    // Player 1's own half is the host's, so both machines call agreedSeed with the host's half
    // first and get the same seed.
    return player == 1 ? agreedSeed(rematch.seedHalf, rematch.otherHalf)
                       : agreedSeed(rematch.otherHalf, rematch.seedHalf);
}
