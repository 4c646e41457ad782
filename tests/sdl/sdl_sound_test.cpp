// The desktop's sound, recorded by SDL's file-writing audio driver while the
// real SDL backend runs a battle (on SDL's window-less video driver): each
// effect's burst starts in the stream within 30 ms of the frame that caused
// it, and nothing is heard while M has muted the game. Times are measured in
// the stream itself (where the next buffer starts when the frame ends), so a
// loaded machine slows the test down but does not change its figures.
#include <SDL.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "backends/sdl/sdl_audio.h"
#include "core/input.h"
#include "core/random.h"
#include "core/system.h"
#include "modes/play_loop.h"
#include "modes/play_modes.h"
#include "session/game_session.h"
#include "sound/sound_cues.h"

namespace {

constexpr int passCap = 6000;  // about a minute: plenty for three shots
constexpr std::uint64_t latencyFrames = soundSampleRate * 30 / 1000;
constexpr float audible = 0.02f;

struct Heard {
    SoundCue cue;
    std::uint64_t streamAt;  // where the next buffer starts when the frame ends
    bool muted;
};

struct Script {
    int passes = 0;
    int shotsEnded = 0;
    int lastShotEndedAt = 0;  // the pass
    bool muted = false;
    bool mutePending = false;  // M pressed, not yet taken by the main thread
    std::vector<Heard> heard;
    std::vector<std::uint64_t> muteToggles;  // stream positions of the M presses
};

Script script;

void pressMute() {
    for (const Uint8 state : {SDL_PRESSED, SDL_RELEASED}) {
        SDL_Event event{};
        event.type = state == SDL_PRESSED ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = state;
        event.key.keysym.scancode = SDL_SCANCODE_M;
        SDL_PushEvent(&event);
    }
    script.muted = !script.muted;
    script.mutePending = true;
}

// The main thread takes M in its own time, on a loaded machine perhaps many
// frames later: the script waits for it, and notes where the stream was.
void noteMuteTaken() {
    if (script.mutePending && soundMuted() == script.muted) {
        script.mutePending = false;
        script.muteToggles.push_back(soundFramesMixed());
    }
}

void hearCue(SoundCue cue) {
    script.heard.push_back({cue, soundFramesMixed(), soundMuted()});
    playSoundCue(cue);
}

// Three shots, each nearly straight up so that it comes down near its own
// fortress: heard; muted with M, unheard; heard again after M. Then Q and Esc.
bool playScript() {
    ++script.passes;
    noteMuteTaken();
    for (const int code : {key::space, key::enter, key::q, key::escape}) {
        setSteeredKey(code, false);
    }
    if (script.passes == 1) {
        steerKeys(true);
        seedRandomWith(17);  // the same battlefield every run
    }
    // The last landing is given a few frames to be heard.
    const bool done = (script.shotsEnded >= 3 && script.passes > script.lastShotEndedAt + 60) ||
                      script.passes > passCap;
    if (game.state == GameState::Title) {
        // The device opens once the first frame shows; the battle waits for it.
        setSteeredKey(done ? key::escape : key::space, soundFramesMixed() > 0 || done);
    } else if (game.state == GameState::Battle) {
        const int player = game.currentPlayer;
        game.aimAngle[player] = player == 1 ? 80 : 100;
        game.aimPower[player] = 30;
        setSteeredKey(key::q, done);
        // Each shot waits for the M before it to be taken, so that it is
        // heard, or not, as the script means it to be.
        setSteeredKey(key::enter, script.shotsEnded < 3 && game.shot.inFlight == 0 &&
                                      game.turnDelay == 0 && !script.mutePending);
    } else {
        setSteeredKey(key::q, true);
    }
    return true;
}

void followScript() {
    // Unmuted as the turn passes after the second shot: that cue goes
    // unheard, and the third shot starts in silence.
    if (script.shotsEnded == 2 && script.muteToggles.size() == 1 && !script.mutePending &&
        script.heard.back().cue == SoundCue::TurnPassed) {
        pressMute();
    }
    const bool shotEnded =
        !script.heard.empty() && game.shot.inFlight == 0 && game.turnDelay == turnDelayFrames - 1;
    if (shotEnded) {
        ++script.shotsEnded;
        script.lastShotEndedAt = script.passes;
    }
    // Muted once the first landing has been heard out, before the turn passes.
    if (script.shotsEnded == 1 && script.muteToggles.empty() && !script.mutePending &&
        script.passes >= script.lastShotEndedAt + 70) {
        pressMute();
    }
}

std::vector<float> readStream(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

float loudest(const std::vector<float>& stream, std::uint64_t from, std::uint64_t to) {
    float peak = 0.0f;
    for (std::uint64_t i = from; i < std::min<std::uint64_t>(to, stream.size()); ++i) {
        peak = std::max(peak, std::abs(stream[i]));
    }
    return peak;
}

std::uint64_t firstAudible(const std::vector<float>& stream, std::uint64_t from) {
    for (std::uint64_t i = from; i < stream.size(); ++i) {
        if (std::abs(stream[i]) > audible) {
            return i;
        }
    }
    return stream.size();
}

TEST(DesktopSound, BurstsFollowTheirFramesAndMStopsThem) {
    const std::filesystem::path recording =
        std::filesystem::temp_directory_path() /
        ("zendorak-sound-" + std::to_string(::getpid()) + ".raw");
    ::setenv("SDL_VIDEODRIVER", "dummy", 1);
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", recording.c_str(), 1);

    addPassHooks(PassHooks{.beforePass = playScript, .afterPass = nullptr});
    addSoundCueHooks(hearCue);
    addPassHooks(PassHooks{.beforePass = nullptr, .afterPass = followScript});
    ASSERT_EQ(runWithWindow(runPlay), 0);
    const std::vector<float> stream = readStream(recording);
    std::filesystem::remove(recording);

    ASSERT_EQ(script.shotsEnded, 3) << "the battle did not go as planned";
    ASSERT_EQ(script.muteToggles.size(), 2U);
    ASSERT_FALSE(stream.empty()) << "the disk driver wrote nothing";

    // Nothing before the first shot.
    ASSERT_EQ(script.heard.front().cue, SoundCue::ShotFired);
    EXPECT_LT(loudest(stream, 0, script.heard.front().streamAt), 1e-6f);

    int burstsChecked = 0;
    std::uint64_t latest = 0;
    for (const Heard& event : script.heard) {
        SCOPED_TRACE(static_cast<int>(event.cue));
        if (event.muted) {
            continue;
        }
        const bool effectOfAShot = event.cue == SoundCue::ShotFired ||
                                   event.cue == SoundCue::Crater ||
                                   event.cue == SoundCue::FortressHit;
        if (!effectOfAShot) {
            continue;
        }
        // Long flights: the effect before has faded by now.
        EXPECT_LT(loudest(stream, event.streamAt - latencyFrames, event.streamAt), audible);
        const std::uint64_t onset = firstAudible(stream, event.streamAt);
        EXPECT_LE(onset - event.streamAt, latencyFrames)
            << "burst " << (onset - event.streamAt) * 1000 / soundSampleRate << " ms late";
        latest = std::max(latest, onset - event.streamAt);
        ++burstsChecked;
    }
    std::printf("latest burst: %.1f ms after its frame\n",
                static_cast<double>(latest) * 1000.0 / soundSampleRate);
    EXPECT_EQ(burstsChecked, 4) << "shots 1 and 3, fired and landed";

    // From a buffer after the first M until the second: silence, though
    // the second shot fired and landed meanwhile.
    const std::uint64_t mutedFrom = script.muteToggles[0] + std::uint64_t{2} * soundBufferFrames;
    EXPECT_GT(script.muteToggles[1] - mutedFrom, static_cast<std::uint64_t>(soundSampleRate));
    EXPECT_EQ(loudest(stream, mutedFrom, script.muteToggles[1]), 0.0f);
}

}  // namespace
