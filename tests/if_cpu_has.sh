#!/bin/sh
# Runs a program only when the processor has the named instruction-set flags (separated by
# commas); otherwise reports the test as skipped (exit 77), so that a machine without BMI2 or
# AVX2 still runs the portable tests.
flags="$1"
shift
for flag in $(echo "$flags" | tr ',' ' '); do
    grep -qw "$flag" /proc/cpuinfo || { echo "skipped: no $flag on this processor"; exit 77; }
done
exec "$@"
