// Online play in the page: the byte stream to the message server is the
// browser's WebSocket (held by web_library.js), the clock the page's, the
// random bytes the browser's crypto.
#pragma once

// Offers online play to the game; called once before the options are read.
void provideWebOnline();
