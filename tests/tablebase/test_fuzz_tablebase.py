#!/usr/bin/env python3
"""A bounded run of the damaged-tablebase harness (fuzz_tablebase.py) with a fixed seed;
$FUZZ_SEED and $FUZZ_ITERATIONS change it."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "uci"))
from uci_session import portable_or_skip  # noqa: E402

ENGINE = portable_or_skip()
command = [sys.executable, os.path.join(HERE, "fuzz_tablebase.py"), "--engine", ENGINE,
           "--seed", os.environ.get("FUZZ_SEED", "20261222"),
           "--iterations", os.environ.get("FUZZ_ITERATIONS", "60")]
try:
    done = subprocess.run(command, stdin=subprocess.DEVNULL, timeout=600)
except subprocess.TimeoutExpired:
    print("the tablebase fuzz run did not finish in time")
    sys.exit(1)
sys.exit(done.returncode)
