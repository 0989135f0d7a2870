# Build and start the engine, or build and run every test.
# The compile jobs: JOBS=N, else make's own -j N (MAKEFLAGS shows it to recipes as -jN, which is
# why JOBS is expanded only where it is used), else every core; a bare -j keeps every core.
CORES := $(shell nproc 2>/dev/null || getconf _NPROCESSORS_ONLN 2>/dev/null || echo 2)
MAKE_JOBS = $(lastword $(patsubst -j%,%,$(filter -j%,$(MAKEFLAGS))))
JOBS ?= $(or $(MAKE_JOBS),$(CORES))

# TUNE=1: the tune build, whose network search takes its numbers as UCI options (see
# docs/openbench.md), in a directory of its own; TUNE=0 turns it off again. A directory made
# without the variable keeps its own configuration.
TUNE_DIR = $(if $(filter 1,$(TUNE)),-tune)
TUNE_ARG = $(if $(filter command line environment,$(origin TUNE)),-DTARNWICK_TUNE=$(if $(filter 1,$(TUNE)),ON,OFF))

# CXX=<compiler> on the command line chooses the compiler; each one builds in a directory of
# its own (build-clang++ for CXX=clang++), so that switching does not rebuild everything.
ifeq ($(origin CXX),command line)
BUILD ?= build$(TUNE_DIR)-$(notdir $(CXX))
CMAKE_COMPILER = -DCMAKE_CXX_COMPILER=$(CXX)
else
BUILD ?= build$(TUNE_DIR)
CMAKE_COMPILER =
endif

# Profile-guided optimisation, on by default with GCC outside Windows (PGO=0 turns it off): the
# engines are first built instrumented in $(BUILD)-profile and run a bench each (again only when
# they changed), and $(BUILD) is compiled with what they recorded. Any other compiler builds
# without it. The choice is made when a build directory is first configured, or when PGO is
# given on the command line; a directory made otherwise (make pgo's, make release's) keeps its
# own configuration.
ifeq ($(OS),Windows_NT)
PGO ?= 0
else
PGO ?= $(if $(findstring gcc version,$(shell $(CXX) -v 2>&1)),1,0)
endif
PROFILE_BUILD = $(BUILD)-profile
PROFILE_DATA  = $(abspath $(PROFILE_BUILD))/profiles
PGO_BENCH_ARGS ?=
ifeq ($(PGO),1)
PGO_ARGS = -DTARNWICK_PGO=USE -DTARNWICK_PROFILE_DIR=$(PROFILE_DATA)
else
PGO_ARGS = -DTARNWICK_PGO=OFF
endif
# EVALFILE=<path> builds that network in as the default one, with UseNNUE on from the start (as
# engine testing frameworks build: make -j EXE=<path> EVALFILE=<absolute path>); without it the
# shipped network is built in and UseNNUE starts off. Every configuration is told, so that a
# build directory follows the command line in both directions.
EVALFILE_ARG = -DTARNWICK_EVALFILE=$(if $(EVALFILE),$(abspath $(EVALFILE)))
CONFIGURE = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_COMPILER) $(CMAKE_ARGS) $(EVALFILE_ARG) $(TUNE_ARG) \
  $(if $(or $(filter command line,$(origin PGO)),$(if $(wildcard $(BUILD)/CMakeCache.txt),,new)),$(PGO_ARGS))
# The training of an instrumented build in directory $(1): bench with each engine of it that
# this processor can run.
TRAIN_ENGINES = for engine in tarnwick tarnwick-popcnt tarnwick-pext; do \
	  [ -x $(1)/$$engine ] || continue; \
	  flags=$$(case $$engine in *popcnt) echo popcnt;; *pext) echo bmi2 avx2;; esac); \
	  missing=$$(for f in $$flags; do grep -qw $$f /proc/cpuinfo 2>/dev/null || echo $$f; done); \
	  if [ -n "$$missing" ]; then \
	    echo "no" $$missing": $$engine is built without a profile"; continue; fi; \
	  $(1)/$$engine "setoption name UseNNUE value false" "bench $(PGO_BENCH_ARGS)" quit \
	    >/dev/null || exit 1; \
	done
# The instrumented build and its training, for a build directory that reads their records.
define PROFILE_STEP
@if grep -qx 'TARNWICK_PGO:STRING=USE' $(BUILD)/CMakeCache.txt \
  && grep -qx 'TARNWICK_PROFILE_DIR:PATH=$(PROFILE_DATA)' $(BUILD)/CMakeCache.txt; then \
  cmake -S . -B $(PROFILE_BUILD) -DCMAKE_BUILD_TYPE=Release -DTARNWICK_PGO=GENERATE \
    -DTARNWICK_PROFILE_DIR=$(PROFILE_DATA) -DTARNWICK_TESTS=OFF $(CMAKE_COMPILER) \
    -DTARNWICK_TUNE=$$(sed -n 's/^TARNWICK_TUNE:BOOL=//p' $(BUILD)/CMakeCache.txt) \
    $(CMAKE_ARGS) $(EVALFILE_ARG) >/dev/null || exit 1; \
  cmake --build $(PROFILE_BUILD) -j $(JOBS) --target engines || exit 1; \
  stamp=$(PROFILE_BUILD)/trained; \
  if [ ! -f $$stamp ] || [ -n "$$(find $(PROFILE_BUILD) -maxdepth 1 -name 'tarnwick*' -newer $$stamp)" ]; then \
    echo "training the profile-guided build: bench$(if $(PGO_BENCH_ARGS), $(PGO_BENCH_ARGS)) with UseNNUE off"; \
    rm -rf $(PROFILE_DATA); \
    $(call TRAIN_ENGINES,$(PROFILE_BUILD)); \
    touch $$stamp; \
  fi; \
fi
endef

# The fastest program this processor runs (by its flags, vendor and family; POSIX shell only).
BEST := $(shell sh cmake/best_variant.sh)
ifeq ($(OS),Windows_NT)
EXE_SUFFIX = .exe
endif

.PHONY: all build exe run test perft-full bench-perft bench-eval bench bench-hash match test-tsan clean

# make EXE=<path> (as engine testing frameworks run it: make -j EXE=<path> CXX=<compiler>)
# builds only the fastest program for this processor and writes it to <path>.
ifdef EXE
all: exe
else
all: build
endif

build:
	$(CONFIGURE) >/dev/null
	$(PROFILE_STEP)
	cmake --build $(BUILD) -j $(JOBS)

exe:
	$(CONFIGURE) >/dev/null
	$(PROFILE_STEP)
	cmake --build $(BUILD) -j $(JOBS) --target $(BEST)
	mkdir -p "$(dir $(EXE))"
	cp $(BUILD)/$(BEST)$(EXE_SUFFIX) "$(EXE)"
	@echo "$(BEST) written to $(EXE)"

run:
	$(CONFIGURE) >/dev/null
	$(PROFILE_STEP)
	cmake --build $(BUILD) -j $(JOBS) --target $(BEST)
	$(BUILD)/$(BEST)

# The tests need GoogleTest and Python 3: without them the configuration turns them off, and
# make test says so before building anything. Where the five-piece tables are not found (see
# tests/data/README.md) the cases that need them are skipped, and make test ends by saying so.
test:
	$(CONFIGURE) >/dev/null
	@if [ -f $(BUILD)/tests-off.txt ]; then \
	  echo "make test: $$(cat $(BUILD)/tests-off.txt)"; \
	  exit 1; fi
	$(MAKE) --no-print-directory build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@if grep -qs "five-piece tables not found" $(BUILD)/Testing/Temporary/LastTest.log; then \
	  echo "make test: five-piece tables not found (set TARNWICK_SYZYGY_PATH): their cases were skipped"; fi

# The network search's tunable numbers in OpenBench's SPSA input form, one a line (name, int,
# value, min, max, c_end, r_end), from the fastest program of $(BUILD).
.PHONY: spsa-inputs
spsa-inputs:
	@$(CONFIGURE) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target $(BEST) >/dev/null
	@$(BUILD)/$(BEST) spsa quit | grep ', int, '

# Every listed perft depth of both suites, for all three builds (long).
perft-full: build
	PERFT_FULL=1 TARNWICK_PORTABLE=$(BUILD)/tarnwick TARNWICK_POPCNT=$(BUILD)/tarnwick-popcnt \
	  TARNWICK_PEXT=$(BUILD)/tarnwick-pext python3 tests/board/test_perft_suites.py

# Leaf nodes per second of perft 6 from the start position, median of several runs, per build.
bench-perft: build
	python3 measure/bench_perft.py $(BUILD)

# Hash table latency: setoption Hash and ucinewgame until readyok, median of interleaved runs;
# BENCH_HASH_ARGS changes sizes, threads and runs, or measures the search speed (-nps).
BENCH_HASH_ARGS ?=
bench-hash: build
	python3 measure/bench_hash.py $(BENCH_HASH_ARGS) $(BUILD)/tarnwick

# The fixed benchmark with its defaults (depth 13, one thread, 16 MB); BENCH_ARGS overrides,
# e.g. make bench BENCH_ARGS="10 4 64".
BENCH_ARGS ?=
bench: build
	$(BUILD)/tarnwick bench $(BENCH_ARGS)

# Speed of every program of the build directories (BENCH_DIRS, default $(BUILD)): counted
# instructions per node under callgrind, and the median bench speed of BENCH_RUNS interleaved
# runs beside a reference program (BENCH_REFERENCE, Stockfish's classical evaluation when it
# is installed; empty for none). Measurement only, not part of the tests.
BENCH_DIRS ?= $(BUILD)
BENCH_RUNS ?= 5
BENCH_REFERENCE ?= $(if $(wildcard /usr/games/stockfish),/usr/games/stockfish bench 16 1 13 default depth classical)
.PHONY: bench-compare
bench-compare: build
	python3 measure/bench_builds.py -instructions -runs $(BENCH_RUNS) \
	  -reference "$(BENCH_REFERENCE)" $(BENCH_DIRS)

# The same in pairs of back-to-back runs, for a noisy machine: BENCH_PAIRS pairs per program of
# a short bench (depth 10) of two build directories (BENCH_DIRS="build build-pgo"), or, with
# one directory, of its full bench against BENCH_REFERENCE; the median of the pairs' ratios.
BENCH_PAIRS ?= 50
.PHONY: bench-pairs
bench-pairs: build
	python3 measure/bench_builds.py -pairs $(BENCH_PAIRS) \
	  $(if $(word 2,$(BENCH_DIRS)),-depth 10,-reference "$(BENCH_REFERENCE)") $(BENCH_DIRS)

# Self-play: ten games at 2 s + 20 ms; MATCH_ARGS adds to or overrides the defaults.
MATCH_ARGS ?=
match: build
	$(BUILD)/tarnwick-match -e1 $(BUILD)/tarnwick -games 10 -tc 2000+20 $(MATCH_ARGS)

# Sanitizers, each in a build directory of its own (portable variant only): the unit tests, the
# scripted sessions (the network's too), the bounded fuzz runs, the data generator and its PGN
# converter and benches under AddressSanitizer with UndefinedBehaviorSanitizer (test-asan), and
# the multi-threaded sessions (with the network too), self-play and benches with four threads
# under ThreadSanitizer (test-tsan). test-sanitize runs both.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
.PHONY: test-asan test-sanitize fuzz soak
test-asan:
	bash tests/sanitize.sh asan $(ASAN_BUILD) $(JOBS)
test-tsan:
	bash tests/sanitize.sh tsan $(TSAN_BUILD) $(JOBS)
test-sanitize: test-asan test-tsan

# Longer fuzz runs against the AddressSanitizer build, with a fresh seed each time (printed;
# FUZZ_SEED repeats a run): random and malformed UCI input (damaged network files and genfens
# books among it), damaged tablebase files, then damaged PGN games for the converter.
FUZZ_ITERATIONS ?= 3000
fuzz:
	bash tests/sanitize.sh asan-build $(ASAN_BUILD) $(JOBS)
	ASAN_OPTIONS=allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  FUZZ_READY_TIMEOUT=3 FUZZ_SEARCH_TIMEOUT=30 \
	  python3 tests/uci/fuzz_uci.py --engine $(ASAN_BUILD)/tarnwick --iterations $(FUZZ_ITERATIONS)
	ASAN_OPTIONS=allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  FUZZ_SEARCH_TIMEOUT=30 python3 tests/tablebase/fuzz_tablebase.py \
	  --engine $(ASAN_BUILD)/tarnwick --iterations $$(( $(FUZZ_ITERATIONS) / 3 ))
	ASAN_OPTIONS=allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  python3 tests/datagen/fuzz_pgn.py --datagen $(ASAN_BUILD)/tarnwick-datagen \
	  --iterations $(FUZZ_ITERATIONS)

# Soak: a few hundred fast self-play games, several matches at a time, with varied openings
# (standard, Chess960, tablebase endgames), threads, pondering, MultiPV and tablebases; any
# crash, illegal move or time loss fails. SOAK_GAMES, SOAK_TC, SOAK_JOBS change it, and
# SOAK_OPTIONS (NAME=VALUE words) sets options in both engines: SOAK_OPTIONS=UseNNUE=true.
soak: build
	python3 measure/soak.py $(BUILD)

# UCI_Elo against Stockfish at the same UCI_Elo (Debian's stockfish, only as an opponent), from
# balanced openings of genfens: a table of scores per level at the calibration clock CAL_TC,
# then the same at the check clock CAL_CHECK_TC. CAL_LEVELS, CAL_GAMES, CAL_JOBS (one game a
# core, one core left over) change it; the finished matches stay in $(BUILD)/calibrate, so the
# same command resumes. Long: about an hour on 15 cores (see docs/results.md, Strength levels).
CAL_TC       ?= 20000+200
CAL_CHECK_TC ?= 10000+100
CAL_JOBS     ?= $(shell echo $$(($(JOBS) > 1 ? $(JOBS) - 1 : 1)))
.PHONY: calibrate-strength wdl-model
# $(call genfens_openings,COUNT,SEED,FILE): balanced openings of genfens, a FEN per line.
genfens_openings = printf 'genfens $(1) seed $(2) book None\nquit\n' | $(BUILD)/$(BEST) \
	  | sed -n 's/^info string genfens //p' > $(3)
calibrate-strength: build
	$(call genfens_openings,1000,2027,$(BUILD)/calibrate_openings.fen)
	for tc in $(CAL_TC) $(CAL_CHECK_TC); do \
	  python3 measure/calibrate_strength.py $(BUILD) --engine $(BEST) --tc $$tc \
	    --jobs $(CAL_JOBS) --openings $(BUILD)/calibrate_openings.fen \
	    --log $(BUILD)/calibrate || exit 1; \
	done

# The win/draw/loss models of UCI_ShowWDL, one for each evaluation: WDL_GAMES self-play games of
# each at WDL_TC (WDL_JOBS at a time) from balanced openings of genfens, then the fit, its data
# summary and the plot in docs/ (needs python3-numpy and python3-matplotlib). The games are kept
# in chunks beside the data in $(BUILD): the same command resumes. Long: see docs/results.md, section
# Win, draw and loss fits.
WDL_GAMES ?= 1200
WDL_JOBS  ?= 4
WDL_TC    ?= 10000+100
WDL_PLAY   = python3 measure/wdl_model.py play $(BUILD) --games $(WDL_GAMES) --jobs $(WDL_JOBS) \
             --tc $(WDL_TC) --openings $(BUILD)/wdl_openings.fen --engine $(BEST)
wdl-model: build
	$(call genfens_openings,1500,2026,$(BUILD)/wdl_openings.fen)
	$(WDL_PLAY) $(BUILD)/wdl_classical.tsv
	python3 measure/wdl_model.py fit $(BUILD)/wdl_classical.tsv --plot docs/wdl.png \
	  --summary docs/wdl_data.tsv
	$(WDL_PLAY) $(BUILD)/wdl_network.tsv --option UseNNUE=true
	python3 measure/wdl_model.py fit $(BUILD)/wdl_network.tsv --plot docs/wdl_network.png \
	  --summary docs/wdl_network_data.tsv

# SPSA tuning of spin options (see docs/openbench.md, Tuning with SPSA): SPSA_ITERATIONS game
# pairs of SPSA_ENGINE (a tune build; default the fastest program of $(BUILD)) against itself at
# SPSA_TC, SPSA_JOBS at a time, with SPSA_OPTIONS on both sides, over the options SPSA_PARAMS
# lists in SPSA input form (needed). The state, the values and the openings (from genfens, made
# once) live in SPSA_DIR, outside the build, so the same command resumes, also after make clean
# or on another machine. SPSA_ARGS adds to measure/spsa.py's arguments. Long: not in make test.
SPSA_ENGINE     ?= $(BUILD)/$(BEST)
SPSA_PARAMS     ?=
SPSA_ITERATIONS ?= 15000
SPSA_TC         ?= 5000+50
SPSA_JOBS       ?= $(shell echo $$(($(JOBS) > 1 ? $(JOBS) - 1 : 1)))
SPSA_OPTIONS    ?= UseNNUE=true
SPSA_DIR        ?= $(HOME)/tarnwick-spsa
SPSA_NAME       ?= $(basename $(notdir $(SPSA_PARAMS)))
SPSA_ARGS       ?=
.PHONY: spsa
spsa:
	@if [ -z "$(SPSA_PARAMS)" ]; then \
	  echo "make spsa: SPSA_PARAMS=<file> is needed, one 'name, int, value, min, max, c_end, r_end' a line"; \
	  exit 2; fi
	$(MAKE) --no-print-directory build
	mkdir -p $(SPSA_DIR)
	[ -s $(SPSA_DIR)/openings.fen ] || { $(call genfens_openings,2000,2029,$(SPSA_DIR)/openings.tmp) \
	  && mv $(SPSA_DIR)/openings.tmp $(SPSA_DIR)/openings.fen; }
	python3 measure/spsa.py --engine $(SPSA_ENGINE) --match $(BUILD)/tarnwick-match \
	  --params $(SPSA_PARAMS) --iterations $(SPSA_ITERATIONS) --tc $(SPSA_TC) --jobs $(SPSA_JOBS) \
	  $(foreach o,$(SPSA_OPTIONS),--option $(o)) --openings $(SPSA_DIR)/openings.fen \
	  --state $(SPSA_DIR)/$(SPSA_NAME).json --out $(SPSA_DIR)/$(SPSA_NAME).txt $(SPSA_ARGS)

# An evaluation network from nothing: self-play data from tarnwick-datagen, the trainer, and the
# export into NETWORK_DIR (outside the build, so that make clean keeps hours of work). The
# generations are listed in trainer/generations.tsv (each one's games and training run) and
# trainer/generations.py runs them: first two runs of the classical engine, one whose games end
# with the tablebases' verdict once they reach the tables (NETWORK_SYZYGY, the shared test tables
# by default) and one played to the end; then, network by network, the last network's games and
# a run on all the data so far. Every step resumes where it stopped: run the same command again
# after an interruption. make network-plan prints the steps. Hours: see docs/training.md,
# section From nothing: make network. The result is not shipped by itself: copy the .nnue file
# of train6/ into networks/ and name it in CMakeLists.txt.
#
# make network-next goes on from the shipped network: NETWORK_NEXT_POSITIONS positions of games,
# NETWORK_NEXT_CLASSICAL percent of them the classical evaluation's at
# NETWORK_NEXT_CLASSICAL_NODES nodes a move and the rest the shipped network's own at
# NETWORK_NEXT_NODES (NETWORK_NEXT_960 percent of each Chess960, in files of their own), then a
# run that trains the shipped file on them and on the files NETWORK_NEXT_ADD (data this machine
# still has; NETWORK_NEXT_EPOCHS epochs, the learning rate from NETWORK_NEXT_LR to
# NETWORK_NEXT_LR_END) in its own king buckets, all in NETWORK_DIR/next-<the shipped file's
# name>; NETWORK_NEXT_KINGS=none, halves, halves4 or mirror4 trains it into those of a preset
# instead. make network-next-plan prints its steps.
NETWORK_DIR            ?= $(HOME)/tarnwick-network
NETWORK_THREADS        ?= $(JOBS)
NETWORK_NODES          ?= 5000
NETWORK_SYZYGY         ?= $(wildcard ../shared/syzygy)
NETWORK_NEXT_POSITIONS ?= 16000000
NETWORK_NEXT_NODES     ?= 10000
NETWORK_NEXT_960       ?= 25
NETWORK_NEXT_CLASSICAL ?= 25
NETWORK_NEXT_CLASSICAL_NODES ?= 5000
NETWORK_NEXT_ADD       ?=
NETWORK_NEXT_EPOCHS    ?= 10
NETWORK_NEXT_LR        ?= 1e-4
NETWORK_NEXT_LR_END    ?= 5e-6
NETWORK_NEXT_KINGS     ?=
NETWORK_SHIPPED         = networks/$(shell sed -n 's/^set(TARNWICK_NETWORK \(\S*\))$$/\1/p' CMakeLists.txt)
GENERATIONS = /usr/bin/python3 -m trainer.generations
GENERATIONS_ARGS = --dir $(NETWORK_DIR) --build $(BUILD) --threads $(NETWORK_THREADS)
NETWORK_ARGS = $(GENERATIONS_ARGS) --nodes $(NETWORK_NODES) \
	  $(if $(NETWORK_SYZYGY),--syzygy $(abspath $(NETWORK_SYZYGY)))
NETWORK_NEXT_ARGS = $(GENERATIONS_ARGS) --nodes $(NETWORK_NEXT_NODES) --init $(NETWORK_SHIPPED) \
	  --positions $(NETWORK_NEXT_POSITIONS) --chess960 $(NETWORK_NEXT_960) \
	  --classical $(NETWORK_NEXT_CLASSICAL) --classical-nodes $(NETWORK_NEXT_CLASSICAL_NODES) \
	  $(addprefix --add ,$(NETWORK_NEXT_ADD)) \
	  --epochs $(NETWORK_NEXT_EPOCHS) --lr $(NETWORK_NEXT_LR) --lr-end $(NETWORK_NEXT_LR_END) \
	  $(if $(NETWORK_NEXT_KINGS),--kings $(NETWORK_NEXT_KINGS))
.PHONY: network network-plan network-next network-next-plan
network: build
	$(GENERATIONS) run network $(NETWORK_ARGS)
network-plan:
	@$(GENERATIONS) plan network $(NETWORK_ARGS)
network-next: build
	$(GENERATIONS) run next $(NETWORK_NEXT_ARGS)
network-next-plan:
	@$(GENERATIONS) plan next $(NETWORK_NEXT_ARGS)

# The engines alone, for installing and for play (the CMake target of the programs built for
# this processor: all three on x86-64, tarnwick elsewhere).
ENGINES = engines
.PHONY: install release pgo

# make install [PREFIX=/usr/local] [BUILD=build-pgo]: the engines from $(BUILD) into
# $(PREFIX)/bin, the README with docs/ and COPYING into $(PREFIX)/share/doc/tarnwick and the
# manual page into $(PREFIX)/share/man/man6 (DESTDIR is honoured).
PREFIX ?= /usr/local
install:
	$(CONFIGURE) >/dev/null
	$(PROFILE_STEP)
	cmake --build $(BUILD) -j $(JOBS) --target $(ENGINES)
	cmake --install $(BUILD) --prefix $(PREFIX)

# The engines with link-time optimisation, in their own directory.
RELEASE_BUILD ?= build-release
release:
	cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DTARNWICK_LTO=ON \
	  -DTARNWICK_PGO=OFF $(EVALFILE_ARG) >/dev/null
	cmake --build $(RELEASE_BUILD) -j $(JOBS) --target $(ENGINES)

# The engines with link-time and profile-guided optimisation: build them instrumented, train
# each one the processor can run with a bench (PGO_BENCH_ARGS, default the full bench), then
# build them again with the profiles. The search is the same: the bench node count does not
# change.
PGO_BUILD ?= build-pgo
pgo:
	rm -rf $(PGO_BUILD)/profiles
	cmake -S . -B $(PGO_BUILD) -DCMAKE_BUILD_TYPE=Release -DTARNWICK_LTO=ON \
	  -DTARNWICK_PGO=GENERATE $(EVALFILE_ARG) >/dev/null
	cmake --build $(PGO_BUILD) -j $(JOBS) --target $(ENGINES)
	$(call TRAIN_ENGINES,$(PGO_BUILD))
	cmake -S . -B $(PGO_BUILD) -DTARNWICK_PGO=USE $(EVALFILE_ARG) >/dev/null
	cmake --build $(PGO_BUILD) -j $(JOBS) --target $(ENGINES)

clean:
	rm -rf $(BUILD) $(PROFILE_BUILD)

# Cross builds of the engines, each in its own directory: Windows x86-64 with MinGW-w64
# (the three programs, linked statically) and ARM64 Linux (the portable program). WERROR=ON
# makes their warnings errors; CROSS_ARGS adds CMake settings.
WINDOWS_BUILD ?= build-windows
ARM64_BUILD   ?= build-arm64
CLANG_BUILD   ?= build-clang
WERROR        ?= OFF
CROSS_ARGS    ?=
CROSS_CONFIGURE = -DCMAKE_BUILD_TYPE=Release -DTARNWICK_TESTS=OFF -DTARNWICK_WERROR=$(WERROR) \
  $(CROSS_ARGS) $(EVALFILE_ARG)
.PHONY: windows arm64 clang reference test-windows test-arm64 test-clang
windows:
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
	  $(CROSS_CONFIGURE) >/dev/null
	cmake --build $(WINDOWS_BUILD) -j $(JOBS) --target engines
arm64:
	cmake -S . -B $(ARM64_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake \
	  $(CROSS_CONFIGURE) >/dev/null
	cmake --build $(ARM64_BUILD) -j $(JOBS) --target engines

# The short checks of the cross-built programs under their emulators (Wine with a prefix of
# its own in the build directory, made once; qemu-aarch64), against the native tarnwick: bench
# 9, part of the perft suites, a UCI session with go/stop/ponderhit, the tablebase probes.
WINE ?= wine
QEMU_AARCH64 ?= qemu-aarch64 -L /usr/aarch64-linux-gnu
# A command run with Wine's server up for the whole of it: left to itself the server stops
# when its last program ends, and the next of many short-lived programs can meet one stopping.
# The prefix (made once) and Wine's own services are set up under that server, apart from the
# command's output (started by the first program, the services would hold its pipes open). The
# server is stopped afterwards, whatever the command's status; one left up by an interrupted run
# is persistent too and serves as well.
WINE_PREFIX_DIR = $(abspath $(WINDOWS_BUILD))/wine
WINE_ENV = WINEPREFIX=$(WINE_PREFIX_DIR) WINEDEBUG=-all
WINE_SERVED = mkdir -p $(WINE_PREFIX_DIR) && { $(WINE_ENV) wineserver -p; \
  $(WINE_ENV) wineboot $(if $(wildcard $(WINE_PREFIX_DIR)/system.reg),,-i) </dev/null >/dev/null 2>&1; \
  $(WINE_ENV) $(1); status=$$?; $(WINE_ENV) wineserver -k 2>/dev/null; exit $$status; }
EMULATED_CHECKS = python3 tests/platform/emulated_checks.py --reference $(BUILD)/tarnwick
reference:
	$(CONFIGURE) >/dev/null
	$(PROFILE_STEP)
	cmake --build $(BUILD) -j $(JOBS) --target tarnwick
WINDOWS_EXES = $(addprefix $(WINDOWS_BUILD)/,tarnwick.exe tarnwick-popcnt.exe tarnwick-pext.exe)
test-windows: windows reference
	@command -v $(firstword $(WINE)) >/dev/null || { echo "test-windows needs $(WINE)"; exit 1; }
	@# Linked statically: the programs import nothing but the system's own DLLs.
	@for exe in $(WINDOWS_EXES); do \
	  extra=$$(x86_64-w64-mingw32-objdump -p $$exe | sed -n 's/^[[:space:]]*DLL Name: //p' \
	    | grep -viE '^(kernel32|msvcrt|ucrtbase|ntdll|advapi32)\.dll$$|^api-ms-win-'); \
	  [ -z "$$extra" ] || { echo "$$exe needs DLLs beyond the system's: $$extra"; exit 1; }; \
	done
	$(call WINE_SERVED,$(EMULATED_CHECKS) --runner "$(WINE)" $(WINDOWS_EXES))
test-arm64: arm64 reference
	@command -v $(firstword $(QEMU_AARCH64)) >/dev/null || { echo "test-arm64 needs $(QEMU_AARCH64)"; exit 1; }
	$(EMULATED_CHECKS) --runner "$(QEMU_AARCH64)" $(ARM64_BUILD)/tarnwick

# The packages, from plain programs (no profile, so that they do not depend on the processor
# of the machine that builds them): a Debian package and a .tar.gz in $(PACKAGE_BUILD), and
# the .zip of the Windows programs in $(WINDOWS_BUILD). test-package installs and unpacks them
# into temporary directories and runs their programs (the Windows one under Wine).
PACKAGE_BUILD ?= build-package
.PHONY: package package-linux package-windows test-package
package: package-linux package-windows
package-linux:
	cmake -S . -B $(PACKAGE_BUILD) -DCMAKE_BUILD_TYPE=Release -DTARNWICK_PGO=OFF \
	  -DTARNWICK_LTO=OFF -DTARNWICK_TESTS=OFF $(CMAKE_COMPILER) $(CMAKE_ARGS) >/dev/null
	cmake --build $(PACKAGE_BUILD) -j $(JOBS) --target engines
	rm -f $(PACKAGE_BUILD)/tarnwick*.deb $(PACKAGE_BUILD)/tarnwick-*.tar.gz
	cd $(PACKAGE_BUILD) && cpack
package-windows: windows
	rm -f $(WINDOWS_BUILD)/tarnwick-*.zip
	cd $(WINDOWS_BUILD) && cpack
test-package: package
	@command -v $(firstword $(WINE)) >/dev/null || { echo "test-package needs $(WINE)"; exit 1; }
	$(call WINE_SERVED,python3 tests/install/check_packages.py --wine "$(WINE)" \
	  --deb $(PACKAGE_BUILD)/tarnwick_*.deb --tgz $(PACKAGE_BUILD)/tarnwick-*.tar.gz \
	  --zip $(WINDOWS_BUILD)/tarnwick-*.zip)

# The whole tree with Clang (with the shipped network), warnings as errors, and the bench node
# counts of its portable program at the defaults: the classical one, and the network's
# (TARNWICK_NETWORK_BENCH in CMakeLists.txt).
NETWORK_BENCH = $(shell sed -n 's/^set(TARNWICK_NETWORK_BENCH \([0-9]*\))$$/\1/p' CMakeLists.txt)
clang:
	cmake -S . -B $(CLANG_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ \
	  -DTARNWICK_WERROR=ON -DTARNWICK_EVALFILE= $(CROSS_ARGS) >/dev/null
	cmake --build $(CLANG_BUILD) -j $(JOBS)
test-clang: clang
	@nodes=$$($(CLANG_BUILD)/tarnwick bench 2>&1 | grep '^Nodes'); echo "Clang: $$nodes"; \
	  [ "$$nodes" = "Nodes : 5132900" ] || { echo "the bench node count must be 5132900"; exit 1; }
	@nodes=$$($(CLANG_BUILD)/tarnwick "setoption name UseNNUE value true" bench quit 2>&1 \
	  | grep '^Nodes'); echo "Clang, UseNNUE on: $$nodes"; \
	  [ "$$nodes" = "Nodes : $(NETWORK_BENCH)" ] \
	  || { echo "the network's bench node count must be $(NETWORK_BENCH)"; exit 1; }
