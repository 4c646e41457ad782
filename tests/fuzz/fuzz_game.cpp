// libFuzzer entry: each input picks one of a few starting points prepared once
// (the title screen, battles just begun, a shot about to land, sparks flying,
// a turn about to pass, a battle one hit from its end, the result screen...),
// restores it and plays a short key script from there, with the rules of the
// game record checked after every frame. A broken rule aborts, so the fuzzer
// keeps the input.
//
// Building a battlefield costs as much as fifty frames and a shot takes two
// hundred frames to cross the field, so inputs that start a fresh game are
// long random soaks. From a prepared point a few frames reach the moments that
// matter, and the fuzzer can afford to vary what happens in them.
//
// Input: byte 0 picks the starting point (its top bit the English texts),
// bytes 1 and 2 seed the random source (the sparks, and the battlefield of a
// battle started from the title screen); then pairs of bytes (a, b):
//   a 0..127   key a held when b >= 128, released otherwise; then b & 3 frames
//   a 128..255 a command, b its argument (see playCommand)
// No input plays more than frameBudget frames.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "../soak/frame_rules.h"
#include "../test_support.h"
#include "ballistics/shot.h"
#include "game/screens.h"

namespace {

// Enough for the moments each starting point leads to (its shots land within
// four frames). The budget sets how many inputs a second the fuzzer can try.
constexpr int frameBudget = 16;
// Space on the title screen builds a whole battlefield, counted as this many
// frames. Only some inputs that start on the title screen may build one: the
// prepared battles cover the rest, and a build in every input that presses Q
// and then Space would cost more than all its frames.
constexpr int battleBuildCost = 8;

const int chords[][5] = {
    {key::q, key::enter, -1, -1, -1},
    {key::space, key::escape, -1, -1, -1},
    {key::up, key::down, key::left, key::right, -1},
    {key::up, key::down, key::left, key::right, key::enter},
    {key::escape, key::l, -1, -1, -1},
    {key::space, key::l, key::enter, -1, -1},
    {key::q, key::space, key::enter, key::escape, key::l},
    {key::left, key::right, key::enter, -1, -1},
};

// Everything a frame depends on, as it stood at one moment of a game.
struct StartingPoint {
    const char* name;
    GameSession record;         // its worldImage is always nullptr here
    std::vector<Colour> world;  // the world picture's pixels; empty: none
    Colour drawingColour;
    bool worldPictureMayBeMissing;
    // The picture lent to the game by each input from here, and the rows of
    // it that an input may have drawn into. Copying a whole picture costs as
    // much as a few frames, so only those rows are copied back.
    Image* picture = nullptr;
    int firstDirtyRow = 0;
    int lastDirtyRow = worldHeight - 1;
};

// Only an impact draws into a battle's picture: a crater or a fortress's
// knocked-out pixels, all within a shot area's height or two of the shot.
constexpr int impactReach = 32;

std::vector<StartingPoint> startingPoints;

void restore(StartingPoint& start, std::uint32_t seed) {
    game = start.record;
    if (!start.world.empty()) {
        if (start.firstDirtyRow <= start.lastDirtyRow) {
            // The picture is the game's own memory; only its reader is const.
            auto* pixels = const_cast<Colour*>(imagePixels(start.picture));
            const auto from = static_cast<std::size_t>(start.firstDirtyRow) * worldWidth;
            const auto rows =
                static_cast<std::size_t>(start.lastDirtyRow + 1 - start.firstDirtyRow);
            // memcpy, not std::copy: ASan's memmove goes a byte at a time.
            std::memcpy(pixels + from, start.world.data() + from,
                        rows * worldWidth * sizeof(Colour));
            start.firstDirtyRow = worldHeight;
            start.lastDirtyRow = -1;
        }
        game.worldImage = start.picture;
    }
    releaseAllKeys();
    clearQueuedRandomUnits();
    setImageCreationFailing(false);
    resetLanguageKeyLatch();
    setColour(start.drawingColour);
    clearScreen();
    seedRandomWith(seed);
}

void addStartingPoint(const char* name, bool worldPictureMayBeMissing = false) {
    StartingPoint start{name, game, {}, currentColour(), worldPictureMayBeMissing};
    start.record.worldImage = nullptr;
    if (game.worldImage != nullptr) {
        const Colour* pixels = imagePixels(game.worldImage);
        start.world.assign(pixels, pixels + std::size_t{worldWidth} * worldHeight);
        start.picture = createImage(worldWidth, worldHeight);
    }
    startingPoints.push_back(std::move(start));
}

// The power at which the current player's shot at its present angle first
// enters the other fortress's box, and the frame it does, by the game's flight
// formula; the hills on the way are left to the real run to find. 0 when none
// does.
int powerToReachOtherFortress(int minimumPower, int& contactFrame) {
    const int from = game.currentPlayer;
    const int to = 3 - from;
    for (int power = minimumPower; power <= 100; ++power) {
        ShotState shot = shotFiredBy(from);
        shot.power = static_cast<std::uint8_t>(power);
        for (int frame = 0; frame < 2000; ++frame) {
            const ShotPosition position = shotPositionAt(shot, shot.time);
            shot.time = nextFlightTime(shot.time);
            if (shotHasLeftWorld(position)) {
                break;
            }
            const float x = position.x;
            const float y = position.y;
            if (x >= game.fortressX[to] + 8 && x < game.fortressX[to] + fortressSize - 8 &&
                y >= game.fortressY[to] + 8 && y < game.fortressY[to] + fortressSize) {
                contactFrame = frame;
                return power;
            }
        }
    }
    return 0;
}

// The current player fires at the other fortress, at the least power from the
// minimum up whose shot gets there. Returns that power if the shot is still on
// its way, leaving the game some frames before the contact, or else 0.
int fireAtOtherFortress(int framesBeforeContact, int minimumPower = 2) {
    int contactFrame = 0;
    const int power = powerToReachOtherFortress(minimumPower, contactFrame);
    if (power == 0) {
        return 0;
    }
    game.aimPower[game.currentPlayer] = static_cast<std::uint8_t>(power);
    holdOnly({key::enter});
    runFramePass();
    releaseAllKeys();
    runFrames(contactFrame - framesBeforeContact);
    return game.shot.inFlight == 1 ? power : 0;
}

// Fires player 1's shot at the current aim and counts the frames of its
// flight; the game is left where the shot came down.
int framesUntilShotIsDown() {
    holdOnly({key::enter});
    runFramePass();
    releaseAllKeys();
    int frames = 1;
    for (; game.shot.inFlight == 1 && frames < 1000; ++frames) {
        runFramePass();
    }
    return frames;
}

// The battle of this seed from its start until player 1's first shot has hit
// fortress 2 and the turn has passed, adding the starting points on the way if
// asked. Returns whether the shot hit.
bool playToPlayer2Turn(std::uint32_t seed, bool addPoints) {
    restartGame(seed);
    startBattle();
    if (fireAtOtherFortress(4) == 0) {
        return false;
    }
    if (addPoints) {
        addStartingPoint("shot about to hit");
    }
    runFrames(12);
    if (game.fortressHealth[2] == 100) {
        return false;
    }
    if (addPoints) {
        addStartingPoint("sparks flying");
    }
    while (game.turnDelay > 4) {
        runFramePass();
    }
    if (addPoints) {
        addStartingPoint("turn about to pass");
    }
    runFrames(8);
    if (addPoints) {
        addStartingPoint("player 2 to aim");
    }
    return true;
}

// Puts the game back to a starting point with a picture of its own, which the
// game may release: for the searches while the points are prepared.
void restoreCopy(const StartingPoint& start) {
    destroyImage(game.worldImage);
    game = start.record;
    if (!start.world.empty()) {
        game.worldImage = createImage(worldWidth, worldHeight);
        auto* pixels = const_cast<Colour*>(imagePixels(game.worldImage));
        std::memcpy(pixels, start.world.data(), start.world.size() * sizeof(Colour));
    }
    releaseAllKeys();
    setColour(start.drawingColour);
    seedRandomWith(1);
}

// From player 2's turn with fortress 1 one hit from its fall: the least power
// at this angle whose shot brings it down, a few frames before the hit.
bool tryPlayer2Win(std::size_t player2ToAim, int angle) {
    const auto fire = [&](int minimumPower) {
        restoreCopy(startingPoints[player2ToAim]);
        game.fortressHealth[1] = 25;
        game.aimAngle[2] = angle;
        return fireAtOtherFortress(4, minimumPower);
    };
    for (int power = fire(2); power != 0; power = fire(power + 1)) {
        runFrames(12);
        if (game.state == GameState::GameOver) {
            fire(power);
            addStartingPoint("shot of player 2 about to win");
            return true;
        }
    }
    return false;
}

void prepareStartingPoints() {
    restartGame(1);
    addStartingPoint("title screen");

    for (std::uint32_t seed = 1; seed <= 3; ++seed) {
        restartGame(seed);
        startBattle();
        addStartingPoint("battle just begun");
    }

    restartGame(4);
    setImageCreationFailing(true);
    startBattle();
    setImageCreationFailing(false);
    addStartingPoint("battle without a world picture", true);

    // Player 1's first shot at the starting aim comes down near its own
    // fortress: a few frames before it digs a crater.
    restartGame(1);
    startBattle();
    const int flight = framesUntilShotIsDown();
    restartGame(1);
    startBattle();
    holdOnly({key::enter});
    runFramePass();
    releaseAllKeys();
    runFrames(flight - 4);
    addStartingPoint("shot about to dig a crater");

    // A shot a few frames before it strikes the other fortress: of the first
    // battlefield whose hills leave a clear line, at full health and at the
    // last point before a fall; then the same for player 2.
    for (std::uint32_t seed = 1; seed <= 20; ++seed) {
        if (!playToPlayer2Turn(seed, false)) {
            continue;
        }
        playToPlayer2Turn(seed, true);
        const std::size_t player2ToAim = startingPoints.size() - 1;

        restartGame(seed);
        startBattle();
        game.fortressHealth[2] = 25;
        fireAtOtherFortress(4);
        addStartingPoint("shot about to win");
        runFrames(12);
        if (game.state == GameState::GameOver) {
            addStartingPoint("result screen");
        }

        // The hills stand in the way of many a shot of player 2: steeper and
        // flatter aims are tried too, set by hand as Left and Right would.
        for (const int angle : {135, 145, 155, 125, 165, 115}) {
            if (tryPlayer2Win(player2ToAim, angle)) {
                break;
            }
        }
        break;
    }
}

struct Player {
    int framesLeft = frameBudget;
    bool pictureFailing = false;
    bool mayBuildBattle = false;
    StartingPoint* lender = nullptr;  // whose picture the game was lent, if any
    bool leftBattle = false;          // the lent picture has been released
    int firstDirtyRow = worldHeight;  // rows of it that an impact may have drawn into
    int lastDirtyRow = -1;
    FrameWatch watch;
};

const StartingPoint* currentStart = nullptr;
std::uint32_t currentSeed = 0;

[[noreturn]] void brokenRule(const Player& player, const std::string& rule) {
    std::fprintf(stderr, "zendorak_fuzz: from '%s', seed %u, %d frames in: %s\n",
                 currentStart->name, currentSeed, frameBudget - player.framesLeft, rule.c_str());
    std::abort();
}

void startFrom(Player& player, StartingPoint& start) {
    currentStart = &start;
    restore(start, currentSeed);
    if (player.lender == nullptr && start.picture != nullptr) {
        player.lender = &start;
    }
    player.pictureFailing = false;
    player.watch = FrameWatch{};
    player.watch.worldPictureMayBeMissing = start.worldPictureMayBeMissing;
    watchFrom(player.watch);
}

// After an input the lent picture goes back to its starting point, and any
// other picture is released. An input that released the lent picture leaves a
// fresh one in its place, so that it frees as many pictures as it allocates:
// libFuzzer runs its leak check again on any input that allocates more.
void returnPicture(Player& player) {
    setImageCreationFailing(false);
    Image* held = game.worldImage;
    game.worldImage = nullptr;
    if (player.lender == nullptr) {
        destroyImage(held);
    } else if (player.leftBattle) {
        destroyImage(held);
        player.lender->picture = createImage(worldWidth, worldHeight);
        player.lender->firstDirtyRow = 0;
        player.lender->lastDirtyRow = worldHeight - 1;
    } else {
        player.lender->firstDirtyRow = player.firstDirtyRow;
        player.lender->lastDirtyRow = player.lastDirtyRow;
    }
}

// The rows around where the shot stood in the frame just run, asked of the
// game's own flight function at the time that frame flew it (0 for a shot
// fired in it). A shot that did not move leaves a few needless rows, nothing
// worse.
void markImpactRows(Player& player, float flightTime) {
    const double y = shotPositionAt(game.shot, flightTime).y;
    const double first = std::clamp(std::floor(y) - impactReach, 0.0, worldHeight - 1.0);
    const double last = std::clamp(std::ceil(y) + impactReach, 0.0, worldHeight - 1.0);
    player.firstDirtyRow = std::min(player.firstDirtyRow, static_cast<int>(first));
    player.lastDirtyRow = std::max(player.lastDirtyRow, static_cast<int>(last));
}

// One frame pass and its check. Esc on the title screen ends the game; like a
// player starting the program again, the script then goes on from the title.
void playFrame(Player& player) {
    if (game.state != GameState::Battle) {
        player.watch.worldPictureMayBeMissing = player.pictureFailing;
    }
    // Only a shot that flies or is fired in this frame can make an impact.
    const bool shotMayLand = game.shot.inFlight == 1 || keyDown(key::enter);
    const float flightTime = game.shot.inFlight == 1 ? game.shot.time : 0.0f;
    const bool onTitle = game.state == GameState::Title;
    if (onTitle && !player.mayBuildBattle) {
        setKeyHeld(key::space, false);
    }
    runFramePass();
    --player.framesLeft;
    if (shotMayLand) {
        markImpactRows(player, flightTime);
    }
    if (game.state != GameState::Battle) {
        player.leftBattle = true;
    }
    if (onTitle && game.state == GameState::Battle) {
        player.framesLeft -= battleBuildCost;
        player.mayBuildBattle = false;
    }
    const std::string broken = checkFrame(player.watch);
    if (!broken.empty()) {
        brokenRule(player, broken);
    }
    if (game.state == GameState::Exit) {
        startFrom(player, startingPoints.front());
    }
}

void playFrames(Player& player, int count) {
    for (int i = 0; i < count && player.framesLeft > 0; ++i) {
        playFrame(player);
    }
}

bool battleGoesOn(const Player& player) {
    return game.state == GameState::Battle && player.framesLeft > 0;
}

// Turns the current player's barrel by some degrees with Left or Right, one
// degree per frame, then Enter until the shot has come down.
void aimAndFire(Player& player, int degrees) {
    const int angle = (game.aimAngle[game.currentPlayer] + degrees + 361) % 361;
    releaseAllKeys();
    while (battleGoesOn(player) && game.aimAngle[game.currentPlayer] != angle) {
        holdOnly({degrees > 0 ? key::left : key::right});
        playFrame(player);
    }
    holdOnly({key::enter});
    while (battleGoesOn(player) && (game.shot.inFlight == 0 && game.turnDelay == 0)) {
        playFrame(player);
    }
    releaseAllKeys();
    while (battleGoesOn(player) && game.shot.inFlight == 1) {
        playFrame(player);
    }
}

void playCommand(Player& player, std::uint8_t command, std::uint8_t argument) {
    switch (command) {
        case 128:
            releaseAllKeys();
            playFrames(player, argument & 7);
            break;
        case 129: {
            releaseAllKeys();
            for (int code : chords[argument % std::size(chords)]) {
                if (code >= 0) {
                    setKeyHeld(code, true);
                }
            }
            playFrames(player, 1 + (argument >> 6));
            break;
        }
        case 130:
            // A picture that cannot be created; only the next battle feels it.
            player.pictureFailing = (argument & 1) != 0;
            setImageCreationFailing(player.pictureFailing);
            break;
        case 131:
            aimAndFire(player, (argument & 15) - 8);
            break;
        case 133:
            // Brings a battle near its end without the 76 hits it takes; health
            // only ever goes down, so the rules still hold.
            if (game.state == GameState::Battle) {
                const int p = 1 + (argument & 1);
                game.fortressHealth[p] =
                    std::min<std::uint8_t>(game.fortressHealth[p], 25 + (argument >> 1) % 8);
                watchFrom(player.watch);
            }
            break;
        case 134:
            // Hands off until the shot is down and the turn has passed.
            releaseAllKeys();
            while (battleGoesOn(player) && (game.shot.inFlight == 1 || game.turnDelay > 0)) {
                playFrame(player);
            }
            break;
        case 135:
            // Codes outside the key table must be ignored.
            setKeyHeld(argument % 2 == 0 ? -1 - argument : keyCount + argument, true);
            playFrames(player, 1);
            break;
        default:
            playFrames(player, argument & 3);
            break;
    }
}

// At exit, before the leak check looks for pictures no one holds any more.
void releasePictures() {
    for (StartingPoint& start : startingPoints) {
        destroyImage(start.picture);
        start.picture = nullptr;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    // The rules read the game record, never the screen, and no game code
    // reads the screen either: the battle's world view, a copy of the whole
    // screen and most of a battle frame's work, is left out.
    setScreenCopiesSkipped(true);
    prepareStartingPoints();
    destroyImage(game.worldImage);
    game.worldImage = nullptr;
    std::atexit(releasePictures);
    std::fprintf(stderr, "zendorak_fuzz: %zu starting points:", startingPoints.size());
    for (const StartingPoint& start : startingPoints) {
        std::fprintf(stderr, " '%s'", start.name);
    }
    std::fprintf(stderr, "\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    currentSeed = static_cast<std::uint32_t>(data[1]) | static_cast<std::uint32_t>(data[2]) << 8;
    Player player;
    startFrom(player, startingPoints[(data[0] & 0x7F) % startingPoints.size()]);
    // A build costs as much as the frames of ten inputs, and the fuzzer keeps
    // many of the inputs that make one: one seed in 32 may, for a battlefield
    // of its own, when the input starts on the title screen.
    player.mayBuildBattle = game.state == GameState::Title && (currentSeed & 31) == 0;
    if ((data[0] & 0x80) != 0) {
        game.language = Language::English;
    }

    for (std::size_t i = 3; i + 1 < size && player.framesLeft > 0; i += 2) {
        const std::uint8_t a = data[i];
        const std::uint8_t b = data[i + 1];
        if (a < keyCount) {
            setKeyHeld(a, b >= 128);
            playFrames(player, b & 3);
        } else {
            playCommand(player, a, b);
        }
    }
    returnPicture(player);
    return 0;
}
