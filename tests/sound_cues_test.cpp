// The sound cues found between passes, and the samples they play.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "ballistics/shot.h"
#include "modes/play_loop.h"
#include "modes/play_modes.h"
#include "sound/sound_cues.h"
#include "test_support.h"

namespace {

// Cues delivered by the pass hook, in arrival order. The vector is shared by every test in this
// file, so the whole-battle test clears it before attaching the hook.
std::vector<SoundCue> heard;

void recordCue(SoundCue cue) {
    heard.push_back(cue);
}

int countOf(SoundCue cue) {
    return static_cast<int>(std::count(heard.begin(), heard.end(), cue));
}

// Builds a battle record on player 1's turn with both fortresses at 100 and a shot in flight at
// (x, y). Each case below starts from this and changes only the fields its event touches.
CueSnapshot battleWithShotAt(float x, float y) {
    CueSnapshot snapshot{};
    snapshot.state = GameState::Battle;
    snapshot.currentPlayer = 1;
    snapshot.fortressHealth[1] = 100;
    snapshot.fortressHealth[2] = 100;
    // Power 0: the shot stands where it started at time 0.
    snapshot.shot = ShotState{.inFlight = 1,
                              .power = 0,
                              .originX = static_cast<std::int32_t>(x),
                              .originY = static_cast<std::int32_t>(y),
                              .angle = 0,
                              .time = 0.0f};
    return snapshot;
}

struct CueCase {
    const char* what;
    CueSnapshot before;
    CueSnapshot after;
    std::uint32_t expected;
};

// Folds cues into a mask with one bit per enumerator, the same layout that cuesBetween returns. An
// empty list gives 0, meaning no sound for that pair of records.
std::uint32_t bits(std::initializer_list<SoundCue> cues) {
    std::uint32_t result = 0;
    for (const SoundCue cue : cues) {
        result |= 1U << static_cast<unsigned>(cue);
    }
    return result;
}

TEST(SoundCues, TellTheEventsApartFromTheRecordAlone) {
    const CueSnapshot flying = battleWithShotAt(600.0f, 300.0f);
    CueSnapshot aiming = flying;
    aiming.shot.inFlight = 0;
    CueSnapshot landed = aiming;
    CueSnapshot struck = aiming;
    struck.fortressHealth[2] = 99;
    CueSnapshot won = struck;
    won.state = GameState::GameOver;
    CueSnapshot abandoned = aiming;
    abandoned.state = GameState::Title;
    CueSnapshot turned = aiming;
    turned.currentPlayer = 2;
    CueSnapshot title = aiming;
    title.state = GameState::Title;
    // A stop at x 1300 has passed the world's right edge, so the table expects it to be silent.
    const CueSnapshot offTheRight = battleWithShotAt(1300.0f, 300.0f);
    CueSnapshot goneRight = offTheRight;
    goneRight.shot.inFlight = 0;
    CueSnapshot stillFlying = flying;
    stillFlying.shot.time = 0.05f;
    CueSnapshot selfStruck = aiming;
    selfStruck.fortressHealth[1] = 99;
    CueSnapshot nextTitle = title;
    nextTitle.currentPlayer = 2;  // the battle before ended on player 2's turn
    // Returns to the title from player 2's turn, with the player reset to 1. The table expects no
    // cue, so a player change that lands on the title screen must not be heard as a turn passing.
    CueSnapshot quitOnTwo = turned;
    quitOnTwo.state = GameState::Title;
    quitOnTwo.currentPlayer = 1;
    // At the right edge, bound right: the step that stopped it had already
    // moved its time on, to where it would have left the world.
    CueSnapshot atTheEdge = battleWithShotAt(1279.0f, 300.0f);
    // With power 100 the shot moves, so nextFlightTime carries its time to a point outside the
    // world. The ASSERT guards that premise: the table must still hear this stop as a Crater, not
    // as a shot leaving the world.
    atTheEdge.shot.power = 100;
    CueSnapshot stoppedAtTheEdge = atTheEdge;
    stoppedAtTheEdge.shot.inFlight = 0;
    stoppedAtTheEdge.shot.time = nextFlightTime(atTheEdge.shot.time);
    ASSERT_TRUE(
        shotHasLeftWorld(shotPositionAt(stoppedAtTheEdge.shot, stoppedAtTheEdge.shot.time)));

    // The last two rows pass the same record twice, so an unchanged record must stay silent. "Q
    // stops the shot" loses its flight without a crater.
    const CueCase cases[] = {
        {"Enter starts a shot", aiming, flying, bits({SoundCue::ShotFired})},
        {"a shot flies on", flying, stillFlying, 0},
        {"a shot stops in the ground", flying, landed, bits({SoundCue::Crater})},
        {"a shot strikes a fortress", flying, struck, bits({SoundCue::FortressHit})},
        {"a shot strikes its own fortress", flying, selfStruck, bits({SoundCue::FortressHit})},
        {"a shot stops at the edge", atTheEdge, stoppedAtTheEdge, bits({SoundCue::Crater})},
        {"the last strike wins", flying, won, bits({SoundCue::FortressHit, SoundCue::Victory})},
        {"a shot leaves the world", offTheRight, goneRight, 0},
        {"Q stops the shot", flying, abandoned, 0},
        {"the turn passes", aiming, turned, bits({SoundCue::TurnPassed})},
        {"a new battle starts", title, aiming, 0},
        {"a new battle starts with the other player", nextTitle, aiming, 0},
        {"Q on player 2's turn", turned, quitOnTwo, 0},
        {"the won battle stays on screen", won, won, 0},
        {"the title stays", title, title, 0},
    };
    for (const CueCase& row : cases) {
        EXPECT_EQ(cuesBetween(row.before, row.after), row.expected) << row.what;
    }
}

// The scripted battle of battle_test (shots 60 degrees below the horizontal
// into the own fortress, the power stepped from 2 to 30), played through the play loop with the
// listener attached: every shot fired and every point of damage is heard once.
TEST(SoundCues, AWholeBattleIsHeardEventForEvent) {
    // Clearing the hooks first leaves recordCue as the only listener, and the fixed seed makes the
    // battle repeatable.
    restartGame(21);
    clearPassHooks();
    heard.clear();
    addSoundCueHooks(recordCue);
    // The first pass shows the title; the pass with Space held enters the battle.
    runPlayPass();
    holdOnly({key::space});
    runPlayPass();
    ASSERT_EQ(game.state, GameState::Battle);

    int shots = 0;
    int shotsBy[3] = {0, 0, 0};
    int turns = 0;
    int frames = 0;
    // The 30000-frame cap ends a battle that never finishes, and the GameOver assertion then
    // fails.
    while (game.state == GameState::Battle && frames++ < 30000) {
        const int p = game.currentPlayer;
        // Each player's power cycles by shot count: shot 0 gives 2, shot 14 gives 30, and shot 15
        // returns to 2.
        const auto power = static_cast<std::uint8_t>(2 + 2 * (shotsBy[p] % 15));
        releaseAllKeys();
        setKeyHeld(p == 1 ? key::right : key::left, game.aimAngle[p] != 300);
        if (game.aimPower[p] != power) {
            setKeyHeld(game.aimPower[p] < power ? key::up : key::down, true);
        }
        // Enter is held only once the angle and power both match, so every shot fired is the
        // scripted one.
        setKeyHeld(key::enter, game.aimAngle[p] == 300 && game.aimPower[p] == power);
        // Sampled before the pass, so a shot is counted only on the pass where inFlight goes from
        // 0 to 1.
        const bool wasFlying = game.shot.inFlight == 1;
        runPlayPass();
        if (!wasFlying && game.shot.inFlight == 1) {
            ++shots;
            ++shotsBy[p];
        }
        // Only player changes while still in battle count as turns passed; the final pass into
        // GameOver is not counted.
        turns += game.state == GameState::Battle && game.currentPlayer != p ? 1 : 0;
    }
    clearPassHooks();
    ASSERT_EQ(game.state, GameState::GameOver);
    // Both fortresses start at 100, and each point lost should be one FortressHit.
    const int healthLost = 200 - game.fortressHealth[1] - game.fortressHealth[2];
    EXPECT_EQ(countOf(SoundCue::ShotFired), shots);
    EXPECT_EQ(countOf(SoundCue::FortressHit), healthLost);
    EXPECT_EQ(countOf(SoundCue::TurnPassed), turns);
    EXPECT_EQ(countOf(SoundCue::Victory), 1);
    EXPECT_EQ(heard.back(), SoundCue::Victory);
    // Every shot lands on the own fortress: none is heard as a crater.
    EXPECT_EQ(countOf(SoundCue::Crater), 0);
}

TEST(SoundSamples, EveryEffectStartsAtOnceStaysInRangeAndEndsQuietly) {
    for (int cue = 0; cue < soundCueCount; ++cue) {
        const auto samples = soundSample(static_cast<SoundCue>(cue));
        // Each sample must last between a tenth of a second and two seconds.
        ASSERT_GT(samples.size(), static_cast<std::size_t>(soundSampleRate / 10)) << cue;
        ASSERT_LT(samples.size(), static_cast<std::size_t>(soundSampleRate * 2)) << cue;
        // Heard within the first millisecond: the burst marks its event.
        float onset = 0.0f;
        // Checks the samples of the first millisecond after sample 0.
        for (std::size_t i = 1; i < soundSampleRate / 1000; ++i) {
            onset = std::max(onset, std::abs(samples[i]));
        }
        EXPECT_GT(onset, 0.05f) << cue;
        for (const float sample : samples) {
            ASSERT_LE(std::abs(sample), 1.0f) << cue;
        }
        EXPECT_LT(std::abs(samples.back()), 0.01f) << cue;
        // A second call returns the same buffer, so each sample is built once and then kept.
        EXPECT_EQ(soundSample(static_cast<SoundCue>(cue)).data(), samples.data());
    }
}

}  // namespace
