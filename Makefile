# SPDX-License-Identifier: MIT
# The two commands of the README: `make run` and `make test`, and the quick loop
# `make check`. All install what is missing on a Debian machine first.
#
# Each configuration (its options, its folder, the tests it runs) is a preset of
# CMakePresets.json, which these targets call: `cmake --preset NAME`, `cmake --build
# --preset NAME`, `ctest --preset NAME` do the same by hand. The folders below are
# the presets' own.
BUILD := build
# Each stage of `make test` keeps its output here.
LOGS := build-logs
TEST_BUILD := build-test
ASAN_BUILD := build-asan
LEAN_BUILD := build-lean
SOFT_BUILD := build-soft
SOFT_BENCH_BUILD ?= build-soft-bench
FUZZ_BUILD := build-fuzz
# The browser build: emscripten's CMake tree, the static site it makes, and the
# browser test's Node.js modules.
WEB_BUILD := build-wasm
WEB_SITE := build-web
WEB_TEST := build-web-test
WEB_PORT ?= 8000
DEB_BUILD ?= build-deb
# `make install` puts the program and its data under $(DESTDIR)$(PREFIX).
PREFIX ?= /usr/local
JOBS  ?= $(shell nproc)
# make's own lines around each build it starts ("Entering directory") say nothing here.
MAKEFLAGS += --no-print-directory
# Tests run two to a core: most end-to-end tests spend their time waiting (on the
# show's clock, a terminal, an X server), and those that encode video count for the
# encoders' threads (tests/CMakeLists.txt).
TEST_JOBS ?= $(shell echo $$(( 2 * $(JOBS) )))
# Seconds each fuzz target runs in `make test`.
FUZZ_SECONDS ?= 30
# The aarch64 build, whose zeda tools/run-aarch64 runs under qemu-user.
AARCH64_BUILD := build-aarch64
# Where each ctest run writes its results (JUnit XML), which .ci/run counts.
RESULTS = --output-junit $(CURDIR)/$(1)/test-results/$(2).xml
# The README's batch run: the whole drawing and about three seconds of playback.
SHOW_KEYS = head -c 3456 /dev/zero | tr '\0' x

# Any sanitizer report ends the process with a failure. LeakSanitizer needs to stop
# the process's threads (ptrace); where that is not allowed it is turned off.
SAN_OPTIONS = halt_on_error=1:abort_on_error=1:print_stacktrace=1
ASAN_ENV = ASAN_OPTIONS=$(SAN_OPTIONS):detect_leaks=$$leaks:strict_string_checks=1 \
           UBSAN_OPTIONS=$(SAN_OPTIONS) LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp:print_suppressions=0

.PHONY: run test check build deps deps-run bench bench-extended soak clean test-plain test-asan \
        test-lean test-soft format-check fuzz install deb \
        web serve-web test-web bench-web \
        deps-aarch64 cross-aarch64 test-aarch64

deps:
	@tools/install-deps

# What building and running zeda needs, without the test tools (browser, emscripten).
deps-run:
	@tools/install-deps --run

$(BUILD)/CMakeCache.txt: | deps-run
	cmake --preset release

$(TEST_BUILD)/CMakeCache.txt: | deps
	cmake --preset test

$(ASAN_BUILD)/CMakeCache.txt: | deps
	cmake --preset asan

# Without the window and the recording, built with clang++: nothing but the C++
# library and the terminal, and a second compiler's warnings.
$(LEAN_BUILD)/CMakeCache.txt: | deps
	cmake --preset lean

# The software double-extended type in place of the x87's, without the window and
# the recording, which do no arithmetic of the figures.
$(SOFT_BUILD)/CMakeCache.txt: | deps
	cmake --preset soft

# The fuzz targets are a project of their own, with their preset in fuzz/.
$(FUZZ_BUILD)/CMakeCache.txt: | deps
	cmake -S fuzz --preset fuzz

# Debian's emcc finds its Node.js modules only there (the wasm presets say so too;
# emcmake, which adds emscripten's toolchain, runs before them).
EMSCRIPTEN_ENV = NODE_PATH=/usr/share/nodejs
$(WEB_BUILD)/CMakeCache.txt: | deps
	$(EMSCRIPTEN_ENV) emcmake cmake --preset wasm

# puppeteer-core, at the version the lock file names; it drives the machine's own
# Chromium and downloads no browser.
$(WEB_TEST)/node_modules/.package-lock.json: tests/web/package.json tests/web/package-lock.json | deps
	mkdir -p $(WEB_TEST)
	cp tests/web/package.json tests/web/package-lock.json $(WEB_TEST)/
	cd $(WEB_TEST) && npm ci --ignore-scripts --no-audit --no-fund

build: deps-run $(BUILD)/CMakeCache.txt
	cmake --build --preset release -j $(JOBS)

run: build
	$(BUILD)/zeda $(ARGS)

# The static site in $(WEB_SITE): index.html, its style and script, zeda.js and
# zeda.wasm. Any static web server can host it; serve-web shows it on this machine.
web: deps $(WEB_BUILD)/CMakeCache.txt
	cmake --build --preset web-site -j $(JOBS)

serve-web: web
	@echo "zeda on http://127.0.0.1:$(WEB_PORT)/ (Ctrl+C ends)"
	python3 -m http.server --bind 127.0.0.1 --directory $(WEB_SITE) $(WEB_PORT)

# The formatting check, the tests of the full build, the same tests built with
# AddressSanitizer and UBSan, the lean build's, the unit tests with the software
# extended type, then each fuzz target for FUZZ_SECONDS from its checked-in corpus,
# then the Debian package (about half a minute on two cores), built and checked by
# lintian, then the browser build's checks. Every stage runs, also after one that
# failed; a table at the end says how each went (tools/run-stages), each stage's
# output is kept in $(LOGS)/STAGE.log, and the run fails when any stage did.
# MORE_STAGES adds stages at the end (.ci/run adds test-aarch64).
TEST_STAGES := format-check test-plain test-asan test-lean test-soft fuzz deb test-web
MORE_STAGES ?=
test: deps
	@tools/run-stages --make "$(MAKE)" --logs $(LOGS) $(TEST_STAGES) $(MORE_STAGES)

format-check: deps
	@tools/check-format

# Every test of the full build. Each test carries labels (tests/CMakeLists.txt says
# which); every test must have one.
test-plain: deps $(TEST_BUILD)/CMakeCache.txt
	cmake --build --preset test -j $(JOBS)
	tools/check-labels $(TEST_BUILD)
	ctest --preset test -j $(TEST_JOBS) $(call RESULTS,$(TEST_BUILD),test)

# The quick loop while working on zeda: the full build, its unit and end-to-end
# tests, without the whole shows encoded to video (those stay in `make test`).
check: deps $(TEST_BUILD)/CMakeCache.txt
	cmake --build --preset test -j $(JOBS)
	ctest --preset check -j $(TEST_JOBS)

test-lean: deps $(LEAN_BUILD)/CMakeCache.txt
	cmake --build --preset lean -j $(JOBS)
	@if ldd $(LEAN_BUILD)/zeda | grep -E 'SDL|gif|png'; then \
	  echo "the lean zeda links a library it must do without"; exit 1; fi
	ctest --preset lean -j $(TEST_JOBS) $(call RESULTS,$(LEAN_BUILD),lean)

# Every unit test, the whole scene's page checksums and the numbers' own tests
# among them, computed with the software type; and the version line that says so.
test-soft: deps $(SOFT_BUILD)/CMakeCache.txt
	cmake --build --preset soft -j $(JOBS)
	ctest --preset soft -j $(TEST_JOBS) $(call RESULTS,$(SOFT_BUILD),soft)
	ctest --preset soft-console $(call RESULTS,$(SOFT_BUILD),soft-console)
	@$(SOFT_BUILD)/zeda --version | grep 'software extended arithmetic'

test-asan: deps $(ASAN_BUILD)/CMakeCache.txt
	cmake --build --preset asan -j $(JOBS)
	@leaks=$$(tools/leak-checks-work $(ASAN_BUILD)/zeda --version); \
	echo "$(ASAN_ENV)"; \
	$(ASAN_ENV) ctest --preset asan -j $(TEST_JOBS) $(call RESULTS,$(ASAN_BUILD),asan)

fuzz: deps $(FUZZ_BUILD)/CMakeCache.txt
	cd fuzz && cmake --build --preset fuzz -j $(JOBS)
	@leaks=$$(tools/leak-checks-work $(FUZZ_BUILD)/fuzz_options -help=1); \
	$(ASAN_ENV) tools/fuzz $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS) $$leaks

# The WebAssembly build's scene against the native one under Node.js, and the page
# in headless Chromium against the native pages.
test-web: deps $(TEST_BUILD)/CMakeCache.txt $(WEB_BUILD)/CMakeCache.txt \
          $(WEB_TEST)/node_modules/.package-lock.json
	cmake --build --preset test -j $(JOBS) --target scene_pages
	cmake --build --preset wasm -j $(JOBS)
	ctest --preset wasm -j $(JOBS) $(call RESULTS,$(WEB_BUILD),wasm)

# The page's first picture, download size and playback processor time in headless
# Chromium.
bench-web: web $(WEB_TEST)/node_modules/.package-lock.json
	ZEDA_WEB_TEST_MODULES=$(CURDIR)/$(WEB_TEST) node bench/web_perf.mjs $(WEB_SITE)

# The arm64 packages come from dpkg's multiarch, which also moves the host's libc6 to
# their version, so only these targets install them.
deps-aarch64:
	@tools/install-deps --aarch64

$(AARCH64_BUILD)/CMakeCache.txt: | deps-aarch64
	cmake --preset aarch64

cross-aarch64: deps-aarch64 $(AARCH64_BUILD)/CMakeCache.txt
	cmake --build --preset aarch64 -j $(JOBS)

# No fused multiply-add in the program (aarch64 GCC fuses a product and a sum unless
# told not to), the tests under qemu-user, then the whole show recorded by both
# builds: the two GIFs must be the same file, byte for byte. Its tests run two to a
# core as the others do: under the emulator the unit tests are busy, but most
# end-to-end tests still wait on the show's clock or a terminal (the terminal's,
# 26 s, takes under a second of processor time).
test-aarch64: cross-aarch64 $(TEST_BUILD)/CMakeCache.txt
	cmake --build --preset test -j $(JOBS) --target zeda
	@if aarch64-linux-gnu-objdump -d $(AARCH64_BUILD)/zeda | grep -E '\s(fn?m(add|sub)|fml[as])\s'; then \
	  echo "the aarch64 zeda fuses products and sums: -ffp-contract=off is missing"; exit 1; fi
	ctest --preset aarch64 -j $(TEST_JOBS) $(call RESULTS,$(AARCH64_BUILD),aarch64)
	$(SHOW_KEYS) | $(TEST_BUILD)/zeda --display none --record $(AARCH64_BUILD)/show-native.gif
	$(SHOW_KEYS) | tools/run-aarch64 --display none --record $(AARCH64_BUILD)/show-aarch64.gif
	cmp $(AARCH64_BUILD)/show-native.gif $(AARCH64_BUILD)/show-aarch64.gif
	@echo "the aarch64 show is the native one: $$(stat -c %s $(AARCH64_BUILD)/show-aarch64.gif) bytes"

install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# The Debian packages (zeda, and zeda-video with the video's module), built by
# dpkg-buildpackage from a copy of the sources (the files git knows, or outside git
# everything but the build folders), so that its build products stay out of the work
# tree; then checked by lintian, and zeda unpacked alone into a scratch root, where it
# must need no FFmpeg library. The .debs land in $(DEB_BUILD)/.
deb: deps
	rm -rf $(DEB_BUILD)
	mkdir -p $(DEB_BUILD)/zeda
	if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then \
	  git ls-files -z --cached --others --exclude-standard \
	    | tar --null --files-from=- --ignore-failed-read -cf -; \
	else \
	  tar --exclude='./build*' --exclude='./obj-*' -cf - .; \
	fi | tar -xf - -C $(DEB_BUILD)/zeda
	cd $(DEB_BUILD)/zeda && DEB_BUILD_OPTIONS="parallel=$(JOBS) $(DEB_BUILD_OPTIONS)" \
	  dpkg-buildpackage --build=binary --no-sign
	lintian --fail-on error --info $(DEB_BUILD)/*.changes
	python3 tests/package_test.py $(DEB_BUILD)
	@ls $(DEB_BUILD)/*.deb

# The whole scene with the x87's long double and with the software type, side by side.
bench-extended: deps $(TEST_BUILD)/CMakeCache.txt
	NATIVE_BUILD=$(TEST_BUILD) SOFT_BUILD=$(SOFT_BENCH_BUILD) bench/extended-scene

bench: deps $(TEST_BUILD)/CMakeCache.txt
	cmake --build $(TEST_BUILD) -j $(JOBS)
	$(TEST_BUILD)/bench/zeda_bench

# Ten minutes of virtual playback with random arrows; memory and waits checked.
soak: deps $(TEST_BUILD)/CMakeCache.txt
	cmake --build $(TEST_BUILD) -j $(JOBS)
	$(TEST_BUILD)/bench/zeda_soak $(ARGS)

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(ASAN_BUILD) $(LEAN_BUILD) $(SOFT_BUILD) $(SOFT_BENCH_BUILD) \
	  $(FUZZ_BUILD) $(DEB_BUILD) \
	  $(WEB_BUILD) $(WEB_SITE) $(WEB_TEST) $(AARCH64_BUILD) $(LOGS)
