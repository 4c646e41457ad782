// What plays beside the rules: the command line that chooses it, the steered
// key table it plays through, and the play loop that gives it its turns.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modes/launch_options.h"
#include "modes/play_loop.h"
#include "test_support.h"

namespace {

// One row of the table below: the arguments as handed to readLaunchOptions, with no program name
// ahead of them, whether they are accepted, and the mode and level expected. Mode and level are
// only compared when accepted is true.
struct OptionsCase {
    std::vector<const char*> arguments;
    bool accepted;
    PlayMode mode;
    ComputerLevel level;
};

TEST(LaunchOptions, ReadsEveryWayToPlayAndRefusesWhatItCannotRead) {
    const std::vector<OptionsCase> cases{
        {{}, true, PlayMode::Classic, ComputerLevel::Normal},
        {{"--computer"}, true, PlayMode::Computer, ComputerLevel::Normal},
        {{"--computer", "hard"}, true, PlayMode::Computer, ComputerLevel::Hard},
        {{"--computer", "easy"}, true, PlayMode::Computer, ComputerLevel::Easy},
        {{"--computer", "--help"}, true, PlayMode::Computer, ComputerLevel::Normal},
        {{"--host"}, true, PlayMode::Host, ComputerLevel::Normal},
        {{"--host", "--server", "nats://10.0.0.1:4222"},
         true,
         PlayMode::Host,
         ComputerLevel::Normal},
        {{"--join", "ABCD-EFGH"}, true, PlayMode::Join, ComputerLevel::Normal},
        {{"--join", "ABCD-EFGH", "--server", "tls://h:4222", "--ca", "ca.pem"},
         true,
         PlayMode::Join,
         ComputerLevel::Normal},
        {{"--quick"}, true, PlayMode::Quick, ComputerLevel::Normal},
        {{"--quick", "--server", "tls://h:4222", "--ca", "ca.pem"},
         true,
         PlayMode::Quick,
         ComputerLevel::Normal},
        {{"--quick", "--host"}, false, PlayMode::Classic, ComputerLevel::Normal},
        {{"--join", "ABCD-EFGH", "--quick"}, false, PlayMode::Classic, ComputerLevel::Normal},
        {{"--watch", "K7QM-X"}, true, PlayMode::Watch, ComputerLevel::Normal},
        {{"--watch", "K7QM-X", "--server", "tls://h:4222", "--ca", "ca.pem"},
         true,
         PlayMode::Watch,
         ComputerLevel::Normal},
        {{"--watch"}, false, PlayMode::Classic, ComputerLevel::Normal},
        {{"--watch", "K7QM-X", "--host"}, false, PlayMode::Classic, ComputerLevel::Normal},
        // A spectator plays no battle of its own to record.
        {{"--watch", "K7QM-X", "--record", "b.zdr"},
         false,
         PlayMode::Classic,
         ComputerLevel::Normal},
        {{"--record", "b.zdr"}, true, PlayMode::Classic, ComputerLevel::Normal},
        {{"--computer", "--replay-link", "--record", "b.zdr"},
         true,
         PlayMode::Computer,
         ComputerLevel::Normal},
        {{"--host", "--replay-link"}, true, PlayMode::Host, ComputerLevel::Normal},
        {{"--replay", "b.zdr"}, true, PlayMode::Replay, ComputerLevel::Normal},
        {{"--record"}, false, PlayMode::Classic, ComputerLevel::Normal},
        {{"--replay"}, false, PlayMode::Classic, ComputerLevel::Normal},
        {{"--replay", "b.zdr", "--computer"}, false, PlayMode::Classic, ComputerLevel::Normal},
        {{"--replay", "b.zdr", "--record", "c.zdr"},
         false,
         PlayMode::Classic,
         ComputerLevel::Normal},
        {{"--replay-link", "--replay", "b.zdr"}, false, PlayMode::Classic, ComputerLevel::Normal},
        {{"--computer", "brutal"}, false, PlayMode::Classic, ComputerLevel::Normal},
        {{"--join"}, false, PlayMode::Classic, ComputerLevel::Normal},
        {{"--server"}, false, PlayMode::Classic, ComputerLevel::Normal},
        {{"--server", "nats://h:1"}, false, PlayMode::Classic, ComputerLevel::Normal},
        {{"--host", "--computer"}, false, PlayMode::Classic, ComputerLevel::Normal},
        {{"--host", "--server", "tls://h:4222", "--ca"},
         false,
         PlayMode::Classic,
         ComputerLevel::Normal},
        // A CA file for a plain server would check nothing: said, not ignored.
        {{"--host", "--ca", "ca.pem"}, false, PlayMode::Classic, ComputerLevel::Normal},
        {{"--host", "--server", "nats://h:4222", "--ca", "ca.pem"},
         false,
         PlayMode::Classic,
         ComputerLevel::Normal},
        {{"--host", "--join", "X"}, false, PlayMode::Classic, ComputerLevel::Normal},
        {{"--fullscreen"}, false, PlayMode::Classic, ComputerLevel::Normal},
        {{"host"}, false, PlayMode::Classic, ComputerLevel::Normal},
    };
    // described joins the arguments for failure messages, so {"--computer", "hard"} reports as
    // "--computer hard ".
    for (const OptionsCase& c : cases) {
        std::string described;
        for (const char* argument : c.arguments) {
            described += std::string(argument) + " ";
        }
        // A fresh options and error for each row, so nothing a previous row set can pass for this
        // row's result.
        LaunchOptions options;
        std::string error;
        const bool accepted = readLaunchOptions(c.arguments, options, error);
        EXPECT_EQ(accepted, c.accepted) << described;
        if (accepted) {
            EXPECT_EQ(options.mode, c.mode) << described;
            EXPECT_EQ(options.level, c.level) << described;
            // Acceptance leaves error untouched as empty, so a caller can treat any text in it as
            // a refusal.
            EXPECT_TRUE(error.empty()) << described;
        } else {
            // One line for stderr.
            EXPECT_FALSE(error.empty()) << described;
            // Refusals must fit on one line: a '\n' anywhere fails the row.
            EXPECT_EQ(error.find('\n'), std::string::npos) << described;
        }
    }
}

// A word after --host that is not an option is kept as joinCode; a following --server is still
// read as an option, not as the code.
TEST(LaunchOptions, AHostGivenACodeComesBackToThatGame) {
    for (const std::vector<const char*>& arguments :
         {std::vector<const char*>{"--host", "K7QM-3PXA"},
          std::vector<const char*>{"--host", "K7QM-3PXA", "--server", "nats://h:9"}}) {
        LaunchOptions options;
        std::string error;
        ASSERT_TRUE(readLaunchOptions(arguments, options, error)) << error;
        EXPECT_EQ(options.mode, PlayMode::Host);
        EXPECT_EQ(options.joinCode, "K7QM-3PXA");
    }
    // Without that word, joinCode stays empty: the host starts a new game.
    LaunchOptions fresh;
    std::string error;
    ASSERT_TRUE(readLaunchOptions(std::vector<const char*>{"--host", "--server", "nats://h:9"},
                                  fresh, error));
    EXPECT_TRUE(fresh.joinCode.empty());
}

// Options are read in any order: --server before --watch and --ca before --host both work, and a
// trailing --help still keeps the code and server already read.
TEST(LaunchOptions, KeepsTheServerAndCodeAndAsksForHelp) {
    const std::vector<const char*> arguments{"--join", "K7QM-3PX", "--server", "nats://h:9",
                                             "--help"};
    LaunchOptions options;
    std::string error;
    ASSERT_TRUE(readLaunchOptions(arguments, options, error)) << error;
    EXPECT_EQ(options.joinCode, "K7QM-3PX");
    EXPECT_EQ(options.server, "nats://h:9");
    const std::vector<const char*> watching{"--server", "nats://h:7", "--watch", "K7QM-W"};
    LaunchOptions spectator;
    ASSERT_TRUE(readLaunchOptions(watching, spectator, error)) << error;
    EXPECT_EQ(spectator.watchCode, "K7QM-W");
    EXPECT_EQ(spectator.server, "nats://h:7");
    EXPECT_TRUE(options.help);
    // With no --server given, the default server is the local plain address.
    EXPECT_EQ(LaunchOptions{}.server, "nats://127.0.0.1:4222");

    const std::vector<const char*> secure{"--ca", "/tmp/ca.pem", "--host", "--server",
                                          "tls://example.org:4222"};
    LaunchOptions tls;
    ASSERT_TRUE(readLaunchOptions(secure, tls, error)) << error;
    EXPECT_EQ(tls.caFile, "/tmp/ca.pem");
    // No --ca leaves caFile empty.
    EXPECT_TRUE(LaunchOptions{}.caFile.empty());

    // -h is help too, and so is --help after a computer without a level.
    for (const std::vector<const char*>& asking :
         {std::vector<const char*>{"-h"}, std::vector<const char*>{"--computer", "-h"}}) {
        // Both -h alone and -h after a bare --computer set help; the second shows -h is not taken
        // as a computer level.
        LaunchOptions help;
        ASSERT_TRUE(readLaunchOptions(asking, help, error)) << error;
        EXPECT_TRUE(help.help) << asking.back();
    }
}

// keyDown switches to a separate steered table while steering is on; localKeyDown always reads the
// keys set by setKeyHeld.
TEST(SteeredKeys, TheGameReadsTheSteeredTableWhileTheLocalKeysStayReadable) {
    restartGame();
    setKeyHeld(key::left, true);
    EXPECT_TRUE(keyDown(key::left));

    // The left key held locally does not show through: the steered table starts with every key
    // released.
    steerKeys(true);
    EXPECT_FALSE(keyDown(key::left)) << "steering starts with nothing held";
    EXPECT_TRUE(localKeyDown(key::left));
    setSteeredKey(key::enter, true);
    // Code 200 is outside the key table and is dropped, so keyDown(200) reads released.
    setSteeredKey(200, true);
    EXPECT_TRUE(keyDown(key::enter));
    EXPECT_FALSE(localKeyDown(key::enter));
    EXPECT_FALSE(keyDown(200));
    setSteeredKey(key::space, true);
    setSteeredKey(key::space, false);
    EXPECT_FALSE(keyDown(key::space)) << "a steered key is let go too";

    // Steering off makes keyDown read the local table again, where left is still held and enter
    // never was.
    steerKeys(false);
    EXPECT_TRUE(keyDown(key::left));
    EXPECT_FALSE(keyDown(key::enter));
    // Turning steering on again clears the steered table, so enter from the earlier steering is
    // gone.
    steerKeys(true);
    EXPECT_FALSE(keyDown(key::enter)) << "a new steering forgets the old one's keys";
    restartGame();
}

// What the hooks saw, for the play loop's test.
std::vector<std::string> hookLog;
// Read by the first hook's beforePass: false holds the pass back, as when the needed keys have not
// arrived.
bool keysReady = false;

// Trace of hookLog: the first call logs only "before", since a held-back pass runs no afterPass;
// the second logs "before", runs the Space frame into battle, then "after" and "battle".
TEST(PlayLoop, HooksRunAroundEveryPassAndAHeldBackPassDoesNotRun) {
    restartGame();
    hookLog.clear();
    // Hooks run in the order they were added, which fixes "after" ahead of "battle" in the log.
    addPassHooks({.beforePass =
                      [] {
                          hookLog.emplace_back("before");
                          return keysReady;
                      },
                  .afterPass = [] { hookLog.emplace_back("after"); }});
    // A null beforePass never holds a pass back; this hook only reports the state after each pass.
    addPassHooks({.beforePass = nullptr, .afterPass = [] {
                      hookLog.emplace_back(game.state == GameState::Battle ? "battle" : "title");
                  }});

    keysReady = false;
    const int framesBefore = headlessFramesShown();
    const int pausedBefore = headlessPausedMs();
    holdOnly({key::space});
    // A held-back pass still returns true, so the loop keeps going, and it pauses 1 ms instead of
    // showing a frame.
    EXPECT_TRUE(runPlayPass());
    EXPECT_EQ(headlessFramesShown(), framesBefore) << "no pass without the keys";
    EXPECT_EQ(headlessPausedMs() - pausedBefore, 1) << "waiting pauses rather than spins";
    EXPECT_EQ(game.state, GameState::Title);

    keysReady = true;
    EXPECT_TRUE(runPlayPass());
    EXPECT_EQ(game.state, GameState::Battle);
    EXPECT_EQ(hookLog, (std::vector<std::string>{"before", "before", "after", "battle"}));

    // Esc on the title ends the game after that pass.
    holdOnly({key::q});
    // Q ends the battle, so the next pass starts on the title screen, where Esc is honoured.
    EXPECT_TRUE(runPlayPass());
    holdOnly({key::escape});
    // false means the game has ended: Esc on the title leaves with status 0.
    EXPECT_FALSE(runPlayPass());
    EXPECT_EQ(headlessEndStatus(), 0);

    // Cleared, the hooks run no more.
    clearPassHooks();
    hookLog.clear();
    keysReady = false;
    restartGame();
    EXPECT_TRUE(runPlayPass());
    EXPECT_EQ(hookLog, std::vector<std::string>{});
    restartGame();
}

// Four hooks fit; a fifth ends the program with a message, matched here as a regular expression.
TEST(PlayLoopDeathTest, AHookBeyondTheCapacityEndsTheProgramRatherThanGoingUnheard) {
    clearPassHooks();
    // Hooks with both calls null still take a place, so four of them fill every slot.
    const PassHooks nothing{.beforePass = nullptr, .afterPass = nullptr};
    for (int i = 0; i < 4; ++i) {
        addPassHooks(nothing);
    }
    EXPECT_DEATH(addPassHooks(nothing), "more than 4 pass hooks");
    clearPassHooks();
}

}  // namespace
