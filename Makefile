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

clean:
	rm -rf $(BUILD)
