#!/usr/bin/env python3
"""Prints Chess960 starting positions as FENs, one a line, for match_elo.py --chess960.

    chess960_starts.py [--count N] [--seed S]

The positions are numbered 0 to 959 in the usual way (bishops, then the queen, then the knights,
the rooks and king on the squares left); without --seed they come in that order, with it in an
order drawn from the seed. Castling rights name the rooks' files (Shredder-FEN), which every
Chess960 start needs where a king's side has the rook it castles with.
"""

import argparse
import random

# The knights' two squares among the five left after the bishops and the queen, by number.
KNIGHTS = [(0, 1), (0, 2), (0, 3), (0, 4), (1, 2), (1, 3), (1, 4), (2, 3), (2, 4), (3, 4)]


def back_rank(number):
    rank = [None] * 8
    number, light = divmod(number, 4)
    rank[2 * light + 1] = "b"
    number, dark = divmod(number, 4)
    rank[2 * dark] = "b"
    number, queen = divmod(number, 6)
    free = [i for i in range(8) if rank[i] is None]
    rank[free[queen]] = "q"
    free = [i for i in range(8) if rank[i] is None]
    for i in KNIGHTS[number]:
        rank[free[i]] = "n"
    free = [i for i in range(8) if rank[i] is None]
    rank[free[0]], rank[free[1]], rank[free[2]] = "r", "k", "r"
    return "".join(rank), "abcdefgh"[free[2]], "abcdefgh"[free[0]]


def fen(number):
    rank, h_rook, a_rook = back_rank(number)
    castling = h_rook.upper() + a_rook.upper() + h_rook + a_rook
    return "%s/pppppppp/8/8/8/8/PPPPPPPP/%s w %s - 0 1" % (rank, rank.upper(), castling)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--count", type=int, default=960)
    parser.add_argument("--seed", type=int)
    args = parser.parse_args()
    numbers = list(range(960))
    if args.seed is not None:
        random.Random(args.seed).shuffle(numbers)
    for number in numbers[: args.count]:
        print(fen(number))


if __name__ == "__main__":
    main()
