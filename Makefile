# Build and start the engine, or build and run every test.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: all build run test perft-full bench-perft bench-eval bench match test-tsan clean

all: build

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/tarnwick

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Every listed perft depth of both suites, for all three builds (long).
perft-full: build
	PERFT_FULL=1 TARNWICK_PORTABLE=$(BUILD)/tarnwick TARNWICK_POPCNT=$(BUILD)/tarnwick-popcnt \
	  TARNWICK_PEXT=$(BUILD)/tarnwick-pext python3 tests/board/test_perft_suites.py

# Leaf nodes per second of perft 6 from the start position, median of several runs, per build.
bench-perft: build
	python3 scripts/bench_perft.py $(BUILD)

# The fixed benchmark with its defaults (depth 13, one thread, 16 MB); BENCH_ARGS overrides,
# e.g. make bench BENCH_ARGS="10 4 64".
BENCH_ARGS ?=
bench: build
	./$(BUILD)/tarnwick bench $(BENCH_ARGS)

# Self-play: ten games at 2 s + 20 ms; MATCH_ARGS adds to or overrides the defaults.
MATCH_ARGS ?=
match: build
	./$(BUILD)/tarnwick-match -e1 $(BUILD)/tarnwick -games 10 -tc 2000+20 $(MATCH_ARGS)

# The scripted UCI sessions and a short match against a ThreadSanitizer build of the engine.
TSAN_BUILD ?= build-tsan
test-tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_TESTS=OFF \
	  -DCMAKE_CXX_FLAGS="-fsanitize=thread -g" >/dev/null
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target tarnwick tarnwick-match
	TSAN_OPTIONS="halt_on_error=1 exitcode=66" MATCH_TOLERANCE=500 TARNWICK_PORTABLE=$(TSAN_BUILD)/tarnwick \
	  sh -c 'status=0; for t in tests/uci/test_*.py; do python3 $$t || status=1; done; \
	  exit $$status'

# The engines alone, for installing and for play.
ENGINES = tarnwick tarnwick-popcnt tarnwick-pext
.PHONY: install release pgo

# make install [PREFIX=/usr/local] [BUILD=build-pgo]: the three engines from $(BUILD) into
# $(PREFIX)/bin and the README into $(PREFIX)/share/doc/tarnwick (DESTDIR is honoured).
PREFIX ?= /usr/local
install:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target $(ENGINES)
	cmake --install $(BUILD) --prefix $(PREFIX)

# The engines with link-time optimisation, in their own directory.
RELEASE_BUILD ?= build-release
release:
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DTARNWICK_LTO=ON \
	  -DTARNWICK_PGO=OFF >/dev/null
	cmake --build $(RELEASE_BUILD) -j $(JOBS) --target $(ENGINES)

# The engines with link-time and profile-guided optimisation: build them instrumented, train
# each one the processor can run with a bench (PGO_BENCH_ARGS, default the full bench), then
# build them again with the profiles. The search is the same: the bench node count does not
# change.
PGO_BUILD ?= build-pgo
PGO_BENCH_ARGS ?=
pgo:
	rm -rf $(PGO_BUILD)/profiles
	cmake -S . -B $(PGO_BUILD) -DCMAKE_BUILD_TYPE=Release -DTARNWICK_LTO=ON \
	  -DTARNWICK_PGO=GENERATE >/dev/null
	cmake --build $(PGO_BUILD) -j $(JOBS) --target $(ENGINES)
	./$(PGO_BUILD)/tarnwick bench $(PGO_BENCH_ARGS) >/dev/null
	if grep -qw popcnt /proc/cpuinfo; then \
	  ./$(PGO_BUILD)/tarnwick-popcnt bench $(PGO_BENCH_ARGS) >/dev/null; \
	else echo "no popcnt: tarnwick-popcnt is built without a profile"; fi
	if grep -qw bmi2 /proc/cpuinfo; then \
	  ./$(PGO_BUILD)/tarnwick-pext bench $(PGO_BENCH_ARGS) >/dev/null; \
	else echo "no bmi2: tarnwick-pext is built without a profile"; fi
	cmake -S . -B $(PGO_BUILD) -DTARNWICK_PGO=USE >/dev/null
	cmake --build $(PGO_BUILD) -j $(JOBS) --target $(ENGINES)

clean:
	rm -rf $(BUILD)
