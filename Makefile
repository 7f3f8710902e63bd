# The two commands that matter: `make run` and `make test`. Each installs what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
# Configuring says only what needs saying (warnings, errors). The project's own builds turn
# warnings into errors; a plain cmake, or `make install`, does not.
CONFIGURE = cmake -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOWSER_WERROR=ON --log-level=WARNING $(CMAKE_FLAGS)

.PHONY: all deps configure build run install test test-unit test-asan test-tsan test-fuzz fuzz bench clean

all: build

deps:
	@bash scripts/deps.sh

$(BUILD)/build.ninja: | deps
	@$(CONFIGURE) -S . -B $(BUILD) >/dev/null

configure: $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The main job: search this project's own tree for C++ sources, recursively.
RUN_DIR ?= $(CURDIR)
RUN_MASK ?= *.cpp
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target dowser -- --quiet
	@$(BUILD)/bin/dowser -r "$(RUN_DIR)" "$(RUN_MASK)"

# The programs, the platform libraries, the package, the component library with its headers,
# its CMake package and dowser.pc, the man pages and the completions, under PREFIX. Built Release
# in a build directory of its own, without the tests: it needs a compiler, FLTK, zlib and
# mimalloc, and installs nothing else. As root it refreshes the loader's cache, so that programs
# linked with libdowser.so in a prefix the loader searches (/usr/local) start at once.
INSTALL_BUILD ?= build-install
install:
	@bash scripts/deps.sh --install
	@cmake -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF --log-level=WARNING $(CMAKE_FLAGS) -S . -B $(INSTALL_BUILD) >/dev/null
	cmake --build $(INSTALL_BUILD) -j $(JOBS) --target installable
	cmake --install $(INSTALL_BUILD) --prefix "$(PREFIX)"
	@if [ "$$(id -u)" = 0 ] && command -v ldconfig >/dev/null; then ldconfig; fi

# Every test: the normal build (the GUI tests under their own Xvfb), then every suite that drives
# no window (the runtime, the search unit, the finder, the host, the package and the designer)
# again under AddressSanitizer with UndefinedBehaviorSanitizer and under ThreadSanitizer, then a
# short run of each fuzz target. Any sanitizer report fails the run. Every
# part runs, whatever the one before it gave; the last line counts the tests of all of them
# ("N passed, N failed"), and the exit status is that line's.
RESULTS = $(abspath $(BUILD))/test-results
test:
	@rm -rf $(RESULTS)
	@for part in test-unit test-asan test-tsan test-fuzz; do $(MAKE) --no-print-directory $$part; done; \
	bash scripts/test-summary.sh $(RESULTS) unit asan tsan fuzz

# ctest shows a skipped test's name only: its own words on why (a line "SKIPPED: WHY") follow.
SAY_SKIPPED = grep -h '^SKIPPED: ' $(1)/Testing/Temporary/LastTest.log >&2 2>/dev/null || true
test-unit: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS) --output-junit $(RESULTS)/unit.xml || { $(call SAY_SKIPPED,$(BUILD)); exit 1; }
	@$(call SAY_SKIPPED,$(BUILD))

# The sanitized builds build everything but run no suite that drives windows, nor the install.
SANITIZED = $(CONFIGURE) -DDOWSER_WINDOW_TESTS=OFF
test-asan: deps
	$(SANITIZED) -DDOWSER_SANITIZE=address,undefined -S . -B build-asan
	cmake --build build-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	ctest --test-dir build-asan --output-on-failure -j $(JOBS) --output-junit $(RESULTS)/asan.xml || { $(call SAY_SKIPPED,build-asan); exit 1; }
	@$(call SAY_SKIPPED,build-asan)

test-tsan: deps
	$(SANITIZED) -DDOWSER_SANITIZE=thread -S . -B build-tsan
	cmake --build build-tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
	ctest --test-dir build-tsan --output-on-failure -j $(JOBS) --output-junit $(RESULTS)/tsan.xml || { $(call SAY_SKIPPED,build-tsan); exit 1; }
	@$(call SAY_SKIPPED,build-tsan)

# Fuzz targets, built with clang's libFuzzer: a short bounded run each in `make test`, a long one
# in `make fuzz` (FUZZ_SECONDS each).
FUZZ_SECONDS ?= 600
FUZZ_CONFIGURE = CXX=clang++ cmake -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDOWSER_WERROR=ON --log-level=WARNING -DDOWSER_FUZZ=ON -S . -B build-fuzz
test-fuzz: deps
	$(FUZZ_CONFIGURE) -DFUZZ_SECONDS=20
	cmake --build build-fuzz -j $(JOBS)
	ctest --test-dir build-fuzz --output-on-failure -j $(JOBS) --output-junit $(RESULTS)/fuzz.xml

fuzz: deps
	$(FUZZ_CONFIGURE) -DFUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build build-fuzz -j $(JOBS)
	ctest --test-dir build-fuzz --output-on-failure -j $(JOBS)

# Times the finder against the reference walker, the parallel floor, fd, bfs and GNU find on
# generated trees (made once under $(BUILD)/bench-tree), on all cores and on two, and over the
# latency fixture; writes the tables to bench/results.md. Cold runs and the network table need
# root (or FUSE). About 17 minutes on a 15-core machine; BENCH_FLAGS=--quick checks the machinery
# in two.
BENCH_FLAGS ?=
bench: build
	@bash scripts/deps.sh --bench
	$(BUILD)/bin/bench_run --bin $(BUILD)/bin --trees $(BUILD)/bench-tree --out bench/results.md $(BENCH_FLAGS)

clean:
	rm -rf $(BUILD) build-asan build-tsan build-fuzz $(INSTALL_BUILD)
