#!/usr/bin/env python3
"""The build as users and testing frameworks drive it: the choice of the fastest program for a
processor, make EXE=<path> and make run with that program, and a configuration without
GoogleTest and Python that builds the engines alone and makes make test say why it cannot run.
Uses the build directory of the engines under test, so nothing is compiled again."""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
from uci_session import portable_or_skip, run_checks  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ENGINE = portable_or_skip()
BUILD = os.path.dirname(os.path.abspath(ENGINE))
NAMES = {"tarnwick": "Tarnwick 12.00", "tarnwick-popcnt": "Tarnwick 12.00 (POPCNT)",
         "tarnwick-pext": "Tarnwick 12.00 (PEXT)"}
if not shutil.which("cmake") or not shutil.which("make"):
    print("skipped: no cmake or make")
    sys.exit(77)


def run(*argv, stdin=None, timeout=300):
    return subprocess.run(argv, cwd=ROOT, input=stdin, capture_output=True, text=True,
                          timeout=timeout)


def best_variant(cpuinfo=None):
    out = run("sh", "cmake/best_variant.sh", *([cpuinfo] if cpuinfo else []))
    assert out.returncode == 0, out.stderr
    return out.stdout.strip()


def check_choice_by_processor():
    cases = [
        ("GenuineIntel", 6, "popcnt bmi1 bmi2 avx2", "tarnwick-pext"),      # Haswell and later
        ("GenuineIntel", 6, "sse4_2 popcnt avx", "tarnwick-popcnt"),        # Sandy Bridge
        ("AuthenticAMD", 23, "popcnt bmi1 bmi2 avx2", "tarnwick-popcnt"),   # Zen 2: slow PEXT
        ("HygonGenuine", 24, "popcnt bmi1 bmi2", "tarnwick-popcnt"),
        ("GenuineIntel", 6, "popcnt bmi1 bmi2", "tarnwick-popcnt"),         # no avx2
        ("AuthenticAMD", 25, "popcnt bmi1 bmi2 avx2", "tarnwick-pext"),     # Zen 3
        ("AuthenticAMD", 26, "popcnt bmi2 avx2 avx512f", "tarnwick-pext"),       # Zen 5
        ("AuthenticAMD", 16, "sse4a popcnt", "tarnwick-popcnt"),
        ("GenuineIntel", 6, "fpu sse2 ssse3", "tarnwick"),
        ("GenuineIntel", 6, "fpu popcntx bmi2x", "tarnwick"),               # whole words only
    ]
    with tempfile.TemporaryDirectory() as tmp:
        cpuinfo = os.path.join(tmp, "cpuinfo")
        for vendor, family, flags, expected in cases:
            with open(cpuinfo, "w") as f:
                f.write("processor\t: 0\nvendor_id\t: %s\ncpu family\t: %d\nflags\t\t: fpu %s\n\n"
                        "processor\t: 1\nflags\t\t: popcnt bmi2\n" % (vendor, family, flags))
            assert best_variant(cpuinfo) == expected, (vendor, family, flags, best_variant(cpuinfo))


def reported_name(argv):
    out = subprocess.run(argv, input="uci\nquit\n", capture_output=True, text=True, timeout=30)
    return [l for l in out.stdout.splitlines() if l.startswith("id name ")][0]


def check_exe_and_run():
    best = best_variant()
    with tempfile.TemporaryDirectory() as tmp:
        target = os.path.join(tmp, "dir", "engine")  # the directory is made as well
        done = run("make", "-j", "EXE=" + target, "BUILD=" + BUILD, "JOBS=2")
        assert done.returncode == 0, done.stdout[-500:] + done.stderr[-500:]
        assert reported_name([target]) == "id name " + NAMES[best], best
        bench = subprocess.run([target, "bench", "9"], capture_output=True, text=True, timeout=60)
        assert "\nNodes : 501981\n" in bench.stdout and "\nNPS   : " in bench.stdout, bench.stdout

    started = run("make", "run", "BUILD=" + BUILD, "JOBS=2", stdin="uci\nquit\n")
    assert started.returncode == 0, started.stderr[-500:]
    assert "id name " + NAMES[best] + "\n" in started.stdout, started.stdout[-500:]


def check_without_test_tools():
    hidden = "CMAKE_ARGS=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON"
    with tempfile.TemporaryDirectory() as tmp:
        build = os.path.join(tmp, "build")
        configured = run("cmake", "-S", ".", "-B", build, "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON",
                         "-DCMAKE_DISABLE_FIND_PACKAGE_Python3=ON")
        assert configured.returncode == 0, configured.stderr
        assert ("Tarnwick: the tests are off: GoogleTest and Python 3 not found; building the "
                "engines only") in configured.stderr, configured.stderr
        targets = run("cmake", "--build", build, "--target", "help").stdout
        assert "tarnwick" in targets.split() or "... tarnwick" in targets, targets
        assert "unit_tests_portable" not in targets, targets

        tested = run("make", "test", "BUILD=" + build, hidden)
        assert tested.returncode != 0
        assert ("make test: the tests are off: GoogleTest and Python 3 not found; install what "
                "is missing and run make test again") in tested.stdout, tested.stdout + tested.stderr
        assert not os.path.exists(os.path.join(build, "tarnwick")), "make test built the engines"


run_checks([
    ("fastest program by processor", check_choice_by_processor),
    ("make EXE= and make run", check_exe_and_run),
    ("configured without GoogleTest and Python", check_without_test_tools),
])
