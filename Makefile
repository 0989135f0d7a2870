# Build and start the engine, or build and run every test.
BUILD ?= build
JOBS  ?= $(shell nproc)

.PHONY: all build run test perft-full bench-perft bench-eval bench clean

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

clean:
	rm -rf $(BUILD)
