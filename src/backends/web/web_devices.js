// The page's touch controls, gamepads and sound. The controls and pads press
// keys by their keyboard names through web_devices.cpp, each as a key source
// of its own, so a key stays held while anything still holds it. The sound
// cues arrive from the game's listener and play with Web Audio, which starts
// at the first key, tap or click, as browsers ask.
var LibraryZendorakDevices = {
    $zendorakDevices: {
        keyName: 0,
        keyNameSize: 0,
        audio: null,
        output: null,
        buffers: [],
        muted: false,
        pads: {},          // by the pad's index: the buttons it held when last looked at
        releaseTouch: null,
        language: -1,
    },

    zendorakStartDevices__deps: ['$zendorakDevices', 'zendorakToggleMute'],
    zendorakStartDevices: function(keyName, keyNameSize) {
        var devices = zendorakDevices;
        devices.keyName = keyName;
        devices.keyNameSize = keyNameSize;
        Module['soundsPlayed'] = [];  // the cues played, for the page's tests

        function writeKeyName(name) {
            var length = Math.min(name.length, devices.keyNameSize - 1);
            for (var i = 0; i < length; ++i) {
                HEAPU8[devices.keyName + i] = name.charCodeAt(i) & 0x7f;
            }
            HEAPU8[devices.keyName + length] = 0;
        }

        // --- sound ---
        function startAudio() {
            if (devices.audio) {
                return;
            }
            var Context = window.AudioContext || window.webkitAudioContext;
            try {
                devices.audio = new Context();
            } catch (error) {
                return;  // no sound here; the game plays on silently
            }
            devices.output = devices.audio.createGain();
            devices.output.gain.value = devices.muted ? 0 : 1;
            devices.output.connect(devices.audio.destination);
            var rate = _zendorakSoundRate();
            for (var cue = 0; _zendorakSoundLength(cue) > 0 && cue < 16; ++cue) {
                var length = _zendorakSoundLength(cue);
                var first = _zendorakSoundSamples(cue) >> 2;
                var buffer = devices.audio.createBuffer(1, length, rate);
                buffer.copyToChannel(HEAPF32.subarray(first, first + length), 0);
                devices.buffers.push(buffer);
            }
            devices.audio.resume();
            Module['soundStarted'] = true;
        }
        // The events that let a page start its sound: a touch counts once the
        // finger lifts, not when it lands.
        ['keydown', 'mousedown', 'pointerup', 'touchend', 'click'].forEach(function(type) {
            window.addEventListener(type, startAudio, true);
        });

        // --- touch controls ---
        var touch = document.getElementById('touch');
        var controls = touch ? Array.prototype.slice.call(touch.querySelectorAll('button')) : [];
        var names = {
            'ArrowLeft': ['Cső balra', 'Turn left'],
            'ArrowRight': ['Cső jobbra', 'Turn right'],
            'ArrowUp': ['Több erő', 'More power'],
            'ArrowDown': ['Kevesebb erő', 'Less power'],
            'Enter': ['Tűz', 'Fire'],
            'KeyQ': ['Csata feladása', 'Abandon the battle'],
            'Space': ['Új csata', 'Start a battle'],
            'KeyL': ['Nyelv: English', 'Language: magyar'],
            'fullscreen': ['Teljes képernyő', 'Full screen'],
            'mute': ['Hang ki és be (M)', 'Sound off and on (M)'],
        };

        function showTouchControls() {
            if (touch && touch.hidden) {
                touch.hidden = false;
                document.documentElement.classList.add('touch');
            }
        }
        if (navigator.maxTouchPoints > 0 || matchMedia('(any-pointer: coarse)').matches) {
            showTouchControls();
        }
        window.addEventListener('touchstart', showTouchControls, {capture: true, passive: true});

        function setHeld(button, index, held) {
            if (button.classList.contains('held') === held) {
                return;
            }
            button.classList.toggle('held', held);
            writeKeyName(button.dataset.key);
            _zendorakTouchKey(index, held ? 1 : 0);
        }

        controls.forEach(function(button, index) {
            var fingers = new Set();
            var action = button.dataset.key;
            function letGo(event) {
                if (fingers.delete(event.pointerId) && fingers.size === 0) {
                    setHeld(button, index, false);
                }
            }
            button.addEventListener('pointerdown', function(event) {
                event.preventDefault();  // no focus, no text selection
                if (action === 'fullscreen' || action === 'mute') {
                    return;  // these act on the click, which full screen needs
                }
                // A touch is held by the button it began on; let go of that, so
                // that a finger sliding off is seen to leave.
                if (button.hasPointerCapture(event.pointerId)) {
                    button.releasePointerCapture(event.pointerId);
                }
                fingers.add(event.pointerId);
                setHeld(button, index, true);
            });
            ['pointerup', 'pointercancel', 'pointerleave'].forEach(function(type) {
                button.addEventListener(type, letGo);
            });
            button.addEventListener('click', function() {
                if (action === 'fullscreen') {
                    var ignore = function() {};
                    if (document.fullscreenElement) {
                        document.exitFullscreen().catch(ignore);
                    } else if (document.documentElement.requestFullscreen) {
                        document.documentElement.requestFullscreen().catch(ignore);
                    }
                } else if (action === 'mute') {
                    _zendorakToggleMute();
                }
            });
            button.releaseAll = function() {
                fingers.clear();
                setHeld(button, index, false);
            };
        });
        if (touch) {
            touch.addEventListener('contextmenu', function(event) { event.preventDefault(); });
        }

        // Whatever a finger or a pad held is let go with the focus or a hidden
        // page, as the keyboard's keys are; a pad still held presses again.
        function releaseDevices() {
            controls.forEach(function(button) {
                if (button.releaseAll && button.dataset.key.length > 0) {
                    button.releaseAll();
                }
            });
            devices.pads = {};
        }
        window.addEventListener('blur', releaseDevices);
        document.addEventListener('visibilitychange', function() {
            if (document.hidden) {
                releaseDevices();
            }
        });

        function nameControls() {
            var language = _zendorakLanguage() === 2 ? 1 : 0;
            if (language === devices.language) {
                return;
            }
            devices.language = language;
            controls.forEach(function(button) {
                var name = names[button.dataset.key];
                if (name) {
                    button.setAttribute('aria-label', name[language]);
                    button.title = name[language];
                }
            });
        }

        // --- pads, looked at once per display frame ---
        function lookAtPads() {
            var pads = navigator.getGamepads ? navigator.getGamepads() : [];
            var present = {};
            for (var i = 0; pads && i < pads.length; ++i) {
                var pad = pads[i];
                if (!pad || pad.connected === false) {
                    continue;
                }
                present[pad.index] = true;
                var held = devices.pads[pad.index] || (devices.pads[pad.index] = []);
                for (var n = 0; n < pad.buttons.length; ++n) {
                    var button = pad.buttons[n];
                    var pressed = !!button && (button.pressed === true || button.value > 0.5);
                    if (pressed !== !!held[n]) {
                        held[n] = pressed;
                        _zendorakPadButton(pad.index, n, pressed ? 1 : 0);
                    }
                }
                for (var axis = 0; axis < 2 && axis < pad.axes.length; ++axis) {
                    _zendorakPadAxis(pad.index, axis, pad.axes[axis]);
                }
            }
            for (var index in devices.pads) {
                if (!present[index]) {
                    delete devices.pads[index];
                    _zendorakPadGone(Number(index));
                }
            }
        }

        function onFrame() {
            requestAnimationFrame(onFrame);
            lookAtPads();
            nameControls();
        }
        requestAnimationFrame(onFrame);
    },

    zendorakPlaySound__deps: ['$zendorakDevices'],
    zendorakPlaySound: function(cue) {
        var devices = zendorakDevices;
        var buffer = devices.buffers[cue];
        if (!devices.audio || devices.muted || !buffer) {
            return;  // before the first gesture, or muted: nothing to hear
        }
        var source = devices.audio.createBufferSource();
        source.buffer = buffer;
        source.connect(devices.output);
        source.start();
        Module['soundsPlayed'].push(cue);
    },

    zendorakToggleMute__deps: ['$zendorakDevices'],
    zendorakToggleMute: function() {
        var devices = zendorakDevices;
        devices.muted = !devices.muted;
        if (devices.output) {
            devices.output.gain.value = devices.muted ? 0 : 1;  // what plays stops at once
        }
        Module['soundMuted'] = devices.muted;
    },
};

mergeInto(LibraryManager.library, LibraryZendorakDevices);
