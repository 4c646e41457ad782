// Closing the window: the classic game pays it no heed, as it never could be
// closed; a mode that must act on it (an online game, which tells the other
// player) says what to do. Called on the window's thread.
#pragma once

void onWindowClose(void (*handler)());
