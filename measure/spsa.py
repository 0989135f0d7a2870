#!/usr/bin/env python3
"""Tunes an engine's spin options by SPSA over tarnwick-match game pairs.

    spsa.py --engine PATH --params FILE [--iterations N] [--tc BASE+INC] [--jobs N]
            [--option Name=Value]... [--openings FILE] [--seed N] [--state FILE] [--out FILE]
            [--match PATH] [--match-arg ARG]... [--progress M] [--print]

The parameters are read in OpenBench's SPSA input form, one a line (blank lines and lines
starting with '#' are skipped):

    name, int, value, min, max, c_end, r_end        e.g.  FutilityMargin, int, 90, 30, 200, 8, 0.002

Each iteration k (0 to N - 1) plays one game pair, both colours from one opening, between the
engine with theta + c_k * delta (engine 1) and theta - c_k * delta (engine 2), where delta holds
a random +1 or -1 per parameter. Both get Threads=1, Hash=16 and every --option; the values are
clamped to [min, max] and rounded to the nearest integer (halves up) for the engine. With
r = wins - losses of engine 1 over the pair (its score minus engine 2's, -2 to 2), every
parameter moves by

    theta_i += a_k * r * delta_i / c_k,_i          then clamped to [min_i, max_i]

which is the textbook SPSA step theta += a_k * g_k with the gradient estimate
g_k,i = (y+ - y-) / (c_k,i * delta_i) (1 / delta_i = delta_i for +-1; the usual factor 1/2 is
folded into a). The schedules are the standard ones, per parameter:

    c_k = c / (k + 1)^0.101          a_k = a / (A + k + 1)^0.602          A = N / 10
    c   = c_end * N^0.101            so that the last iteration (k = N - 1) has c_k = c_end
    a   = r_end * c_end^2 * (A + N)^0.602     so that there a_k / c_k^2 = r_end

so r_end is the learning rate in the parameter's own units: near the end a decisive pair moves
a parameter by r_end * c_end (times r), and early on by more, since a_k falls faster than c_k.
theta itself is kept unrounded.

Several pairs run at once (--jobs, default every processor but one), asynchronously as OpenBench
does: a pair starts from theta as it is when the pair starts, and its update is added to theta as
it is when the pair ends. The signs and the opening of iteration k come from a generator seeded
with --seed and k alone, so the random state is the seed and the set of iterations done: a run
that is stopped and resumed plays every iteration exactly once, and with --jobs 1 it ends in the
same state as a run never stopped.

The state (settings, theta, iterations done, games and results) is written atomically to --state
(default: spsa/<params name>.json beside tarnwick-match) after every --jobs iterations, at the
end and on SIGINT or SIGTERM, which stop the pairs being played (their games are dropped). The
same command resumes; a state started with other parameters, iterations, seed, time control or
options is refused. Every --progress iterations (default 50) a line shows the iterations done,
the games, engine 1's wins, draws and losses and the current values. At the end, or at once with
--print, the values are printed in the input form and as setoption lines and written to --out
(default: the state's name with .txt). A pair whose match gives no result (an engine does not
start, a bad option) is played again later; after several such pairs in a row the run stops.
"""

import argparse
import json
import math
import os
import random
import re
import signal
import subprocess
import sys
import threading
from concurrent.futures import FIRST_COMPLETED, ThreadPoolExecutor, wait

ALPHA = 0.602
GAMMA = 0.101
FIXED_OPTIONS = ["Threads=1", "Hash=16"]
SUMMARY = re.compile(r"games (\d+) engine1 \+(\d+) =(\d+) -(\d+) crashes (\d+) illegal (\d+) "
                     r"badponder (\d+) timelosses (\d+)")
# Settings a resumed run must share with the state: they decide what is being tuned and how.
BINDING = ("params", "iterations", "seed", "tc", "options")
COUNTERS = ("games", "wins", "draws", "losses", "crashes", "illegal", "badponder", "timelosses",
            "failed_pairs")


class InputError(Exception):
    pass


def number_text(x):
    return str(int(x)) if float(x).is_integer() else repr(float(x))


def read_params(path):
    """The parameters of an SPSA input file; InputError names the line at fault."""
    params, names = [], set()
    with open(path) as f:
        for number, line in enumerate(f, 1):
            text = line.strip()
            if not text or text.startswith("#"):
                continue
            fields = [x.strip() for x in text.split(",")]
            where = "%s:%d" % (path, number)
            if len(fields) != 7:
                raise InputError("%s: expected name, int, value, min, max, c_end, r_end" % where)
            name, kind = fields[0], fields[1]
            if not name or " " in name:
                raise InputError("%s: %r is not an option name" % (where, name))
            if kind != "int":
                raise InputError("%s: type %r: only int parameters are tuned" % (where, kind))
            try:
                value, low, high = (int(x) for x in fields[2:5])
                c_end, r_end = float(fields[5]), float(fields[6])
            except ValueError:
                raise InputError("%s: value, min and max must be integers, c_end and r_end "
                                 "numbers" % where)
            if not low <= value <= high:
                raise InputError("%s: value %d outside [%d, %d]" % (where, value, low, high))
            if not (c_end > 0 and r_end > 0 and math.isfinite(c_end) and math.isfinite(r_end)):
                raise InputError("%s: c_end and r_end must be positive" % where)
            if name in names:
                raise InputError("%s: %s is listed twice" % (where, name))
            names.add(name)
            params.append({"name": name, "value": value, "min": low, "max": high,
                           "c_end": c_end, "r_end": r_end})
    if not params:
        raise InputError("%s: no parameters" % path)
    return params


def schedule(param, iterations, k):
    """(a_k, c_k) of a parameter at iteration k of a run of the given length."""
    big_a = iterations / 10
    c = param["c_end"] * iterations ** GAMMA
    a = param["r_end"] * param["c_end"] ** 2 * (big_a + iterations) ** ALPHA
    return a / (big_a + k + 1) ** ALPHA, c / (k + 1) ** GAMMA


def engine_value(x, param):
    """The integer the engine is given for a value: clamped, rounded half up."""
    return int(math.floor(min(max(x, param["min"]), param["max"]) + 0.5))


def draws_of(seed, k, count, openings):
    """The signs and the opening index of iteration k: a function of the seed and k only."""
    rng = random.Random("spsa %d %d" % (seed, k))
    signs = [1 if rng.getrandbits(1) else -1 for _ in range(count)]
    return signs, rng.randrange(openings) if openings else None, rng.getrandbits(31)


def update(theta, params, iterations, k, signs, result):
    """theta after iteration k's pair, whose engine 1 scored result more than engine 2."""
    moved = []
    for x, p, s in zip(theta, params, signs):
        a_k, c_k = schedule(p, iterations, k)
        moved.append(min(max(x + a_k * result * s / c_k, p["min"]), p["max"]))
    return moved


def new_state(settings):
    state = {"version": 1, "settings": settings,
             "theta": [float(p["value"]) for p in settings["params"]],
             "done": 0, "done_beyond": [], "finished": False}
    state.update({name: 0 for name in COUNTERS})
    return state


def todo_of(state):
    """The iterations still to be played, lowest first."""
    beyond = set(state["done_beyond"])
    return [k for k in range(state["done"], state["settings"]["iterations"]) if k not in beyond]


def mark_done(state, k):
    beyond = set(state["done_beyond"])
    beyond.add(k)
    while state["done"] in beyond:
        beyond.remove(state["done"])
        state["done"] += 1
    state["done_beyond"] = sorted(beyond)


def iterations_done(state):
    return state["done"] + len(state["done_beyond"])


def save_state(state, path):
    """Writes the state so that a reader finds either the old file or the whole new one."""
    folder = os.path.dirname(os.path.abspath(path))
    os.makedirs(folder, exist_ok=True)
    scratch = path + ".tmp"
    with open(scratch, "w") as f:
        json.dump(state, f, indent=1)
        f.write("\n")
        f.flush()
        os.fsync(f.fileno())
    os.replace(scratch, path)


def values_text(state):
    """The current values in the input form and as setoption lines."""
    settings = state["settings"]
    rows, options = [], []
    for x, p in zip(state["theta"], settings["params"]):
        v = engine_value(x, p)
        rows.append("%s, int, %d, %d, %d, %s, %s" % (p["name"], v, p["min"], p["max"],
                                                     number_text(p["c_end"]),
                                                     number_text(p["r_end"])))
        options.append("setoption name %s value %d" % (p["name"], v))
    head = ("# SPSA: %d of %d iterations, %d games at %s, engine 1 +%d =%d -%d"
            % (iterations_done(state), settings["iterations"], state["games"], settings["tc"],
               state["wins"], state["draws"], state["losses"]))
    return rows, options, head


def write_values(state, path):
    rows, options, head = values_text(state)
    scratch = path + ".tmp"
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(scratch, "w") as f:
        f.write(head + "\n")
        f.writelines(r + "\n" for r in rows)
        f.write("\n")
        f.writelines("# " + o + "\n" for o in options)
    os.replace(scratch, path)


def progress_line(state):
    settings = state["settings"]
    values = " ".join("%s=%d" % (p["name"], engine_value(x, p))
                      for x, p in zip(state["theta"], settings["params"]))
    line = ("iteration %d/%d, games %d, +%d =%d -%d, %s"
            % (iterations_done(state), settings["iterations"], state["games"], state["wins"],
               state["draws"], state["losses"], values))
    anomalies = ["%s %d" % (n, state[n]) for n in COUNTERS[4:] if state[n]]
    return line + (" (%s)" % ", ".join(anomalies) if anomalies else "")


def match_player(settings, openings):
    """The game player of a real run: one tarnwick-match of two games for a pair.

    Called as player(job, stop) from a worker thread; returns the match's figures, a dict with
    "error" when the match gave none, or None when stop was set and the match was ended."""
    def play(job, stop):
        command = [settings["match"], "-e1", settings["engine"], "-games", "2",
                   "-tc", settings["tc"], "-seed", str(job["match_seed"])]
        if job["opening"] is not None:
            command += ["-opening", openings[job["opening"]]]
        else:
            command += ["-randomplies", "8"]
        for o in FIXED_OPTIONS + settings["options"]:
            command += ["-o1", o, "-o2", o]
        for p, plus, minus in zip(settings["params"], job["plus"], job["minus"]):
            command += ["-o1", "%s=%d" % (p["name"], plus), "-o2", "%s=%d" % (p["name"], minus)]
        command += settings["match_args"]
        # A session of its own, so that a Ctrl-C reaches only this script, which ends the
        # match and its engines together.
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True, start_new_session=True)
        reader = threading.Thread(target=lambda: job.update(output=process.stdout.read()))
        reader.start()
        while process.poll() is None:
            if stop.wait(0.1):
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                process.wait()
                reader.join()
                return None
        reader.join()
        found = SUMMARY.search(job.get("output", ""))
        if not found or int(found.group(1)) != 2:
            return {"error": " ".join(command) + "\n" + job.get("output", "")}
        names = ("games", "wins", "draws", "losses", "crashes", "illegal", "badponder",
                 "timelosses")
        return dict(zip(names, (int(x) for x in found.groups())))
    return play


def run(state, player, stop, jobs, save, report=None, max_failures=None):
    """Plays the iterations still to do, jobs at a time, until all are done or stop is set.

    player(job, stop) plays one pair (see match_player); save(state) is called after every jobs
    iterations and at the end, report(state) after every iteration. Returns False when the run
    gave up after too many pairs without a result."""
    settings = state["settings"]
    params, iterations = settings["params"], settings["iterations"]
    openings = settings.get("opening_count", 0)
    todo = todo_of(state)
    max_failures = max_failures or 2 * jobs + 2
    failures_in_row, since_save, gave_up = 0, 0, False
    running = {}
    with ThreadPoolExecutor(jobs) as pool:
        while True:
            while not stop.is_set() and not gave_up and len(running) < jobs and todo:
                k = todo.pop(0)
                signs, opening, match_seed = draws_of(settings["seed"], k, len(params), openings)
                plus, minus = [], []
                for x, p, s in zip(state["theta"], params, signs):
                    c_k = schedule(p, iterations, k)[1]
                    plus.append(engine_value(x + c_k * s, p))
                    minus.append(engine_value(x - c_k * s, p))
                job = {"k": k, "signs": signs, "opening": opening, "match_seed": match_seed,
                       "plus": plus, "minus": minus}
                running[pool.submit(player, job, stop)] = job
            if not running:
                break
            finished, _ = wait(running, timeout=0.5, return_when=FIRST_COMPLETED)
            for future in finished:
                job = running.pop(future)
                figures = future.result()
                if figures is None or "error" in figures:
                    todo.insert(0, job["k"])
                    todo.sort()
                    if figures is not None:
                        state["failed_pairs"] += 1
                        failures_in_row += 1
                        print("pair of iteration %d gave no result:\n%s"
                              % (job["k"], figures["error"].rstrip()), file=sys.stderr)
                        if failures_in_row >= max_failures:
                            gave_up = True
                    continue
                failures_in_row = 0
                result = figures["wins"] - figures["losses"]
                state["theta"] = update(state["theta"], params, iterations, job["k"],
                                        job["signs"], result)
                for name in COUNTERS[:-1]:
                    state[name] += figures.get(name, 0)
                mark_done(state, job["k"])
                if report:
                    report(state)
                since_save += 1
                if since_save >= jobs:
                    save(state)
                    since_save = 0
    state["finished"] = iterations_done(state) == iterations
    save(state)
    return not gave_up


def engine_spins(engine):
    """The engine's spin options: name -> (min, max), from its reply to uci."""
    done = subprocess.run([engine], input="uci\nquit\n", capture_output=True, text=True,
                          timeout=60)
    spins = {}
    for line in done.stdout.splitlines():
        found = re.match(r"option name (.+?) type spin default -?\d+ min (-?\d+) max (-?\d+)",
                         line.strip())
        if found:
            spins[found.group(1)] = (int(found.group(2)), int(found.group(3)))
    return spins


def check_against_engine(params, engine):
    spins = engine_spins(engine)
    for p in params:
        if p["name"] not in spins:
            raise InputError("%s is not a spin option of %s" % (p["name"], engine))
        low, high = spins[p["name"]]
        if p["min"] < low or p["max"] > high:
            raise InputError("%s: [%d, %d] goes beyond the engine's [%d, %d]"
                             % (p["name"], p["min"], p["max"], low, high))


def read_openings(path):
    """The openings of a file (a FEN or EPD per line, the text before ';') as -opening texts."""
    openings = []
    with open(path) as f:
        for line in f:
            text = line.split(";")[0].strip()
            if text and not text.startswith("#"):
                openings.append("fen " + text)
    return openings


def print_values(state, out):
    rows, options, head = values_text(state)
    print(head)
    print("\n".join(rows))
    print("\n".join(options))
    if out:
        write_values(state, out)
        print("written to %s" % out)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--engine")
    parser.add_argument("--params")
    parser.add_argument("--iterations", type=int, default=15000)
    parser.add_argument("--tc", default="5000+50")
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) - 1))
    parser.add_argument("--option", action="append", default=[])
    parser.add_argument("--openings")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--state")
    parser.add_argument("--out")
    parser.add_argument("--match", help="tarnwick-match (default: beside --engine)")
    parser.add_argument("--match-arg", action="append", default=[],
                        help="a further argument for tarnwick-match, e.g. --match-arg=-maxplies")
    parser.add_argument("--progress", type=int, default=50)
    parser.add_argument("--print", action="store_true")
    args = parser.parse_args(argv)

    if args.state is None:
        if not (args.params and (args.match or args.engine)):
            parser.error("--state, or --params and --engine to find its default")
        beside = os.path.dirname(os.path.abspath(args.match or args.engine))
        name = os.path.splitext(os.path.basename(args.params))[0]
        args.state = os.path.join(beside, "spsa", name + ".json")
    out = args.out or os.path.splitext(args.state)[0] + ".txt"

    if args.print:
        if not os.path.exists(args.state):
            print("no state in %s" % args.state, file=sys.stderr)
            return 2
        with open(args.state) as f:
            print_values(json.load(f), out)
        return 0

    if not args.engine or not args.params:
        parser.error("--engine and --params are needed")
    if args.iterations < 1 or args.jobs < 1:
        parser.error("--iterations and --jobs must be positive")
    if not re.fullmatch(r"\d+(\+\d+)?", args.tc):
        parser.error("--tc is BASE+INC in milliseconds")
    if any("=" not in o for o in args.option):
        parser.error("--option is Name=Value")
    match = args.match or os.path.join(os.path.dirname(os.path.abspath(args.engine)),
                                       "tarnwick-match")
    try:
        params = read_params(args.params)
        openings = read_openings(args.openings) if args.openings else []
        if args.openings and not openings:
            raise InputError("%s holds no openings" % args.openings)
        for path in (args.engine, match):
            if not os.access(path, os.X_OK):
                raise InputError("%s is not an executable program" % path)
        check_against_engine(params, args.engine)
    except (InputError, OSError) as e:
        print("spsa: %s" % e, file=sys.stderr)
        return 2

    settings = {"params": params, "iterations": args.iterations, "seed": args.seed,
                "tc": args.tc, "options": args.option, "engine": os.path.abspath(args.engine),
                "match": os.path.abspath(match),
                "openings": os.path.abspath(args.openings) if args.openings else None,
                "opening_count": len(openings), "match_args": args.match_arg}
    for p in params:
        if p["c_end"] < 0.5:
            print("note: %s has c_end %s: near the end both sides may get the same integer"
                  % (p["name"], number_text(p["c_end"])), file=sys.stderr)
    if os.path.exists(args.state):
        try:
            with open(args.state) as f:
                state = json.load(f)
            state["settings"]["params"]
        except (OSError, ValueError, KeyError, TypeError) as e:
            print("spsa: cannot read the state %s: %s" % (args.state, e), file=sys.stderr)
            return 2
        differ = [key for key in BINDING if state["settings"].get(key) != settings[key]]
        if differ:
            print("spsa: %s was started with other %s; give another --state to start a new "
                  "round" % (args.state, ", ".join(differ)), file=sys.stderr)
            return 2
        if state["settings"].get("opening_count") != len(openings):
            print("note: the openings differ from the ones the round started with",
                  file=sys.stderr)
        state["settings"].update(settings)  # the programs and files may have moved
        print("resuming %s at iteration %d" % (args.state, iterations_done(state)))
    else:
        state = new_state(settings)
        save_state(state, args.state)

    stop = threading.Event()
    for number in (signal.SIGINT, signal.SIGTERM):
        signal.signal(number, lambda *_: stop.set())

    def report(s):
        if args.progress > 0 and iterations_done(s) % args.progress == 0:
            print(progress_line(s), flush=True)

    complete = run(state, match_player(settings, openings), stop, args.jobs,
                   lambda s: save_state(s, args.state), report)
    if args.progress <= 0 or iterations_done(state) % args.progress:
        print(progress_line(state))
    if not complete:
        print("spsa: stopped after %d pairs in a row without a result; state in %s"
              % (2 * args.jobs + 2, args.state), file=sys.stderr)
        return 1
    if not state["finished"]:
        print("stopped; the same command resumes from %s" % args.state)
        return 130 if stop.is_set() else 1
    print_values(state, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
