"""Trains the evaluation network on records from tarnwick-datagen, on the CPU.

    python3 -m trainer.train DATA.bin [MORE.bin ...] -o DIR [options]
    python3 -m trainer.train -o DIR --resume [--threads N]

An epoch is a fixed number of batches (a "superbatch"), so runs on different data sizes compare.
DIR receives checkpoint.pt (every few minutes and at each epoch's end), epoch-NNN.pt after each
epoch, loss.png and loss.tsv (training and validation loss per epoch) and, at the end, the
quantised network tarnwick-<hash>.nnue. SIGINT or SIGTERM writes a checkpoint before stopping;
--resume continues from it exactly where it stopped (the data order, the learning rate and the
optimiser's state included). The run's settings (trainer/settings.py) are kept in the checkpoint,
so a resumed run takes only --threads, --checkpoint-minutes and --stop-after from the command
line. --init starts a new run (its own schedule and optimiser) from the weights of a network
file or of an earlier run, to go on training a network on more data. --kings halves, halves4 or
mirror4 trains a first layer of king buckets (a version-2 file); a start of one bucket is copied
into every bucket, one of coarser buckets into each bucket that lies within one of them.
"""

import dataclasses
import math
import os
import queue
import signal
import sys
import threading
import time

from . import settings

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The number of threads of OpenBLAS and OpenMP is read when torch loads. glibc's allocator
# hands every large block back to the system when it is freed, so each batch's tensors would
# fault in fresh pages (over a third of the time of a step); keeping them needs the setting at
# the start of the process, hence the restart.
_ARGS = settings.parse(sys.argv[1:]) if __name__ == "__main__" else None
if _ARGS is not None:
    for var in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS"):
        os.environ[var] = str(_ARGS[1].threads)
    KEEP_MEMORY = "glibc.malloc.mmap_threshold=4294967295:glibc.malloc.trim_threshold=4294967295"
    if KEEP_MEMORY not in os.environ.get("GLIBC_TUNABLES", ""):
        tunables = [t for t in os.environ.get("GLIBC_TUNABLES", "").split(":") if t]
        os.environ["GLIBC_TUNABLES"] = ":".join(tunables + [KEEP_MEMORY])
        paths = [p for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p]
        os.environ["PYTHONPATH"] = os.pathsep.join([ROOT] + paths)
        os.execv(sys.executable, [sys.executable, "-m", "trainer.train"] + sys.argv[1:])

import torch  # noqa: E402

from . import data as records_io  # noqa: E402
from . import export, model  # noqa: E402
from .network import NetworkError  # noqa: E402


class Stop(Exception):
    pass


def learning_rate(run, step):
    total = run.epochs * run.superbatch
    done = min(step, total) / total
    return run.lr_end + 0.5 * (run.lr - run.lr_end) * (1 + math.cos(math.pi * done))


def prefetch(stream, blend, kings, depth=3):
    """Decodes the next batches in a thread while the current one trains (numpy and torch leave
    the interpreter lock while they work)."""
    q = queue.Queue(depth)

    def work():
        try:
            for position, records in stream:
                x, bucket = model.inputs(records, kings)
                q.put((position, x, bucket, torch.from_numpy(records_io.targets(records, blend))))
        except Exception as e:  # handed to the training loop
            q.put(e)

    threading.Thread(target=work, daemon=True).start()
    while True:
        item = q.get()
        if isinstance(item, Exception):
            raise item
        yield item


def save_atomic(obj, path):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        torch.save(obj, f)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def plot(history, out):
    with open(os.path.join(out, "loss.tsv.tmp"), "w") as f:
        f.write("epoch\ttrain\tvalidation\n")
        for epoch, train, valid in history:
            f.write("%d\t%.6f\t%s\n" % (epoch, train, "" if valid is None else "%.6f" % valid))
    os.replace(os.path.join(out, "loss.tsv.tmp"), os.path.join(out, "loss.tsv"))
    try:
        import matplotlib
    except ImportError:
        return  # no plot without python3-matplotlib; loss.tsv has the figures
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    fig, ax = plt.subplots(figsize=(7, 4.5))
    epochs = [h[0] for h in history]
    ax.plot(epochs, [h[1] for h in history], marker=".", label="training")
    if any(h[2] is not None for h in history):
        ax.plot(epochs, [h[2] for h in history], marker=".", label="validation")
    ax.set_xlabel("epoch")
    ax.set_ylabel("loss")
    ax.set_yscale("log")
    ax.grid(True, alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(os.path.join(out, "loss.tmp.png"))
    plt.close(fig)
    os.replace(os.path.join(out, "loss.tmp.png"), os.path.join(out, "loss.png"))


def validation_loss(net, split, run):
    total, count = 0.0, 0
    with torch.no_grad():
        for records in split.validation(run.val_size, run.batch):
            x, bucket = model.inputs(records, net.kings)
            target = torch.from_numpy(records_io.targets(records, run.blend))
            loss = model.loss(net(x, bucket), target, run.power)
            total += loss.item() * len(records)
            count += len(records)
    return total / count if count else None


def clock(seconds):
    seconds = int(seconds)
    return "%d:%02d:%02d" % (seconds // 3600, seconds // 60 % 60, seconds % 60)


class Progress:
    """One line per epoch on stderr, redrawn in place on a terminal."""

    def __init__(self, run):
        self.run = run
        self.tty = sys.stderr.isatty()
        self.last = 0.0

    def update(self, epoch, batch, rate, loss, left, force=False):
        now = time.monotonic()
        if not self.tty or (now - self.last < 0.5 and not force):
            return
        self.last = now
        width = 24
        done = int(width * batch / self.run.superbatch)
        sys.stderr.write("\repoch %d/%d [%s%s] %d/%d  %.0f samples/s  loss %.5f  ETA %s "
                         % (epoch + 1, self.run.epochs, "#" * done, "." * (width - done), batch,
                            self.run.superbatch, rate, loss, clock(left)))
        sys.stderr.flush()

    def line(self, text):
        sys.stderr.write(("\r\033[K" if self.tty else "") + text + "\n")
        sys.stderr.flush()


def describe_data(paths):
    return [(os.path.abspath(p), os.path.getsize(p)) for p in paths]


def train(run, session):
    os.makedirs(session.out, exist_ok=True)
    checkpoint_path = os.path.join(session.out, "checkpoint.pt")
    torch.set_num_threads(session.threads)
    if session.resume:
        if not os.path.exists(checkpoint_path):
            raise Stop("%s: no checkpoint to resume" % checkpoint_path)
        state = torch.load(checkpoint_path, map_location="cpu")
        run = settings.from_checkpoint(state["run"])
        data = [p for p, _ in run.data]
        if describe_data(data) != [tuple(d) for d in run.data]:
            raise Stop("the record files of this run have changed since it started: %s"
                       % ", ".join(data))
    else:
        if os.path.exists(checkpoint_path):
            raise Stop("%s already holds a run: --resume it or choose another directory"
                       % session.out)
        for name in ("epochs", "superbatch", "batch"):
            if getattr(run, name) < 1:
                raise Stop("--%s must be at least 1" % name)
        data = run.data
        run.data = describe_data(data)
        state = None
        if run.init is not None:
            if not os.path.exists(run.init):
                raise Stop("%s: no such network file or checkpoint" % run.init)
            run.init = os.path.abspath(run.init)

    records = records_io.Records(data)
    if state is None:
        records.check()
    split = records_io.Split(records, run.val_fraction, run.chunk)
    kings = model.king_buckets(run.kings)
    net = model.Network(run.seed, kings)
    optimiser = torch.optim.Adam(net.parameters(), lr=run.lr)
    epoch, batch, position = 0, 0, (0, 0, 0)
    sums, history, trained = [0.0, 0], [], 0
    if state is None:
        if run.init is not None:
            model.load_weights(net, run.init)
    else:
        net.load_state_dict(state["model"])
        optimiser.load_state_dict(state["optimiser"])
        torch.set_rng_state(state["torch_rng"])
        epoch, batch, position = state["epoch"], state["batch"], tuple(state["position"])
        sums, history, trained = state["sums"], state["history"], state["trained"]
    progress = Progress(run)
    progress.line("%d training and %d validation records; epoch %d of %d, batch %d of %d; "
                  "%d threads%s"
                  % (split.train_size, split.valid_size, epoch + 1, run.epochs, batch,
                     run.superbatch, session.threads,
                     "" if kings is None else "; king buckets " + run.kings))

    def checkpoint(path=checkpoint_path):
        save_atomic({"model": net.state_dict(), "optimiser": optimiser.state_dict(),
                     "torch_rng": torch.get_rng_state(), "run": dataclasses.asdict(run),
                     "epoch": epoch, "batch": batch, "position": position, "sums": sums,
                     "history": history, "trained": trained}, path)

    stop = []
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, lambda signum, _: stop.append(signum))

    batches = prefetch(split.batches(run.seed, run.batch, position), run.blend, kings)
    session_batches = 0
    saved = time.monotonic()
    started = time.monotonic()
    while epoch < run.epochs:
        while batch < run.superbatch:
            position, x, bucket, target = next(batches)
            step = epoch * run.superbatch + batch
            for group in optimiser.param_groups:
                group["lr"] = learning_rate(run, step)
            loss = model.loss(net(x, bucket), target, run.power)
            optimiser.zero_grad(set_to_none=True)
            loss.backward()
            optimiser.step()
            net.clip(run.clip)
            sums[0] += loss.item()
            sums[1] += 1
            batch += 1
            session_batches += 1
            trained += run.batch
            elapsed = time.monotonic() - started
            rate = session_batches * run.batch / elapsed
            left = ((run.epochs - epoch) * run.superbatch - batch) * run.batch / rate
            progress.update(epoch, batch, rate, sums[0] / sums[1], left)
            if stop or session_batches == session.stop_after:
                checkpoint()
                progress.line("stopped in epoch %d at batch %d; checkpoint written to %s"
                              % (epoch + 1, batch, checkpoint_path))
                return 128 + stop[0] if stop else 0
            if time.monotonic() - saved > 60 * session.checkpoint_minutes:
                checkpoint()
                saved = time.monotonic()
        valid = validation_loss(net, split, run)
        history.append((epoch + 1, sums[0] / sums[1], valid))
        progress.line("epoch %d/%d  training loss %.6f  validation loss %s  lr %.2e  "
                      "%.0f samples/s  ETA %s"
                      % (epoch + 1, run.epochs, history[-1][1],
                         "-" if valid is None else "%.6f" % valid,
                         learning_rate(run, (epoch + 1) * run.superbatch), rate, clock(left)))
        epoch, batch, sums = epoch + 1, 0, [0.0, 0]
        checkpoint(os.path.join(session.out, "epoch-%03d.pt" % epoch))
        checkpoint()
        saved = time.monotonic()
        plot(history, session.out)
    params = {name: p.detach().numpy() for name, p in net.state_dict().items()}
    print(export.write(params, session.out, kings))
    return 0


def main():
    try:
        return train(*_ARGS)
    except (Stop, records_io.DataError, NetworkError, settings.SettingsError, OSError) as e:
        print("trainer.train: %s" % e, file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
