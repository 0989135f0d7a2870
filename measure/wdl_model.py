#!/usr/bin/env python3
"""The win/draw/loss model behind UCI_ShowWDL: self-play data, the fit, its plot.

    wdl_model.py play BUILD_DIR OUT.tsv [--games N] [--jobs N] [--tc BASE+INC] [--plies N]
                 [--openings FILE] [--engine NAME] [--option Name=Value]...
    wdl_model.py fit DATA.tsv... [--plot docs/wdl.png] [--summary docs/wdl_data.tsv]

"play" runs tarnwick-match from BUILD_DIR (its program NAME, default tarnwick, with the options
given for both sides): N self-play games in all (default 2400), JOBS matches at a time (default
4), each opening played with both colours, recording every move: the ply, the material on the
board (pawn 1, minor piece 3, rook 5, queen 9), the mover's reported score and the game's result
for the mover. The openings are the lines of FILE (balanced ones from genfens), or else random
legal moves (default 8 plies). The games are played and kept in chunks of 20 in OUT.tsv.parts/,
so that the same command resumes an interrupted run.

"fit" models, for a position with score s (centipawns, side to move) and material m,

    W(s) = 1 / (1 + exp(-(s - a(m)) / b(m)))     L(s) = W(-s)     D = 1 - W - L

by maximum likelihood over the recorded positions, with a(m) and b(m) straight lines in the
material. It prints the coefficients in the form src/search/wdl.cpp holds them, writes a
compact summary of the data (counts per material band and score bucket) and plots the fitted
curves against it.
"""

import argparse
import math
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from calibrate_strength import read_openings, write_openings  # noqa: E402

try:
    import numpy as np  # needed by "fit" only
except ImportError:
    np = None

MATE = 100000  # mate scores are left out of the fit
BANDS = [(0, 14), (15, 29), (30, 44), (45, 59), (60, 78)]  # material bands of the summary
BUCKET = 25  # centipawns per score bucket of the summary
MAX_SCORE = 1000  # scores beyond this say little about the result and are left out
CHUNK = 20  # games per tarnwick-match run of "play"


def play(args):
    match = os.path.join(args.build, "tarnwick-match")
    engine = os.path.join(args.build, args.engine)
    chunks = -(-args.games // CHUNK)
    openings = None
    if args.openings:
        openings = read_openings(args.openings)
        if len(openings) * 2 < chunks * CHUNK:
            print("note: %d openings for %d games: some are played more than once"
                  % (len(openings), chunks * CHUNK), file=sys.stderr)
    parts = args.out + ".parts"
    os.makedirs(parts, exist_ok=True)

    # The games are played in chunks of CHUNK, each from its own seed (and its own slice of the
    # openings) into its own file, renamed into place when the chunk is complete: an interrupted
    # run goes on from the chunks it lacks when the same command is given again.
    def run(chunk):
        done_path = os.path.join(parts, "chunk-%04d.tsv" % chunk)
        if os.path.exists(done_path):
            return done_path, "chunk %d: played before" % chunk
        out = done_path + ".partial"
        if os.path.exists(out):
            os.remove(out)
        command = [match, "-e1", engine, "-games", str(CHUNK), "-tc", args.tc,
                   "-seed", str(1000 + chunk), "-record", out, "-tolerance", "200"]
        if openings:
            slice_path = done_path + ".openings"
            write_openings(openings, chunk * CHUNK // 2, CHUNK // 2, slice_path)
            command += ["-openings", slice_path]
        else:
            command += ["-randomplies", str(args.plies)]
        for option in args.option:
            command += ["-o1", option, "-o2", option]
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        if openings:
            os.remove(slice_path)
        summary = done.stdout.strip().split("\n")[-1]
        if done.returncode != 0:
            sys.exit("chunk %d failed: %s %s" % (chunk, summary, done.stderr.strip()))
        os.rename(out, done_path)
        return done_path, "chunk %d: %s" % (chunk, summary)

    with ThreadPoolExecutor(args.jobs) as pool:
        results = list(pool.map(run, range(chunks)))
    with open(args.out, "w") as merged:
        for path, summary in results:
            print(summary)
            with open(path) as f:
                merged.write(f.read())


def load(paths):
    rows = []
    for path in paths:
        with open(path) as f:
            for line in f:
                ply, material, kind, value, result = line.split()
                score = int(value) if kind == "cp" else MATE
                rows.append((int(ply), int(material), score, float(result)))
    data = np.array(rows, dtype=float)
    keep = np.abs(data[:, 2]) <= MAX_SCORE
    return data[keep]


def probabilities(params, s, m):
    a = params[0] + params[1] * (m - 40) / 40
    b = np.maximum(params[2] + params[3] * (m - 40) / 40, 1.0)
    w = 1 / (1 + np.exp(-(s - a) / b))
    l = 1 / (1 + np.exp(-(-s - a) / b))
    return w, np.clip(1 - w - l, 1e-9, 1), l


def fit(args):
    if np is None:
        sys.exit("fit needs numpy (Debian: python3-numpy)")
    data = load(args.data)
    s, m, r = data[:, 2], data[:, 1], data[:, 3]
    win, draw, loss = r == 1, r == 0.5, r == 0
    print("%d positions from %s (wins %d, draws %d, losses %d)"
          % (len(data), ", ".join(args.data), win.sum(), draw.sum(), loss.sum()))

    def nll(p):
        w, d, l = probabilities(p, s, m)
        eps = 1e-9
        return -(np.log(w[win] + eps).sum() + np.log(d[draw] + eps).sum()
                 + np.log(l[loss] + eps).sum()) / len(s)

    # Nelder-Mead over the four parameters (numpy only).
    p = np.array([150.0, 0.0, 80.0, 0.0])
    simplex = [p] + [p + np.eye(4)[i] * step for i, step in enumerate([40, 40, 20, 20])]
    values = [nll(x) for x in simplex]
    for _ in range(2000):
        order = np.argsort(values)
        simplex = [simplex[i] for i in order]
        values = [values[i] for i in order]
        if values[-1] - values[0] < 1e-10:
            break
        centre = np.mean(simplex[:-1], axis=0)
        reflected = centre + (centre - simplex[-1])
        fr = nll(reflected)
        if fr < values[0]:
            expanded = centre + 2 * (centre - simplex[-1])
            fe = nll(expanded)
            simplex[-1], values[-1] = (expanded, fe) if fe < fr else (reflected, fr)
        elif fr < values[-2]:
            simplex[-1], values[-1] = reflected, fr
        else:
            contracted = centre + 0.5 * (simplex[-1] - centre)
            fc = nll(contracted)
            if fc < values[-1]:
                simplex[-1], values[-1] = contracted, fc
            else:
                simplex = [simplex[0] + 0.5 * (x - simplex[0]) for x in simplex]
                values = [nll(x) for x in simplex]
    p = simplex[int(np.argmin(values))]
    print("log-likelihood per position %.5f" % -min(values))
    print("a(m) = %.2f + %.2f * (m - 40) / 40" % (p[0], p[1]))
    print("b(m) = %.2f + %.2f * (m - 40) / 40" % (p[2], p[3]))
    print("for src/search/wdl.cpp: { %.1f, %.1f, %.1f, %.1f }" % tuple(p))
    print("| Score | all pieces (78) | half the material (40) | a rook and two or three pawns "
          "each (15) |\n|---|---|---|---|")
    for score in (0, 50, 100, 200, 300):
        cells = []
        for material in (78, 40, 15):
            w, d, l = (float(x) for x in probabilities(p, np.array([score]), material))
            cells.append("%.1f / %.1f / %.1f %%" % (100 * w, 100 * d, 100 * l))
        print("| %+.2f | %s |" % (score / 100, " | ".join(cells)))

    summary = []
    for lo, hi in BANDS:
        band = (m >= lo) & (m <= hi)
        for bucket in range(-MAX_SCORE // BUCKET, MAX_SCORE // BUCKET + 1):
            sel = band & (np.round(s / BUCKET) == bucket)
            n = int(sel.sum())
            if n:
                summary.append((lo, hi, bucket * BUCKET, n, int(win[sel].sum()),
                                int(draw[sel].sum()), int(loss[sel].sum())))
    if args.summary:
        with open(args.summary, "w") as f:
            f.write("# material_lo\tmaterial_hi\tscore\tpositions\twins\tdraws\tlosses\n")
            for row in summary:
                f.write("\t".join(str(x) for x in row) + "\n")
    if args.plot:
        plot(p, summary, args.plot)


def plot(p, summary, path):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    fig, axes = plt.subplots(1, 2, figsize=(13, 5))
    colours = plt.cm.viridis(np.linspace(0, 0.9, len(BANDS)))
    s = np.linspace(-600, 600, 400)
    for (lo, hi), colour in zip(BANDS, colours):
        rows = [r for r in summary if r[0] == lo and r[3] >= 30 and abs(r[2]) <= 600]
        m = (lo + hi) / 2
        w, d, l = probabilities(p, s, m)
        label = "material %d-%d" % (lo, hi)
        axes[0].plot(s / 100, w, color=colour, label=label)
        axes[1].plot(s / 100, d, color=colour, label=label)
        if rows:
            xs = np.array([r[2] for r in rows]) / 100
            axes[0].scatter(xs, [r[4] / r[3] for r in rows], color=colour, s=10)
            axes[1].scatter(xs, [r[5] / r[3] for r in rows], color=colour, s=10)
    for ax, name in zip(axes, ["win", "draw"]):
        ax.set_xlabel("score of the side to move (pawns)")
        ax.set_ylabel("%s probability" % name)
        ax.grid(alpha=0.3)
        ax.legend(fontsize=8)
    axes[0].set_title("Win probability: fitted curves (lines), self-play results (dots)")
    axes[1].set_title("Draw probability")
    fig.tight_layout()
    fig.savefig(path, dpi=90)
    print("plot written to %s" % path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("play")
    p.add_argument("build")
    p.add_argument("out")
    p.add_argument("--games", type=int, default=2400)
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--tc", default="1000+10")
    p.add_argument("--plies", type=int, default=8)
    p.add_argument("--openings", help="openings to play, a FEN or EPD per line (genfens)")
    p.add_argument("--engine", default="tarnwick", help="the program of BUILD_DIR to play")
    p.add_argument("--option", action="append", default=[], help="Name=Value for both sides")
    f = sub.add_parser("fit")
    f.add_argument("data", nargs="+")
    f.add_argument("--plot")
    f.add_argument("--summary")
    args = parser.parse_args()
    play(args) if args.command == "play" else fit(args)


if __name__ == "__main__":
    sys.exit(main())
