#!/usr/bin/env python3
"""A bounded run of the PGN converter's fuzzer (fuzz_pgn.py) with a fixed seed ($FUZZ_SEED and
$FUZZ_PGN_ITERATIONS change it): damaged fastchess games cost no other game its records."""

import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
import fuzz_pgn  # noqa: E402
from uci_session import run_checks  # noqa: E402

DATAGEN = fuzz_pgn.datagen_path()
SAMPLE = fuzz_pgn.sample_path()
if not DATAGEN or not os.path.exists(DATAGEN) or not SAMPLE:
    print("no tarnwick-datagen or no fastchess sample: skipped")
    sys.exit(77)


def check_damaged_games():
    seed = int(os.environ.get("FUZZ_SEED", "20261225"))
    iterations = int(os.environ.get("FUZZ_PGN_ITERATIONS", "150"))
    with open(SAMPLE, encoding="latin-1") as f:
        games = fuzz_pgn.split_games(f.read())
    assert len(games) == 24, len(games)
    rng = random.Random(seed)
    with fuzz_pgn.work_directory() as work:
        converter = fuzz_pgn.Converter(DATAGEN, work)
        for i in range(iterations):
            case_seed = rng.randrange(2 ** 32)
            try:
                fuzz_pgn.run_case(converter, random.Random(case_seed), games)
            except fuzz_pgn.Failure as e:
                raise AssertionError("case %d: %s; reproduce with fuzz_pgn.py --seed %d"
                                     % (i, e, seed))


run_checks([("damaged games, fixed seed", check_damaged_games)])
