"""Runs the generations of a network, step by step: self-play games with tarnwick-datagen and
training runs, as make network and make network-next call it.

    python3 -m trainer.generations {run,plan} network --dir DIR --build BUILD [options]
    python3 -m trainer.generations {run,plan} next --dir DIR --build BUILD --init NET.nnue
        [--positions N] [--chess960 PERCENT] [--classical PERCENT] [--add DATA.bin]
        [--epochs N] [--kings PRESET] [options]

"network" is the list in trainer/generations.tsv, from nothing to the network to ship; "next"
plays the games of a network file (the engine's built-in one) and of the classical evaluation
and goes on training that file on them (in the start's king buckets, or with --kings in those
of a preset). "plan" prints the commands that "run" would run now. Every step resumes where it
stopped: a datagen run from its .progress file, a training run from its checkpoint, so the same
command goes on after an interruption.
"""

import argparse
import glob
import os
import shlex
import subprocess
import sys
from dataclasses import dataclass, field
from typing import List

from . import network
from .network import PRESETS

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TABLE = os.path.join(HERE, "generations.tsv")
TRAINER = ["/usr/bin/python3", "-m", "trainer.train"]


class PlanError(Exception):
    pass


@dataclass
class Games:
    file: str
    positions: int
    seed: int
    player: str  # "classical", "builtin", or the directory of a training step
    syzygy: bool = False
    chess960: bool = False
    nodes: int = 0  # 0: the plan's


@dataclass
class Train:
    dir: str
    epochs: int
    lr: str
    start: str  # "-", the directory of a training step, or a .nnue file
    data: List[str] = field(default_factory=list)
    kings: str = "none"  # the run's king buckets
    lr_end: str = ""  # "": the trainer's own


def read_table(path=TABLE):
    steps = []
    with open(path) as f:
        for number, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            kind, rest = words[0], words[1:]
            try:
                if kind == "games" and len(rest) == 5 and rest[4] in ("syzygy", "-"):
                    steps.append(Games(rest[0], int(rest[1]), int(rest[2]), rest[3],
                                       syzygy=rest[4] == "syzygy"))
                elif kind == "train" and len(rest) >= 5:
                    float(rest[2])
                    steps.append(Train(rest[0], int(rest[1]), rest[2], rest[3], rest[4:]))
                else:
                    raise ValueError
            except ValueError:
                raise PlanError("%s:%d: not a games or train step: %s" % (path, number,
                                                                          line.strip()))
    return steps


def next_steps(args):
    """The next generation of the network file args.init, in a directory named after that file
    (next-<its name>), so that the generation after a newly shipped network begins afresh
    instead of resuming the finished one before it. Its games: args.classical percent of the
    positions from the classical evaluation at args.classical_nodes nodes a move (they hold
    the network's value scale to the classical engine's), the rest played by the engine's
    built-in network (the committed one), args.chess960 percent of each Chess960 in files of
    their own. Then a run goes on training the file on them, and on the files args.add, in
    king buckets of the preset args.kings; a run of buckets has a directory of its own
    (train-halves), so that a run begun with one preset never resumes as another."""
    if not args.init:
        raise PlanError("the next generation needs --init NET.nnue")
    kings = args.kings or start_kings(args.init)
    generation = "next-" + os.path.splitext(os.path.basename(args.init))[0]
    classical = args.positions * args.classical // 100
    steps = []
    for name, positions, seed, player, nodes in [
            ("data", args.positions - classical, 9, "builtin", args.nodes),
            ("data-classical", classical, 11, "classical", args.classical_nodes)]:
        chess960 = positions * args.chess960 // 100
        for file, count, chess in [(name, positions - chess960, False),
                                   (name + "-960", chess960, True)]:
            if count:
                steps.append(Games("%s/%s.bin" % (generation, file), count, seed + chess,
                                   player, chess960=chess, nodes=nodes))
    run_dir = generation + ("/train" if kings == "none" else "/train-" + kings)
    steps.append(Train(run_dir, args.epochs, args.lr, args.init,
                       [s.file for s in steps] + [os.path.abspath(f) for f in args.add],
                       kings=kings, lr_end=args.lr_end))
    return steps


def start_kings(path):
    """The preset of the king buckets of the network file path, "none" for one bucket: the next
    generation keeps its start's first layer unless told otherwise."""
    try:
        kings = network.read(path)["kings"]
    except (OSError, network.NetworkError) as e:
        raise PlanError("%s: %s" % (path, e))
    if kings is None:
        return "none"
    names = [name for name, preset in PRESETS.items() if preset == kings]
    if not names:
        raise PlanError("%s has %d king buckets of no preset: name one with --kings"
                        % (path, kings.count))
    return names[0]


def in_dir(args, name):
    # Joined as make joins them, so that a datagen run resumes with the settings line it began;
    # a file given by its full path (--add) is that file.
    return name if os.path.isabs(name) else args.dir + "/" + name


def network_of(args, step_dir, planning):
    found = sorted(glob.glob(in_dir(args, step_dir) + "/tarnwick-*.nnue"))
    if len(found) == 1:
        return found[0]
    if planning:
        return in_dir(args, step_dir) + "/tarnwick-*.nnue"
    raise PlanError("%s holds %d network files, expected the one its run exported"
                    % (in_dir(args, step_dir), len(found)))


def command(args, step, planning=False):
    if isinstance(step, Games):
        cmd = [os.path.join(args.build, "tarnwick-datagen"), "-o", in_dir(args, step.file),
               "-positions", str(step.positions), "-threads", str(args.threads),
               "-nodes", str(step.nodes or args.nodes), "-seed", str(step.seed)]
        if step.syzygy and args.syzygy:
            cmd += ["-syzygy", args.syzygy]
        if step.chess960:
            cmd += ["-chess960"]
        if step.player == "builtin":
            cmd += ["-nnue", "builtin"]
        elif step.player != "classical":
            cmd += ["-nnue", network_of(args, step.player, planning)]
        return cmd
    out = in_dir(args, step.dir)
    if os.path.exists(os.path.join(out, "checkpoint.pt")):
        return TRAINER + ["-o", out, "--resume", "--threads", str(args.threads)]
    cmd = TRAINER + ["-o", out, "--threads", str(args.threads), "--epochs", str(step.epochs),
                     "--lr", step.lr]
    if step.lr_end:
        cmd += ["--lr-end", step.lr_end]
    if step.kings != "none":
        cmd += ["--kings", step.kings]
    cmd += list(args.train_args)
    if step.start.endswith(".nnue"):
        cmd += ["--init", step.start]
    elif step.start != "-":
        cmd += ["--init", in_dir(args, step.start) + "/checkpoint.pt"]
    return cmd + [in_dir(args, name) for name in step.data]


def parse(argv):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("action", choices=("run", "plan"))
    p.add_argument("plan", choices=("network", "next"))
    p.add_argument("--dir", required=True, help="where the data and the runs are kept")
    p.add_argument("--build", required=True, help="the build directory with tarnwick-datagen")
    p.add_argument("--threads", type=int, default=os.cpu_count() or 1,
                   help="datagen worker processes and training threads")
    p.add_argument("--nodes", type=int, default=5000, help="nodes searched per move")
    p.add_argument("--syzygy", default="", help="tablebases of the games that end with them")
    p.add_argument("--table", default=TABLE, help="the steps of the network plan")
    p.add_argument("--init", default="", help="next: the network file to go on from")
    p.add_argument("--positions", type=int, default=16000000, help="next: positions of games")
    p.add_argument("--chess960", type=int, default=25, help="next: percent of them Chess960")
    p.add_argument("--classical", type=int, default=25,
                   help="next: percent of the positions from the classical evaluation's games")
    p.add_argument("--classical-nodes", type=int, default=5000,
                   help="next: nodes a move of the classical evaluation's games")
    p.add_argument("--add", action="append", default=[], metavar="DATA.bin",
                   help="next: more data for its run, files this machine still has (repeatable)")
    p.add_argument("--epochs", type=int, default=10, help="next: epochs of the training run")
    p.add_argument("--lr", default="1e-4", help="next: its starting learning rate")
    p.add_argument("--lr-end", default="5e-6", help="next: its learning rate at the end")
    p.add_argument("--kings", default="", choices=["", "none"] + sorted(PRESETS),
                   help="next: the king buckets of its first layer (default: the start's)")
    p.add_argument("--train-args", default="",
                   help="more options of every new training run (for small test runs)")
    args = p.parse_args(argv)
    args.train_args = shlex.split(args.train_args)
    return args


def main(argv):
    args = parse(argv)
    steps = read_table(args.table) if args.plan == "network" else next_steps(args)
    if args.action == "plan":
        for step in steps:
            print(shlex.join(command(args, step, planning=True)))
        return 0
    for step in steps:
        os.makedirs(os.path.dirname(in_dir(args, step.file if isinstance(step, Games)
                                           else step.dir)), exist_ok=True)
        cmd = command(args, step)
        print(shlex.join(cmd), flush=True)
        done = subprocess.run(cmd, cwd=ROOT)
        if done.returncode != 0:
            print("trainer.generations: the step above failed (exit %d); run the same command "
                  "again to resume it" % done.returncode, file=sys.stderr)
            return done.returncode
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (PlanError, OSError) as e:
        print("trainer.generations: %s" % e, file=sys.stderr)
        sys.exit(1)
