// Zendorak in the browser: the page calls for the play loop's passes, one at
// a time, until the game ends.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "backends/web/web_page.h"
#include "modes/launch_options.h"
#include "modes/play_loop.h"
#include "modes/play_modes.h"

// --- the opponent chosen on the page ---
extern "C" void zendorakPageOpponent(char* buffer, int bufferSize);

namespace {

// The page's #computer or #computer=LEVEL is the desktop's --computer
// [LEVEL]; anything else, or a level the game does not know, is the classic
// two-player game.
void setUpPageOpponent() {
    std::array<char, 64> fragment{};
    zendorakPageOpponent(fragment.data(), static_cast<int>(fragment.size()));
    const std::string_view text(fragment.data());
    const std::string_view computer = "computer";
    if (text.substr(0, computer.size()) != computer) {
        return;
    }
    const std::string level(text.substr(computer.size()));
    std::vector<const char*> arguments = {"--computer"};
    if (level.size() > 1 && level.front() == '=') {
        arguments.push_back(level.c_str() + 1);
    } else if (!level.empty()) {
        return;
    }
    LaunchOptions options;
    std::string error;
    if (readLaunchOptions(arguments, options, error)) {
        setUpPlayMode(options, error);
    }
}

}  // namespace
// --- end of the opponent chosen on the page ---

int main() {
    setUpPageOpponent();
    runInPage(startPlay, runPlayPass);
    return 0;
}
