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

        function onVisibility() {
            if (document.hidden) {
                _zendorakPause();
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
        page.frameRequest = requestAnimationFrame(onFrame);
    },

    // --- the opponent chosen on the page (#computer=LEVEL) ---
    // Copies the page address's fragment, without its '#', into the buffer:
    // the way to play that the page's link or its control chose.
    zendorakPageOpponent: function(buffer, bufferSize) {
        var text = location.hash.replace(/^#/, '');
        var length = Math.min(text.length, bufferSize - 1);
        for (var i = 0; i < length; ++i) {
            HEAPU8[buffer + i] = text.charCodeAt(i) & 0x7f;
        }
        HEAPU8[buffer + length] = 0;
    },
    // --- end of the opponent chosen on the page ---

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

mergeInto(LibraryManager.library, LibraryZendorakPage);
