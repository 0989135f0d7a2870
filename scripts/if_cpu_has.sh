#!/bin/sh
# Runs a program only when the processor has the named instruction-set flag; otherwise reports
# the test as skipped (exit 77), so that a machine without BMI2 still runs the portable tests.
flag="$1"
shift
grep -qw "$flag" /proc/cpuinfo || { echo "skipped: no $flag on this processor"; exit 77; }
exec "$@"
