// Zendorak in the browser: the page calls for the play loop's passes, one at
// a time, until the game ends.
#include "backends/web/web_page.h"
#include "modes/play_loop.h"

int main() {
    runInPage(startPlay, runPlayPass);
    return 0;
}
