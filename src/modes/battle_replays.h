// Battles as files and links: the options that record them (--record FILE,
// --replay-link) and the one that plays one back (--replay FILE|LINK), over
// the replay recorder and player. The loader also reads the out-of-step
// files that online play writes.
#pragma once

#include <string>

#include "replay/replay_format.h"

// The page a link opens, its fragment carrying the replay.
constexpr const char* replayPageAddress = "http://127.0.0.1:8000/";

// Reads a replay from a file (this game's replay, a file holding a link, or
// an online out-of-step file), a link with #replay=..., or the replay's
// base64url text alone. A source holding "replay=" is a link, and no file is
// looked for. On a refusal answers false with one sentence.
bool loadReplay(const std::string& source, BattleReplay& replay, std::string& error);

std::string replayLinkOf(const BattleReplay& replay);
bool writeReplayFile(const std::string& path, const BattleReplay& replay);

// Records every battle from the next pass: each finished battle is written to
// `file` (when not empty; the latest battle stays) and, with `printLinks`,
// printed as a link on standard output.
void recordBattles(const std::string& file, bool printLinks);

// At the program's end: writes the battle still being played, if any. False,
// with one sentence, when a write failed at any time.
bool finishRecordingBattles(std::string& error);
