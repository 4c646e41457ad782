// The browser's side of the window backend. A page may not keep the browser's
// thread, so the game cannot run its frame loop there itself: the page starts
// the game and then, from the display's frames, calls for one pass of the
// loop for every 10 ms of its clock.
#pragma once

// Calls startGame and one pass at once, so that the title shows as soon as the
// page does, then returns and leaves the page to call runPass, which answers
// false when the game has ended. endProgram then stops the passes.
void runInPage(void (*startGame)(), bool (*runPass)());
