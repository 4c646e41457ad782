#!/usr/bin/python3
"""Mutation check of the test programs: applies single changes to src/ one at
a time (a constant nudged, a comparison flipped, a step dropped), rebuilds the
test programs that cover the changed file, runs them and lists every change
that no test caught.

Usage: scripts/mutants.py [--jobs N] [--only TEXT]... [--filtered-only] [--list | --check]
  --only TEXT  only the mutants whose file path, original or replacement text
               holds TEXT (repeatable: any of them), e.g. --only src/online/

Everything happens in a copy of the tree: a temporary git worktree of HEAD
with the uncommitted changes (and new files) of the checkout put on top, and
its own build directory beside it. The checkout itself is never written, so a
killed run cannot leave a mutant behind in it; the copy is removed at the
end, also on Ctrl-C or SIGTERM (after a SIGKILL, the next run prunes it).

Each mutant names a file, a piece of its text that occurs exactly once (or
the occurrence to take, counted from 0), what to put there instead, and which
test programs can catch it (by default the ones that link the file, from its
folder). A mutant may also name the test suites that bear on it, as a gtest
filter: it is run with that filter first, which costs seconds instead of the
whole program's half minute, and only when it survives there is the whole
program run as well, so that a filter can never hide a test that catches it
(a mutant caught only then is listed, for its filter to be widened). A mutant
that cannot alter what the game does carries the reason, and its survival is
expected.
Exit status: 0 when only such mutants survive, 1 when another one does, the
unchanged tests fail or a mutant does not apply or build.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
# A mutant can make a loop endless: that counts as caught. The unchanged run
# may take longer on a busy machine; a mutant is given thrice its time.
TEST_TIMEOUT_S = 60
PAGE_TIMEOUT_S = 900
UNFILTERED = " (whole, not by its filter)"


@dataclass(frozen=True)
class Program:
    target: str  # the CMake target to rebuild
    binary: str  # inside the build directory


# The test programs, by the code they link: the headless suite links every
# rule and core service, the SDL tests the desktop backend (and both key
# tables), the web tests the page's pure C++ parts. "page" is the browser
# build itself, checked frame by frame against the desktop: the only one that
# runs the wasm code paths; "chromium" is the page's own test in the browser,
# the only one that sees which keys the page keeps from the browser.
PROGRAMS = {
    "headless": Program("zendorak_tests", "tests/zendorak_tests"),
    "sdl": Program("zendorak_sdl_tests", "tests/zendorak_sdl_tests"),
    "web": Program("zendorak_web_tests", "tests/web/zendorak_web_tests"),
    "page": Program("zendorak_frame_replay", "tests/web/zendorak_frame_replay"),
    "chromium": Program("zendorak_frame_replay", "tests/web/zendorak_frame_replay"),
}
BROWSER_PROGRAMS = ("page", "chromium")


@dataclass
class Mutant:
    path: str
    original: str
    replacement: str
    occurrence: int | None = None  # which one, when the text occurs more than once
    equivalent: str = ""  # why the change cannot alter behaviour
    programs: tuple[str, ...] = ()  # the test programs that can catch it; from the path if empty
    tests: str = ""  # a gtest filter of the suites that bear on it; empty: every test


def m(path, original, replacement, occurrence=None, equivalent="", programs=(), tests=""):
    return Mutant(path, original, replacement, occurrence, equivalent, tuple(programs), tests)


def programs_for(mutant):
    if mutant.programs:
        return mutant.programs
    if mutant.path.startswith("src/backends/sdl/"):
        return ("sdl",)
    if mutant.path.startswith("src/backends/web/"):
        return ("web",)
    return ("headless",)


GRAPHICS = "src/core/graphics.cpp"
FONT = "src/core/font8x8.cpp"
INPUT = "src/core/input.cpp"
RANDOM = "src/core/random.cpp"
ROUNDING = "src/core/rounding.h"
SPRITES = "src/battlefield/sprites.cpp"
SPRITE_CODES = "src/battlefield/sprites.h"
PLOT = "src/battlefield/plot_code.cpp"
FIELD = "src/battlefield/battlefield.cpp"
CAMERA = "src/battlefield/camera.cpp"
SHOT = "src/ballistics/shot.cpp"
IMPACT = "src/ballistics/impact.cpp"
SPARKS = "src/ballistics/sparks.cpp"
LOOP = "src/game/main_loop.cpp"
SCREENS = "src/game/screens.cpp"
TURNS = "src/game/turns.cpp"
SESSION = "src/session/game_session.h"
DEBRIS = "src/session/debris.h"
DEGREES = "src/core/degrees.cpp"
KEY_SOURCES = "src/core/key_sources.cpp"
KEY_BITS = "src/core/key_bits.cpp"
PAD = "src/core/pad_mapping.cpp"
OPTIONS = "src/modes/launch_options.cpp"
PLAY_LOOP = "src/modes/play_loop.cpp"
HEADLESS = "src/backends/headless/headless_window.cpp"
SHARP = "src/backends/sdl/sharp_scale.cpp"
FULL_SCREEN = "src/backends/sdl/sdl_fullscreen.cpp"
SDL_KEYS = "src/backends/sdl/sdl_keymap.cpp"
SDL_PADS = "src/backends/sdl/sdl_gamepad.cpp"
WEB_CLOCK = "src/backends/web/web_clock.cpp"
WEB_KEYS = "src/backends/web/web_keymap.cpp"
NATS = "src/net/nats_client.cpp"
ADDRESS = "src/net/server_address.cpp"
JETSTREAM = "src/net/jetstream.cpp"
JSON = "src/net/json_text.cpp"
LOCKSTEP = "src/online/online_lockstep.cpp"
MESSAGE = "src/online/online_message.cpp"
REMATCH = "src/online/online_rematch.cpp"
REJOIN = "src/online/online_rejoin.cpp"
QUICK_MATCH = "src/online/online_quick_match.cpp"
QUICK_NOTE = "src/online/online_quick_note.cpp"
QUICK_QUEUE = "src/online/online_quick_queue.cpp"
WATCH_CODE = "src/online/online_watch_code.cpp"
SESSION_CODE = "src/online/online_session_code.cpp"
WATCH_RECORD = "src/online/online_watch_record.cpp"
WATCH_FEED = "src/online/online_watch_feed.cpp"
AIM = "src/computer/computer_aim.cpp"
COMPUTER = "src/computer/computer_player.cpp"
CUES = "src/sound/sound_cues.cpp"

# The suites that bear on each of those files (a mutant that passes them runs
# the whole program too, so a filter only saves time).
NATS_TESTS = "NatsParser.*:NatsClient.*"
ADDRESS_TESTS = "ServerAddress.*"
LOCKSTEP_TESTS = "Lockstep.*:MergeFrameKeys.*"
MESSAGE_TESTS = "OnlineMessage.*"
KEY_BITS_TESTS = "KeyBits.*"
JETSTREAM_TESTS = "JetStream*:JsonText.*"
REMATCH_TESTS = "Rematch*"
REJOIN_TESTS = "Rejoin.*"
QUICK_TESTS = "QuickQueue.*:QuickNote.*"
QUICK_MATCH_TESTS = "QuickMatch.*"
WATCH_TESTS = "Watch*"
CODE_TESTS = "Watch*:SessionCode.*"
COMPUTER_TESTS = "*Computer*"
CUES_TESTS = "SoundCues.*"

# Not in the list: sdl_window.cpp, sdl_display_loss.cpp, web_window.cpp and
# the backends' mains, which only the window and browser tests reach by
# running the whole program (minutes per mutant); play_modes.cpp, a switch
# whose cases the modes fill in; online_play.cpp and the sockets' stream,
# which only the online tests reach, through a real message server; the
# session code's hashing, checked against published vectors; the sound
# samples' shapes, a matter for the ear.

MUTANTS = [
    # The surface: rounding and clipping of coordinates, lines, text, the blit.
    m(GRAPHICS, "std::round(coordinate);\n    if (!(rounded >= 0.0f", "std::floor(coordinate);\n    if (!(rounded >= 0.0f"),
    m(GRAPHICS, "rounded >= 0.0f && rounded < static_cast<float>(limit)", "rounded >= 0.0f && rounded <= static_cast<float>(limit)"),
    m(GRAPHICS, "rounded >= 0.0f && rounded < static_cast<float>(limit)", "rounded > 0.0f && rounded < static_cast<float>(limit)"),
    m(GRAPHICS, "        return white;\n", "        return screenBackground;\n"),
    m(GRAPHICS, "x >= 0 && x < screenWidth && y >= 0 && y < screenHeight", "x >= 0 && x <= screenWidth && y >= 0 && y < screenHeight"),
    m(GRAPHICS, "const bool xMajor = extentX >= extentY;", "const bool xMajor = extentX > extentY;",
      equivalent="when the extents are equal every step moves both x and y, whichever axis leads"),
    m(GRAPHICS, "int decision = 2 * minor - major;", "int decision = 2 * minor - major - 1;"),
    m(GRAPHICS, "        if (decision >= 0) {", "        if (decision > 0) {"),
    m(GRAPHICS, "for (int i = 0; i <= major; ++i) {", "for (int i = 0; i < major; ++i) {"),
    m(GRAPHICS, "const int stepX = endX >= x ? 1 : -1;", "const int stepX = endX > x ? 1 : -1;",
      equivalent="when endX equals x the x step is never taken: the line is vertical or a point"),
    m(GRAPHICS, "drawGlyph(*glyph, left + static_cast<int>(i) * 8, top);", "drawGlyph(*glyph, left + static_cast<int>(i) * 9, top);",
      tests="GraphicsTest.*"),
    m(GRAPHICS, "(0x80u >> column)", "(0x01u << column)"),
    m(GRAPHICS, "        if (glyph != nullptr) {\n            drawGlyph(*glyph, left + static_cast<int>(i) * 8, top);\n        }",
      "        if (glyph == nullptr) {\n            break;\n        }\n        drawGlyph(*glyph, left + static_cast<int>(i) * 8, top);",
      tests="GraphicsTest.*"),
    m(GRAPHICS, "return source - nonZeroBytes;", "return source;"),
    m(GRAPHICS, "const Colour saturated = (carries << 1) - (carries >> 7);", "const Colour saturated = 0;"),
    m(GRAPHICS, "return (colour & 0x00FFFFFFu) == (maskColour & 0x00FFFFFFu);", "return colour == maskColour;"),
    m(GRAPHICS, "const Colour under = target == Target::Background ? screenBackground : destination[i];",
      "const Colour under = screenBackground;"),
    m(GRAPHICS, "const __m256i d = target == Target::Background ? background : _mm256_loadu_si256(at);",
      "const __m256i d = background;"),
    m(GRAPHICS, "_mm256_storeu_si256(at, _mm256_blendv_epi8(sum, d, masked));", "_mm256_storeu_si256(at, s);"),
    m(GRAPHICS, "_mm256_storeu_si256(at, _mm256_blendv_epi8(sum, d, masked));", "_mm256_storeu_si256(at, sum);"),
    m(GRAPHICS, "_mm256_adds_epu8(d, _mm256_subs_epu8(s, ones))", "_mm256_add_epi8(d, _mm256_subs_epu8(s, ones))"),
    m(GRAPHICS, "for (; i + 8 <= count; i += 8) {", "for (; i + 8 < count; i += 8) {",
      equivalent="a last run of exactly eight then goes through the single-pixel loop, which "
      "gives the same sums; only the speed differs"),
    m(GRAPHICS, "const int left = std::max(clampedWholeCoordinate(x1), 0);", "const int left = clampedWholeCoordinate(x1);"),
    m(GRAPHICS, "std::min({clampedWholeCoordinate(x2), image->width - 1, left + screenWidth - 1});",
      "std::min({clampedWholeCoordinate(x2), image->width - 1});"),
    m(GRAPHICS, "if (right < left || bottom < top) {", "if (right < left) {",
      equivalent="with no row to add the loop draws nothing; the screen is only settled, which "
      "shows the same background"),
    m(GRAPHICS, "if (!coversScreen || image == &screen) {", "if (!coversScreen) {"),
    m(GRAPHICS, "if (!coversScreen || image == &screen) {", "if (image == &screen) {"),
    m(GRAPHICS, "const bool ontoBackground = screenState != ScreenState::Drawn;", "const bool ontoBackground = true;"),
    m(GRAPHICS, "const bool ontoBackground = screenState != ScreenState::Drawn;", "const bool ontoBackground = false;"),
    m(GRAPHICS, "    if (lockDepth == 0) {\n        return;\n    }\n    --lockDepth;", "    --lockDepth;"),
    m(GRAPHICS, "std::fill_n(pixels.get(), count, maskColour);", "std::fill_n(pixels.get(), count, screenBackground);"),
    m(GRAPHICS, "if (imageCreationFailing || width <= 0 || height <= 0) {", "if (imageCreationFailing || width < 0 || height <= 0) {"),
    m(GRAPHICS, "        screenState = ScreenState::Drawn;\n        screen.pixels", "        screen.pixels"),
    m(GRAPHICS, "        settleScreen();\n        screenState = ScreenState::Drawn;\n    } else {", "    } else {"),
    m(GRAPHICS, "image->rowStamps[row] = ++lastStamp;", "image->rowStamps[row] = lastStamp;"),
    # The font.
    m(FONT, "if (character < kFirstPrintable || character > kLastPrintable) {", "if (character <= kFirstPrintable || character > kLastPrintable) {"),
    m(FONT, "if (character < kFirstPrintable || character > kLastPrintable) {", "if (character < kFirstPrintable || character >= kLastPrintable) {"),
    m(FONT, "(pixel == '#' ? 1 : 0)", "(pixel == '.' ? 1 : 0)"),
    m(FONT, '"#######.",\n     "#.....#.",\n     "#.....#.",\n     "........"},\n    // \'B\'',
      '"######..",\n     "#.....#.",\n     "#.....#.",\n     "........"},\n    // \'B\''),
    m(FONT, "return &kGlyphs[static_cast<std::size_t>(character - kFirstPrintable)];", "return &kGlyphs[static_cast<std::size_t>(character - kFirstPrintable + 1) % kGlyphCount];"),
    # The key table.
    m("src/core/input.h", "return code >= 0 && code < keyCount;", "return code >= 0 && code <= keyCount;",
      programs=("headless", "sdl")),
    m("src/core/input.h", "return code >= 0 && code < keyCount;", "return code > 0 && code < keyCount;"),
    m(INPUT, "heldKeys[code].store(held, std::memory_order_relaxed);", "heldKeys[code].store(true, std::memory_order_relaxed);"),
    m(INPUT, "key.store(false, std::memory_order_relaxed);", "key.store(key.load(), std::memory_order_relaxed);",
      occurrence=1),
    # Steering: the game's view, this machine's view, the steered table.
    m(INPUT, "key.store(false, std::memory_order_relaxed);", "key.store(key.load(), std::memory_order_relaxed);",
      occurrence=0),
    m(INPUT, "steering.load(std::memory_order_relaxed) ? steeredKeys : heldKeys", "heldKeys"),
    m(INPUT, "return isKeyCode(code) && heldKeys[code]", "return isKeyCode(code) && steeredKeys[code]"),
    m(INPUT, "steeredKeys[code].store(held, std::memory_order_relaxed);", "steeredKeys[code].store(true, std::memory_order_relaxed);"),
    m(INPUT, "steering.store(steered, std::memory_order_relaxed);", "steering.store(true, std::memory_order_relaxed);"),
    # The game keys' bits: each key its own, read and steered alike.
    m(KEY_BITS, "{key::q, keybit::q},", "{key::q, keybit::space},", tests=KEY_BITS_TESTS),
    m(KEY_BITS, "{key::space, keybit::space},\n                                         {key::l, keybit::l}}};",
      "{key::space, keybit::space}}};", tests=KEY_BITS_TESTS),
    m(KEY_BITS, "setSteeredKey(entry.code, (keys & entry.bit) != 0);", "setSteeredKey(entry.code, keys != 0);",
      tests=KEY_BITS_TESTS),
    # The random source.
    m(RANDOM, "return static_cast<double>(generator()) / 4294967296.0;", "return static_cast<double>(generator()) / 4294967295.0;"),
    m(RANDOM, "        queuedUnits.pop_front();\n", ""),
    m(RANDOM, "    queuedUnits.clear();\n", ""),
    m(RANDOM, "generator.seed(seed);", "generator.seed(seed + 1);",
      tests="RandomSource.*:Replay*"),
    # Rounding of game values.
    m(ROUNDING, "std::nearbyint(value)", "std::round(value)"),
    # Sprites and colour codes.
    m(SPRITES, "constexpr std::size_t keptRedCell = 26;", "constexpr std::size_t keptRedCell = 27;"),
    m(SPRITES, '"55777755"\n    "57777775"', '"55777755"\n    "57777575"'),
    m(SPRITE_CODES, "0xFF808080,  // 7: grey", "0xFF808081,  // 7: grey"),
    m(SPRITES, "if (codes[i] == 2 && i != keptRedCell) {", "if (codes[i] == 2) {"),
    m(SPRITES, "codes[i] = 3;", "codes[i] = 8;"),
    m(PLOT, "if (code >= 0 && code < static_cast<ColourCode>(colourCodes.size())) {", "if (code >= 0 && code <= static_cast<ColourCode>(colourCodes.size())) {"),
    m(PLOT, "if (code >= 0 && code < static_cast<ColourCode>(colourCodes.size())) {", "if (code > 0 && code < static_cast<ColourCode>(colourCodes.size())) {"),
    m(PLOT, "    } else if (target == plotOntoScreen) {", "    } else {"),
    m(PLOT, "plot(game.worldImage, static_cast<float>(x)", "plot(screenImage(), static_cast<float>(x)"),
    # Battlefield generation.
    m(FIELD, "constexpr std::uint8_t startingHealth = 100;", "constexpr std::uint8_t startingHealth = 99;"),
    m(FIELD, "constexpr int lastSkyRow = 300;", "constexpr int lastSkyRow = 299;"),
    m(FIELD, "return static_cast<std::int32_t>(std::floor(randomUnit() * range));", "return static_cast<std::int32_t>(std::round(randomUnit() * range));"),
    m(FIELD, "game.fortressX[1] = randomBelow(worldWidth / 2.0);", "game.fortressX[1] = randomBelow(worldWidth / 2.0) + 1;"),
    m(FIELD, "game.fortressY[1] = randomBelow(worldHeight / 4.0) + 300;", "game.fortressY[1] = randomBelow(worldHeight / 4.0) + 301;"),
    m(FIELD, "game.fortressX[2] = randomBelow(worldWidth / 2.0) + 576;", "game.fortressX[2] = randomBelow(worldWidth / 2.0) + 575;"),
    m(FIELD, "game.fortressY[2] = randomBelow(worldHeight / 4.0) + 300;", "game.fortressY[2] = randomBelow(worldHeight / 3.0) + 300;"),
    m(FIELD, "} while (std::abs(game.fortressX[1] - game.fortressX[2]) <= 640);", "} while (std::abs(game.fortressX[1] - game.fortressX[2]) < 640);"),
    m(FIELD, "return x >= game.fortressX[player] - game.fortressWidth[player] &&", "return x > game.fortressX[player] - game.fortressWidth[player] &&"),
    m(FIELD, "x <= game.fortressX[player] + 2 * game.fortressWidth[player];", "x < game.fortressX[player] + 2 * game.fortressWidth[player];"),
    m(FIELD, "for (int y = topRow; y < worldHeight; ++y) {", "for (int y = topRow + 1; y < worldHeight; ++y) {"),
    m(FIELD, "if (randomBelow(1000.0) == 100) {", "if (randomBelow(1000.0) == 99) {"),
    m(FIELD, "return randomBelow(worldHeight / 2.0) + 5;", "return randomBelow(worldHeight / 2.0) + 4;"),
    m(FIELD, "const Sprite& sprite = player == 1 ? fortressSprite1 : fortressSprite2;", "const Sprite& sprite = fortressSprite1;"),
    m(FIELD, "[row * sprite.width + column + 1]", "[row * sprite.width + column]"),
    m(FIELD, "{x + column, y + row,", "{x + column, y + row + 1,"),
    m(FIELD, "auto runLength = static_cast<std::uint8_t>(randomBelow(200.0) + 1);", "auto runLength = static_cast<std::uint8_t>(randomBelow(200.0) + 10);"),
    m(FIELD, "runLength = static_cast<std::uint8_t>(randomBelow(200.0) + 10);", "runLength = static_cast<std::uint8_t>(randomBelow(200.0) + 11);"),
    m(FIELD, "if (runStep >= runLength) {", "if (runStep > runLength) {"),
    m(FIELD, "if (runStep < runLength / 2.0) {", "if (runStep <= runLength / 2.0) {"),
    m(FIELD, "paintGround(x, game.fortressY[1] + game.fortressHeight[1]);", "paintGround(x, game.fortressY[1] + game.fortressHeight[1] - 1);"),
    m(FIELD, "paintGround(x, game.fortressY[2] + game.fortressHeight[2]);", "paintGround(x, game.fortressY[1] + game.fortressHeight[2]);"),
    m(FIELD, "paintGround(x, worldHeight - groundHeight);", "paintGround(x, worldHeight - groundHeight + 1);"),
    m(FIELD, "            paintGround(x, game.fortressY[1] + game.fortressHeight[1]);\n            continue;",
      "            paintGround(x, game.fortressY[1] + game.fortressHeight[1]);"),
    m(FIELD, "    scatterStars();\n", ""),
    # The camera.
    m(CAMERA, "std::clamp(x - screenWidth / 2, 0, maxCameraX)", "std::clamp(x - screenWidth / 2 + 1, 0, maxCameraX)",
      tests="Camera*:WorldViewTest.*:Shot*"),
    m(CAMERA, "std::clamp(y - screenHeight / 2, 0, maxCameraY)", "std::clamp(y - screenHeight / 2, 0, maxCameraY + 1)",
      tests="Camera*:WorldViewTest.*:Shot*"),
    m(CAMERA, "constexpr std::int32_t maxCameraX = worldWidth - screenWidth;", "constexpr std::int32_t maxCameraX = worldWidth - screenWidth - 1;"),
    m(CAMERA, "left + screenWidth - 1, top + screenHeight - 1", "left + screenWidth, top + screenHeight - 1",
      equivalent="the blit never copies more than a screen's width from its left corner"),
    m(CAMERA, "left + screenWidth - 1, top + screenHeight - 1", "left + screenWidth - 2, top + screenHeight - 1"),
    m(CAMERA, "left + screenWidth - 1, top + screenHeight - 1", "left + screenWidth - 1, top + screenHeight - 2"),
    m(CAMERA, "const auto top = static_cast<float>(game.cameraY);", "const auto top = static_cast<float>(game.cameraX);"),
    # The shot's flight.
    m(SHOT, "constexpr double gravityTerm = 4.905;", "constexpr double gravityTerm = 9.81;"),
    m(SHOT, "constexpr double gravityTerm = 4.905;", "constexpr double gravityTerm = 4.9;"),
    m(SHOT, "constexpr double timeStep = 0.05;", "constexpr double timeStep = 0.04;"),
    m(SHOT, "game.turnDelay >= 1", "game.turnDelay > 1"),
    m(SHOT, "game.shot.inFlight != 0 || ", ""),
    m(SHOT, "if (!battleGoesOn() || !keyDown(key::enter)", "if (!keyDown(key::enter)"),
    m(SHOT, "game.shot = shotFiredBy(game.currentPlayer);", "game.shot = shotFiredBy(1);"),
    m(SHOT, ".inFlight = 1,", ".inFlight = 2,"),
    m(SHOT, ".power = game.aimPower[player],", ".power = game.aimPower[1],"),
    m(SHOT, ".angle = game.aimAngle[player],", ".angle = game.aimAngle[1],"),
    m(SHOT, ".originX = game.fortressX[player] + 32,", ".originX = game.fortressX[player] + 31,"),
    m(SHOT, ".originY = game.fortressY[player] - 16,", ".originY = game.fortressY[player] - 4,"),
    m(SHOT, ".time = 0.0f,", ".time = 0.05f,"),
    m(SHOT, "shot.originX + shot.power * cosDegrees(shot.angle) * t", "shot.originX - shot.power * cosDegrees(shot.angle) * t"),
    m(SHOT, "shot.originY - shot.power * sinDegrees(shot.angle) * t", "shot.originY + shot.power * sinDegrees(shot.angle) * t"),
    m(SHOT, "cosDegrees(shot.angle)", "cosDegrees(shot.angle + 1)"),
    m(SHOT, "t * t * gravityTerm", "t * gravityTerm"),
    m(SHOT, "return static_cast<float>(static_cast<double>(time) + timeStep);", "return static_cast<float>(static_cast<double>(time) + 2 * timeStep);"),
    m(SHOT, "shotPositionAt(game.shot, game.shot.time);", "shotPositionAt(game.shot, nextFlightTime(game.shot.time));"),
    m(SHOT, "cameraCentredOn(nearestEven(position.x), nearestEven(position.y));", "cameraCentredOn(static_cast<std::int32_t>(position.x), nearestEven(position.y));",
      tests="Shot*:Camera*:ComputerContactTest.*"),
    m(SHOT, "return position.x < 1.0f || position.x > 1280.0f || position.y > 600.0f;", "return position.x < 1.0f || position.x >= 1280.0f || position.y > 600.0f;"),
    m(SHOT, "return position.x < 1.0f || position.x > 1280.0f || position.y > 600.0f;", "return position.x < 0.0f || position.x > 1280.0f || position.y > 600.0f;"),
    m(SHOT, "return position.x < 1.0f || position.x > 1280.0f || position.y > 600.0f;", "return position.x < 1.0f || position.x > 1280.0f || position.y >= 600.0f;"),
    m(SHOT, "return position.x < 1.0f || position.x > 1280.0f || position.y > 600.0f;", "return position.x < 1.0f || position.x > 1280.0f || position.y > 600.0f || position.y < 0.0f;"),
    m(SHOT, "nearestEven(position.y - static_cast<float>(camera.y))", "nearestEven(position.y - static_cast<float>(camera.x))",
      tests="Shot*:Camera*:ComputerContactTest.*"),
    m(SHOT, "        game.turnDelay = turnDelayFrames;\n        game.shot.inFlight = 0;\n        return;", "        game.shot.inFlight = 0;\n        return;"),
    # The impact test, its craters and its damage.
    m(IMPACT, "constexpr std::uint8_t fallenBelow = 25;", "constexpr std::uint8_t fallenBelow = 24;"),
    m(IMPACT, "const double halfWidth = shotSprite.width / 2.0;", "const double halfWidth = shotSprite.width / 2.0 + 1;"),
    m(IMPACT, "nearestEven(screenY + halfHeight)};", "nearestEven(screenY + halfHeight) - 1};",
      tests="ImpactTest.*:ComputerContactTest.*"),
    m(IMPACT, "for (std::int32_t row = crater.top; row <= crater.bottom; ++row) {", "for (std::int32_t row = crater.top; row < crater.bottom; ++row) {"),
    m(IMPACT, "return box.left <= x && x <= box.right;", "return box.left <= x && x < box.right;",
      equivalent="a shot area that meets the box only in its last column holds no pixel record, "
      "so the search it would start finds nothing; any other area meets an earlier column first",
      tests="ImpactTest.*:ComputerContactTest.*"),
    m(IMPACT, "if (game.fortressAlive[player] != 1 || y < game.fortressY[player] ||", "if (y < game.fortressY[player] ||",
      tests="ImpactTest.*:ComputerContactTest.*"),
    m(IMPACT, "|| y < game.fortressY[player] ||", "|| y <= game.fortressY[player] ||",
      tests="ImpactTest.*:ComputerContactTest.*"),
    m(IMPACT, "return box.left <= x && x <= box.right;", "return box.left < x && x <= box.right;",
      tests="ImpactTest.*:ComputerContactTest.*"),
    m(IMPACT, "y > game.fortressY[player] + game.fortressHeight[player]) {", "y >= game.fortressY[player] + game.fortressHeight[player]) {",
      equivalent="a shot area that meets the box only in its last row holds no pixel record, "
      "so the search it would start finds nothing; any other area meets an earlier row first",
      tests="ImpactTest.*:ComputerContactTest.*"),
    m(IMPACT, "if (column < 0 || column >= width || row < 0", "if (column < 0 || column > width || row < 0"),
    m(IMPACT, "record != nullptr && record->code != emptyCode", "record != nullptr"),
    m(IMPACT, "return &game.fortressPixels[player][row * width + column + 1];", "return &game.fortressPixels[player][row * width + column];"),
    m(IMPACT, "row >= game.fortressHeight[player]", "row > game.fortressHeight[player]"),
    m(IMPACT, "                record->code = emptyCode;\n", ""),
    m(IMPACT, "FortressPixel* record = recordAt(player, game.cameraX + i, game.cameraY + j);", "FortressPixel* record = recordAt(player, game.cameraX + i, game.cameraY + j + 1);"),
    m(IMPACT, "area.left + column, area.top + row,", "area.left + column + 1, area.top + row,"),
    m(IMPACT, "game.fortressHealth[player] -= 1;", "game.fortressHealth[player] -= 2;"),
    m(IMPACT, 'game.winnerLabel = player == 1 ? "2." : "1.";', 'game.winnerLabel = player == 1 ? "1." : "2.";'),
    m(IMPACT, "cutCrater(contact.x, contact.y);", "cutCrater(contact.x + 1, contact.y);",
      tests="ImpactTest.*:ComputerContactTest.*"),
    m(IMPACT, "                    return {ContactKind::Ground, 0, x, y};", "                    continue;",
      tests="ImpactTest.*:ComputerContactTest.*"),
    m(IMPACT, "                return {ContactKind::Ground, 0, x, y};", "                continue;", occurrence=1,
      tests="ImpactTest.*:ComputerContactTest.*"),
    m(IMPACT, "const int player = crosses(box1, x) ? 1 : (crosses(box2, x) ? 2 : 0);", "const int player = crosses(box2, x) ? 2 : (crosses(box1, x) ? 1 : 0);",
      equivalent="the fortresses stand more than 640 columns apart, so no pixel is inside both boxes",
      tests="ImpactTest.*:ComputerContactTest.*"),
    m(IMPACT, "if (player != 0 && !searchedInVain[player]) {", "if (player != 0) {",
      equivalent="a search that found nothing changed nothing, so searching the same area again "
      "in the same call finds nothing again; it only costs time"),
    m(IMPACT, "if (liveFortressPixelIn(player, area)) {", "if (true) {",
      tests="ImpactTest.*:ComputerContactTest.*"),
    m(IMPACT, "    spawnSparks(area.left, area.top);\n", ""),
    m(IMPACT, "spawnSparks(area.left, area.top);", "spawnSparks(area.left, area.top + 1);"),
    m(IMPACT, "    if (contact.kind == ContactKind::Fortress) {\n        damageFortress(contact.fortress);\n    }\n", "",
      tests="ImpactTest.*:ComputerContactTest.*"),
    m(IMPACT, "    game.turnDelay = turnDelayFrames;\n    game.shot.inFlight = 0;\n}", "    game.shot.inFlight = 0;\n}"),
    m(IMPACT, "        drawShot(area);\n        return;", "        return;",
      tests="ImpactTest.*:ComputerContactTest.*"),
    # The sparks.
    m(SPARKS, "constexpr int candidateColumns = 16;", "constexpr int candidateColumns = 15;"),
    m(SPARKS, "if (std::floor(randomUnit() * 4.0) > 2.0) {", "if (std::floor(randomUnit() * 4.0) >= 2.0) {"),
    m(SPARKS, "std::floor(randomUnit() * 10.0) + 1.0", "std::floor(randomUnit() * 10.0) + 2.0"),
    m(SPARKS, "std::floor(randomUnit() * 50.0) + 10.0", "std::floor(randomUnit() * 50.0) + 9.0"),
    m(SPARKS, "spark.y = top;", "spark.y = top + 1;"),
    m(SPARKS, "            ++slot;\n", ""),
    m(SPARKS, "if (spark.life < 1) {", "if (spark.life < 0) {"),
    m(SPARKS, "spark.life -= 1;", "spark.life -= 2;"),
    m(SPARKS, "spark.y -= spark.rise;", "spark.y += spark.rise;"),
    m(SPARKS, "        plot(screen, x, y - 1);\n", ""),
    m(SPARKS, "        plot(screen, x - 1, y);\n", ""),
    m(SPARKS, "constexpr Colour yellow = 0xFFFFFF00;", "constexpr Colour yellow = 0xFFFFFE00;"),
    m(SPARKS, "        if (spark.active == 1) {\n            spark.active = 0;\n        }", "        spark.active = 0;",
      equivalent="switching off a spark that is already off changes nothing"),
    # Beginning and leaving a battle.
    # The start of a battle: its resets and its state.
    m(FIELD, "    clearScreen();\n    game.worldImage = createImage", "    game.worldImage = createImage"),
    m(FIELD, "game.fortressAlive[2] = 1;", "game.fortressAlive[2] = 0;"),
    m(FIELD, "game.aimAngle[2] = 135;", "game.aimAngle[2] = 134;"),
    m(FIELD, "game.aimPower[2] = 10;", "game.aimPower[2] = 11;"),
    m(FIELD, "game.currentPlayer = 1;", "game.currentPlayer = 2;"),
    m(FIELD, "    game.turnDelay = 0;\n", ""),
    m(FIELD, "centreCamera(game.fortressX[1], game.fortressY[1]);", "centreCamera(game.fortressX[2], game.fortressY[1]);"),
    m(FIELD, "    game.shot.inFlight = 0;\n    game.state = GameState::Battle;", "    game.state = GameState::Battle;"),
    # Leaving a battle, by Q and by a fall.
    m(TURNS, "    clearScreen();\n    releaseBattle();", "    releaseBattle();"),
    m(TURNS, "    releaseBattle();\n", ""),
    m(IMPACT, "        releaseBattle();\n", ""),
    m(IMPACT, "    game.fortressAlive[1] = 0;\n", ""),
    m(IMPACT, "    game.fortressAlive[2] = 0;\n", ""),
    m(IMPACT, "    game.shot.inFlight = 0;\n    clearSparks();", "    clearSparks();"),
    m(IMPACT, "    clearSparks();\n    destroyImage", "    destroyImage"),
    m(IMPACT, "    game.worldImage = nullptr;\n", ""),
    # The frame loop.
    m(LOOP, "constexpr int framePauseMs = 10;", "constexpr int framePauseMs = 9;"),
    m(LOOP, "    endProgram(0);\n", ""),
    m(LOOP, "    clearScreen();\n    drawFrame();", "    drawFrame();"),
    m(LOOP, "    game.language = Language::Hungarian;", "    game.language = Language::English;"),
    m(LOOP, "    resetLanguageKeyLatch();\n", ""),
    m(LOOP, "runFrame(gameOverFrame, pauseMs);", "runFrame(titleFrame, pauseMs);",
      tests="MainLoop.*"),
    m(LOOP, "    if (game.shot.inFlight == 0) {\n        updateAim();", "    if (game.shot.inFlight <= 1) {\n        updateAim();"),
    m(LOOP, "    tryFireShot();\n    advanceShot();", "    advanceShot();\n    tryFireShot();"),
    m(LOOP, "    drawStatusBar();\n    drawHelpLine();", "    drawHelpLine();\n    drawStatusBar();"),
    m(LOOP, "    countDownTurn();\n}", "}"),
    m(LOOP, "    while (runLoopPass()) {\n    }\n    return 0;", "    while (runLoopPass()) {\n    }\n    return 1;"),
    m(LOOP, "    if (game.state != GameState::Exit) {\n        return true;", "    if (game.state == GameState::Title) {\n        return true;"),
    # The screens.
    m(SCREENS, "{\"ZENDORAK\", \"ZENDORS\", true, 0, 5},", "{\"ZENDORAK\", \"ZENDORS\", true, 0, 6},"),
    m(SCREENS, "return 320.0f - static_cast<float>(text.size()) * 8.0f / 2.0f;", "return 321.0f - static_cast<float>(text.size()) * 8.0f / 2.0f;"),
    m(SCREENS, "        if (languageKeyLatch == 0) {\n            languageKeyLatch = 1;", "        if (languageKeyLatch == 0) {"),
    m(SCREENS, "    } else if (languageKeyLatch == 1) {\n        languageKeyLatch = 0;\n    }", "    }"),
    m(SCREENS, "game.language = hungarian ? Language::English : Language::Hungarian;", "game.language = Language::English;"),
    m(SCREENS, "const bool hungarian = game.language == Language::Hungarian;", "const bool hungarian = game.language != Language::English;", occurrence=1),
    m(SCREENS, "drawText(5, 80, line);", "drawText(5, 81, line);"),
    m(SCREENS, "        clearScreen();\n        game.state = GameState::Title;", "        game.state = GameState::Title;"),
    m(SCREENS, "if (keyDown(key::escape)) {", "if (keyDown(key::q)) {"),
    # Turns, aiming and the status bar.
    m(TURNS, "constexpr double barrelLength = 64.0;", "constexpr double barrelLength = 63.0;"),
    m(TURNS, "        if (angle > 360) {", "        if (angle >= 360) {"),
    m(TURNS, "        if (angle < 0) {\n            angle = 360;", "        if (angle <= 0) {\n            angle = 360;"),
    m(TURNS, "if (keyDown(key::up) && power < 100) {", "if (keyDown(key::up) && power <= 100) {"),
    m(TURNS, "if (keyDown(key::down) && power > 2) {", "if (keyDown(key::down) && power >= 2) {"),
    m(TURNS, "const double cosine = cosDegrees(360 - angle);", "const double cosine = cosDegrees(angle);",
      equivalent="cos of 360 - a and of a differ at most in the last bit, and no barrel end "
      "rounds differently for any angle, length and column of the world (checked exhaustively)"),
    m(TURNS, "const double sine = sinDegrees(360 - angle);", "const double sine = sinDegrees(angle);"),
    m(TURNS, "const double sine = sinDegrees(360 - angle);", "const double sine = sinDegrees(360 - angle + 1);"),
    m(TURNS, "const std::int32_t pivotY = game.fortressY[player] - 4;", "const std::int32_t pivotY = game.fortressY[player] - 5;"),
    m(TURNS, "const double powerLength = 32.0 / (50.0 / power);", "const double powerLength = 32.0 / (49.0 / power);"),
    m(TURNS, "static_cast<float>(x2 - game.cameraX), static_cast<float>(y2 - game.cameraY)", "static_cast<float>(x2 - game.cameraX), static_cast<float>(y2)"),
    m(TURNS, "constexpr int barWidth = 100;", "constexpr int barWidth = 101;"),
    m(TURNS, "for (int y = 2; y <= 12; ++y) {", "for (int y = 2; y < 12; ++y) {", occurrence=1),
    m(TURNS, "drawText(static_cast<float>(left), 25, std::to_string(health));", "drawText(static_cast<float>(left), 24, std::to_string(health));"),
    m(TURNS, "drawHealthBar(538, game.fortressHealth[2], blue);", "drawHealthBar(537, game.fortressHealth[2], blue);"),
    m(TURNS, "drawHealthBar(2, game.fortressHealth[1], red);", "drawHealthBar(2, game.fortressHealth[2], red);"),
    m(TURNS, "    setColour(white);\n    drawText(", "    drawText("),
    m(TURNS, "game.turnDelay -= 1;", "game.turnDelay -= 2;"),
    m(TURNS, "game.currentPlayer = game.currentPlayer == 1 ? 2 : 1;", "game.currentPlayer = 2;"),
    m(TURNS, "centreCamera(game.fortressX[game.currentPlayer], game.fortressY[game.currentPlayer]);", "centreCamera(game.fortressX[game.currentPlayer], game.fortressY[1]);"),
    # The record's constants.
    m(SESSION, "constexpr std::uint8_t turnDelayFrames = 100;", "constexpr std::uint8_t turnDelayFrames = 99;"),
    m(DEBRIS, "constexpr int sparkSlots = 16;", "constexpr int sparkSlots = 15;"),
    # The degree table: its values, its look-up and its wrapping.
    m(DEGREES, "{0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bccp-1},", "{0x1.6a09e667f3bcdp-1, 0x1.6a09e667f3bcdp-1},"),
    m(DEGREES, "{0x1p+0, -0x1.1a62633145c07p-52},", "{0x1p+0, 0x0p+0},"),
    m(DEGREES, "{0x1.1a62633145c07p-54, 0x1p+0},", "{0x0p+0, 0x1p+0},"),
    m(DEGREES, "return wholeDegrees[tableIndex(degrees)].cosine;", "return wholeDegrees[tableIndex(degrees)].sine;"),
    m(DEGREES, "return wholeDegrees[tableIndex(degrees)].sine;", "return wholeDegrees[tableIndex(degrees) % 360].sine;"),
    m(DEGREES, "if (degrees < 0 || degrees > 360) {", "if (degrees < 0 || degrees >= 360) {"),
    m(DEGREES, "if (degrees < 0 || degrees > 360) {", "if (degrees < -1 || degrees > 360) {"),
    m(DEGREES, "degrees %= 360;", "degrees %= 361;"),
    m(DEGREES, "        if (degrees < 0) {\n            degrees += 360;", "        if (degrees <= 0) {\n            degrees += 360;"),
    # Keys held by several devices at once (the keyboard and the pads).
    m(KEY_SOURCES, "held = held || keys.test(static_cast<std::size_t>(code));", "held = keys.test(static_cast<std::size_t>(code));",
      programs=("headless", "sdl")),
    m(KEY_SOURCES, "    updateKey(code);\n}\n\nvoid releaseSource", "}\n\nvoid releaseSource", programs=("headless", "sdl")),
    m(KEY_SOURCES, "    heldBySource().erase(found);\n", "", programs=("headless", "sdl")),
    m(KEY_SOURCES, "            updateKey(code);\n", "", programs=("headless", "sdl")),
    m(KEY_SOURCES, "    heldBySource().clear();\n", "", programs=("headless", "sdl")),
    m(KEY_SOURCES, "    releaseAllKeys();\n", "", programs=("headless", "sdl")),
    # The pads' mapping: buttons by place, the stick with its two marks.
    m("src/core/pad_mapping.h", "constexpr double stickPressLean = 0.5;", "constexpr double stickPressLean = 0.51;", programs=("headless", "sdl")),
    m(PAD, "return heldBefore ? lean >= stickReleaseLean : lean >= stickPressLean;",
      "return lean >= stickPressLean;", programs=("headless", "sdl")),
    m(PAD, "return heldBefore ? lean >= stickReleaseLean : lean >= stickPressLean;",
      "return heldBefore ? lean > stickReleaseLean : lean >= stickPressLean;", programs=("headless", "sdl")),
    m(PAD, "return heldBefore ? lean >= stickReleaseLean : lean >= stickPressLean;",
      "return heldBefore ? lean >= stickReleaseLean : lean > stickPressLean;", programs=("headless", "sdl")),
    m(PAD, ".left = holdsArrow(-x, before.left),", ".left = holdsArrow(-x, before.right),", programs=("headless", "sdl")),
    m(PAD, ".up = holdsArrow(-y, before.up),", ".up = holdsArrow(y, before.up),", programs=("headless", "sdl")),
    m(PAD, ".down = holdsArrow(y, before.down),", ".down = holdsArrow(-y, before.down),", programs=("headless", "sdl")),
    m(PAD, "        case PadButton::south:\n            return key::enter;", "        case PadButton::south:\n            return key::space;",
      programs=("headless", "sdl")),
    m(PAD, "        case PadButton::west:\n        case PadButton::other:", "        case PadButton::other:",
      programs=("headless", "sdl"),
      equivalent="west then falls out of the switch to the same -1 after it"),
    m(PAD, "        case 1:\n            return PadButton::east;", "        case 1:\n            return PadButton::west;",
      programs=("headless", "sdl")),
    m(PAD, "        case 15:\n            return PadButton::dpadRight;", "        case 15:\n            return PadButton::other;",
      programs=("headless", "sdl")),
    m(PAD, "        case 9:\n            return PadButton::start;", "        case 9:\n            return PadButton::back;",
      programs=("headless", "sdl")),
    # The command line.
    m(OPTIONS, 'if (argument == "--help" || argument == "-h") {', 'if (argument == "--help") {'),
    m(OPTIONS, "const bool hasValue = i + 1 < arguments.size();", "const bool hasValue = i + 1 <= arguments.size();"),
    m(OPTIONS, "    if (options.mode != PlayMode::Classic) {\n        error", "    if (false) {\n        error"),
    m(OPTIONS, "            options.joinCode = arguments[++i];", "            options.joinCode = arguments[i++];",
      occurrence=1),
    m(OPTIONS, "            serverGiven = true;\n", ""),
    m(OPTIONS, '!std::string_view(arguments[i + 1]).starts_with("-")', "true", occurrence=0),
    m(OPTIONS, '!std::string_view(arguments[i + 1]).starts_with("-")', "true", occurrence=1),
    m(OPTIONS, "        level = ComputerLevel::Hard;", "        level = ComputerLevel::Normal;"),
    m(OPTIONS, "options.mode != PlayMode::Host && options.mode != PlayMode::Join", "options.mode != PlayMode::Host"),
    m(OPTIONS, "            if (!choose(options, PlayMode::Computer, error)) {\n                return false;",
      "            if (!choose(options, PlayMode::Computer, error)) {\n                return true;"),
    # The play loop's hooks.
    m(PLAY_LOOP, "if (hooks[i].beforePass != nullptr && !hooks[i].beforePass()) {", "if (hooks[i].beforePass != nullptr && hooks[i].beforePass() && false) {"),
    m(PLAY_LOOP, "        sleepMs(heldBackPauseMs);\n", ""),
    m(PLAY_LOOP, "        sleepMs(heldBackPauseMs);\n        return true;", "        sleepMs(heldBackPauseMs);\n        return false;"),
    m(PLAY_LOOP, "            hooks[i].afterPass();\n", ""),
    m(PLAY_LOOP, "    if (hookCount == hookCapacity) {", "    if (hookCount > hookCapacity) {",
      tests="PlayLoop*"),
    m(PLAY_LOOP, "    hookCount = 0;\n", ""),
    m(PLAY_LOOP, "    const bool goesOn = runLoopPass();", "    const bool goesOn = runLoopPass() || true;"),
    # The headless backend, which the tests read their frames and pauses from.
    m(HEADLESS, "    ++framesShown;\n", ""),
    m(HEADLESS, "pausedMs += milliseconds;", "pausedMs = milliseconds;"),
    m(HEADLESS, "    endStatus = status;\n", ""),
    # Sharp scaling: the picture's place, the taps and the blend.
    m(SHARP, "if (outputWidth * screenHeight >= outputHeight * screenWidth) {", "if (outputWidth * screenHeight > outputHeight * screenWidth) {",
      equivalent="when the output has the screen's shape exactly, both ways give the whole output"),
    m(SHARP, "return {(outputWidth - width) / 2, (outputHeight - height) / 2, width, height};", "return {(outputWidth - width) / 2, 0, width, height};"),
    m(SHARP, "std::max(1, std::min(outputWidth / screenWidth, outputHeight / screenHeight));", "std::min(outputWidth / screenWidth, outputHeight / screenHeight);"),
    m(SHARP, "std::max(1, std::min(outputWidth / screenWidth, outputHeight / screenHeight));", "std::max(1, outputWidth / screenWidth);"),
    m(SHARP, "if (weightOfTo == 0 || from == to) {", "if (weightOfTo == 0) {",
      equivalent="blending a colour with itself gives it back: the weights add up to 256"),
    m(SHARP, "(((from & lanes) * fromWeight + (to & lanes) * toWeight) >> 8) & lanes;", "(((from & lanes) * fromWeight + (to & lanes) * toWeight) >> 8);"),
    m(SHARP, "((to >> 8) & lanes) * toWeight) & ~lanes;", "((to >> 8) & lanes) * toWeight);"),
    m(SHARP, "const int multiple = std::max(1, (targetSize + sourceSize - 1) / sourceSize);", "const int multiple = std::max(1, targetSize / sourceSize);"),
    m(SHARP, "const std::int64_t numerator = (2 * std::int64_t{i} + 1) * largeSize - targetSize;", "const std::int64_t numerator = 2 * std::int64_t{i} * largeSize - targetSize;"),
    m(SHARP, "const std::int64_t clamped = std::max<std::int64_t>(numerator, 0);", "const std::int64_t clamped = numerator;",
      equivalent="the multiple is rounded up, so the large picture is at least the target's "
      "size and no sample lies before its first pixel: the numerator is never negative"),
    m(SHARP, "const std::int64_t right = std::min(left + 1, largeSize - 1);", "const std::int64_t right = left + 1;",
      equivalent="no sample lies past the large picture's last pixel; one on it exactly gets a "
      "weight of 0 either way"),
    m(SHARP, "static_cast<int>((fraction * fullWeight + denominator / 2) / denominator);", "static_cast<int>((fraction * fullWeight) / denominator);"),
    m(SHARP, "            tap = {tap.first + 1, 0};", "            tap = {tap.first, 0};"),
    m(SHARP, "const std::size_t slot = sources_[0] < sources_[1] ? 0 : 1;", "const std::size_t slot = 0;"),
    m(SHARP, "if (tap.first > lastRow || lastSource < firstRow) {", "if (tap.first > lastRow) {"),
    m(SHARP, "if (tap.first > lastRow || lastSource < firstRow) {", "if (tap.first >= lastRow || lastSource < firstRow) {"),
    m(SHARP, "const int lastSource = tap.first + (tap.nextWeight == 0 ? 0 : 1);", "const int lastSource = tap.first;"),
    m(SHARP, "            std::copy_n(upper, width, line);\n            continue;", "            std::copy_n(upper, width, line);",
      equivalent="a weight of 0 blends back the upper row, so the output is the same; it does "
      "read one row past the screen for the last row, which only a sanitizer run would see"),
    m(SHARP, "line[x] = blend(upper[x], lower[x], tap.nextWeight);", "line[x] = blend(upper[x], lower[x], fullWeight - tap.nextWeight);"),
    m(SHARP, "drawnTo - drawnFrom + 1};", "drawnTo - drawnFrom};"),
    m(SHARP, "return {scaler.picture.x, scaler.picture.y, scaler.picture.width, 0};", "return scaler.picture;"),
    # Full screen: the switch back when it fails, and the surfaces scaled sharply.
    m(FULL_SCREEN, "        switchTo(window, 0);  // whatever", "        // whatever"),
    m(FULL_SCREEN, "SDL_ShowCursor(full ? SDL_DISABLE : SDL_ENABLE);", "SDL_ShowCursor(SDL_ENABLE);",
      equivalent="the tests run without a display, where the cursor cannot be seen or asked"),
    m(FULL_SCREEN, "surface.pitch % 4 == 0", "surface.pitch % 2 == 0",
      equivalent="SDL pads the rows of a surface of 4-byte pixels to whole pixels, so its "
      "pitch is always a multiple of 4; the check only guards the cast to 32-bit rows"),
    m(FULL_SCREEN, "format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888", "format == SDL_PIXELFORMAT_ARGB8888"),
    m(FULL_SCREEN, "SDL_BlitScaled(source, nullptr, target, &where) == 0;", "SDL_BlitScaled(source, nullptr, target, nullptr) == 0;"),
    # The desktop's key names.
    m(SDL_KEYS, "if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) {", "if (scancode < 0 || scancode > SDL_NUM_SCANCODES) {"),
    m(SDL_KEYS, "{SDL_SCANCODE_RETURN, 28},", "{SDL_SCANCODE_RETURN, 29},"),
    m(SDL_KEYS, "{SDL_SCANCODE_KP_8, 72},", "{SDL_SCANCODE_KP_8, 73},"),
    m(SDL_KEYS, "codes.fill(-1);", "codes.fill(0);"),
    # The pads on the desktop.
    m(SDL_PADS, "return KeySource{pad} * 2 + 1;", "return KeySource{pad} * 2;"),
    m(SDL_PADS, "return value / 32768.0;", "return value / 32767.0;"),
    m(SDL_PADS, "    pad.arrows = stickArrows(pad.stickX, pad.stickY, pad.arrows);", "    pad.arrows = stickArrows(pad.stickX, pad.stickY, StickArrows{});"),
    m(SDL_PADS, "        pad.stickY = leanOf(motion.value);\n    } else {\n        return;", "        pad.stickY = leanOf(motion.value);\n    } else {",
      equivalent="another axis leaves the stick's x and y as they were, and the arrows worked "
      "out again from the same lean and the same arrows are the same"),
    m(SDL_PADS, "        case SDL_CONTROLLER_BUTTON_A:\n            return PadButton::south;", "        case SDL_CONTROLLER_BUTTON_A:\n            return PadButton::east;"),
    m(SDL_PADS, "        case SDL_CONTROLLER_BUTTON_X:\n            return PadButton::west;", "        case SDL_CONTROLLER_BUTTON_X:\n            return PadButton::north;"),
    m(SDL_PADS, "    releaseSource(buttonsOf(id));\n", "",
      equivalent="SDL itself sends a release for every held button and centres every axis of "
      "a pad before it reports the pad removed; the release here only guards other paths"),
    m(SDL_PADS, "    releaseSource(stickOf(id));\n", "",
      equivalent="SDL itself sends a release for every held button and centres every axis of "
      "a pad before it reports the pad removed; the release here only guards other paths"),
    m(SDL_PADS, "event.cbutton.state == SDL_PRESSED);", "true);"),
    m(SDL_PADS, "        pad.arrows = StickArrows{};  // let go", "        // let go"),
    m(SDL_PADS, "        holdStickArrows(id, pad);\n        for", "        for"),
    m(SDL_PADS, "                setSourceKeyHeld(buttonsOf(id), setOneCodeForButton(which), true);",
      "                setSourceKeyHeld(stickOf(id), setOneCodeForButton(which), true);"),
    m(SDL_PADS, "SDL_GameControllerGetAxis(pad.controller, SDL_CONTROLLER_AXIS_LEFTY)", "SDL_GameControllerGetAxis(pad.controller, SDL_CONTROLLER_AXIS_LEFTX)"),
    # The page's frame clock.
    m(WEB_CLOCK, "constexpr double passMs = 10.0;", "constexpr double passMs = 9.0;"),
    m(WEB_CLOCK, "constexpr double longestCaughtUpMs = 100.0;", "constexpr double longestCaughtUpMs = 90.0;"),
    m(WEB_CLOCK, "constexpr double longestCaughtUpMs = 100.0;", "constexpr double longestCaughtUpMs = 110.0;"),
    m(WEB_CLOCK, "clock.owedMs += std::min(elapsedMs, longestCaughtUpMs);", "clock.owedMs += elapsedMs;"),
    m(WEB_CLOCK, "clock.owedMs += std::min(elapsedMs, longestCaughtUpMs);", "clock.owedMs = std::min(elapsedMs, longestCaughtUpMs);"),
    m(WEB_CLOCK, "if (elapsedMs <= 0.0) {", "if (elapsedMs < 0.0) {",
      equivalent="a gap of nothing adds nothing owed and runs no pass either way"),
    m(WEB_CLOCK, "    clock.lastMs = nowMs;\n    clock.owedMs", "    clock.owedMs"),
    m(WEB_CLOCK, "clock.owedMs -= due * passMs;", "clock.owedMs = 0.0;"),
    m(WEB_CLOCK, ".lastMs = nowMs, .owedMs = 0.0};\n        return 0;", ".lastMs = nowMs, .owedMs = 0.0};\n        return 1;"),
    m(WEB_CLOCK, "    clock = FrameClock{};\n", ""),
    # The page's key names.
    m(WEB_KEYS, '{"Enter", 28},', '{"Enter", 29},', programs=("web", "sdl")),
    m(WEB_KEYS, '{"NumpadEnter", 28},', '{"NumpadEnter", 29},', programs=("web", "sdl")),
    m(WEB_KEYS, '{"ArrowUp", 72},', '{"ArrowUp", 73},', programs=("web", "sdl")),
    m(WEB_KEYS, "return found != keyNames.end() ? found->setOne : -1;",
      "return found != keyNames.end() ? found->setOne : 0;", programs=("web", "sdl")),
    # Which keys the page keeps from the browser (Space would scroll it).
    m(WEB_KEYS, "        case key::space:\n", "", programs=("chromium",)),
    m(WEB_KEYS, "        default:\n            return false;", "        default:\n            return true;",
      programs=("chromium",)),
    # The browser's four pixels at a time: only the browser build compiles
    # them, so only the frame comparison against the desktop can catch them.
    m(GRAPHICS, "return wasm_v128_or(wasm_v128_andnot(scaled, masked), k.background);",
      "return wasm_v128_or(scaled, k.background);", programs=("page",)),
    m(GRAPHICS, "return wasm_v128_bitselect(d, wasm_u8x16_add_sat(d, scaled), masked);",
      "return wasm_u8x16_add_sat(d, scaled);", programs=("page",)),
    m(GRAPHICS, "return wasm_v128_bitselect(d, wasm_u8x16_add_sat(d, scaled), masked);",
      "return wasm_v128_bitselect(d, wasm_i8x16_add(d, scaled), masked);", programs=("page",)),
    m(GRAPHICS, "const v128_t d = wasm_v128_load(under);", "const v128_t d = k.background;",
      programs=("page",),
      equivalent="the game's one blit, the world view, always follows the clear, so it only "
      "ever adds onto the background; only graphics_test blits onto a drawn screen, and "
      "it runs natively"),
    m(GRAPHICS, "for (; i + 4 <= count; i += 4) {", "for (; i + 4 < count; i += 4) {", programs=("page",),
      equivalent="a last run of exactly four then goes through the single-pixel loop, which "
      "gives the same sums; only the speed differs"),

    # The NATS client: the parser's framing, its words and lengths, and the
    # connection's answers and silences.
    m(NATS, "line[i] >= 'a' && line[i] <= 'z' ? static_cast<char>(line[i] - 32) : line[i];",
      "line[i];", tests=NATS_TESTS),
    m(NATS, "return line.size() == word.size() || line[word.size()] == ' ' ||", "return true ||",
      tests=NATS_TESTS),
    m(NATS, "line[word.size()] == ' ' || line[word.size()] == '\\t';", "line[word.size()] == ' ';",
      tests=NATS_TESTS),
    m(NATS, "return error == std::errc() && end == word.data() + word.size();",
      "return error == std::errc();", tests=NATS_TESTS),
    m(NATS, "return pending.size() - at > natsMaxLine ? Step::Fault : Step::NeedMore;",
      "return Step::NeedMore;", tests=NATS_TESTS),
    m(NATS, "    if (line.size() > natsMaxLine) {\n        return Step::Fault;", "    if (false) {\n        return Step::Fault;",
      tests=NATS_TESTS),
    m(NATS, "(words.size() != 4 && words.size() != 5)", "words.size() < 4", tests=NATS_TESTS),
    m(NATS, "size > (words[2] == \"2\" ? natsMaxAnswer : natsMaxPayload)) {",
      "size >= (words[2] == \"2\" ? natsMaxAnswer : natsMaxPayload)) {", tests=NATS_TESTS),
    m(NATS, "if (pending.size() - next < size + 2) {", "if (pending.size() - next < size) {",
      occurrence=0, tests=NATS_TESTS),
    m(NATS, "if (pending.substr(next + size, 2) != \"\\r\\n\") {", "if (false) {", occurrence=0,
      tests=NATS_TESTS),
    m(NATS, "        next += size + 2;", "        next += size;", occurrence=0, tests=NATS_TESTS),
    m(NATS, "        next += size + 2;", "        next += size;", occurrence=1, tests=NATS_TESTS),
    m(NATS, "if (!headers.starts_with(\"NATS/1.0 503\")) {", "if (false) {", tests=NATS_TESTS),
    m(NATS, "while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\\'')) {",
      "while (false) {", tests=NATS_TESTS),
    m(NATS, "    parser.pending.erase(0, at);\n", "", tests=NATS_TESTS),
    m(NATS, "if (client.state == NatsState::Greeting && !client.pingOutstanding) {",
      "if (client.state == NatsState::Greeting) {", tests=NATS_TESTS),
    m(NATS, "            send(client, \"PONG\\r\\n\");\n", "", tests=NATS_TESTS),
    m(NATS, "            client.pingOutstanding = false;\n            if (client.state == NatsState::Greeting) {",
      "            if (client.state == NatsState::Greeting) {", tests=NATS_TESTS),
    m(NATS, "if (event.sid != gameSid || event.text != client.subscription) {",
      "if (event.sid != gameSid) {", tests=NATS_TESTS),
    m(NATS, "            if (client.state == NatsState::Greeting) {\n                fail(",
      "            if (true) {\n                fail(", tests=NATS_TESTS),
    m(NATS, "        total += count;\n        client.lastHeardMs = nowMs;\n",
      "        total += count;\n", tests=NATS_TESTS),
    m(NATS, "constexpr std::uint64_t pingAfterQuietMs = 500;", "constexpr std::uint64_t pingAfterQuietMs = 250;",
      tests=NATS_TESTS),
    m(NATS, "constexpr std::uint64_t pingAnsweredWithinMs = 1000;", "constexpr std::uint64_t pingAnsweredWithinMs = 900;",
      tests=NATS_TESTS),
    m(NATS, "constexpr std::uint64_t unansweredAfterMs = 6000;", "constexpr std::uint64_t unansweredAfterMs = 5000;",
      tests=NATS_TESTS),
    m(NATS, "StreamStatus::Opening) {\n        if (nowMs - client.lastHeardMs > unansweredAfterMs) {",
      "StreamStatus::Opening) {\n        if (false) {", tests=NATS_TESTS),
    m(NATS, "    } else if (quietMs > pingAfterQuietMs) {", "    }\n    if (client.state == NatsState::Ready && quietMs > pingAfterQuietMs) {",
      tests=NATS_TESTS),
    # Server addresses as typed.
    m(ADDRESS, "address.remove_prefix(schemeEnd + 3);", "address.remove_prefix(schemeEnd + 2);",
      tests=ADDRESS_TESTS),
    m(ADDRESS, "} else if (path.find_first_not_of('/') != std::string_view::npos) {", "} else {",
      tests=ADDRESS_TESTS),
    m(ADDRESS, "end == digits.data() + digits.size() && port >= 1 &&", "port >= 1 &&", tests=ADDRESS_TESTS),
    m(ADDRESS, "port >= 1 &&", "port >= 0 &&", tests=ADDRESS_TESTS),
    m(ADDRESS, "port <= 65535;", "port < 65535;", tests=ADDRESS_TESTS),
    m(ADDRESS, "return !host.empty() && host.find_first_of(\" /?#@[]\")", "return host.find_first_of(\" /?#@[]\")",
      tests=ADDRESS_TESTS),
    m(ADDRESS, "host.find_first_of(\" /?#@[]\")", "host.find_first_of(\" /?#[]\")", tests=ADDRESS_TESTS),
    # JetStream: the reply subject's numbering, what the requests ask for,
    # which answers are this reader's own, and the order of what it reads.
    m(JETSTREAM, "} else if (tokens.size() == 11 || tokens.size() == 12) {", "} else if (tokens.size() == 12) {",
      tests=JETSTREAM_TESTS),
    m(JETSTREAM, "if (tokens[0] != \"$JS\" || tokens[1] != \"ACK\" || tokens[first].empty() ||",
      "if (tokens[0] != \"$JS\" || tokens[first].empty() ||", tests=JETSTREAM_TESTS),
    m(JETSTREAM, "std::to_string(stream.maxAgeMs * nsPerMs) +", "std::to_string(stream.maxAgeMs) +",
      tests=JETSTREAM_TESTS),
    m(JETSTREAM, "\",\\\"max_msgs\\\":\" + std::to_string(stream.maxMessages) +",
      "\",\\\"max_msgs\\\":\" + std::to_string(stream.maxBytes) +", tests=JETSTREAM_TESTS),
    m(JETSTREAM, "\",\\\"replay_policy\\\":\\\"instant\\\",\"", "\",\\\"replay_policy\\\":\\\"original\\\",\"",
      tests=JETSTREAM_TESTS),
    m(JETSTREAM, "if (startSequence <= 1) {", "if (startSequence < 1) {", tests=JETSTREAM_TESTS),
    m(JETSTREAM, "if (reader.lastStored + 1 < reader.nextSequence) {", "if (reader.lastStored + 1 <= reader.nextSequence) {",
      tests=JETSTREAM_TESTS),
    m(JETSTREAM, "if (name == nullptr || !pending || !fieldIs(fields, \"stream_name\", reader.stream.name) ||",
      "if (name == nullptr || !pending ||", tests=JETSTREAM_TESTS),
    m(JETSTREAM, "        !fieldIs(fields, \"config.deliver_subject\", reader.inbox) ||\n", "", tests=JETSTREAM_TESTS),
    m(JETSTREAM, "        (!fromStart &&\n         jsonNumber(fields, \"config.opt_start_seq\") != std::optional(reader.nextSequence))) {",
      "        false) {", tests=JETSTREAM_TESTS),
    m(JETSTREAM, "    if (*pending == 0) {\n        reader.caughtUp = true;", "    if (false) {\n        reader.caughtUp = true;",
      tests=JETSTREAM_TESTS),
    m(JETSTREAM, "if (ack.consumerSequence != reader.consumerSequence + 1) {",
      "if (ack.consumerSequence > reader.consumerSequence + 1) {", tests=JETSTREAM_TESTS,
      equivalent="a delivery numbered at or below the last one repeats a message already read, "
      "which is not read again; the next new one then either follows the lowered count or "
      "starts the same new consumer from the first message not read: the same messages are "
      "read, once and in order, only a new consumer is made later or not at all"),
    m(JETSTREAM, "if (ack.pending == 0 || ack.streamSequence >= reader.lastStored) {",
      "if (ack.pending == 0 || ack.streamSequence > reader.lastStored) {", tests=JETSTREAM_TESTS),
    m(JETSTREAM, "    if (ack.streamSequence < reader.nextSequence) {\n        return;", "    if (false) {\n        return;",
      tests=JETSTREAM_TESTS),
    m(JETSTREAM, "if (!reader.unacknowledged.empty() && reader.state == JetStreamState::Reading &&\n        reader.maxAckPending != 0) {",
      "if (!reader.unacknowledged.empty() && reader.state == JetStreamState::Reading) {", tests=JETSTREAM_TESTS),
    m(JETSTREAM, "if (client.connections != reader.connection) {", "if (false) {", tests=JETSTREAM_TESTS),
    # The JSON reader's bounds and refusals.
    m(JSON, "if (depth >= jsonMaxDepth) {", "if (depth > jsonMaxDepth) {", tests=JETSTREAM_TESTS),
    m(JSON, "if (reader.fields->size() >= jsonMaxFields) {", "if (reader.fields->size() > jsonMaxFields) {",
      tests=JETSTREAM_TESTS),
    m(JSON, "        if (static_cast<unsigned char>(c) < 0x20) {\n            return false;", "        if (false) {\n            return false;",
      tests=JETSTREAM_TESTS),
    m(JSON, "    if (reader.at != text.size()) {", "    if (false) {", tests=JETSTREAM_TESTS),
    m(JSON, "} else if (static_cast<unsigned char>(c) < 0x20) {", "} else if (false) {", tests=JETSTREAM_TESTS),
    m(JSON, "if (field == nullptr || field->quoted) {", "if (field == nullptr) {", tests=JETSTREAM_TESTS),
    m(JSON, "if (error != std::errc() || end != field->value.data() + field->value.size()) {",
      "if (error != std::errc()) {", tests=JETSTREAM_TESTS),
    # The lockstep: whose keys count, when a frame is ready, what is
    # acknowledged and resent, the checks of the state and the pacing.
    m(LOCKSTEP, "    if (currentPlayer == 1) {\n        steering = hostKeys;", "    if (currentPlayer != 2) {\n        steering = hostKeys;",
      tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "sharedKeys = keybit::q | keybit::space | keybit::l;", "sharedKeys = keybit::q | keybit::space;",
      tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "std::clamp<std::uint32_t>(inputDelay, 1, maxInputDelay);", "inputDelay;",
      tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "    lockstep.localSampled = lockstep.inputDelay;\n", "", tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "return lockstep.localSampled <= lockstep.nextFrame + lockstep.inputDelay;",
      "return lockstep.localSampled < lockstep.nextFrame + lockstep.inputDelay;", tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "message.framesHeld = lockstep.peerHeld;", "message.framesHeld = lockstep.nextFrame;",
      tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "std::min(std::max(lockstep.peerHoldsMine, oldestCarried), newest);",
      "std::min(lockstep.peerHoldsMine, newest);", tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "std::min(std::max(lockstep.peerHoldsMine, oldestCarried), newest);",
      "std::max(lockstep.peerHoldsMine, oldestCarried);", tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "std::clamp(message.framesHeld, lockstep.peerHoldsMine, lockstep.localSampled);",
      "std::min(message.framesHeld, lockstep.localSampled);", tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "if (frame == lockstep.peerHeld) {", "if (frame >= lockstep.peerHeld) {",
      tests=LOCKSTEP_TESTS,
      equivalent="a run is taken only when it starts at or below peerHeld, and its frames "
      "are consecutive: once one equals peerHeld, peerHeld moves on with it, so no frame "
      "of the run is ever above it"),
    m(LOCKSTEP, "static_cast<std::int64_t>(lockstep.inputDelay) - 1);", "static_cast<std::int64_t>(lockstep.inputDelay));",
      tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "    lockstep.peerSlackKnown = true;\n", "", tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "        compareCheckpoints(lockstep);\n    }\n    return true;",
      "    }\n    return true;", tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "return !lockstep.outOfStep && lockstep.nextFrame < lockstep.peerHeld &&",
      "return lockstep.nextFrame < lockstep.peerHeld &&", tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "lockstep.nextFrame < lockstep.peerHeld &&\n           lockstep.nextFrame < lockstep.localSampled;",
      "lockstep.nextFrame < lockstep.peerHeld;", tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "lockstep.peerSlack - localSlack(lockstep) >= 2;", "lockstep.peerSlack - localSlack(lockstep) >= 1;",
      tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "lockstep.peerSlack - localSlack(lockstep) >= 2;", "lockstep.peerSlack - localSlack(lockstep) >= 3;",
      tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "if (lockstep.heldToKeepEven || !frameReady(lockstep) || !aheadOfPeer(lockstep)) {",
      "if (lockstep.heldToKeepEven || !aheadOfPeer(lockstep)) {", tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "    lockstep.heldToKeepEven = false;\n", "", tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "return lockstep.nextFrame % checkEveryFrames == 0;", "return lockstep.nextFrame % checkEveryFrames == 1;",
      tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "    if (mine.frame != peer.frame) {\n        return;  // not taken here yet, or long gone\n    }\n", "",
      tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "lockstep.mismatchPeerHash = peer.hash;", "lockstep.mismatchPeerHash = mine.hash;",
      tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "    lockstep.latest = checkpoint;\n", "", tests=LOCKSTEP_TESTS),
    # How many frames a Keys message gathers, from what the other reports.
    m(LOCKSTEP, "} else if (++lockstep.roomyReports >= roomyReportsToGrow) {",
      "} else if (++lockstep.roomyReports > roomyReportsToGrow) {", tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "lockstep.keysBatch = std::min(lockstep.keysBatch + 1, lockstep.inputDelay);",
      "lockstep.keysBatch = lockstep.keysBatch + 1;", tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "if (batchToBlame && !lockstep.batchLowered && lockstep.keysBatch > 1) {",
      "if (!lockstep.batchLowered && lockstep.keysBatch > 1) {", tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "if (batchToBlame && !lockstep.batchLowered && lockstep.keysBatch > 1) {",
      "if (batchToBlame && lockstep.keysBatch > 1) {", tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "lowSlack + lockstep.keysBatch - 1 >= batchMarginFrames;",
      "lowSlack + lockstep.keysBatch >= batchMarginFrames;", tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "    lockstep.batchLowered = false;\n}", "}", tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "lockstep.keysBatch = std::max<std::uint32_t>(1, lockstep.inputDelay / 2);",
      "lockstep.keysBatch = 1;", tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "    } else if (lowSlack == batchMarginFrames) {\n        lockstep.roomyReports = 0;\n",
      "", tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "std::min<std::uint32_t>(lockstep.lowSlack, lockstep.peerHeld - lockstep.nextFrame));",
      "lockstep.lowSlack);", tests=LOCKSTEP_TESTS),
    # Keys sent again while a frame waits: only news, ever more slowly until the other is heard.
    m(LOCKSTEP, " || lockstep.heldTold < lockstep.peerHeld;", ";", tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "std::min(2 * lockstep.resendAfterMs, keysResendMostMs);", "keysResendMostMs;",
      tests=LOCKSTEP_TESTS),
    m(LOCKSTEP, "lockstep.peerHeld > heldBefore || lockstep.peerHoldsMine > holdsMineBefore",
      "lockstep.peerHeld > heldBefore", tests=LOCKSTEP_TESTS),
    # The message decoder's checks that any codec keeps: the size, cut-short
    # messages, the sender and the sequence.
    m(MESSAGE, "if (bytes.size() > maxMessageSize) {", "if (bytes.size() >= maxMessageSize) {",
      tests=MESSAGE_TESTS),
    m(MESSAGE, "if (bytes.size() < headerSize + 1 + tagSize) {", "if (bytes.size() <= headerSize + 1 + tagSize) {",
      tests=MESSAGE_TESTS),
    m(MESSAGE, "if (bytes.size() < headerSize + 1 + tagSize) {", "if (bytes.size() < tagSize) {",
      tests=MESSAGE_TESTS),
    m(MESSAGE, "if (count == 0 || count > maxKeyFrames) {", "if (count == 0 || count >= maxKeyFrames) {",
      tests=MESSAGE_TESTS),
    m(MESSAGE, "if (frames == 0 || frames > maxKeyFrames - message.keyFrames ||",
      "if (frames > maxKeyFrames - message.keyFrames ||", tests=MESSAGE_TESTS),
    m(MESSAGE, "if (frames == 0 || frames > maxKeyFrames - message.keyFrames ||",
      "if (frames == 0 || frames >= maxKeyFrames - message.keyFrames ||", tests=MESSAGE_TESTS),
    m(MESSAGE, "(message.keyFrames > 0 && keys == message.keys[message.keyFrames - 1])",
      "(message.keyFrames > 1 && keys == message.keys[message.keyFrames - 1])", tests=MESSAGE_TESTS),
    m(MESSAGE, "(message.keyFrames > 0 && keys == message.keys[message.keyFrames - 1])",
      "false", tests=MESSAGE_TESTS),
    m(MESSAGE, "    if (bodyLength < expected) {", "    if (bodyLength + 1 < expected) {", tests=MESSAGE_TESTS),
    m(MESSAGE, "    if (bodyLength > expected) {", "    if (bodyLength > expected + 2) {", tests=MESSAGE_TESTS),
    m(MESSAGE, "if (bytes[0] != version) {", "if (bytes[0] > version) {", occurrence=0, tests=MESSAGE_TESTS),
    m(MESSAGE, "if (bytes[0] != version) {", "if (bytes[0] > version) {", occurrence=1, tests=MESSAGE_TESTS),
    m(MESSAGE, "(sender != 1 && sender != 2)", "sender > 2", tests=MESSAGE_TESTS),
    m(MESSAGE, "    if (result == DecodeResult::Accepted) {\n        if (message.sender",
      "    if (true) {\n        if (message.sender", tests=MESSAGE_TESTS),
    m(MESSAGE, "if (message.sender != filter.expectedSender) {", "if (false) {", tests=MESSAGE_TESTS),
    m(MESSAGE, "} else if (message.sequence <= filter.lastSequence) {", "} else if (message.sequence < filter.lastSequence) {",
      tests=MESSAGE_TESTS),
    m(MESSAGE, "            filter.lastSequence = message.sequence;\n", "", tests=MESSAGE_TESTS),
    m(MESSAGE, "    ++filter.counts[static_cast<std::size_t>(result)];\n", "", tests=MESSAGE_TESTS),
    # The rematch: only when both have pressed Space on a result screen that
    # was shown, who left, and a seed only from a half that matches its
    # commitment, the same on both sides.
    m(REMATCH, "    if (before != GameState::GameOver) {\n        rematch.asked[1] = false;",
      "    if (false) {\n        rematch.asked[1] = false;", tests=REMATCH_TESTS),
    m(REMATCH, "if (rematch.asked[1] && rematch.asked[2]) {", "if (rematch.asked[1] || rematch.asked[2]) {",
      tests=REMATCH_TESTS),
    m(REMATCH, "rematch.asked[1] = rematch.asked[1] || (hostKeys & keybit::space) != 0;",
      "rematch.asked[1] = (hostKeys & keybit::space) != 0;", tests=REMATCH_TESTS),
    m(REMATCH, "return hostLeft ? ResultChoice::HostLeft : ResultChoice::JoinerLeft;",
      "return hostLeft ? ResultChoice::JoinerLeft : ResultChoice::HostLeft;", tests=REMATCH_TESTS),
    m(REMATCH, "if (hostLeft && joinerLeft) {", "if (false) {", tests=REMATCH_TESTS),
    m(REMATCH, "return rematch.asked[1] ? 1 : 2;", "return rematch.asked[1] ? 2 : 1;", tests=REMATCH_TESTS),
    m(REMATCH, "if (!rematch.agreeing || rematch.haveOtherCommitment) {", "if (!rematch.agreeing) {",
      tests=REMATCH_TESTS),
    m(REMATCH, "if (!rematch.agreeing || !rematch.haveOtherCommitment ||\n        !revealMatches(rematch.otherCommitment, half)) {",
      "if (!rematch.agreeing || !rematch.haveOtherCommitment) {", tests=REMATCH_TESTS),
    m(REMATCH, "    rematch.haveOtherCommitment = false;\n    rematch.haveOtherHalf = false;",
      "    rematch.haveOtherHalf = false;", tests=REMATCH_TESTS),
    m(REMATCH, "return player == 1 ? agreedSeed(rematch.seedHalf, rematch.otherHalf)",
      "return player == 2 ? agreedSeed(rematch.seedHalf, rematch.otherHalf)", tests=REMATCH_TESTS),
    # Coming back: the history resent from what the other holds, no further
    # ahead than the bound, only runs of the same game that join what is
    # held, and both lockstep sides going on from the frame where the one
    # that stayed stopped.
    m(REJOIN, "        out.sent = out.acked;  // lost on the way: again from what is held\n", "",
      tests=REJOIN_TESTS),
    m(REJOIN, "        out.emptySent = false;\n", "", tests=REJOIN_TESTS),
    m(REJOIN, "frames, out.acked + std::uint64_t{historyRunsAhead} * maxHistoryFrames));",
      "frames, out.acked + std::uint64_t{historyRunsAhead + 1} * maxHistoryFrames));", tests=REJOIN_TESTS),
    m(REJOIN, "out.delivered = out.acked == frames;", "out.delivered = false;", tests=REJOIN_TESTS),
    m(REJOIN, "if (run.seed != in.seed || run.historyFrames != in.frames || run.firstFrame > in.keys.size()) {",
      "if (run.historyFrames != in.frames || run.firstFrame > in.keys.size()) {", tests=REJOIN_TESTS),
    m(REJOIN, "if (end <= in.keys.size()) {", "if (end < in.keys.size()) {", tests=REJOIN_TESTS),
    m(REJOIN, "return in.frames == 0;  // copies", "return false;  // copies", tests=REJOIN_TESTS),
    m(REJOIN, "return in.started && in.keys.size() == in.frames;", "return in.keys.size() == in.frames;",
      tests=REJOIN_TESTS),
    m(REJOIN, "    lockstep.peerHeld = lockstep.nextFrame;\n", "", tests=REJOIN_TESTS),
    m(REJOIN, "    lockstep.localSent = lockstep.nextFrame;\n", "", tests=REJOIN_TESTS),
    m(REJOIN, "    lockstep.localSampled = frames;\n", "", tests=REJOIN_TESTS,
      equivalent="the side coming back then samples every frame from the start up to the same "
      "one, each with its own number, so the frames from `frames` on have the same keys; the "
      "ones below are never run, nor sent (a Keys message starts at what the other holds)"),
    m(REJOIN, "    lockstep.peerHeld = frames;\n", "", tests=REJOIN_TESTS),
    # A quick player's side: its ticket once it has read the queue, having
    # seen all of it; who hosts; a new key after a refusal; its Stills;
    # looking again for a note not read back; the leave.
    m(QUICK_MATCH, ".seen = std::max(match.lastRead, match.reader.lastStored)};", ".seen = match.lastRead};",
      tests=QUICK_MATCH_TESTS),
    m(QUICK_MATCH, "if (match.tickets > 0 && !makeQuickKeys(match.keys, random)) {", "if (false) {",
      tests=QUICK_MATCH_TESTS),
    m(QUICK_MATCH, "(taken.pair->first != match.keys.publicKey && taken.pair->second != match.keys.publicKey)",
      "taken.pair->first != match.keys.publicKey", tests=QUICK_MATCH_TESTS),
    m(QUICK_MATCH, "match.player = taken.pair->first == match.keys.publicKey ? 1 : 2;",
      "match.player = taken.pair->first == match.keys.publicKey ? 2 : 1;", tests=QUICK_MATCH_TESTS),
    m(QUICK_MATCH, "match.reader.state != JetStreamState::Reading ||\n        !match.reader.caughtUp) {",
      "match.reader.state != JetStreamState::Reading) {", tests=QUICK_MATCH_TESTS),
    m(QUICK_MATCH, "            restartJetStreamConsumer(match.reader, client, nowMs);\n", "",
      tests=QUICK_MATCH_TESTS),
    m(QUICK_MATCH, "if (match.stage == QuickStage::Reading || (!waits && match.stage != QuickStage::Reading)) {",
      "if (match.stage == QuickStage::Reading) {", tests=QUICK_MATCH_TESTS),
    m(QUICK_MATCH, "        write(match, client, QuickKind::Still, nowMs);\n", "", tests=QUICK_MATCH_TESTS),
    m(QUICK_MATCH, "if (match.stage == QuickStage::Ticketed || match.stage == QuickStage::Waiting) {",
      "if (match.stage == QuickStage::Waiting) {", tests=QUICK_MATCH_TESTS),
    # The quick match's notes: only well-signed ones of their exact size,
    # and a pair's keys that both sides share and nobody else.
    m(QUICK_NOTE, "if (bytes.size() != quickNoteSize ||", "if (bytes.size() < quickNoteSize ||", tests=QUICK_TESTS),
    m(QUICK_NOTE, "    if (crypto_sign_verify_detached(bytes.data() + signedSize, message.data(), message.size(),\n"
      "                                    note.key.data()) != 0) {", "    if (false) {", tests=QUICK_TESTS),
    m(QUICK_NOTE, "for (int i = 7; i >= 0; --i) {", "for (int i = 0; i <= 7; ++i) {", tests=QUICK_TESTS),
    m(QUICK_NOTE, "const Bytes32& other = own.publicKey == first ? second : first;", "const Bytes32& other = second;",
      tests=QUICK_TESTS),
    m(QUICK_NOTE, "session.hostConfirms = labelledHash(\"zendorak quick host confirms\", {secret});",
      "session.hostConfirms = labelledHash(\"zendorak quick joiner confirms\", {secret});", tests=QUICK_TESTS),
    # The queue's rule: who waits, who is paired with whom and who hosts,
    # stale and repeated tickets, silence and leaving.
    m(QUICK_QUEUE, "timeNs - queue.waiterLastNs > quickSilentNs) {", "timeNs - queue.waiterLastNs >= quickSilentNs) {",
      tests=QUICK_TESTS),
    m(QUICK_QUEUE, "        queue.waiting = false;\n        queue.lastChange = sequence;\n    }\n    QuickNote note;",
      "        queue.waiting = false;\n    }\n    QuickNote note;", tests=QUICK_TESTS),
    m(QUICK_QUEUE, "if (note.seen >= sequence || sequence - note.seen > quickTicketReach ||",
      "if (note.seen > sequence || sequence - note.seen > quickTicketReach ||", tests=QUICK_TESTS),
    m(QUICK_QUEUE, "sequence - note.seen > quickTicketReach ||", "sequence - note.seen >= quickTicketReach ||",
      tests=QUICK_TESTS),
    m(QUICK_QUEUE, " ||\n        queue.ticketKeys.contains(note.key)) {", ") {", tests=QUICK_TESTS),
    m(QUICK_QUEUE, "taken.pair = QuickPair{queue.waiter, note.key, queue.waiterDelay};",
      "taken.pair = QuickPair{note.key, queue.waiter, queue.waiterDelay};", tests=QUICK_TESTS),
    m(QUICK_QUEUE, "taken.pair = QuickPair{queue.waiter, note.key, queue.waiterDelay};",
      "taken.pair = QuickPair{queue.waiter, note.key, note.inputDelay};", tests=QUICK_TESTS),
    m(QUICK_QUEUE, "    taken.pair = QuickPair{queue.waiter, note.key, queue.waiterDelay};\n    queue.waiting = false;\n",
      "    taken.pair = QuickPair{queue.waiter, note.key, queue.waiterDelay};\n", tests=QUICK_TESTS),
    m(QUICK_QUEUE, "if (note.seen < queue.waiterLastSequence) {", "if (note.seen <= queue.waiterLastSequence) {",
      tests=QUICK_TESTS),
    m(QUICK_QUEUE, "!queue.waiting && note.seen >= queue.lastChange) {", "!queue.waiting && note.seen > queue.lastChange) {",
      tests=QUICK_TESTS),
    m(QUICK_QUEUE, "if (queue.waiting && queue.waiter == note.key) {\n                queue.waiting = false;\n                queue.lastChange = sequence;",
      "if (queue.waiting && queue.waiter == note.key) {\n                queue.waiting = false;", tests=QUICK_TESTS),
    m(QUICK_QUEUE, "if (queue.waiting && queue.waiter == note.key) {\n                queue.waiting = false;",
      "if (queue.waiting) {\n                queue.waiting = false;", tests=QUICK_TESTS),
    # Game and watch codes: every character read, none too many, and a secret bound
    # to the session and its nameplate.
    m(WATCH_CODE, "    return carry == 0;", "    return true;", tests=WATCH_TESTS),
    m(SESSION_CODE, "if (typedChar == '-' || typedChar == ' ') {", "if (typedChar == '-') {",
      tests=CODE_TESTS),
    m(WATCH_CODE, "{keys.hostToJoiner, keys.joinerToHost, textBytes(nameplate)});",
      "{keys.hostToJoiner, keys.joinerToHost});", tests=WATCH_TESTS),
    m(SESSION_CODE, "static_cast<char>(std::toupper(static_cast<unsigned char>(typedChar)));",
      "typedChar;", tests=CODE_TESTS),
    # Watch records: the decoder's bounds and refusals, the nonce.
    m(WATCH_RECORD, "if (bytes.size() < headerSize + crypto_aead_chacha20poly1305_ietf_ABYTES) {",
      "if (bytes.size() < headerSize) {", tests=WATCH_TESTS),
    m(WATCH_RECORD, "    if (bytes[0] != watchRecordVersion) {\n        return DecodeResult::OtherVersion;",
      "    if (false) {\n        return DecodeResult::OtherVersion;", tests=WATCH_TESTS),
    m(WATCH_RECORD, "if ((flags & ~(seedFlag | endedFlag)) != 0 || record.hasSeed != (record.index == 0) ||",
      "if ((flags & ~(seedFlag | endedFlag)) != 0 ||", tests=WATCH_TESTS),
    m(WATCH_RECORD, "        (record.hasSeed && body.size() < at + 4)) {", "        false) {", tests=WATCH_TESTS),
    m(WATCH_RECORD, "if (run == 0 || record.keys.size() + run > maxWatchRecordFrames) {",
      "if (run == 0 || record.keys.size() + run >= maxWatchRecordFrames) {", tests=WATCH_TESTS),
    m(WATCH_RECORD, "if (run == 0 || record.keys.size() + run > maxWatchRecordFrames) {",
      "if (record.keys.size() + run > maxWatchRecordFrames) {", tests=WATCH_TESTS),
    m(WATCH_RECORD, "nonce[nonce.size() - 1 - i] = static_cast<std::uint8_t>(index >> (8 * i));",
      "nonce[i] = static_cast<std::uint8_t>(index >> (8 * i));", tests=WATCH_TESTS),
    m(WATCH_RECORD, "(record.ended ? endedFlag : 0)", "0", tests=WATCH_TESTS),
    # The host's feed: the seed at once, whole batches, no record larger
    # than the decoder takes, the last one marked and nothing after it.
    m(WATCH_FEED, "(feed.nextIndex == 0 || feed.pending.size() >= watchBatchFrames)",
      "(feed.pending.size() >= watchBatchFrames)", tests=WATCH_TESTS),
    m(WATCH_FEED, "feed.pending.size() >= watchBatchFrames)", "feed.pending.size() > watchBatchFrames)",
      tests=WATCH_TESTS),
    m(WATCH_FEED, "const std::size_t taken = std::min(feed.pending.size(), maxWatchRecordFrames);",
      "const std::size_t taken = feed.pending.size();", tests=WATCH_TESTS),
    m(WATCH_FEED, ".ended = ended && taken == feed.pending.size(),", ".ended = ended,", tests=WATCH_TESTS),
    m(WATCH_FEED, "    feed.framesSent += static_cast<std::uint32_t>(taken);\n", "", tests=WATCH_TESTS),
    m(WATCH_FEED, "    feed.ended = record.ended;\n", "", tests=WATCH_TESTS),
    # The computer's choice among the shots it tried: the least turning
    # among hits, the nearest miss to its goal, never its own ground.
    m(AIM, "if (!search.hit.found || turning < search.hitTurning) {", "if (!search.hit.found || turning > search.hitTurning) {",
      tests=COMPUTER_TESTS),
    m(AIM, "if (!search.closest.found || distance < search.closestDistance ||", "if (!search.closest.found || distance > search.closestDistance ||",
      tests=COMPUTER_TESTS),
    m(AIM, "(distance == search.closestDistance && turning < search.closestTurning)",
      "(distance == search.closestDistance && turning > search.closestTurning)", tests=COMPUTER_TESTS),
    m(AIM, "if (!search.miss.found || missDistance < search.missDistance ||", "if (!search.miss.found || missDistance > search.missDistance ||",
      tests=COMPUTER_TESTS),
    m(AIM, "(missDistance == search.missDistance && turning < search.missTurning)",
      "(missDistance == search.missDistance && turning > search.missTurning)", tests=COMPUTER_TESTS),
    m(AIM, "if (shot.end == ShotEnd::HitsTarget || nearOwnFortress(shooter, shot)) {",
      "if (nearOwnFortress(shooter, shot)) {", tests=COMPUTER_TESTS),
    m(AIM, "if (shot.end == ShotEnd::HitsTarget || nearOwnFortress(shooter, shot)) {",
      "if (shot.end == ShotEnd::HitsTarget) {", tests=COMPUTER_TESTS),
    m(AIM, "constexpr int ownGroundMargin = 16;", "constexpr int ownGroundMargin = 0;", tests=COMPUTER_TESTS),
    m(AIM, "shot.y >= game.fortressY[shooter] - ownGroundMargin;", "shot.y >= game.fortressY[shooter];",
      tests=COMPUTER_TESTS),
    m(AIM, "    return std::max(std::abs(angle - game.aimAngle[shooter]),", "    return (std::abs(angle - game.aimAngle[shooter]) +",
      tests=COMPUTER_TESTS),
    m(AIM, "return search.hit.found ? search.hit : search.closest;", "return search.closest;", tests=COMPUTER_TESTS),
    m(AIM, "return search.miss.found ? search.miss : search.closest;", "return search.closest;", tests=COMPUTER_TESTS),
    m(AIM, "game.fortressX[goal.shooter] ? 91 : 1;", "game.fortressX[goal.shooter] ? 1 : 91;", tests=COMPUTER_TESTS),
    # The computer's turn: its pause, the keys it holds and when it fires,
    # and its strengths.
    m(COMPUTER, "if (turn.searched && turn.frames > computerPauseFrames) {", "if (turn.searched && turn.frames > computerPauseFrames / 2) {",
      tests=COMPUTER_TESTS),
    m(COMPUTER, "holdAimKeys(angle<choice.angle, angle> choice.angle,",
      "holdAimKeys(angle > choice.angle, angle < choice.angle,", tests=COMPUTER_TESTS),
    m(COMPUTER, "power<choice.power, power> choice.power,\n                there);",
      "power > choice.power, power < choice.power,\n                there);", tests=COMPUTER_TESTS),
    m(COMPUTER, "power> choice.power,\n                there);", "power> choice.power,\n                true);",
      tests=COMPUTER_TESTS),
    m(COMPUTER, "const bool there = angle == choice.angle && power == choice.power;",
      "const bool there = angle == choice.angle;", tests=COMPUTER_TESTS),
    m(COMPUTER, "if (game.shot.inFlight != 0 || game.turnDelay != 0) {", "if (game.shot.inFlight != 0) {",
      tests=COMPUTER_TESTS),
    m(COMPUTER, "setSteeredKey(key::q, localKeyDown(key::q));", "setSteeredKey(key::q, false);", tests=COMPUTER_TESTS),
    m(COMPUTER, "    if (onTurn == nullptr) {\n        steer(false);\n", "    if (onTurn == nullptr) {\n",
      tests=COMPUTER_TESTS),
    m(COMPUTER, "            computer.battle.going = false;\n", "", tests=COMPUTER_TESTS),
    m(COMPUTER, "static_cast<int>(chance(computer) * (s.firstHitTo - s.firstHitFrom + 1));",
      "static_cast<int>(chance(computer) * (s.firstHitTo - s.firstHitFrom));", tests=COMPUTER_TESTS),
    # (Not "shotsFired > firstHitShot": on the planned shot the walking-in
    # miss is firstMiss times no shots left, the same hit.)
    m(COMPUTER, "if (!battle.hasHit && battle.shotsFired >= battle.firstHitShot) {",
      "if (!battle.hasHit && battle.shotsFired + 1 >= battle.firstHitShot) {", tests=COMPUTER_TESTS),
    m(COMPUTER, "if (chance(computer) < s.hitAgainChance) {", "if (chance(computer) >= s.hitAgainChance) {",
      tests=COMPUTER_TESTS),
    m(COMPUTER, "return battle.firstMiss * shotsLeft / (battle.firstHitShot + 1);", "return battle.firstMiss;",
      tests=COMPUTER_TESTS),
    m(COMPUTER, "goal.wantHit = miss <= 0.0;", "goal.wantHit = miss < 0.0;", tests=COMPUTER_TESTS),
    m(COMPUTER, "const double side = chance(computer) < 0.5 ? -1.0 : 1.0;", "const double side = 1.0;",
      tests=COMPUTER_TESTS),
    m(COMPUTER, "game.fortressHealth[targetSeat(computer)] < battle.targetHealthWhenFired",
      "game.fortressHealth[targetSeat(computer)] <= battle.targetHealthWhenFired", tests=COMPUTER_TESTS),
    m(COMPUTER, "{5, 9, 140.0, 220.0, 0.55, 20.0, 50.0},", "{5, 9, 140.0, 220.0, 0.85, 20.0, 50.0},", tests=COMPUTER_TESTS),
    m(COMPUTER, "{2, 4, 70.0, 130.0, 0.85, 15.0, 30.0},", "{2, 4, 70.0, 130.0, 1.0, 15.0, 30.0},", tests=COMPUTER_TESTS),
    m(COMPUTER, "{0, 1, 20.0, 40.0, 1.0, 0.0, 0.0},", "{0, 2, 20.0, 40.0, 1.0, 0.0, 0.0},", tests=COMPUTER_TESTS),
    # The sound cues: each one's condition.
    m(CUES, "const bool stopped = before.shot.inFlight == 1 && after.shot.inFlight == 0;",
      "const bool stopped = after.shot.inFlight == 0;", tests=CUES_TESTS),
    m(CUES, "after.state == GameState::Battle || after.state == GameState::GameOver;",
      "after.state == GameState::Battle;", tests=CUES_TESTS),
    m(CUES, "!shotHasLeftWorld(shotPositionAt(before.shot, before.shot.time));",
      "!shotHasLeftWorld(shotPositionAt(after.shot, after.shot.time));", tests=CUES_TESTS),
    m(CUES, "return after.fortressHealth[1] < before.fortressHealth[1] ||", "return false ||", tests=CUES_TESTS),
    m(CUES, "after.fortressHealth[2] < before.fortressHealth[2];", "false;", tests=CUES_TESTS),
    m(CUES, "    if (before.state != GameState::Battle) {\n        return 0;\n    }\n", "", tests=CUES_TESTS),
    m(CUES, "if (before.shot.inFlight == 0 && after.shot.inFlight == 1 && after.state == GameState::Battle) {",
      "if (after.shot.inFlight == 1 && after.state == GameState::Battle) {", tests=CUES_TESTS),
    m(CUES, "bitFor(fortressLostHealth(before, after) ? SoundCue::FortressHit : SoundCue::Crater);",
      "bitFor(SoundCue::Crater);", tests=CUES_TESTS),
    m(CUES, "if (after.state == GameState::Battle && after.currentPlayer != before.currentPlayer) {",
      "if (after.currentPlayer != before.currentPlayer) {", tests=CUES_TESTS),
    m(CUES, "if (after.state == GameState::GameOver) {", "if (after.state != GameState::Battle) {", tests=CUES_TESTS),
    m(CUES, "    listener.seen = now;\n", "", tests=CUES_TESTS),
]



class Copy:
    """The temporary worktree and its build directory."""

    def __init__(self, jobs, filtered_only):
        self.jobs = jobs
        self.filtered_only = filtered_only
        self.test_timeout = TEST_TIMEOUT_S
        self.top = Path(tempfile.mkdtemp(prefix="zendorak-mutants-"))
        self.tree = self.top / "tree"
        self.build_dir = self.top / "build"
        self.web_dir = self.top / "web"
        self.registered = False

    def make(self):
        # A worktree left by a run that was killed outright is gone from disk:
        # forget it.
        git(["worktree", "prune"])
        git(["worktree", "add", "--detach", "--quiet", str(self.tree), "HEAD"])
        self.registered = True
        # The checkout's own changes, staged or not, and its new files.
        diff = git(["diff", "HEAD", "--binary"]).stdout
        if diff.strip():
            applied = subprocess.run(["git", "apply", "--binary", "--whitespace=nowarn"],
                                     cwd=self.tree, input=diff, text=True,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
            if applied.returncode != 0:
                sys.exit("the checkout's changes do not apply to the copy:\n" + applied.stdout)
        untracked = git(["ls-files", "--others", "--exclude-standard", "-z"]).stdout
        for name in filter(None, untracked.split("\0")):
            (self.tree / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(ROOT / name, self.tree / name)

    def remove(self):
        if self.registered:
            git(["worktree", "remove", "--force", str(self.tree)])
        shutil.rmtree(self.top, ignore_errors=True)
        git(["worktree", "prune"])

    # Each command in a process group of its own, so that a timeout or Ctrl-C
    # ends the compilers under make and the browser under a test too.
    def run(self, command, timeout=None, cwd=None):
        with subprocess.Popen(command, cwd=cwd or self.tree, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True,
                              start_new_session=True) as process:
            try:
                output, _ = process.communicate(timeout=timeout)
            except BaseException:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()
                raise
            return subprocess.CompletedProcess(command, process.returncode, output)

    def configure(self):
        # The page is built apart, only when a mutant asks for it.
        result = self.run(["cmake", "--preset", "mutants", "-B", str(self.build_dir)])
        if result.returncode != 0:
            sys.exit("configuring the copy failed:\n" + result.stdout)

    def build(self, names):
        targets = [PROGRAMS[name].target for name in names]
        result = self.run(["cmake", "--build", str(self.build_dir), "-j", str(self.jobs),
                           "--target", *targets])
        if result.returncode != 0 or not set(names) & set(BROWSER_PROGRAMS):
            return result
        # The browser build and its replay, by emscripten in a directory of its own.
        return self.run(["scripts/build-web.sh", str(self.web_dir), "tests"])

    # "caught", "survived" or "timed out" for one test program; `tests`, a
    # gtest filter, runs only those suites of a gtest program.
    def run_program(self, name, tests=""):
        binary = str(self.build_dir / PROGRAMS[name].binary)
        try:
            if name == "page":
                result = self.run(["/usr/bin/python3", "tests/web/browser_test.py", "frames",
                                   str(self.web_dir), binary, "tests/web/scripts"],
                                  timeout=PAGE_TIMEOUT_S)
            elif name == "chromium":
                result = self.run(["/usr/bin/python3", "tests/web/browser_test.py", "page",
                                   str(self.web_dir), binary], timeout=PAGE_TIMEOUT_S)
            else:
                chosen = [f"--gtest_filter={tests}"] if tests else []
                result = self.run([binary, "--gtest_fail_fast", "--gtest_brief=1", *chosen],
                                  timeout=self.test_timeout)
        except subprocess.TimeoutExpired:
            return "timed out"
        return "survived" if result.returncode == 0 else "caught"

    def list_tests(self, name, tests):
        binary = str(self.build_dir / PROGRAMS[name].binary)
        listed = self.run([binary, "--gtest_list_tests", f"--gtest_filter={tests}"])
        return [line for line in listed.stdout.splitlines() if line.startswith("  ")]

    # The first program that catches the mutant ends the run. With a filter,
    # a program the filtered suites let pass is run whole as well: only a
    # catch is taken from the filter, never a survival.
    def run_programs(self, names, tests=""):
        for name in names:
            filtered = bool(tests) and name not in BROWSER_PROGRAMS
            outcome = self.run_program(name, tests if filtered else "")
            if outcome != "survived":
                return outcome, name
            if filtered and not self.filtered_only:
                outcome = self.run_program(name)
                if outcome != "survived":
                    return outcome, name + UNFILTERED
        return "survived", ""


def git(arguments):
    return subprocess.run(["git", *arguments], cwd=ROOT, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)


def locate(text, mutant):
    count = text.count(mutant.original)
    if mutant.occurrence is None:
        if count != 1:
            return -1, f"occurs {count} times, not once"
        return text.index(mutant.original), ""
    start = -1
    for _ in range(mutant.occurrence + 1):
        start = text.find(mutant.original, start + 1)
        if start < 0:
            return -1, f"has no occurrence {mutant.occurrence}"
    return start, ""


def stop_on_terminate(_signal, _frame):
    raise KeyboardInterrupt


def describe(mutant):
    first_line = lambda s: s.strip().splitlines()[0] if s.strip() else "(nothing)"
    return f"{mutant.path}: {first_line(mutant.original)}  ->  {first_line(mutant.replacement)}"


# Every mutant's text must be found in the checkout as it is, so that a list
# gone stale shows without building anything.
def check_texts(mutants):
    broken = 0
    for mutant in mutants:
        path = ROOT / mutant.path
        problem = "the file is missing"
        if path.exists():
            start, problem = locate(path.read_text(), mutant)
            if start >= 0:
                continue
        print(f"does not apply: {describe(mutant)}: {problem}")
        broken += 1
    unknown = [mu for mu in mutants if any(name not in PROGRAMS for name in programs_for(mu))]
    for mutant in unknown:
        print(f"names an unknown test program: {describe(mutant)}")
    print(f"{len(mutants)} mutants, {broken + len(unknown)} to fix")
    return 1 if broken or unknown else 0


def run_mutants(copy, mutants):
    needed = sorted({name for mu in mutants for name in programs_for(mu)})
    copy.configure()
    result = copy.build(needed)
    if result.returncode != 0:
        sys.exit("the unchanged sources do not build:\n" + result.stdout[-4000:])
    # The unchanged programs: whole, unless every mutant is to be run with
    # its filter alone.
    filters = sorted({mu.tests for mu in mutants})
    started = time.monotonic()
    copy.test_timeout = 10 * TEST_TIMEOUT_S
    if copy.filtered_only and "" not in filters:
        outcome, failing = copy.run_programs(needed, ":".join(filters))
    else:
        outcome, failing = copy.run_programs(needed)
    copy.test_timeout = max(TEST_TIMEOUT_S, 3 * (time.monotonic() - started))
    if outcome != "survived":
        sys.exit(f"the unchanged {failing} tests fail: fix them before looking for survivors")
    # A filter that names no test would only cost the whole program's run.
    for name, tests in sorted({(n, mu.tests) for mu in mutants for n in programs_for(mu)
                               if mu.tests and n not in BROWSER_PROGRAMS}):
        if not copy.list_tests(name, tests):
            sys.exit(f"the filter {tests} names no test of the {name} program")

    survivors, expected, broken, narrow = [], [], [], []
    caught = 0
    for index, mutant in enumerate(mutants, 1):
        path = copy.tree / mutant.path
        original_text = path.read_text()
        start, problem = locate(original_text, mutant)
        label = f"[{index}/{len(mutants)}] {describe(mutant)}"
        if start < 0:
            broken.append((mutant, "the text " + problem))
            print(f"{label}: does not apply, the text {problem}", flush=True)
            continue
        mutated = (original_text[:start] + mutant.replacement +
                   original_text[start + len(mutant.original):])
        names = programs_for(mutant)
        try:
            path.write_text(mutated)
            result = copy.build(names)
            if result.returncode != 0:
                outcome, by = "does not build", ""
                broken.append((mutant, "it does not build"))
            else:
                outcome, by = copy.run_programs(names, mutant.tests)
        finally:
            # Only the copy changed; it is put back for the next mutant.
            path.write_text(original_text)
        if outcome in ("caught", "timed out"):
            caught += 1
            if by.endswith(UNFILTERED):
                narrow.append(mutant)
        elif outcome == "survived":
            (expected if mutant.equivalent else survivors).append(mutant)
        print(f"{label}: {outcome}{' by ' + by if by else ''}", flush=True)
    return caught, expected, survivors, broken, narrow


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--only", action="append", default=[],
                        help="only mutants whose file or text holds this (may be repeated)")
    parser.add_argument("--filtered-only", action="store_true",
                        help="run each mutant with its filter alone, never the whole program: "
                        "quicker, but a survival is then not confirmed (for writing tests)")
    parser.add_argument("--list", action="store_true", help="print the mutants and stop")
    parser.add_argument("--check", action="store_true",
                        help="check that every mutant applies to the checkout, build nothing")
    args = parser.parse_args()

    mutants = [mu for mu in MUTANTS
               if not args.only or any(text in mu.path + mu.original + mu.replacement
                                       for text in args.only)]
    # Mutants of one file in a row: each rebuild then compiles one file.
    mutants.sort(key=lambda mu: (programs_for(mu), mu.path))
    if args.list:
        for mu in mutants:
            print(describe(mu) + f"  [{', '.join(programs_for(mu))}]" +
                  (f"  [{mu.tests}]" if mu.tests else "") +
                  (f"  [equivalent: {mu.equivalent}]" if mu.equivalent else ""))
        return 0
    if args.check:
        return check_texts(mutants)

    started = time.monotonic()
    # Ctrl-C and kill take the same way out, through the finally below.
    signal.signal(signal.SIGTERM, stop_on_terminate)
    copy = Copy(args.jobs, args.filtered_only)
    try:
        copy.make()
        caught, expected, survivors, broken, narrow = run_mutants(copy, mutants)
    finally:
        copy.remove()
    minutes = (time.monotonic() - started) / 60
    print()
    for mutant in expected:
        print(f"survived, as expected: {describe(mutant)}\n    because {mutant.equivalent}")
    for mutant in [mu for mu in mutants if mu.equivalent and mu not in expected]:
        print(f"named equivalent but caught (drop the reason?): {describe(mutant)}")
    for mutant in narrow:
        print(f"caught only outside its filter (widen {mutant.tests}): {describe(mutant)}")
    for mutant, why in broken:
        print(f"BROKEN MUTANT: {describe(mutant)}: {why}")
    for mutant in survivors:
        print(f"SURVIVED: {describe(mutant)}")
    print(f"\n{len(mutants)} mutants: {caught} caught, {len(expected)} equivalent survived, "
          f"{len(survivors)} survived, {len(broken)} broken; {minutes:.1f} minutes")
    return 1 if survivors or broken else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except KeyboardInterrupt:
        sys.exit("interrupted; the copy is removed and the checkout was never changed")
