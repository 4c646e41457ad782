// Cues travel from the game's thread to the callback as bits of one atomic
// word, so neither side ever waits for the other.
#include "backends/sdl/sdl_audio.h"

#include <SDL.h>
#if defined(ZENDORAK_HAVE_ALSA)
#include <alsa/asoundlib.h>
#endif

#include <atomic>
#include <span>

#include "core/sound_mixer.h"

namespace {

struct Sound {
    bool started = false;          // main thread only, as is the device
    SDL_AudioDeviceID device = 0;  // 0: none
    std::atomic<bool> open{false};
    std::atomic<std::uint32_t> pendingCues{0};
    std::atomic<bool> muted{false};
    std::atomic<std::uint64_t> framesMixed{0};
    SoundMixer mixer;  // the callback's alone
};

Sound& sound() {
    static Sound state;
    return state;
}

void startPendingVoices(Sound& audio) {
    const std::uint32_t cues = audio.pendingCues.exchange(0);
    for (int cue = 0; cue < soundCueCount; ++cue) {
        if ((cues >> static_cast<unsigned>(cue) & 1U) != 0) {
            startVoice(audio.mixer, soundSample(static_cast<SoundCue>(cue)));
        }
    }
}

void mixBuffer(void* /*unused*/, Uint8* stream, int length) {
    Sound& audio = sound();
    const std::span<float> out(reinterpret_cast<float*>(stream),
                               static_cast<std::size_t>(length) / sizeof(float));
    startPendingVoices(audio);
    if (audio.muted.load()) {
        stopVoices(audio.mixer);
    }
    mixVoices(audio.mixer, out);
    audio.framesMixed.fetch_add(out.size());
}

#if defined(ZENDORAK_HAVE_ALSA)
// ALSA reports a machine without a sound card on standard error, and SDL,
// which loads it, never asks it not to. This is the same library SDL loads.
// NOLINTNEXTLINE(cert-dcl50-cpp): ALSA's own signature
void ignoreAlsaError(const char* /*file*/, int /*line*/, const char* /*function*/, int /*error*/,
                     const char* /*format*/, ...) {}
#endif

void keepAudioLibrariesQuiet() {
#if defined(ZENDORAK_HAVE_ALSA)
    snd_lib_error_set_handler(ignoreAlsaError);
#endif
}

void openDevice() {
    Sound& audio = sound();
    keepAudioLibrariesQuiet();
    // Made before the first callback, which must never wait for them.
    for (int cue = 0; cue < soundCueCount; ++cue) {
        static_cast<void>(soundSample(static_cast<SoundCue>(cue)));
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        return;  // no audio at all: the game is silent
    }
    SDL_AudioSpec wanted{};
    wanted.freq = soundSampleRate;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = 1;
    wanted.samples = soundBufferFrames;
    wanted.callback = mixBuffer;
    // SDL converts to whatever the device takes; the mixer sees this format.
    audio.device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
    if (audio.device == 0) {
        return;
    }
    audio.open.store(true);
    SDL_PauseAudioDevice(audio.device, 0);
}

}  // namespace

void playSoundCue(SoundCue cue) {
    Sound& audio = sound();
    if (audio.open.load() && !audio.muted.load()) {
        audio.pendingCues.fetch_or(1U << static_cast<unsigned>(cue));
    }
}

void startSound() {
    Sound& audio = sound();
    if (!audio.started) {
        audio.started = true;
        openDevice();
    }
}

void toggleSoundMuted() {
    Sound& audio = sound();
    audio.muted.store(!audio.muted.load());
}

bool soundMuted() {
    return sound().muted.load();
}

void stopSound() {
    Sound& audio = sound();
    audio.open.store(false);
    if (audio.device != 0) {
        SDL_CloseAudioDevice(audio.device);
        audio.device = 0;
    }
}

std::uint64_t soundFramesMixed() {
    return sound().framesMixed.load();
}
