// Left to itself Xlib prints its own two lines and calls exit, which runs the
// process's destructors under the game's still-running thread and sometimes
// crashes it. The handler below writes the one line and ends the process on
// the spot instead: Xlib's handler must not return, and nothing is left that
// needs tidying once the display is gone.
#include "backends/sdl/sdl_display_loss.h"

#include <unistd.h>

#include <atomic>
#include <csignal>

#if defined(ZENDORAK_HAVE_X11)
#include <X11/Xlib.h>
#endif

namespace {

#if defined(ZENDORAK_HAVE_X11)
[[noreturn]] int endForLostDisplay(Display* /*display*/) {
    static constexpr char line[] =
        "Zendorak: lost its window: the X server closed the connection\n";
    // More than one thread may find the connection gone at once (the window's
    // and the one that opens the sound, say): only the first writes the line
    // and ends the process; the others wait for that end.
    static std::atomic_flag ending;  // clear from the start since C++20
    if (ending.test_and_set()) {
        for (;;) {
            pause();
        }
    }
    // write and _exit, as the process may be half-way through anything.
    static_cast<void>(write(STDERR_FILENO, line, sizeof line - 1));
    _exit(1);
}
#endif

}  // namespace

void endOnLostDisplay() {
#if defined(ZENDORAK_HAVE_X11)
    // A request written to a closed connection would otherwise end the
    // process by SIGPIPE before Xlib notices; ignored, the write fails and
    // Xlib calls the handler. The game writes to no other pipe or socket.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    XSetIOErrorHandler(endForLostDisplay);
#endif
}
