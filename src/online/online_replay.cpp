// The replay file is text: a few labelled lines, then the keys as hex, 64
// frames to a line.
#include "online/online_replay.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string_view>

#include "core/input.h"
#include "core/key_bits.h"
#include "core/random.h"
#include "game/main_loop.h"
#include "online/online_message.h"

namespace {

// C's files rather than the streams: the page links this code too, and the
// streams' locale machinery would more than double its download.
using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File openFile(const std::string& path, const char* mode) {
    // The file is closed with fclose when it goes out of scope. If fopen fails, the pointer is
    // null and no close happens.
    return {std::fopen(path.c_str(), mode), std::fclose};
}

constexpr std::size_t framesPerLine = 64;
// This caps the frame count. readReplay also refuses files longer than four times this many bytes.
constexpr std::size_t largestReplay = 100000000;

// Sixteen hex digits, by hand: printf's formatting would bring its
// floating-point half into the page's download.
std::string hex64(std::uint64_t value) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::string text(16, '0');
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Nibble i, counting from the least significant, lands at position 15 − i. For example,
        // 0x1f gives "000000000000001f".
        text[text.size() - 1 - i] = digits[(value >> (4 * i)) & 0xF];
    }
    return text;
}

// Reads "label value" pairs and hex in order; any surprise fails the read.
struct Cursor {
    std::string_view text;

    bool word(std::string_view expected) {
        // Spaces and newlines are skipped. When nothing else is left, `npos` is capped to the
        // size, so the whole text is removed.
        text.remove_prefix(std::min(text.find_first_not_of(" \n"), text.size()));
        if (!text.starts_with(expected)) {
            return false;
        }
        text.remove_prefix(expected.size());
        return true;
    }

    template <typename Number>
    bool number(Number& value, int base = 10) {
        text.remove_prefix(std::min(text.find_first_not_of(" \n"), text.size()));
        // from_chars accepts no leading space and reports an error for a value out of the type's
        // range. That is why the whitespace is skipped first.
        const auto [end, error] =
            std::from_chars(text.data(), text.data() + text.size(), value, base);
        if (error != std::errc()) {
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(end - text.data()));
        return true;
    }

    bool keyByte(std::uint8_t& value) {
        text.remove_prefix(std::min(text.find_first_not_of(" \n"), text.size()));
        if (text.size() < 2) {
            return false;
        }
        // Exactly two hex digits must form the byte. `end` equals the advanced start only when
        // both were consumed, so "a " fails.
        const auto [end, error] = std::from_chars(text.data(), text.data() + 2, value, 16);
        text.remove_prefix(2);
        return error == std::errc() && end == text.data();
    }
};

}  // namespace

bool writeReplay(const OnlineReplay& replay, const std::string& path) {
    // readReplay expects the header in exactly this order.
    std::string text = "zendorak replay 1\nseed " + std::to_string(replay.seed) + "\nplayer " +
                       std::to_string(replay.player) + "\nchecked " +
                       std::to_string(replay.checkedFrame) + " local " + hex64(replay.localHash) +
                       " other " + hex64(replay.otherHash) + "\nframes " +
                       std::to_string(replay.frameKeys.size()) + "\n";
    constexpr std::string_view digits = "0123456789abcdef";
    for (std::size_t i = 0; i < replay.frameKeys.size(); ++i) {
        // Each frame's keys are written high nibble first, as two hex digits.
        text += digits[replay.frameKeys[i] >> 4];
        text += digits[replay.frameKeys[i] & 15];
        // A newline ends every 64 keys and follows the last key. A game with no frames gets no key
        // line.
        if ((i + 1) % framesPerLine == 0 || i + 1 == replay.frameKeys.size()) {
            text += '\n';
        }
    }
    File file = openFile(path, "wb");
    if (!file) {
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    // The file is released before fclose so the unique_ptr does not close it a second time. The
    // result of fclose counts because buffered data may fail to be written at close.
    return std::fclose(file.release()) == 0 && written;
}

bool readReplay(const std::string& path, OnlineReplay& replay) {
    File file = openFile(path, "rb");
    if (!file) {
        return false;
    }
    std::string text;
    std::array<char, 4096> chunk{};
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0) {
        // The size is checked before appending, so an oversized file stops the read rather than
        // growing the text.
        if (text.size() + got > 4 * largestReplay) {
            return false;
        }
        text.append(chunk.data(), got);
    }
    Cursor cursor{text};
    unsigned player = 0;
    std::size_t frames = 0;
    // Each label must be followed by its value in write order, and the player must be 1 or 2.
    if (!cursor.word("zendorak replay 1") || !cursor.word("seed") || !cursor.number(replay.seed) ||
        !cursor.word("player") || !cursor.number(player) || !cursor.word("checked") ||
        !cursor.number(replay.checkedFrame) || !cursor.word("local") ||
        !cursor.number(replay.localHash, 16) || !cursor.word("other") ||
        !cursor.number(replay.otherHash, 16) || !cursor.word("frames") || !cursor.number(frames) ||
        player < 1 || player > 2 || frames > largestReplay) {
        return false;
    }
    // Two digits a frame: a count the text cannot hold is refused before
    // anything is allocated for it.
    if (frames > cursor.text.size() / 2) {
        return false;
    }
    replay.player = static_cast<std::uint8_t>(player);
    // If a key byte fails partway through, `frameKeys` is left holding the keys read so far.
    replay.frameKeys.resize(frames);
    for (std::uint8_t& keys : replay.frameKeys) {
        if (!cursor.keyByte(keys)) {
            return false;
        }
    }
    return true;
}

void steerFrameKeys(std::uint8_t keys) {
    steerKeyBits(keys);
}

void startReplay(std::uint32_t seed) {
    startUp();
    seedRandomWith(seed);
    steerKeys(true);
}

void playReplayFrame(std::uint8_t keys) {
    // The keys are steered before the frame pass runs, so the frame runs with them.
    steerFrameKeys(keys);
    runFramePass();
}
