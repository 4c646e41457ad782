// The page's side of the web backend: the canvas, the keyboard, full screen,
// the display's frames and the end of the game. The game's code calls the
// functions below; these call back into it through the zendorak* exports of
// web_window.cpp.
var LibraryZendorakPage = {
    $zendorakPage: {
        canvas: null,
        context: null,
        image: null,
        keyName: 0,
        keyNameSize: 0,
        frameRequest: 0,
        listeners: [],
        firstFrameMs: -1,
    },

    zendorakOpenCanvas__deps: ['$zendorakPage'],
    zendorakOpenCanvas: function(rgbaPixels, width, height) {
        var page = zendorakPage;
        page.canvas = document.getElementById('screen');
        page.context = page.canvas ? page.canvas.getContext('2d', {alpha: false}) : null;
        if (!page.context) {
            return 0;
        }
        // Memory never grows, so this view of the game's pixels stays valid.
        page.image = new ImageData(
            new Uint8ClampedArray(HEAPU8.buffer, rgbaPixels, width * height * 4), width, height);
        return 1;
    },

    zendorakPresent__deps: ['$zendorakPage'],
    zendorakPresent: function() {
        var page = zendorakPage;
        if (!page.context) {
            return;  // no canvas to show it on; the game goes on all the same
        }
        page.context.putImageData(page.image, 0, 0);
        if (page.firstFrameMs < 0) {
            // From navigation to the first frame, for the load-time benchmark.
            page.firstFrameMs = performance.now();
            Module['firstFrameMs'] = page.firstFrameMs;
        }
    },

    zendorakStartFrames__deps: ['$zendorakPage'],
    zendorakStartFrames: function(keyName, keyNameSize) {
        var page = zendorakPage;
        page.keyName = keyName;
        page.keyNameSize = keyNameSize;

        function listen(target, type, handler) {
            target.addEventListener(type, handler);
            page.listeners.push([target, type, handler]);
        }

        function toggleFullScreen() {
            // A refused switch leaves the page as it was; there is no one to tell.
            var ignore = function() {};
            if (document.fullscreenElement) {
                document.exitFullscreen().catch(ignore);
            } else if (page.canvas.requestFullscreen) {
                page.canvas.requestFullscreen().catch(ignore);
            }
        }

        function onKey(event) {
            // Typing a game's code in the page's online controls is not play.
            if (event.target && (event.target.tagName === 'INPUT' ||
                                 event.target.tagName === 'BUTTON')) {
                return;
            }
            var pressed = event.type === 'keydown';
            // Alt+Enter belongs to the page; the game never sees that Enter.
            if (pressed && event.altKey &&
                (event.code === 'Enter' || event.code === 'NumpadEnter')) {
                event.preventDefault();
                if (!event.repeat) {
                    toggleFullScreen();
                }
                return;
            }
            // Key names are short ASCII words; a longer one is cut and matches nothing.
            var name = event.code || '';
            var length = Math.min(name.length, page.keyNameSize - 1);
            for (var i = 0; i < length; ++i) {
                HEAPU8[page.keyName + i] = name.charCodeAt(i) & 0x7f;
            }
            HEAPU8[page.keyName + length] = 0;
            var gameKey = _zendorakKey(pressed ? 1 : 0, event.repeat ? 1 : 0);
            // The browser's own shortcuts (with Ctrl or the system key) still work.
            if (gameKey && !event.ctrlKey && !event.metaKey) {
                event.preventDefault();
            }
        }

        // A hidden page gets no display frames and slow timers: the online
        // game's connection is served from a timer and from every message
        // that arrives, so the server is answered and the other player
        // hears that this game waits.
        var serviceTimer = 0;
        function onVisibility() {
            if (document.hidden) {
                _zendorakPause();
                _zendorakOnlineHidden(1);
                serviceTimer = serviceTimer || setInterval(_zendorakOnlineService, 250);
            } else {
                clearInterval(serviceTimer);
                serviceTimer = 0;
                _zendorakOnlineHidden(0);
            }
        }

        function onFrame(nowMs) {
            page.frameRequest = requestAnimationFrame(onFrame);
            _zendorakFrame(nowMs);
        }

        listen(window, 'keydown', onKey);
        listen(window, 'keyup', onKey);
        listen(window, 'blur', function() { _zendorakReleaseKeys(); });
        listen(window, 'focus', function() { _zendorakReleaseKeys(); });
        listen(document, 'visibilitychange', onVisibility);
        // Closing the tab: the other player is told, not left to wait.
        listen(window, 'pagehide', function() { _zendorakOnlineLeave(); });
        page.frameRequest = requestAnimationFrame(onFrame);
    },


    zendorakEndGame__deps: ['$zendorakPage'],
    zendorakEndGame: function(status) {
        var page = zendorakPage;
        cancelAnimationFrame(page.frameRequest);
        page.listeners.forEach(function(
            listener) { listener[0].removeEventListener(listener[1], listener[2]); });
        page.listeners = [];
        if (document.fullscreenElement) {
            document.exitFullscreen().catch(function() {});
        }
        Module['exitStatus'] = status;
        // The page shows the end notice and its offer to start again.
        if (Module['onGameEnd']) {
            Module['onGameEnd'](status);
        }
    },
};

// --- online play ---------------------------------------------------------------
LibraryZendorakPage.zendorakRandomBytes = function(bytes, count) {
    crypto.getRandomValues(HEAPU8.subarray(bytes, bytes + count));
};

// The byte stream to the message server: the browser's WebSocket, one at a
// time. What arrives waits in a queue until the game reads it at its next pass.
LibraryZendorakPage.$zendorakSocket = {socket: null, state: 2, incoming: [], offset: 0};

LibraryZendorakPage.zendorakSocketOpen__deps = ['$zendorakSocket'];
LibraryZendorakPage.zendorakSocketOpen = function(url) {
    var link = zendorakSocket;
    link.incoming = [];
    link.offset = 0;
    try {
        link.socket = new WebSocket(UTF8ToString(url));
    } catch (error) {
        link.state = 2;  // a malformed address: closed at once
        return 0;
    }
    var socket = link.socket;
    socket.binaryType = 'arraybuffer';
    link.state = 0;
    socket.onopen = function() { if (link.socket === socket) link.state = 1; };
    socket.onclose = socket.onerror = function() { if (link.socket === socket) link.state = 2; };
    socket.onmessage = function(event) {
        if (link.socket === socket) {
            link.incoming.push(typeof event.data === 'string' ? new TextEncoder().encode(event.data)
                                                              : new Uint8Array(event.data));
            if (document.hidden) {
                _zendorakOnlineService();  // no pass will come to read it
            }
        }
    };
    return 1;
};

// 0 opening, 1 open, 2 closed.
LibraryZendorakPage.zendorakSocketState__deps = ['$zendorakSocket'];
LibraryZendorakPage.zendorakSocketState = function() {
    return zendorakSocket.state;
};

LibraryZendorakPage.zendorakSocketSend__deps = ['$zendorakSocket'];
LibraryZendorakPage.zendorakSocketSend = function(bytes, count) {
    var link = zendorakSocket;
    if (link.state !== 1) {
        return 0;
    }
    link.socket.send(HEAPU8.slice(bytes, bytes + count));
    return 1;
};

LibraryZendorakPage.zendorakSocketRead__deps = ['$zendorakSocket'];
LibraryZendorakPage.zendorakSocketRead = function(buffer, size) {
    var link = zendorakSocket;
    var copied = 0;
    while (copied < size && link.incoming.length > 0) {
        var chunk = link.incoming[0];
        var count = Math.min(size - copied, chunk.length - link.offset);
        HEAPU8.set(chunk.subarray(link.offset, link.offset + count), buffer + copied);
        copied += count;
        link.offset += count;
        if (link.offset === chunk.length) {
            link.incoming.shift();
            link.offset = 0;
        }
    }
    return copied;
};

LibraryZendorakPage.zendorakSocketClose__deps = ['$zendorakSocket'];
LibraryZendorakPage.zendorakSocketClose = function() {
    var link = zendorakSocket;
    if (link.socket) {
        var socket = link.socket;
        link.socket = null;
        socket.close();
    }
    link.state = 2;
    link.incoming = [];
    link.offset = 0;
};

LibraryZendorakPage.zendorakNowMs = function() {
    return performance.now();
};

// The host's page shows its code and offers the link that joins the game.
LibraryZendorakPage.zendorakOfferJoinLink = function(code, server) {
    if (Module['onHostCode']) {
        Module['onHostCode'](UTF8ToString(code), UTF8ToString(server));
    }
};

// And, once the battle has begun, the link that watches it.
LibraryZendorakPage.zendorakOfferWatchLink = function(code, server) {
    if (Module['onWatchCode']) {
        Module['onWatchCode'](UTF8ToString(code), UTF8ToString(server));
    }
};

// The page's protocol ("https:") and host name: the game picks its default
// server from them (pageDefaultServer).
LibraryZendorakPage.zendorakPageLocation = function(protocol, host, size) {
    stringToUTF8(location.protocol, protocol, size);
    stringToUTF8(location.hostname, host, size);
};

LibraryZendorakPage.zendorakShowServer = function(server) {
    if (Module['onServer']) {
        Module['onServer'](UTF8ToString(server));
    }
};
// --- end of online play ----------------------------------------------------------

// The base64url text of the battle that has just ended ("" hides the link),
// or the sentence that refused a replay link.
LibraryZendorakPage.zendorakOfferReplay = function(replay, refusal) {
    if (Module['onReplay']) {
        Module['onReplay'](UTF8ToString(replay), UTF8ToString(refusal));
    }
};

mergeInto(LibraryManager.library, LibraryZendorakPage);
