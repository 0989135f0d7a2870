#!/usr/bin/env python3
"""The network trainer: records to features, a short training run with its checkpoints, resume
and export, and the integer reference evaluation against the float network."""

import hashlib
import os
import random
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from trainer_env import ROOT, module_command, torch_or_skip  # noqa: E402

torch_or_skip()
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
import numpy as np  # noqa: E402
import torch  # noqa: E402

from trainer import data as nnue_data  # noqa: E402
from trainer import export as nnue_export  # noqa: E402
from trainer import model as nnue_model  # noqa: E402
from trainer import network  # noqa: E402
from trainer import reference as nnue_reference  # noqa: E402
from trainer.network import HIDDEN  # noqa: E402
from uci_session import Session, built_in_network, run_checks  # noqa: E402

TRAIN, TRAIN_ENV = module_command("train")
SHIPPED = built_in_network()
# A version-1 network, the sixth generation (built in until the ninth), for the starts that need
# one bucket; tests/eval/network_v1_evals.txt records its values.
SIXTH = os.path.join(ROOT, "tests", "data", "networks", "tarnwick-bf240d18003e.nnue")

# FEN -> (inputs of the side to move, inputs of the other side, bucket), worked out by hand from
# ((own piece ? 0 : 1) * 6 + type) * 64 + square, the square flipped vertically for Black.
FEATURES = [
    ("4k3/8/8/8/8/8/8/4K3 w - - 0 1", {324, 764}, {324, 764}, 0),
    # A white pawn on a2 seen by Black to move: an enemy pawn on a7 of Black's flipped board.
    ("4k3/8/8/8/8/8/P7/4K3 b - - 0 1", {324, 432, 764}, {8, 324, 764}, 0),
    # Six pieces, the first count of bucket 1; the corners check the flip of both files' ends.
    ("r3k2n/8/8/8/8/8/8/R3K2q w - - 3 40", {192, 324, 647, 632, 764, 511},
     {632, 764, 319, 192, 324, 71}, 1),
    ("r3k2n/8/8/8/8/8/8/R3K2q b - - 3 40", {632, 764, 319, 192, 324, 71},
     {192, 324, 647, 632, 764, 511}, 1),
]
START = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1"


def check_features():
    fens = [f for f, *_ in FEATURES] + [START]
    records = np.concatenate([nnue_data.encode_fen(f) for f in fens])
    rows, us, them, stm, bucket = nnue_data.features(records)
    for i, (fen, want_us, want_them, want_bucket) in enumerate(FEATURES):
        got = (set(us[rows == i].tolist()), set(them[rows == i].tolist()), int(bucket[i]))
        assert got == (want_us, want_them, want_bucket), (fen, got)
        assert nnue_data.decode_fen(records[i]) == " ".join(fen.split()[:2] + ["-", "-"] +
                                                               fen.split()[4:]), fen
    # The start position is the same for both sides, all 32 pieces on: the last bucket.
    last = rows == len(FEATURES)
    assert sorted(us[last]) == sorted(them[last]) and last.sum() == 32 and bucket[-1] == 7
    assert stm.tolist() == [0, 1, 0, 1, 0]


def check_record_layout():
    rec = nnue_data.encode_fen("4k3/8/8/8/8/8/8/4K3 b - - 7 61", score=-5000, result=2,
                               chess960=True)
    want = ((1 << 4) | (1 << 60)).to_bytes(8, "little") + bytes([0xD5]) + bytes(15)
    want += (-4000).to_bytes(2, "little", signed=True) + (61).to_bytes(2, "little")
    want += bytes([7, 1, 2, 1])
    assert rec.tobytes() == want, rec.tobytes().hex()


def check_damaged_records():
    good = nnue_data.encode_fen(START)
    cases = {"one piece": ("occupied", 1 << 4), "piece type 6": ("pieces", 6),
             "side 2": ("stm", 2), "result 3": ("result", 3), "score 4001": ("score", 4001)}
    for name, (field, value) in cases.items():
        bad = np.concatenate([good, good.copy()])
        if field == "pieces":
            bad["pieces"][1, 3] = value
        else:
            bad[field][1] = value
        try:
            nnue_data.validate(bad)
            raise AssertionError("%s passed" % name)
        except nnue_data.DataError as e:
            assert "record 1 " in str(e), (name, e)
    # Left-over nibbles past the last piece are refused too.
    two_kings = nnue_data.encode_fen("4k3/8/8/8/8/8/8/4K3 w - - 0 1")
    two_kings["pieces"][0, 1] = 3
    try:
        nnue_data.validate(two_kings)
        raise AssertionError("a stray nibble passed")
    except nnue_data.DataError:
        pass


def random_fen(rng):
    """A position with both kings and a random set of other pieces (legality does not matter to
    the network)."""
    squares = rng.sample(range(64), rng.randint(2, 32))
    board = {squares[0]: "K", squares[1]: "k"}
    for s in squares[2:]:
        board[s] = rng.choice("PNBRQpnbrq" if 8 <= s < 56 else "NBRQnbrq")
    ranks = []
    for r in range(7, -1, -1):
        row = "".join(board.get(r * 8 + f, "1") for f in range(8))
        for n in range(8, 1, -1):
            row = row.replace("1" * n, str(n))
        ranks.append(row)
    return "/".join(ranks) + " " + rng.choice("wb") + " - - 0 1"


def material_records(n, seed):
    """Records whose score is the material balance, so that there is something to learn."""
    rng = random.Random(seed)
    values = {"P": 100, "N": 300, "B": 300, "R": 500, "Q": 900}
    out = []
    for _ in range(n):
        fen = random_fen(rng)
        white = sum(values.get(c, 0) for c in fen.split()[0]) - \
            sum(values.get(c.upper(), 0) for c in fen.split()[0] if c.islower())
        score = white if fen.split()[1] == "w" else -white
        result = 2 if score > 300 else 0 if score < -300 else 1
        out.append(nnue_data.encode_fen(fen, score=score + rng.randint(-50, 50), result=result))
    return np.concatenate(out)


def trainer(*args, **kw):
    return subprocess.run([*TRAIN, *args], capture_output=True, text=True, env=TRAIN_ENV, **kw)


def check_training_run():
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "data.bin")
        material_records(4000, 1).tofile(data)
        settings = [data, "--epochs", "6", "--superbatch", "8", "--batch", "256", "--lr", "0.01",
                    "--threads", "1", "--chunk", "1024", "--val-fraction", "0.05"]
        whole = os.path.join(tmp, "whole")
        r = trainer(*settings, "-o", whole)
        assert r.returncode == 0, r.stderr
        net = r.stdout.strip()
        assert os.path.dirname(net) == whole and os.path.basename(net).startswith("tarnwick-")
        network.read(net)
        for name in ["checkpoint.pt", "epoch-006.pt", "loss.png", "loss.tsv"]:
            assert os.path.exists(os.path.join(whole, name)), name
        history = [line.split("\t") for line in open(os.path.join(whole, "loss.tsv"))][1:]
        assert len(history) == 6
        assert float(history[-1][1]) < 0.7 * float(history[0][1]), history
        assert float(history[-1][2]) < float(history[0][2]), history

        # Stopped part-way through an epoch and resumed, the run ends in the same network. The
        # checkpoint is put in the form of the trainer before settings records (a first-layer
        # name, no clip bound), which resumes too; a first layer other than the one there is
        # now is refused.
        split = os.path.join(tmp, "split")
        r = trainer(*settings, "-o", split, "--stop-after", "11")
        assert r.returncode == 0 and "stopped in epoch 2 at batch 3" in r.stderr, r.stderr
        state = torch.load(os.path.join(split, "checkpoint.pt"))
        assert state["run"]["clip"] == network.CLIP == 127 / 64
        assert state["run"]["kings"] == "none"
        del state["run"]["clip"], state["run"]["kings"]
        for layer, where in [("dense", os.path.join(tmp, "dense")), ("bags", split)]:
            os.makedirs(where, exist_ok=True)
            torch.save({**state, "run": {**state["run"], "layer": layer}},
                       os.path.join(where, "checkpoint.pt"))
        r = trainer("-o", os.path.join(tmp, "dense"), "--resume")
        assert r.returncode == 1 and "'dense', which the trainer no longer has" in r.stderr, \
            r.stderr
        r = trainer("-o", split, "--resume", "--threads", "1")
        assert r.returncode == 0, r.stderr
        with open(net, "rb") as a, open(r.stdout.strip(), "rb") as b:
            assert a.read() == b.read(), "the resumed run differs"

        # SIGTERM after the first epoch: a checkpoint, then the same network again on resume.
        stopped = os.path.join(tmp, "signal")
        p = subprocess.Popen([*TRAIN, *settings, "-o", stopped], env=TRAIN_ENV,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        for line in p.stderr:
            if line.startswith("epoch 1/6"):
                p.send_signal(signal.SIGTERM)
                break
        rest = p.stderr.read()
        assert p.wait() == 128 + signal.SIGTERM and "checkpoint written" in rest, rest
        r = trainer("-o", stopped, "--resume", "--threads", "1")
        assert r.returncode == 0 and "epoch 6/6" in r.stderr, r.stderr
        with open(net, "rb") as a, open(r.stdout.strip(), "rb") as b:
            assert a.read() == b.read(), "the run resumed after SIGTERM differs"

        # --init: a new run from the whole run's weights starts where that one ended.
        more = os.path.join(tmp, "more")
        r = trainer(*settings[:1], "--epochs", "1", *settings[3:], "-o", more,
                    "--init", os.path.join(whole, "checkpoint.pt"))
        assert r.returncode == 0, r.stderr
        first = [line.split("\t") for line in open(os.path.join(more, "loss.tsv"))][1]
        assert float(first[1]) < 0.8 * float(history[0][1]), (first, history[0])
        r = trainer(data, "-o", os.path.join(tmp, "bad"), "--init", os.path.join(tmp, "no.pt"))
        assert r.returncode == 1 and "no such network file or checkpoint" in r.stderr, r.stderr


def params_of(net):
    return {k: v.detach().numpy() for k, v in net.state_dict().items()}


def v1_evals():
    """(FENs, the shipped network's values from the side to move's view) recorded for the engine
    before king buckets."""
    fens, values = [], []
    with open(os.path.join(ROOT, "tests", "eval", "network_v1_evals.txt")) as f:
        for line in f:
            if not line.startswith("#"):
                _, value, fen = line.split(None, 2)
                fens.append(fen.strip())
                values.append(int(value) * (1 if fen.split()[1] == "w" else -1))
    return fens, np.array(values)


def check_init_from_network_file():
    # The sixth network read as the start of a run and exported before any step is the same
    # file, byte for byte.
    net = nnue_model.Network(9)
    nnue_model.load_weights(net, SIXTH)
    with open(SIXTH, "rb") as f:
        assert nnue_export.to_bytes(params_of(net)) == f.read()
    # As the start of a run of two unmirrored buckets it is copied into both: the same network,
    # value for value on the perft suites. Mirrored buckets keep the rows of the king on a-d, so
    # positions with a king on e-h change (most of the suites' positions).
    fens, want = v1_evals()
    for name, exact in [("halves", True), ("halves4", True), ("mirror4", False)]:
        kings = network.PRESETS[name]
        net = nnue_model.Network(9, kings)
        nnue_model.load_weights(net, SIXTH)
        q = network.from_bytes(nnue_export.to_bytes(params_of(net), kings))
        assert q["kings"] == kings
        same = nnue_reference.evaluate_fens(q, fens) == want
        assert same.all() if exact else 0 < same.sum() < len(fens) // 2, (name, same.sum())
    # Coarser buckets start finer ones that lie within them exactly: a trained halves network
    # (its buckets made different) into halves4, each quarter with its half's rows.
    from trainer import random_network
    halves, halves4 = network.PRESETS["halves"], network.PRESETS["halves4"]
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "halves.nnue")
        with open(path, "wb") as f:
            f.write(random_network.network_bytes(5, halves))
        net = nnue_model.Network(9, halves4)
        nnue_model.load_weights(net, path)
        q = network.from_bytes(nnue_export.to_bytes(params_of(net), halves4))
        start = nnue_reference.evaluate_fens(network.read(path), fens)
        assert (nnue_reference.evaluate_fens(q, fens) == start).all()
    # A version-2 file starts a run of its own buckets exactly; buckets it does not refine into
    # are refused (other mirroring, or finer ones into coarser).
    data = random_network.network_bytes(3, network.PRESETS["mirror4"])
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "v2.nnue")
        with open(path, "wb") as f:
            f.write(data)
        net = nnue_model.Network(9, network.PRESETS["mirror4"])
        nnue_model.load_weights(net, path)
        assert nnue_export.to_bytes(params_of(net), network.PRESETS["mirror4"]) == data
        for seed, start, refused in [(3, "mirror4", (None, halves, halves4)),
                                     (4, "halves4", (halves,))]:
            with open(path, "wb") as f:
                f.write(random_network.network_bytes(seed, network.PRESETS[start]))
            for kings in refused:
                try:
                    nnue_model.load_weights(nnue_model.Network(9, kings), path)
                    raise AssertionError("%s weights loaded into %s" % (start, kings))
                except network.NetworkError as e:
                    assert "has the king buckets %s, this run %s" % (
                        start, nnue_model.describe_kings(kings)) in str(e), e
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "data.bin")
        material_records(600, 4).tofile(data)
        short = [data, "--epochs", "1", "--superbatch", "2", "--batch", "256", "--threads", "1"]
        # A run from it starts at the sixth network's loss, well below a random network's.
        losses = {}
        for name, init in [("sixth", ["--init", SIXTH]), ("random", [])]:
            r = trainer(*short, *init, "--lr", "1e-9", "-o", os.path.join(tmp, name))
            assert r.returncode == 0, r.stderr
            with open(os.path.join(tmp, name, "loss.tsv")) as f:
                losses[name] = float(f.read().splitlines()[1].split("\t")[1])
        assert losses["sixth"] < 0.5 * losses["random"], losses
        with open(SIXTH, "rb") as f:
            damaged = bytearray(f.read())
        damaged[5000] ^= 1
        with open(os.path.join(tmp, "damaged.nnue"), "wb") as f:
            f.write(damaged)
        r = trainer(*short, "--init", os.path.join(tmp, "damaged.nnue"), "-o",
                    os.path.join(tmp, "bad"))
        assert r.returncode == 1 and "checksum mismatch" in r.stderr, r.stderr


def check_bucketed_run():
    # A short run of two king buckets from the sixth network: a version-2 file, the same as the
    # export of its checkpoint, and the engine loads it and evaluates as the integer reference.
    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "data.bin")
        material_records(1200, 6).tofile(data)
        out = os.path.join(tmp, "halves")
        r = trainer(data, "--epochs", "1", "--superbatch", "4", "--batch", "256", "--threads", "1",
                    "--kings", "halves", "--init", SIXTH, "-o", out)
        assert r.returncode == 0 and "king buckets halves" in r.stderr, r.stderr
        path = r.stdout.strip()
        net = network.read(path)
        assert net["kings"] == network.PRESETS["halves"]
        command, env = module_command("export")
        r = subprocess.run([*command, os.path.join(out, "checkpoint.pt"), tmp],
                           capture_output=True, text=True, env=env)
        assert r.returncode == 0 and os.path.basename(r.stdout.strip()) == \
            os.path.basename(path), r.stdout + r.stderr
        # Training moved the two buckets apart.
        rows = net["ft_weight"].reshape(2, 768, HIDDEN)
        assert (rows[0] != rows[1]).any()
        engine = os.environ.get("TARNWICK_PORTABLE")
        if not engine or not os.path.exists(engine):
            print("      TARNWICK_PORTABLE unset: the engine's evaluation not compared")
            return
        fens = v1_evals()[0]
        want = nnue_reference.evaluate_fens(net, fens)
        s = Session(engine)
        s.send("setoption name EvalFile value " + path, "setoption name UseNNUE value true")
        replies = s.sync()
        assert any("2 king buckets" in l for l in replies), replies
        for fen, value in zip(fens, want):
            s.send("position fen " + fen, "eval")
            line = s.until_prefix("Network evaluation: ")[-1]
            white = int(line.split(": ")[1].split()[0])
            assert (white if fen.split()[1] == "w" else -white) == value, (fen, line, value)
        assert s.close() == 0


def check_trainer_errors():
    with tempfile.TemporaryDirectory() as tmp:
        ragged = os.path.join(tmp, "ragged.bin")
        with open(ragged, "wb") as f:
            f.write(bytes(40))
        few = os.path.join(tmp, "few.bin")
        material_records(10, 2).tofile(few)
        cases = [
            (["-o", os.path.join(tmp, "none"), "--resume"], "no checkpoint to resume"),
            ([ragged, "-o", os.path.join(tmp, "r")], "not a whole number of 32-byte records"),
            ([few, "-o", os.path.join(tmp, "f")], "fewer than one batch"),
        ]
        for args, message in cases:
            r = trainer(*args)
            assert r.returncode == 1 and message in r.stderr, (args, r.stderr)
        material_records(300, 3).tofile(few)
        assert trainer(few, "-o", os.path.join(tmp, "done"), "--epochs", "1", "--superbatch",
                       "1", "--batch", "64").returncode == 0
        r = trainer(few, "-o", os.path.join(tmp, "done"))
        assert r.returncode == 1 and "already holds a run" in r.stderr, r.stderr


def check_generations():
    # Both plans of the generations runner at toy sizes: a table of classical games, a run, the
    # games of its network and a run from its weights; then the next generation, the built-in
    # network's games (a Chess960 share apart) and a run from the shipped file. Run again, every
    # step resumes and ends where it was.
    command, env = module_command("generations")
    # The next generation's king buckets (a preset named, or one bucket) and its learning rates
    # reach its run, which has a directory of its own in the start's; the data added by name
    # is trained on with its games.
    generation = "d/next-" + os.path.splitext(os.path.basename(SHIPPED))[0]
    for kings, directory in [("halves", "train-halves"), ("none", "train")]:
        r = subprocess.run([*command, "plan", "next", "--dir", "d", "--build", "b", "--init",
                            SHIPPED, "--kings", kings, "--lr", "2e-4", "--lr-end", "1e-6",
                            "--add", "/old/kept.bin"],
                           env=env, cwd=ROOT, capture_output=True, text=True)
        train = r.stdout.splitlines()[-1]
        assert r.returncode == 0 and (" -o %s/%s " % (generation, directory)) in train and \
            " --lr 2e-4 --lr-end 1e-6 " in train and train.endswith(" /old/kept.bin") and \
            ((" --kings %s " % kings) in train) == (kings != "none"), r.stdout + r.stderr
    engine = os.environ.get("TARNWICK_PORTABLE")
    if not engine or not os.path.exists(os.path.join(os.path.dirname(engine),
                                                     "tarnwick-datagen")):
        print("      no tarnwick-datagen (TARNWICK_PORTABLE unset): generations not run")
        return
    with tempfile.TemporaryDirectory() as tmp:
        table = os.path.join(tmp, "generations.tsv")
        with open(table, "w") as f:
            f.write("# a toy network\n"
                    "games\tdata.bin\t1500\t3\tclassical\t-\n"
                    "train\tfirst\t1\t1e-3\t-\tdata.bin\n"
                    "games\tdata-net.bin\t1500\t4\tfirst\t-\n"
                    "train\tsecond\t1\t5e-4\tfirst\tdata.bin data-net.bin\n")
        common = ["--dir", tmp, "--build", os.path.dirname(engine), "--threads", "2", "--nodes",
                  "200", "--train-args", "--superbatch 2 --batch 256 --val-fraction 0.05"]
        plans = [["network", "--table", table],
                 ["next", "--init", SHIPPED, "--positions", "2000", "--chess960", "25",
                  "--classical", "25", "--classical-nodes", "200", "--epochs", "1"]]
        for plan in plans:
            outputs = []
            for _ in range(2):
                r = subprocess.run([*command, "run", plan[0], *common, *plan[1:]], env=env,
                                   cwd=ROOT, capture_output=True, text=True, timeout=600)
                assert r.returncode == 0, r.stdout[-2000:] + r.stderr[-2000:]
                outputs.append([line for line in r.stdout.splitlines()
                                if line.endswith(".nnue") and " " not in line])
            assert outputs[0] == outputs[1] and len(outputs[0]) == 2 - (plan[0] == "next"), \
                outputs
        # The second run of the table went on from the first's weights, on the first's games.
        # The next generation trains the shipped network in its own king buckets, on the games
        # of both players, a Chess960 share of each.
        next_dir = os.path.relpath(os.path.dirname(outputs[0][0]), tmp)
        assert network.read(outputs[0][0])["kings"] == network.read(SHIPPED)["kings"]
        runs = {name: torch.load(os.path.join(tmp, name, "checkpoint.pt"))["run"]
                for name in ("first", "second", next_dir)}
        assert runs["second"]["init"] == os.path.join(tmp, "first", "checkpoint.pt")
        assert runs[next_dir]["init"] == SHIPPED
        assert [os.path.basename(p) for p, _ in runs[next_dir]["data"]] == \
            ["data.bin", "data-960.bin", "data-classical.bin", "data-classical-960.bin"]
        for name, share in [("data", 1125), ("data-960", 375), ("data-classical", 375),
                            ("data-classical-960", 125)]:
            records = nnue_data.Records([os.path.join(tmp, os.path.dirname(next_dir),
                                                      name + ".bin")])
            flags = records.read(0, len(records))["flags"]
            assert len(records) >= share and ((flags == 1) == name.endswith("-960")).all(), name
        # Starting from the shipped network, the run's loss on its own games is low at once.
        with open(os.path.join(tmp, next_dir, "loss.tsv")) as f:
            assert float(f.read().splitlines()[1].split("\t")[1]) < 0.03


def random_network(seed):
    """Float parameters of the size training gives, some accumulators beyond both clip ends."""
    g = torch.Generator().manual_seed(seed)
    net = nnue_model.Network(seed)
    with torch.no_grad():
        net.ft_weight.copy_(torch.randn(768, HIDDEN, generator=g) * 0.2)
        net.ft_bias.copy_(torch.rand(HIDDEN, generator=g) * 1.5 - 0.25)
        net.out_weight.copy_((torch.rand(8, 2 * HIDDEN, generator=g) * 2 - 1) * 0.15)
        net.out_bias.copy_(torch.rand(8, generator=g) - 0.5)
    net.clip()
    return net


def float_eval(net, records):
    x, bucket = nnue_model.inputs(records)
    with torch.no_grad():
        return net(x, bucket).double().numpy() * nnue_model.SCALE


def check_reference_matches_float_network():
    rng = random.Random(7)
    records = np.concatenate([nnue_data.encode_fen(random_fen(rng)) for _ in range(500)])
    net = random_network(3)
    q = nnue_export.quantise({k: v.detach().numpy() for k, v in net.state_dict().items()})
    exact = nnue_reference.evaluate_records(network.from_bytes(network.to_bytes(q)),
                                            records)
    # The float network with the quantised weights differs from the integers only by the two
    # truncating divisions: under one centipawn and a fortieth.
    dequantised = nnue_model.Network()
    dequantised.load_state_dict({k: torch.from_numpy(v)
                                 for k, v in nnue_export.dequantise(q).items()})
    diff = float_eval(dequantised, records) - exact
    assert np.abs(diff).max() < 1.03, np.abs(diff).max()
    assert np.abs(exact).max() > 300, "the positions do not spread the evaluation"
    # And the float network itself is within what the rounding of its weights can move it:
    # every output weight by 1/128, every accumulator by half a step per piece and bias, which
    # moves a = c^2 by at most 2c d + d^2.
    diff = np.abs(float_eval(net, records) - exact)
    x, bucket = nnue_model.inputs(records)
    with torch.no_grad():
        c = net.accumulators(x).clamp(0, 1).double()
    n = len(records)
    c = torch.cat((c[:n], c[n:]), dim=1)
    pieces = torch.from_numpy(np.bincount(nnue_data.features(records)[0], minlength=n)).double()
    d = ((pieces + 1) * 0.5 / 255).view(-1, 1)
    w = net.out_weight.detach().double()[bucket].abs()
    bound = 400 * ((c * c).sum(1) * 0.5 / 64 + (w * (2 * c * d + d * d)).sum(1) + 0.5 / 16320)
    bound += 1.03
    assert (torch.from_numpy(diff) <= bound).all(), (diff.max(), bound.min().item())
    assert diff.mean() < 0.5 * bound.mean().item(), (diff.mean(), bound.mean().item())


def check_reference_wraps_and_truncates():
    # Every accumulator at 255 and every output weight at 127: the sum 1024 * 255 * 255 * 127
    # = 8,456,371,200 passes 2^32 and wraps to -133,563,392; / 255 -> -523,778 and * 400 / 16320
    # -> -12837 (flooring divisions would give -523,779 and -12838).
    q = {"ft_weight": np.zeros((768, HIDDEN), np.int16), "ft_bias": np.full(HIDDEN, 255, np.int16),
         "out_weight": np.full((8, 2 * HIDDEN), 127, np.int16), "out_bias": np.zeros(8, np.int16)}
    assert nnue_reference.evaluate_fens(q, [START]).tolist() == [-12837]
    # Weights that push an int16 accumulator past 32767 wrap the way the engine's adds do.
    q["ft_bias"][:] = 0
    q["ft_weight"][:, 0] = 2000
    q["out_weight"][:] = 0
    q["out_weight"][:, 0] = 1
    # 32 pieces * 2000 = 64000 wraps to -1536, which clips to 0.
    assert nnue_reference.evaluate_fens(q, [START]).tolist() == [0]
    two_kings = "4k3/8/8/8/8/8/8/4K3 w - - 0 1"  # 4000: clipped to 255 -> 255*1*255/255 = 255
    assert nnue_reference.evaluate_fens(q, [two_kings]).tolist() == [255 * 400 // 16320]


def check_network_file():
    params = {k: v.detach().numpy() for k, v in random_network(5).state_dict().items()}
    q = nnue_export.quantise(params)
    data = network.to_bytes(q)
    assert len(data) == network.FILE_SIZE == 803888
    assert data[:28] == b"TWNN" + bytes.fromhex(
        "01000000 00030000 00020000 08000000 ff00 4000 9001 0000")
    back = network.from_bytes(data)
    assert back["kings"] is None and all((back[k] == q[k]).all() for k, _ in network.SHAPES)
    damaged = {"truncated": data[:-1], "magic": b"TWNX" + data[4:],
               "version": data[:4] + b"\x03" + data[5:],
               "version 2 of a version-1 size": data[:4] + b"\x02" + data[5:],
               "hidden": data[:12] + b"\x00\x01" + data[14:],
               "checksum": data[:1000] + bytes([data[1000] ^ 1]) + data[1001:]}
    for name, bad in damaged.items():
        try:
            network.from_bytes(bad)
            raise AssertionError("%s passed" % name)
        except network.NetworkError:
            pass
    # The engine refuses output weights beyond 127, so the writer does not write them.
    try:
        network.to_bytes({**q, "out_weight": np.where(q["out_weight"] == q["out_weight"].max(),
                                                      128, q["out_weight"]).astype(np.int16)})
        raise AssertionError("an output weight of 128 was written")
    except network.NetworkError as e:
        assert "beyond +-127" in str(e), e
    with tempfile.TemporaryDirectory() as tmp:
        path = nnue_export.write(params, tmp)
        assert os.path.basename(path) == "tarnwick-%s.nnue" % hashlib.sha256(data).hexdigest()[:12]


run_checks([
    ("features of records", check_features),
    ("record layout", check_record_layout),
    ("damaged records", check_damaged_records),
    ("training, resume, signal", check_training_run),
    ("trainer errors", check_trainer_errors),
    ("start from a network file", check_init_from_network_file),
    ("king buckets: run, export, engine", check_bucketed_run),
    ("generations of make network", check_generations),
    ("reference = float network", check_reference_matches_float_network),
    ("reference wraps and truncates", check_reference_wraps_and_truncates),
    ("network file", check_network_file),
])
