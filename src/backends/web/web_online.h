// Online play in the page: the byte stream to the message server is the
// browser's WebSocket (held by web_library.js), the clock the page's, the
// random bytes the browser's crypto.
#pragma once

// Offers online play to the game; called once before the options are read.
// `announceCode` passes a host's code on once the server has taken it,
// `announceWatchCode` its watch code once the game has begun.
void provideWebOnline(void (*announceCode)(const char* code),
                      void (*announceWatchCode)(const char* code));
