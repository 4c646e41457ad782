// The cue detector: a snapshot of the few fields that matter after every
// pass, compared with the one before.
#include "sound/sound_cues.h"

#include "ballistics/shot.h"

namespace {

struct Listener {
    void (*play)(SoundCue) = nullptr;
    CueSnapshot seen{};
    bool seenAny = false;
};

Listener listener;

std::uint32_t bitFor(SoundCue cue) {
    return 1U << static_cast<unsigned>(cue);
}

// A shot stops at a contact, when it leaves the world and when Q ends the
// battle. Only the contact thumps: the flight step used the position at the
// time seen before, so the same formula tells whether it had left the world.
bool shotEndedInContact(const CueSnapshot& before, const CueSnapshot& after) {
    const bool stopped = before.shot.inFlight == 1 && after.shot.inFlight == 0;
    const bool battleWentOn =
        after.state == GameState::Battle || after.state == GameState::GameOver;
    return stopped && battleWentOn &&
           !shotHasLeftWorld(shotPositionAt(before.shot, before.shot.time));
}

bool fortressLostHealth(const CueSnapshot& before, const CueSnapshot& after) {
    return after.fortressHealth[1] < before.fortressHealth[1] ||
           after.fortressHealth[2] < before.fortressHealth[2];
}

}  // namespace

void soundCuesAfterPass() {
    if (listener.play == nullptr) {
        return;
    }
    const CueSnapshot now = snapshotOfGame();
    if (listener.seenAny) {
        const std::uint32_t cues = cuesBetween(listener.seen, now);
        for (int cue = 0; cue < soundCueCount; ++cue) {
            if (hasCue(cues, static_cast<SoundCue>(cue))) {
                listener.play(static_cast<SoundCue>(cue));
            }
        }
    }
    listener.seen = now;
    listener.seenAny = true;
}

CueSnapshot snapshotOfGame() {
    return CueSnapshot{
        .state = game.state,
        .currentPlayer = game.currentPlayer,
        .fortressHealth = {0, game.fortressHealth[1], game.fortressHealth[2]},
        .shot = game.shot,
    };
}

std::uint32_t cuesBetween(const CueSnapshot& before, const CueSnapshot& after) {
    // Everything below happens inside one battle; a new battle resets the
    // record rather than playing it.
    if (before.state != GameState::Battle) {
        return 0;
    }
    std::uint32_t cues = 0;
    if (before.shot.inFlight == 0 && after.shot.inFlight == 1 && after.state == GameState::Battle) {
        cues |= bitFor(SoundCue::ShotFired);
    }
    if (shotEndedInContact(before, after)) {
        cues |=
            bitFor(fortressLostHealth(before, after) ? SoundCue::FortressHit : SoundCue::Crater);
    }
    if (after.state == GameState::Battle && after.currentPlayer != before.currentPlayer) {
        cues |= bitFor(SoundCue::TurnPassed);
    }
    if (after.state == GameState::GameOver) {
        cues |= bitFor(SoundCue::Victory);
    }
    return cues;
}

void listenForSoundCues(void (*play)(SoundCue cue)) {
    listener = Listener{.play = play};
}
