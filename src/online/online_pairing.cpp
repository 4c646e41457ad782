// The pairing's steps, for the host and for the joining player.
#include "online/online_pairing.h"

#include <sodium.h>

#include <algorithm>

#include "online/online_seed.h"

namespace {

// The scalar is needed for one exchange only.
void forgetScalar(Pairing& pairing) {
    // Wipes the scalar in place. Both takeHello and takeWelcome call this right after finishPake,
    // whether it succeeded or not, so the scalar does not outlive the one exchange it served.
    sodium_memzero(pairing.pake.scalar.data(), pairing.pake.scalar.size());
}

// The joiner's own point is echoed back so the joiner can match it against its pake.element in
// takeWelcome. The host's proof is only valid once takeHello has derived the keys.
OnlineMessage welcome(const Pairing& pairing) {
    OnlineMessage message{.kind = MessageKind::Welcome};
    message.element = pairing.joinerElement;
    message.hostElement = pairing.pake.element;
    message.confirmation = pairing.keys.hostConfirms;
    message.inputDelay = pairing.inputDelay;
    return message;
}

// Carries only the commitment fixed in startPairing, so the half behind it stays hidden until the
// Reveal.
OnlineMessage commit(const Pairing& pairing) {
    OnlineMessage message{.kind = MessageKind::Commit};
    message.commitment = pairing.commitment;
    return message;
}

OnlineMessage reveal(const Pairing& pairing) {
    OnlineMessage message{.kind = MessageKind::Reveal};
    message.seedHalf = pairing.seedHalf;
    return message;
}

// Before an exchange the keys are all zeros, so this proof matches nothing. takeWelcome builds it
// before it wipes the keys, so even a failed exchange sends the proof it derived.
OnlineMessage confirm(const Pairing& pairing) {
    OnlineMessage message{.kind = MessageKind::Confirm};
    message.confirmation = pairing.keys.joinerConfirms;
    return message;
}

// The host answers a joining player with another input delay before any
// exchange: the two games could not keep the same frames.
void refuseOtherDelay(Pairing& pairing, PairingStep& step, const OnlineMessage& message) {
    pairing.otherInputDelay = message.inputDelay;
    // refusalOf copies the joiner's point, which is what the joiner checks before it takes a
    // Refuse; the reason is then overwritten from its default of Taken.
    OnlineMessage refusal = refusalOf(message);
    refusal.reason = RefuseReason::OtherDelay;
    refusal.inputDelay = pairing.inputDelay;
    step.replies = {refusal};
    step.phase = OnlinePhase::OtherDelay;
}

void takeHello(Pairing& pairing, PairingStep& step, const OnlineMessage& message) {
    // The host is claimed before the delay check and before the exchange. A refused or failed
    // first Hello still uses up the code, and later Hellos with other points get a Taken refusal.
    if (!pairing.paired) {
        pairing.paired = true;
        pairing.joinerElement = message.element;
        step.heard = true;
        if (message.inputDelay != pairing.inputDelay) {
            refuseOtherDelay(pairing, step, message);
            return;
        }
        // The joiner's point is passed as both the other's point and joinerElement, and the host's
        // own as hostElement. takeWelcome passes the same pair in the same order, so both sides
        // hash the same transcript.
        const bool finished = finishPake(pairing.pake, message.element, message.element,
                                         pairing.pake.element, pairing.code, pairing.keys);
        forgetScalar(pairing);
        if (!finished) {
            step.phase = OnlinePhase::WrongCode;  // no point: a failed guess all the same
            return;
        }
        // Keyed but not yet confirmed: the Welcome goes out in the open, and the Commit is sealed
        // with the keys just agreed.
        pairing.keyed = true;
        step.replies = {welcome(pairing), commit(pairing)};
        step.phase = OnlinePhase::Agreeing;
    } else if (message.element != pairing.joinerElement) {
        step.replies = {refusalOf(message)};
    } else if (step.phase == OnlinePhase::Agreeing) {
        step.replies = {welcome(pairing), commit(pairing)};  // the first were lost
    }
}

void takeConfirm(Pairing& pairing, PairingStep& step, const OnlineMessage& message) {
    // A Confirm means nothing until a Hello has been keyed.
    if (!pairing.paired || step.phase != OnlinePhase::Agreeing) {
        return;
    }
    if (!confirmationMatches(pairing.keys.joinerConfirms, message.confirmation)) {
        // Once confirmed (here, or by a Commit that opened), a mismatching proof is ignored
        // instead of ending the game.
        if (!pairing.confirmed) {
            step.phase = OnlinePhase::WrongCode;
        }
        return;  // after the proof, a stranger's garbling of it
    }
    pairing.confirmed = true;
    step.heard = true;
    // The joiner resends its Confirm while it lacks the host's commitment (see pairingResends), so
    // a matching Confirm here is read as a request for the Commit.
    if (!pairing.haveOtherCommitment) {
        step.replies = {commit(pairing)};  // asked again: the first was lost
    }
}

void takeWelcome(Pairing& pairing, PairingStep& step, const OnlineMessage& message) {
    // Only a Welcome naming this side's own point counts, and only while awaiting it, so
    // duplicates after agreement do nothing.
    if (step.phase != OnlinePhase::AwaitingPeer || message.element != pairing.pake.element) {
        return;
    }
    step.heard = true;
    if (message.inputDelay != pairing.inputDelay) {
        pairing.otherInputDelay = message.inputDelay;
        step.phase = OnlinePhase::OtherDelay;
        return;
    }
    // The && skips the proof check when finishPake fails.
    const bool agreed = finishPake(pairing.pake, message.hostElement, pairing.pake.element,
                                   message.hostElement, pairing.code, pairing.keys) &&
                        confirmationMatches(pairing.keys.hostConfirms, message.confirmation);
    forgetScalar(pairing);
    // Answered either way, so that a host with another password learns it too.
    step.replies = {confirm(pairing)};
    if (!agreed) {
        // Zeroed keys make receiveKey and sendKey all zeros, so nothing sealed opens after a
        // failed exchange.
        pairing.keys = SessionKeys{};
        step.phase = OnlinePhase::WrongCode;
        return;
    }
    pairing.keyed = true;
    step.phase = OnlinePhase::Agreeing;
}

void takeCommit(Pairing& pairing, PairingStep& step, const OnlineMessage& message) {
    // Only the first commitment is kept, so a later Commit cannot replace it once this side has
    // answered.
    if (step.phase != OnlinePhase::Agreeing || pairing.haveOtherCommitment) {
        return;
    }
    pairing.otherCommitment = message.commitment;
    pairing.haveOtherCommitment = true;
    pairing.confirmed = true;  // it opened: the proof, if the Confirm was lost
    // The initiator commits and reveals only after it holds the other's commitment. The host
    // committed with its Welcome and reveals only in takeReveal, so neither side reveals before
    // both have committed.
    if (pairing.initiator) {
        step.replies = {commit(pairing), reveal(pairing)};
    }
}

void takeReveal(Pairing& pairing, PairingStep& step, const OnlineMessage& message) {
    // A Reveal that does not match the held commitment, or comes before any commitment, is
    // ignored.
    if (!pairing.haveOtherCommitment || !revealMatches(pairing.otherCommitment, message.seedHalf)) {
        return;
    }
    if (!pairing.initiator) {
        step.replies = {reveal(pairing)};  // also again, if the first was lost
    }
    if (step.phase == OnlinePhase::Agreeing) {
        step.phase = OnlinePhase::Playing;
        // Player 1's half always goes first. Player 1 holding A and receiving B, and player 2
        // holding B and receiving A, both compute agreedSeed(A, B).
        step.seed = pairing.player == 1 ? agreedSeed(pairing.seedHalf, message.seedHalf)
                                        : agreedSeed(message.seedHalf, pairing.seedHalf);
    }
}

}  // namespace

bool startPairing(Pairing& pairing, std::uint8_t player, const SessionCode& code,
                  std::span<const std::uint8_t, 96> random, std::uint32_t inputDelay) {
    // By default the joining player (2) initiates.
    return startPairing(pairing, player, player == 2, code, random, inputDelay);
}

bool startPairing(Pairing& pairing, std::uint8_t player, bool initiator, const SessionCode& code,
                  std::span<const std::uint8_t, 96> random, std::uint32_t inputDelay) {
    // Every field is reset, so a pairing can be restarted in place.
    pairing = Pairing{};
    pairing.player = player;
    pairing.initiator = initiator;
    // The delay is clamped to fit one byte: a delay of 300 becomes 255.
    pairing.inputDelay = static_cast<std::uint8_t>(std::min<std::uint32_t>(inputDelay, 255));
    pairing.code = code;
    // The first 64 bytes feed the scalar and the last 32 the seed half, so no random byte is used
    // twice.
    if (!startPake(pairing.pake, code, random.first<64>())) {
        return false;
    }
    std::copy(random.begin() + 64, random.end(), pairing.seedHalf.begin());
    pairing.commitment = commitmentTo(pairing.seedHalf);
    return true;
}

void startKeyedPairing(Pairing& pairing, std::uint8_t player, const SessionKeys& keys,
                       std::span<const std::uint8_t, 32> random, std::uint32_t inputDelay) {
    pairing = Pairing{};
    pairing.player = player;
    // There is no exchange here, so pake stays empty. The host (player 1) starts paired and
    // confirmed, so a wrong proof never moves it to WrongCode.
    pairing.initiator = player != 1;
    pairing.inputDelay = static_cast<std::uint8_t>(std::min<std::uint32_t>(inputDelay, 255));
    pairing.keys = keys;
    pairing.keyed = true;
    pairing.paired = player == 1;
    pairing.confirmed = player == 1;
    std::copy(random.begin(), random.end(), pairing.seedHalf.begin());
    pairing.commitment = commitmentTo(pairing.seedHalf);
}

std::vector<OnlineMessage> keyedPairingOpening(const Pairing& pairing) {
    // The host opens with its Commit. The joiner sends a Confirm, which the host answers with its
    // Commit when it still lacks the joiner's commitment.
    return pairing.player == 1 ? std::vector<OnlineMessage>{commit(pairing)}
                               : std::vector<OnlineMessage>{confirm(pairing)};
}

// In the exchange's own terms the initiator is the joiner, whatever fortress
// it plays.
const Bytes32& sendKey(const Pairing& pairing) {
    return pairing.initiator ? pairing.keys.joinerToHost : pairing.keys.hostToJoiner;
}

const Bytes32& receiveKey(const Pairing& pairing) {
    return pairing.initiator ? pairing.keys.hostToJoiner : pairing.keys.joinerToHost;
}

PairingStep pairingStep(Pairing& pairing, OnlinePhase phase, const OnlineMessage& message) {
    PairingStep step;
    step.phase = phase;
    // The host is whichever side did not initiate. Hello and Confirm reach only the host, Welcome
    // and Refuse only the initiator, and Commit and Reveal either side.
    const bool host = !pairing.initiator;
    switch (message.kind) {
        case MessageKind::Hello:
            if (host) {
                takeHello(pairing, step, message);
            }
            break;
        case MessageKind::Confirm:
            if (host) {
                takeConfirm(pairing, step, message);
            }
            break;
        case MessageKind::Welcome:
            if (!host) {
                takeWelcome(pairing, step, message);
            }
            break;
        case MessageKind::Refuse:
            // A Refuse counts only while awaiting an answer and only if it names this side's
            // point; any reason other than OtherDelay reads as GameTaken.
            if (!host && phase == OnlinePhase::AwaitingPeer &&
                message.element == pairing.pake.element) {
                pairing.otherInputDelay = message.inputDelay;
                step.phase = message.reason == RefuseReason::OtherDelay ? OnlinePhase::OtherDelay
                                                                        : OnlinePhase::GameTaken;
            }
            break;
        case MessageKind::Commit:
            takeCommit(pairing, step, message);
            break;
        case MessageKind::Reveal:
            takeReveal(pairing, step, message);
            break;
        case MessageKind::Keys:
        case MessageKind::Bye:
        case MessageKind::Paused:
        case MessageKind::History:
        // Play messages leave the phase unchanged and add no replies.
        case MessageKind::HistoryHeld:
            break;
    }
    return step;
}

PairingStep rejoinStep(Pairing& rejoin, const OnlineMessage& message) {
    PairingStep step;
    // A rejoin has no caller-held phase. A keyed one counts as Agreeing, so a repeated Hello
    // resends the Welcome.
    step.phase = rejoin.keyed ? OnlinePhase::Agreeing : OnlinePhase::AwaitingPeer;
    if (message.kind == MessageKind::Hello) {
        takeHello(rejoin, step, message);
        // The game goes on from where it is: there is no seed to agree on.
        std::erase_if(step.replies,
                      [](const OnlineMessage& reply) { return reply.kind == MessageKind::Commit; });
    } else if (message.kind == MessageKind::Confirm) {
        // Playing is reached only on the Confirm that first proves the password. Replies are
        // cleared so no Commit is resent.
        const bool before = rejoin.confirmed;
        takeConfirm(rejoin, step, message);
        step.replies.clear();
        if (!before && rejoin.confirmed) {
            step.phase = OnlinePhase::Playing;
        }
    }
    return step;
}

std::vector<OnlineMessage> pairingResends(const Pairing& pairing, OnlinePhase phase) {
    // The host only answers and never resends on its own.
    if (!pairing.initiator) {
        return {};
    }
    if (phase == OnlinePhase::AwaitingPeer) {
        OnlineMessage hello{.kind = MessageKind::Hello};
        hello.element = pairing.pake.element;
        hello.inputDelay = pairing.inputDelay;
        return {hello};
    }
    if (phase != OnlinePhase::Agreeing) {
        return {};
    }
    if (!pairing.haveOtherCommitment) {
        // Resending the Confirm prompts the host to resend its Commit (see takeConfirm).
        return {confirm(pairing)};
    }
    return {commit(pairing), reveal(pairing)};
}

OnlineMessage refusalOf(const OnlineMessage& hello) {
    // The reason defaults to Taken and the input delay to 0 unless the caller sets them.
    OnlineMessage refusal{.kind = MessageKind::Refuse};
    refusal.element = hello.element;
    return refusal;
}
