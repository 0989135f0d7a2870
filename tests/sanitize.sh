#!/usr/bin/env bash
# The tests under sanitizers, in a build directory of their own (portable variant only):
#
#   sanitize.sh asan BUILD_DIR [JOBS]   unit tests, scripted sessions (the network's among
#                                       them), fuzz runs, the data generator and its PGN converter
#                                       and bench under AddressSanitizer with
#                                       UndefinedBehaviorSanitizer
#   sanitize.sh tsan BUILD_DIR [JOBS]   the multi-threaded sessions (with the network too),
#                                       self-play and benches with four threads under
#                                       ThreadSanitizer
#   sanitize.sh asan-build|tsan-build BUILD_DIR [JOBS]   only the build
#
# Every report is also written to BUILD_DIR/sanitizer-logs; the run fails when a test fails or
# when any report was written, even by a process whose exit status no test looked at.
set -uo pipefail
cd "$(dirname "$0")/.."

kind=${1:?asan or tsan}
build=${2:?build directory}
jobs=${3:-$(nproc)}
build_only=0
case "$kind" in *-build)
    kind=${kind%-build}
    build_only=1
    ;;
esac

case "$kind" in
asan)
    flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
    tests=ON
    targets="unit_tests_portable tarnwick tarnwick-match tarnwick-datagen"
    ;;
tsan)
    flags="-fsanitize=thread"
    tests=OFF
    targets="tarnwick tarnwick-match"
    ;;
*)
    echo "usage: $0 asan|tsan|asan-build|tsan-build BUILD_DIR [JOBS]" >&2
    exit 2
    ;;
esac

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_TESTS=$tests \
    -DTARNWICK_DATAGEN_PORTABLE=ON -DCMAKE_CXX_FLAGS="$flags" >/dev/null || exit 1
# shellcheck disable=SC2086
cmake --build "$build" -j "$jobs" --target $targets || exit 1
[ $build_only -eq 1 ] && exit 0

logs="$build/sanitizer-logs"
rm -rf "$logs"
mkdir -p "$logs"
logs=$(cd "$logs" && pwd)

# Searches and answers take longer under a sanitizer: wider time limits for the tests that
# measure them (the normal runs keep theirs).
export TARNWICK_PORTABLE="$build/tarnwick" TARNWICK_DATAGEN="$build/tarnwick-datagen"
unset TARNWICK_POPCNT TARNWICK_PEXT # the comparisons between builds skip themselves
export MATCH_TOLERANCE=500 FUZZ_READY_TIMEOUT=3 FUZZ_SEARCH_TIMEOUT=30

status=0
run() {
    echo "== $*" >&2
    "$@" || { echo "FAILED: $*"; status=1; }
}
# A bench with the network on (the command line's bench evaluates classically).
bench_nnue() {
    echo "== bench $* with UseNNUE" >&2
    local out
    out=$(printf 'setoption name UseNNUE value true\nbench %s\nquit\n' "$*" | "$build/tarnwick") &&
        grep -q "^Nodes : " <<<"$out" || { echo "FAILED: bench $* with UseNNUE"; status=1; }
}

if [ "$kind" = asan ]; then
    # allocator_may_return_null: the tests ask for tables that cannot be had, on purpose, and
    # expect the engine to refuse them and carry on.
    export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1:log_path=$logs/asan"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$logs/ubsan"
    run "$build/tests/unit_tests_portable" --gtest_brief=1
    # The network's sessions (damaged files, EvalFile changed between and during searches) and
    # the data generator's own games, resume and full disk, and the PGN converter with its
    # fuzzer. Not the trainer's tests: they check Python against Python and the engine's
    # arithmetic, which the normal build checks as well.
    for t in tests/uci/test_*.py tests/match/test_*.py tests/tablebase/test_*.py \
        tests/eval/test_nnue_session.py tests/eval/test_eval_command.py tests/datagen/test_*.py; do
        run python3 "$t"
    done
    run "$build/tarnwick" bench 6 2 8 >/dev/null
    bench_nnue 5 2 8
else
    # No suppressions: the transposition table and the node counters are shared through relaxed
    # atomics, the tablebase loading through its mutex and a release flag.
    export TSAN_OPTIONS="allocator_may_return_null=1:halt_on_error=1:exitcode=66:log_path=$logs/tsan"
    for t in tests/uci/test_*.py tests/match/test_*.py tests/tablebase/test_tb_uci.py; do
        run python3 "$t"
    done
    run "$build/tarnwick" bench 7 4 16 >/dev/null
    bench_nnue 6 4 16
fi

# A refused allocation (asked for on purpose, see above) leaves a warning of its own: not a fault.
reports=$(for f in $(find "$logs" -type f | sort); do
    grep -qv "Sanitizer failed to allocate 0x[0-9a-f]* bytes" "$f" && echo "$f"
done)
if [ -n "$reports" ]; then
    echo "sanitizer reports:"
    for r in $reports; do
        echo "--- $r"
        head -60 "$r"
    done
    status=1
fi
[ $status -eq 0 ] && echo "$kind: all clean" || echo "$kind: FAILED"
exit $status
