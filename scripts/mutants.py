#!/usr/bin/python3
"""Mutation check of the headless suite: applies single changes to src/ one at
a time (a constant nudged, a comparison flipped, a step dropped), rebuilds the
test program, runs it and lists every change that no test caught.

Usage: scripts/mutants.py [--build-dir DIR] [--jobs N] [--only TEXT]... [--list]

Each mutant names a file, a piece of its text that occurs exactly once (or
the occurrence to take, counted from 0) and what to put there instead. A
mutant that cannot alter what the game does carries the reason, and its
survival is expected. The source file is always put back, also on Ctrl-C.
Exit status: 0 when only such mutants survive, 1 when another one does, the
unchanged suite fails or a mutant does not apply or build.
"""

import argparse
import os
import signal
import subprocess
import sys
import time
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TEST_TIMEOUT_S = 60  # a mutant can make a loop endless: that counts as caught


@dataclass
class Mutant:
    path: str
    original: str
    replacement: str
    occurrence: int | None = None  # which one, when the text occurs more than once
    equivalent: str = ""  # why the change cannot alter behaviour


def m(path, original, replacement, occurrence=None, equivalent=""):
    return Mutant(path, original, replacement, occurrence, equivalent)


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
    m(GRAPHICS, "const int cellLeft = left + static_cast<int>(i) * 8;", "const int cellLeft = left + static_cast<int>(i) * 9;"),
    m(GRAPHICS, "(0x80u >> column)", "(0x01u << column)"),
    m(GRAPHICS, "        if (glyph == nullptr) {\n            continue;", "        if (glyph == nullptr) {\n            break;"),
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
    m(GRAPHICS, "    if (image == &screen) {\n        settleScreen();\n        screenState = ScreenState::Drawn;\n    }\n", ""),
    # The font.
    m(FONT, "if (character < kFirstPrintable || character > kLastPrintable) {", "if (character <= kFirstPrintable || character > kLastPrintable) {"),
    m(FONT, "if (character < kFirstPrintable || character > kLastPrintable) {", "if (character < kFirstPrintable || character >= kLastPrintable) {"),
    m(FONT, "(pixel == '#' ? 1 : 0)", "(pixel == '.' ? 1 : 0)"),
    m(FONT, '"#######.",\n     "#.....#.",\n     "#.....#.",\n     "........"},\n    // \'B\'',
      '"######..",\n     "#.....#.",\n     "#.....#.",\n     "........"},\n    // \'B\''),
    m(FONT, "return &kGlyphs[static_cast<std::size_t>(character - kFirstPrintable)];", "return &kGlyphs[static_cast<std::size_t>(character - kFirstPrintable + 1) % kGlyphCount];"),
    # The key table.
    m(INPUT, "return code >= 0 && code < keyCount;", "return code >= 0 && code <= keyCount;"),
    m(INPUT, "return code >= 0 && code < keyCount;", "return code > 0 && code < keyCount;"),
    m(INPUT, "heldKeys[code].store(held, std::memory_order_relaxed);", "heldKeys[code].store(true, std::memory_order_relaxed);"),
    m(INPUT, "key.store(false, std::memory_order_relaxed);", "key.store(key.load(), std::memory_order_relaxed);"),
    # The random source.
    m(RANDOM, "return static_cast<double>(generator()) / 4294967296.0;", "return static_cast<double>(generator()) / 4294967295.0;"),
    m(RANDOM, "        queuedUnits.pop_front();\n", ""),
    m(RANDOM, "    queuedUnits.clear();\n", ""),
    m(RANDOM, "generator.seed(seed);\n}", "generator.seed(seed + 1);\n}", occurrence=1),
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
    m(CAMERA, "game.cameraX = std::clamp(x - screenWidth / 2, 0, maxCameraX);", "game.cameraX = std::clamp(x - screenWidth / 2 + 1, 0, maxCameraX);"),
    m(CAMERA, "game.cameraY = std::clamp(y - screenHeight / 2, 0, maxCameraY);", "game.cameraY = std::clamp(y - screenHeight / 2, 0, maxCameraY + 1);"),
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
    m(SHOT, "game.shot.originX = game.fortressX[player] + 32;", "game.shot.originX = game.fortressX[player] + 31;"),
    m(SHOT, "game.shot.originY = game.fortressY[player] - 16;", "game.shot.originY = game.fortressY[player] - 4;"),
    m(SHOT, "game.shot.time = 0.0f;", "game.shot.time = 0.05f;"),
    m(SHOT, "shot.originX + shot.power * std::cos(theta) * time", "shot.originX - shot.power * std::cos(theta) * time"),
    m(SHOT, "shot.originY - shot.power * std::sin(theta) * time", "shot.originY + shot.power * std::sin(theta) * time"),
    m(SHOT, "time * time * gravityTerm", "time * gravityTerm"),
    m(SHOT, "centreCamera(nearestEven(x), nearestEven(y));", "centreCamera(static_cast<std::int32_t>(x), nearestEven(y));"),
    m(SHOT, "if (x < 1.0f || x > 1280.0f || y > 600.0f) {", "if (x < 1.0f || x >= 1280.0f || y > 600.0f) {"),
    m(SHOT, "if (x < 1.0f || x > 1280.0f || y > 600.0f) {", "if (x < 0.0f || x > 1280.0f || y > 600.0f) {"),
    m(SHOT, "if (x < 1.0f || x > 1280.0f || y > 600.0f) {", "if (x < 1.0f || x > 1280.0f || y >= 600.0f) {"),
    m(SHOT, "if (x < 1.0f || x > 1280.0f || y > 600.0f) {", "if (x < 1.0f || x > 1280.0f || y > 600.0f || y < 0.0f) {"),
    m(SHOT, "        game.turnDelay = turnDelayFrames;\n        game.shot.inFlight = 0;\n        return;", "        game.shot.inFlight = 0;\n        return;"),
    # The impact test, its craters and its damage.
    m(IMPACT, "constexpr std::uint8_t fallenBelow = 25;", "constexpr std::uint8_t fallenBelow = 24;"),
    m(IMPACT, "const double halfWidth = shotSprite.width / 2.0;", "const double halfWidth = shotSprite.width / 2.0 + 1;"),
    m(IMPACT, "nearestEven(y + halfHeight)};", "nearestEven(y + halfHeight) - 1};"),
    m(IMPACT, "for (std::int32_t row = crater.top; row <= crater.bottom; ++row) {", "for (std::int32_t row = crater.top; row < crater.bottom; ++row) {"),
    m(IMPACT, "x <= game.fortressX[player] + game.fortressWidth[player] &&", "x < game.fortressX[player] + game.fortressWidth[player] &&",
      equivalent="a shot area that meets the box only in its last column holds no pixel record, "
      "so the search it would start finds nothing; any other area meets an earlier column first"),
    m(IMPACT, "return game.fortressAlive[player] == 1 && ", "return "),
    m(IMPACT, "game.fortressY[player] <= y && y <= game.fortressY[player]", "game.fortressY[player] < y && y <= game.fortressY[player]"),
    m(IMPACT, "game.fortressX[player] <= x &&", "game.fortressX[player] < x &&"),
    m(IMPACT, "y <= game.fortressY[player] + game.fortressHeight[player];", "y < game.fortressY[player] + game.fortressHeight[player];",
      equivalent="a shot area that meets the box only in its last row holds no pixel record, "
      "so the search it would start finds nothing; any other area meets an earlier row first"),
    m(IMPACT, "if (column < 0 || column >= width || row < 0", "if (column < 0 || column > width || row < 0"),
    m(IMPACT, "record != nullptr && record->code != emptyCode", "record != nullptr"),
    m(IMPACT, "return &game.fortressPixels[player][row * width + column + 1];", "return &game.fortressPixels[player][row * width + column];"),
    m(IMPACT, "row >= game.fortressHeight[player]", "row > game.fortressHeight[player]"),
    m(IMPACT, "                record->code = emptyCode;\n", ""),
    m(IMPACT, "FortressPixel* record = recordAt(player, game.cameraX + i, game.cameraY + j);", "FortressPixel* record = recordAt(player, game.cameraX + i, game.cameraY + j + 1);"),
    m(IMPACT, "area.left + column, area.top + row,", "area.left + column + 1, area.top + row,"),
    m(IMPACT, "game.fortressHealth[player] -= 1;", "game.fortressHealth[player] -= 2;"),
    m(IMPACT, 'game.winnerLabel = player == 1 ? "2." : "1.";', 'game.winnerLabel = player == 1 ? "1." : "2.";'),
    m(IMPACT, "terrainColour) {\n                cutCrater(x, y);", "terrainColour) {\n                cutCrater(x + 1, y);"),
    m(IMPACT, "                contact = true;\n                continue;", "                continue;"),
    m(IMPACT, "const int player = insideBox(1, x, y) ? 1 : (insideBox(2, x, y) ? 2 : 0);", "const int player = insideBox(2, x, y) ? 2 : (insideBox(1, x, y) ? 1 : 0);",
      equivalent="the fortresses stand more than 640 columns apart, so no pixel is inside both boxes"),
    m(IMPACT, "if (player != 0 && !searchedInVain[player]) {", "if (player != 0) {",
      equivalent="a search that found nothing changed nothing, so searching the same area again "
      "in the same call finds nothing again; it only costs time"),
    m(IMPACT, "contact = fortressHit[player];", "contact = true;"),
    m(IMPACT, "    spawnSparks(area.left, area.top);\n", ""),
    m(IMPACT, "spawnSparks(area.left, area.top);", "spawnSparks(area.left, area.top + 1);"),
    m(IMPACT, "    if (fortressHit[2]) {\n        damageFortress(2);\n    }\n", ""),
    m(IMPACT, "    game.turnDelay = turnDelayFrames;\n    game.shot.inFlight = 0;\n}", "    game.shot.inFlight = 0;\n}"),
    m(IMPACT, "    if (!contact) {\n        drawShot(area);\n        return;\n    }", "    if (!contact) {\n        return;\n    }"),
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
    m(LOOP, "        case GameState::GameOver:\n            runFrame(gameOverFrame);", "        case GameState::GameOver:\n            runFrame(titleFrame);"),
    m(LOOP, "    if (game.shot.inFlight == 0) {\n        updateAim();", "    if (game.shot.inFlight <= 1) {\n        updateAim();"),
    m(LOOP, "    tryFireShot();\n    advanceShot();", "    advanceShot();\n    tryFireShot();"),
    m(LOOP, "    drawStatusBar();\n    drawHelpLine();", "    drawHelpLine();\n    drawStatusBar();"),
    m(LOOP, "    countDownTurn();\n}", "}"),
    m(LOOP, "    endProgram(0);\n    return 0;", "    endProgram(0);\n    return 1;"),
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
    m(TURNS, "const double radians = (360 - angle) * std::numbers::pi / 180.0;", "const double radians = angle * std::numbers::pi / 180.0;"),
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
]


def run(command, timeout=None):
    return subprocess.run(command, cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=timeout)


def configure(build_dir):
    result = run(["cmake", "--preset", "mutants", "-B", build_dir])
    if result.returncode != 0:
        sys.exit("configuring " + build_dir + " failed:\n" + result.stdout)


def build(build_dir, jobs):
    return run(["cmake", "--build", build_dir, "-j", str(jobs), "--target", "zendorak_tests"])


# "caught", "survived" or "timed out" for the suite against the current sources.
def run_suite(build_dir):
    binary = str(Path(build_dir) / "tests" / "zendorak_tests")
    try:
        result = run([binary, "--gtest_fail_fast", "--gtest_brief=1"], timeout=TEST_TIMEOUT_S)
    except subprocess.TimeoutExpired:
        return "timed out"
    return "survived" if result.returncode == 0 else "caught"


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default="build/mutants")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--only", action="append", default=[],
                        help="only mutants whose file or text holds this (may be repeated)")
    parser.add_argument("--list", action="store_true", help="print the mutants and stop")
    args = parser.parse_args()

    mutants = [mu for mu in MUTANTS
               if not args.only or any(text in mu.path + mu.original + mu.replacement
                                       for text in args.only)]
    # Mutants of one file in a row: each rebuild then compiles one file.
    mutants.sort(key=lambda mu: mu.path)
    if args.list:
        for mu in mutants:
            print(describe(mu) + (f"  [equivalent: {mu.equivalent}]" if mu.equivalent else ""))
        return 0

    started = time.monotonic()
    configure(args.build_dir)
    result = build(args.build_dir, args.jobs)
    if result.returncode != 0:
        sys.exit("the unchanged sources do not build:\n" + result.stdout[-4000:])
    if run_suite(args.build_dir) != "survived":
        sys.exit("the unchanged suite fails: fix it before looking for survivors")

    # Ctrl-C and kill must not leave a mutant behind: the finally below puts
    # the file back, and SIGTERM takes the same path as Ctrl-C.
    signal.signal(signal.SIGTERM, stop_on_terminate)

    survivors, expected, broken = [], [], []
    caught = 0
    for index, mutant in enumerate(mutants, 1):
        path = ROOT / mutant.path
        original_text = path.read_text()
        start, problem = locate(original_text, mutant)
        label = f"[{index}/{len(mutants)}] {describe(mutant)}"
        if start < 0:
            broken.append((mutant, "the text " + problem))
            print(f"{label}: does not apply, the text {problem}", flush=True)
            continue
        mutated = (original_text[:start] + mutant.replacement +
                   original_text[start + len(mutant.original):])
        try:
            path.write_text(mutated)
            result = build(args.build_dir, args.jobs)
            if result.returncode != 0:
                outcome = "does not build"
                broken.append((mutant, "it does not build"))
            else:
                outcome = run_suite(args.build_dir)
        finally:
            path.write_text(original_text)
        if outcome in ("caught", "timed out"):
            caught += 1
        elif outcome == "survived":
            (expected if mutant.equivalent else survivors).append(mutant)
        print(f"{label}: {outcome}", flush=True)

    # Leave the build matching the sources.
    build(args.build_dir, args.jobs)
    minutes = (time.monotonic() - started) / 60
    print()
    for mutant in expected:
        print(f"survived, as expected: {describe(mutant)}\n    because {mutant.equivalent}")
    for mutant in [mu for mu in mutants if mu.equivalent and mu not in expected]:
        print(f"named equivalent but caught (drop the reason?): {describe(mutant)}")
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
        sys.exit("interrupted; every source file was put back")
