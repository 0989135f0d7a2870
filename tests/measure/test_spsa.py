#!/usr/bin/env python3
"""The SPSA tuner: its schedule and update on a case worked by hand, the input form's errors,
a stopped and resumed run against one never stopped (with a stand-in game player), that the
update climbs towards a known optimum, and a real run of tarnwick-match stopped by SIGINT and
resumed by the same command."""

import atexit
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "measure"))
sys.path.insert(0, os.path.join(HERE, "..", "uci"))
import spsa  # noqa: E402
from uci_session import match_driver_or_skip, portable_or_skip  # noqa: E402

SCRIPT = os.path.join(HERE, "..", "..", "measure", "spsa.py")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what)


def close(x, y):
    return abs(x - y) < 1e-9 * max(1, abs(y))


def param(name="P", value=50, low=0, high=100, c_end=2.0, r_end=0.5):
    return {"name": name, "value": value, "min": low, "max": high, "c_end": c_end, "r_end": r_end}


# The schedule of N = 10 (A = 1), c_end 2, r_end 0.5, worked out by hand:
# c = 2 * 10^0.101 = 2.523655, a = 0.5 * 4 * 11^0.602 = 8.506013.
p = param()
for k, a_k, c_k in [(0, 5.581210, 2.523655), (4, 2.880722, 2.145033), (9, 2.0, 2.0)]:
    got = spsa.schedule(p, 10, k)
    check(abs(got[0] - a_k) < 1e-5 and abs(got[1] - c_k) < 1e-5,
          "schedule at k=%d: %s, not (%s, %s)" % (k, got, a_k, c_k))
# The first iteration moves a parameter by a_0 * r / c_0 along its sign; the last by
# r_end * c_end * r; a step past a bound stops at it.
ps = [param("A"), param("B"), param("C", value=99)]
theta = spsa.update([50.0, 50.0, 99.0], ps, 10, 0, [1, -1, 1], 2)
check(close(theta[0], 50 + 4.423116055774) and close(theta[1], 50 - 4.423116055774)
      and theta[2] == 100, "first update: %s" % theta)
theta = spsa.update([50.0], [param()], 10, 9, [-1], 1)
check(close(theta[0], 50 - 0.5 * 2.0), "last update: %s" % theta)
# What the engine is given: clamped, rounded half up.
for x, low, high, want in [(2.5, -9, 9, 3), (-2.5, -9, 9, -2), (2.49, -9, 9, 2),
                           (12.0, -9, 9, 9), (-9.6, -9, 9, -9)]:
    got = spsa.engine_value(x, param(value=0, low=low, high=high))
    check(got == want, "engine_value(%s) = %s, not %s" % (x, got, want))

# The input form: a good file, and one bad line of each kind.
scratch = tempfile.mkdtemp(prefix="test_spsa.")
atexit.register(shutil.rmtree, scratch, True)


def params_file(text, name="p.txt"):
    path = os.path.join(scratch, name)
    with open(path, "w") as f:
        f.write(text)
    return path


got = spsa.read_params(params_file("# tuned\n\nFutilityMargin, int, 90, 30, 200, 8, 0.002\n"
                                   " Other ,int,-3,-10,10,1.5,0.01\n"))
check(got == [param("FutilityMargin", 90, 30, 200, 8.0, 0.002), param("Other", -3, -10, 10, 1.5,
                                                                       0.01)],
      "read_params: %s" % got)
for text, words in [("A, int, 1, 0, 9, 1\n", "expected"),
                    ("A, float, 1, 0, 9, 1, 0.002\n", "only int"),
                    ("A, int, 1.5, 0, 9, 1, 0.002\n", "integers"),
                    ("A, int, 10, 0, 9, 1, 0.002\n", "outside"),
                    ("A, int, 1, 0, 9, 0, 0.002\n", "positive"),
                    ("A, int, 1, 0, 9, 1, nan\n", "positive"),
                    ("A, int, 1, 0, 9, 1, 0.002\nA, int, 2, 0, 9, 1, 0.002\n", "twice"),
                    ("# nothing\n", "no parameters")]:
    try:
        spsa.read_params(params_file(text))
        check(False, "read_params accepted %r" % text)
    except spsa.InputError as e:
        check(words in str(e) and "p.txt" in str(e), "read_params(%r): %s" % (text, e))


# A stand-in for the games: engine 1 wins the pair when its values are nearer the targets than
# engine 2's, loses when they are farther, and draws when they are as near.
def stand_in(targets, stop_after=None, stop=None, seen=None, delay=0.0):
    calls = [0]
    lock = threading.Lock()

    def play(job, stop_flag):
        if delay:
            time.sleep(delay * (1 + job["k"] % 3))
        if stop_flag.is_set():
            return None  # as the real player: a pair cut short gives nothing
        plus = sum(abs(v - t) for v, t in zip(job["plus"], targets))
        minus = sum(abs(v - t) for v, t in zip(job["minus"], targets))
        with lock:
            calls[0] += 1
            if seen is not None:
                seen.append(job["k"])
            if stop_after and calls[0] == stop_after:
                stop.set()
        wins, losses = (2, 0) if plus < minus else (0, 2) if plus > minus else (0, 0)
        return {"games": 2, "wins": wins, "draws": 2 - wins - losses, "losses": losses}
    return play


def settings_of(params, iterations):
    return {"params": params, "iterations": iterations, "seed": 7, "tc": "1+0", "options": [],
            "opening_count": 5}


def no_save(state):
    pass


targets = [60, -30, 5]
tuned = [param("A", 20, 0, 100, 4, 0.05), param("B", 0, -50, 50, 3, 0.05),
         param("C", 5, -20, 20, 2, 0.05)]

# Resume: stopped after 13 of 40 iterations, saved, read back and run to the end by a new
# player, against a run never stopped.
whole = spsa.new_state(settings_of(tuned, 40))
spsa.run(whole, stand_in(targets), threading.Event(), 1, no_save)
state_path = os.path.join(scratch, "state.json")
stop = threading.Event()
part = spsa.new_state(settings_of(tuned, 40))
spsa.run(part, stand_in(targets, 13, stop), stop, 1, lambda s: spsa.save_state(s, state_path))
with open(state_path) as f:
    part = json.load(f)
check(spsa.iterations_done(part) == 13 and not part["finished"],
      "stopped after %d iterations" % spsa.iterations_done(part))
spsa.run(part, stand_in(targets), threading.Event(), 1, no_save)
whole = json.loads(json.dumps(whole))
check(part == whole, "resumed run differs:\n%s\n%s" % (part, whole))
check(whole["finished"] and whole["games"] == 80, "whole run: %s" % whole)

# Several pairs at a time, stopped and resumed: every iteration is played exactly once.
seen = []
stop = threading.Event()
state = spsa.new_state(settings_of(tuned, 30))
spsa.run(state, stand_in(targets, 9, stop, seen, 0.002), stop, 4, no_save)
check(0 < spsa.iterations_done(state) < 30, "async stop at %d" % spsa.iterations_done(state))
spsa.run(state, stand_in(targets, seen=seen, delay=0.002), threading.Event(), 4, no_save)
check(sorted(seen) == list(range(30)) and state["done"] == 30 and not state["done_beyond"]
      and state["games"] == 60, "async iterations played: %s" % sorted(seen))

# The update climbs: from far off, 400 pairs bring every parameter near its target (a wrong
# sign would drive them to the bounds).
state = spsa.new_state(settings_of(tuned, 400))
spsa.run(state, stand_in(targets), threading.Event(), 1, no_save)
check(all(abs(x - t) < 6 for x, t in zip(state["theta"], targets)),
      "after 400 pairs: %s, targets %s" % (state["theta"], targets))

# A player that never gives a result stops the run instead of looping for ever.
state = spsa.new_state(settings_of(tuned, 10))
check(not spsa.run(state, lambda job, stop: {"error": "no engine"}, threading.Event(), 2,
                   no_save, max_failures=3) and state["failed_pairs"] >= 3
      and spsa.iterations_done(state) == 0, "failing player: %s" % state)

# The real programs: a parameter the engine lacks is refused before any game; then a real run,
# stopped by SIGINT and finished by the same command.
ENGINE = portable_or_skip()
MATCH = match_driver_or_skip(ENGINE)
openings = params_file("rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2\n"
                       "rnbqkbnr/pp1ppppp/8/2p5/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2\n",
                       "openings.epd")
real = params_file("ContemptDrawPenalty, int, 12, -50, 50, 6, 0.05\n"
                   "ContemptComplexity, int, 12, -100, 100, 5, 0.05\n", "contempt.txt")
state_path = os.path.join(scratch, "real.json")
out = os.path.join(scratch, "values.txt")
command = [sys.executable, SCRIPT, "--engine", ENGINE, "--params", real, "--iterations", "8",
           "--jobs", "2", "--tc", "200+2", "--openings", openings, "--state", state_path,
           "--out", out, "--progress", "1", "--match-arg=-maxplies", "--match-arg=100",
           "--match-arg=-tolerance", "--match-arg=" + os.environ.get("MATCH_TOLERANCE", "150")]

done = subprocess.run([sys.executable, SCRIPT, "--engine", ENGINE, "--state", state_path,
                       "--params", params_file("NoSuchOption, int, 1, 0, 9, 1, 0.002\n")],
                      capture_output=True, text=True, timeout=60)
check(done.returncode == 2 and "NoSuchOption is not a spin option" in done.stderr
      and not os.path.exists(state_path), "unknown option: %d %s" % (done.returncode, done.stderr))

started = time.monotonic()
run = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
while time.monotonic() - started < 60 and run.poll() is None:
    try:
        with open(state_path) as f:
            if json.load(f)["done"] >= 1:
                break
    except (OSError, ValueError, KeyError):
        pass
    time.sleep(0.02)
run.send_signal(signal.SIGINT)
output = run.communicate(timeout=30)[0]
with open(state_path) as f:
    stopped = json.load(f)
check(run.returncode == 130 and "resumes" in output and 1 <= spsa.iterations_done(stopped) < 8,
      "SIGINT: status %s, %d iterations\n%s"
      % (run.returncode, spsa.iterations_done(stopped), output))

done = subprocess.run(command, capture_output=True, text=True, timeout=120)
with open(state_path) as f:
    final = json.load(f)
check(done.returncode == 0 and "resuming" in done.stdout and final["finished"]
      and final["games"] == 16 and final["wins"] + final["draws"] + final["losses"] == 16
      and final["crashes"] == 0 and final["illegal"] == 0,
      "resumed real run: %d\n%s%s" % (done.returncode, done.stdout, done.stderr))
check("setoption name ContemptDrawPenalty value " in done.stdout,
      "no setoption lines:\n" + done.stdout)
back = spsa.read_params(out)
check([p["name"] for p in back] == ["ContemptDrawPenalty", "ContemptComplexity"]
      and all(p["min"] <= p["value"] <= p["max"] for p in back), "values file: %s" % back)
# Another round's settings are refused with the old state.
done = subprocess.run([c if c != "200+2" else "300+3" for c in command], capture_output=True,
                      text=True, timeout=60)
check(done.returncode == 2 and "other tc" in done.stderr, "changed tc: " + done.stderr)
print("real run: %.1f s" % (time.monotonic() - started))

if failures:
    print("%d failed" % len(failures))
    sys.exit(1)
print("all passed")
