// Files are read through C's files, bounded, as the online replay's are: the
// page links this code too.
#include "modes/battle_replays.h"

#include <array>
#include <cstdio>
#include <memory>
#include <string_view>

#include "modes/play_loop.h"
#include "online/online_replay.h"
#include "replay/replay_recorder.h"

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// Pairs the handle with fclose as its deleter, so the file closes when the handle goes out of
// scope; a failed fopen gives an empty handle that tests false.
File openFile(const std::string& path, const char* mode) {
    return {std::fopen(path.c_str(), mode), std::fclose};
}

// loadReplay compares a file's first bytes with these to tell its kinds apart; linkMark alone
// marks a source as a link.
constexpr std::string_view onlineReplayHeader = "zendorak replay 1";
constexpr std::string_view linkMark = "replay=";
constexpr std::array<std::uint8_t, 3> replayMagic{'Z', 'D', 'R'};

// Settings of recordBattles, read by battleEnded; writeFailed stays true once set, so a later
// successful write does not hide an earlier failure.
struct Recording {
    std::string file;
    bool printLinks = false;
    bool writeFailed = false;
};

Recording recording;

// A file no larger than a replay may be (text links take a third more).
bool readSmallFile(std::FILE* file, std::vector<std::uint8_t>& bytes) {
    // Base64 turns every 3 bytes into 4 characters, so a text link to the largest replay fits,
    // with 4096 bytes to spare; with a largestReplayBytes of 3000 the limit would be 4000 + 4096 =
    // 8096.
    constexpr std::size_t largest = largestReplayBytes / 3 * 4 + 4096;
    std::array<std::uint8_t, 4096> chunk{};
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file)) > 0) {
        // Checked before appending, so reading stops as soon as the total would pass the limit,
        // never holding more than one chunk over it.
        if (bytes.size() + got > largest) {
            return false;
        }
        bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(got));
    }
    return true;
}

bool startsWith(const std::vector<std::uint8_t>& bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() &&
           std::string_view(reinterpret_cast<const char*>(bytes.data()), prefix.size()) == prefix;
}

// A link or the base64url text alone, blanks around it ignored.
bool loadText(std::string_view text, BattleReplay& replay, std::string& error) {
    // With the mark, only what follows it up to the next '&' is kept: "x replay=Ab_c&t=2" leaves
    // "Ab_c".
    const std::size_t mark = text.find(linkMark);
    if (mark != std::string_view::npos) {
        text.remove_prefix(mark + linkMark.size());
        text = text.substr(0, text.find('&'));
    }
    // Then only the first word is kept, so blanks around it and anything after a blank are
    // dropped; text made only of blanks ends up empty and is refused below.
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    text = first == std::string_view::npos ? std::string_view{} : text.substr(first);
    text = text.substr(0, text.find_first_of(" \t\r\n"));
    std::vector<std::uint8_t> bytes;
    if (text.empty() || !fromBase64Url(text, bytes)) {
        error = "this is neither a replay file nor a replay link";
        return false;
    }
    return decodeReplay(bytes, replay, error);
}

bool loadOnlineReplay(const std::string& path, BattleReplay& replay, std::string& error) {
    OnlineReplay online;
    // readReplay opens the file again by its path, in text mode, and the frame count is bounded as
    // a file's size is.
    if (!readReplay(path, online) || online.frameKeys.size() > largestReplayFrames) {
        error = "this online replay is cut short or damaged";
        return false;
    }
    // It starts where an online game starts: a fresh title, just seeded.
    replay = BattleReplay{.seed = online.seed,
                          .drawsBefore = 0,
                          .language = Language::Hungarian,
                          .frameKeys = std::move(online.frameKeys)};
    return true;
}

void battleEnded(const BattleReplay& replay) {
    if (!recording.file.empty() && !writeReplayFile(recording.file, replay)) {
        recording.writeFailed = true;
    }
    // The flush puts each link on standard output as soon as its battle ends, even when the output
    // is a pipe.
    if (recording.printLinks) {
        static_cast<void>(std::printf("%s\n", replayLinkOf(replay).c_str()));
        static_cast<void>(std::fflush(stdout));
    }
}

}  // namespace

bool loadReplay(const std::string& source, BattleReplay& replay, std::string& error) {
    // A link is never a file's name: the page, which has no files, passes
    // its fragment so.
    if (source.find(linkMark) != std::string::npos) {
        return loadText(source, replay, error);
    }
    // The order decides: the online header, then the replay magic, then the content read as a link
    // or base64url text; a source that opens as no file is read as that text itself.
    if (File file = openFile(source, "rb")) {
        std::vector<std::uint8_t> bytes;
        if (!readSmallFile(file.get(), bytes)) {
            error = "this file is too large to be a replay";
            return false;
        }
        if (startsWith(bytes, onlineReplayHeader)) {
            return loadOnlineReplay(source, replay, error);
        }
        if (startsWith(bytes, std::string_view(reinterpret_cast<const char*>(replayMagic.data()),
                                               replayMagic.size()))) {
            return decodeReplay(bytes, replay, error);
        }
        return loadText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                        replay, error);
    }
    return loadText(source, replay, error);
}

std::string replayLinkOf(const BattleReplay& replay) {
    return std::string(replayPageAddress) + "#replay=" + toBase64Url(encodeReplay(replay));
}

bool writeReplayFile(const std::string& path, const BattleReplay& replay) {
    const std::vector<std::uint8_t> bytes = encodeReplay(replay);
    File file = openFile(path, "wb");
    if (!file) {
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
    // release hands the file to fclose here, so the deleter does not close it again and a failing
    // close counts as a failed write.
    return std::fclose(file.release()) == 0 && written;
}

void recordBattles(const std::string& file, bool printLinks) {
    // Replaces any earlier settings, clearing writeFailed.
    recording = Recording{.file = file, .printLinks = printLinks, .writeFailed = false};
    startRecording(battleEnded);
    addPassHooks({.beforePass = recorderBeforePass, .afterPass = recorderAfterPass});
}

bool finishRecordingBattles(std::string& error) {
    if (recordingBattle()) {
        // The unfinished battle goes through battleEnded, so it is written and printed like any
        // finished one.
        battleEnded(recordedBattle());
    }
    stopRecording();
    if (recording.writeFailed) {
        error = "cannot write the replay to " + recording.file;
        return false;
    }
    return true;
}
