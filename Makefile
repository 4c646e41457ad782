# The two commands of the README, and the helpers around them.
#   make play    install what is missing, build a Release binary and start the game
#   make test    install what is missing, build and run every test
#   make web     install what is missing, build the browser page and serve it
#   make server  install and start the message server of online games
.PHONY: play test web bench-web deps deps-play deps-web build lint format bench soak fuzz screenshots package mutants clean
.PHONY: server deps-server bench-online

JOBS ?= $(shell nproc)
WEB_DIR := build/web
PORT ?= 8000

# A player needs only the compiler and SDL2, the page emscripten besides; the
# tests need everything, the browser they drive the page in included.
deps-play:
	@scripts/install-deps.sh play

deps-web:
	@scripts/install-deps.sh play web

deps:
	@scripts/install-deps.sh play test web

# Each target configures its own CMake preset (CMakePresets.json) in a build
# directory of its own, with every option set, so that what a target builds
# never depends on what ran before it.
build: deps-play
	cmake --preset play >/dev/null
	cmake --build --preset play -j $(JOBS)

play: build
	build/release/zendorak

# The page, served on this machine only, its files gzip-compressed where the
# build compressed them (scripts/serve-page.py); Ctrl+C stops the server.
# LISTEN=0.0.0.0 serves it to other machines, CERT= and KEY= over HTTPS.
web: deps-web
	JOBS=$(JOBS) scripts/build-web.sh $(WEB_DIR)
	/usr/bin/python3 scripts/serve-page.py $(WEB_DIR)/page $(PORT) \
		$(if $(LISTEN),--listen $(LISTEN)) $(if $(CERT),--cert $(CERT) --key $(KEY))

# --- online play: the message server ------------------------------------------
# nats-server with the project's configuration, in the foreground (Ctrl+C
# stops it): desktop games on its TCP port, pages on its WebSocket port.
#   make server             this machine only: nats://127.0.0.1:4222, ws://127.0.0.1:4223
#   make server PUBLIC=1 [CERT=fullchain.pem KEY=privkey.pem] [ORIGINS=https://example.org]
#                           every interface, TLS on both ports (scripts/server.sh)
deps-server:
	@scripts/install-deps.sh server

server: deps-server
	CERT="$(CERT)" KEY="$(KEY)" ORIGINS="$(ORIGINS)" NAMES="$(NAMES)" DIR="$(DIR)" \
		scripts/server.sh $(if $(PUBLIC),public)

# Online play's goals: frames that waited for the other player at 40 ms and
# 100 +- 20 ms round trips, the games one server carries (the goal: 1000 with
# 99.9 % delivered and p50 under 1 ms), and what online play adds to a frame.
bench-online: deps
	cmake --preset online-benchmarks >/dev/null
	cmake --build --preset online-benchmarks -j $(JOBS)
	/usr/bin/python3 bench/online/measure.py build/bench-online server/zendorak-nats.conf
# --- end of online play ------------------------------------------------------

# The test build and CTest, the sanitizers, ThreadSanitizer and the fuzzers;
# scripts/test.sh runs them side by side while the whole battles wait on the game.
test: deps
	JOBS=$(JOBS) scripts/test.sh

lint: deps
	scripts/lint.sh

format:
	find src tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

bench: deps
	cmake --preset benchmarks >/dev/null
	cmake --build --preset benchmarks -j $(JOBS)
	build/bench/bench/zendorak_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

# The page's goals in headless Chromium: frame work against the desktop
# build's, game speed, page weight and the time to the first frame.
bench-web: deps
	cmake --preset web-benchmarks >/dev/null
	cmake --build --preset web-benchmarks -j $(JOBS)
	JOBS=$(JOBS) scripts/build-web.sh build/bench-web/emscripten tests
	/usr/bin/python3 bench/web/measure.py build/bench-web/emscripten \
		build/bench-web/tests/web/zendorak_frame_replay

screenshots: deps
	cmake --preset test >/dev/null
	cmake --build --preset test -j $(JOBS) --target zendorak zendorak_window_probe
	scripts/screenshots.sh build/test

# A .deb that lintian accepts: build/package/zendorak_<version>_<arch>.deb.
package: deps
	cmake --preset package >/dev/null
	cmake --build --preset package -j $(JOBS)
	cpack --preset package

# A million frames of random play over ten seeds, every frame checked.
soak: deps
	cmake --preset soak >/dev/null
	cmake --build --preset soak -j $(JOBS)
	build/soak/tests/soak/zendorak_soak --frames 1000000 --seeds 1-10

# Fuzzes for FUZZ_SECONDS and merges the inputs that reach something new into
# tests/fuzz/corpus (commit them); make test only reads that corpus.
FUZZ_SECONDS ?= 600
fuzz: deps
	JOBS=$(JOBS) scripts/fuzz.sh --grow $(FUZZ_SECONDS)

# Single changes to src/ (a constant nudged, a comparison flipped, a step
# dropped), one at a time, in a temporary copy of the tree, against the test
# programs that link the changed file: lists every change that no test
# catches. Takes many minutes, so it stays out of make test.
mutants: deps
	/usr/bin/python3 scripts/mutants.py --jobs $(JOBS)

clean:
	rm -rf build
