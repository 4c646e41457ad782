// The window backend's side of the platform: what the game asks of the window,
// the clock and the process. One backend is linked into each program:
//  - SDL2 (the desktop game): the main thread owns the window, turns its
//    events into the key table and presents finished frames; the game runs
//    on a thread of its own.
//  - web (the emscripten build for the browser page): the browser drives the
//    frame loop, one pass at a time, and the page shows the frames and
//    passes the keys on. A page may not keep the browser's thread, so this
//    backend offers runInPage (web_page.h) in place of runWithWindow.
//  - headless (tests, benchmarks, tools): no window, no pause; a shown frame
//    simply stays readable in the screen image.
#pragma once

struct Image;

// Opens the 640 x 480 window. The game never checks the answer. SDL2: the
// window was opened before the game started, this only says whether it is
// there. Headless: nothing to open, always true.
bool openScreen();

// Hands a finished frame over to be shown; called by the outermost
// unlockScreen. SDL2: copied for the main thread, which presents it; web:
// put on the page's canvas; headless: nothing to do.
void showFrame(const Image& screen);

// The pause after every frame, the game's only clock. SDL2: the game's thread
// sleeps while key events go on being taken. Web: returns at once, as the
// page's clock starts one pass per 10 ms. Headless: returns at once.
void sleepMs(int milliseconds);

// Ends the game with this status. SDL2: the status is kept and the window
// closes once the game returns. Web: the page stops its passes and says that
// the game has ended. Headless: nothing to do; runGame returns.
void endProgram(int status);

// Runs the game (normally runGame) the way the backend needs it run and
// returns the process's exit status. SDL2: opens the window, starts the game's
// thread and serves the window until the game returns. Headless: calls it.
int runWithWindow(int (*game)());
