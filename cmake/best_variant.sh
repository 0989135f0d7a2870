#!/bin/sh
# Prints the name of the fastest engine program this processor can run: tarnwick-pext when it
# has popcnt, bmi2 and avx2, unless it is an AMD (or Hygon) processor before Zen 3 (family 0x19),
# whose PEXT instruction is very slow; then tarnwick-popcnt when it has popcnt; otherwise
# tarnwick, which is also the only program built on processors other than x86-64.
# Needs nothing but a POSIX shell: make EXE=... and make run use it on bare machines.
#
#   best_variant.sh [cpuinfo]   (another processor's /proc/cpuinfo, to see its choice)

cpuinfo=${1:-/proc/cpuinfo}
[ $# -gt 0 ] || case "$(uname -m 2>/dev/null)" in
    x86_64 | amd64 | AMD64 | x64) ;;
    *)
        echo tarnwick
        exit 0
        ;;
esac

flags="" vendor="" family=0
if [ -r "$cpuinfo" ]; then
    flags=$(grep -m 1 '^flags' "$cpuinfo")
    vendor=$(grep -m 1 '^vendor_id' "$cpuinfo" | sed 's/.*: *//')
    family=$(grep -m 1 '^cpu family' "$cpuinfo" | sed 's/.*: *//')
elif command -v sysctl >/dev/null 2>&1; then
    # macOS on Intel
    flags=$(sysctl -n machdep.cpu.features machdep.cpu.leaf7_features 2>/dev/null | tr 'A-Z' 'a-z')
    vendor=$(sysctl -n machdep.cpu.vendor 2>/dev/null)
    family=$(sysctl -n machdep.cpu.family 2>/dev/null)
fi
has() { case " $flags " in *[[:space:]]"$1"[[:space:]]*) return 0 ;; esac; return 1; }
case "$family" in '' | *[!0-9]*) family=0 ;; esac

if has popcnt && has bmi2 && has avx2; then
    case "$vendor" in
        AuthenticAMD | HygonGenuine)
            if [ "$family" -lt 25 ]; then
                echo tarnwick-popcnt
                exit 0
            fi
            ;;
    esac
    echo tarnwick-pext
elif has popcnt; then
    echo tarnwick-popcnt
else
    echo tarnwick
fi
