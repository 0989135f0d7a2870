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

# Sanitizers, each in a build directory of its own (portable variant only): the unit tests, the
# scripted sessions, the bounded fuzz runs and a bench under AddressSanitizer with
# UndefinedBehaviorSanitizer (test-asan), and the multi-threaded sessions, self-play and a bench
# with four threads under ThreadSanitizer (test-tsan). test-sanitize runs both.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
.PHONY: test-asan test-sanitize fuzz soak
test-asan:
	bash scripts/sanitize.sh asan $(ASAN_BUILD) $(JOBS)
test-tsan:
	bash scripts/sanitize.sh tsan $(TSAN_BUILD) $(JOBS)
test-sanitize: test-asan test-tsan

# Longer fuzz runs against the AddressSanitizer build, with a fresh seed each time (printed;
# FUZZ_SEED repeats a run): random and malformed UCI input, then damaged tablebase files.
FUZZ_ITERATIONS ?= 3000
fuzz:
	bash scripts/sanitize.sh asan-build $(ASAN_BUILD) $(JOBS)
	ASAN_OPTIONS=allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  FUZZ_READY_TIMEOUT=3 FUZZ_SEARCH_TIMEOUT=30 \
	  python3 tests/uci/fuzz_uci.py --engine $(ASAN_BUILD)/tarnwick --iterations $(FUZZ_ITERATIONS)
	ASAN_OPTIONS=allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  FUZZ_SEARCH_TIMEOUT=30 python3 tests/tablebase/fuzz_tablebase.py \
	  --engine $(ASAN_BUILD)/tarnwick --iterations $$(( $(FUZZ_ITERATIONS) / 3 ))

# Soak: a few hundred fast self-play games, several matches at a time, with varied openings
# (standard, Chess960, tablebase endgames), threads, pondering, MultiPV and tablebases; any
# crash, illegal move or time loss fails. SOAK_GAMES, SOAK_TC, SOAK_JOBS change it.
soak: build
	python3 scripts/soak.py $(BUILD)

# UCI_Elo against Stockfish at the same UCI_Elo (Debian's stockfish, only as an opponent): a
# table of scores per level. CAL_LEVELS, CAL_GAMES, CAL_JOBS, CAL_TC change it. Long: about
# twenty minutes with the defaults.
.PHONY: calibrate-strength wdl-model
calibrate-strength: build
	python3 scripts/calibrate_strength.py $(BUILD) --log $(BUILD)/calibrate

# The win/draw/loss model of UCI_ShowWDL: WDL_GAMES fast self-play games (WDL_JOBS at a time),
# then the fit, its data summary and the plot in docs/ (needs python3-numpy and
# python3-matplotlib). Long: about an hour with the defaults.
WDL_GAMES ?= 2400
WDL_JOBS  ?= 4
wdl-model: build
	python3 scripts/wdl_model.py play $(BUILD) $(BUILD)/wdl_selfplay.tsv --games $(WDL_GAMES) \
	  --jobs $(WDL_JOBS)
	python3 scripts/wdl_model.py fit $(BUILD)/wdl_selfplay.tsv --plot docs/wdl.png \
	  --summary docs/wdl_data.tsv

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
