"""The settings of a training run, as typed records; the trainer's command line is built from them.

A Run holds what decides the trained weights and is kept in every checkpoint, so that a resumed
run goes on with its own settings; a Session holds what only this invocation of the trainer
decides. Each field's help text is its documentation and its line in --help.
"""

import argparse
import dataclasses
from dataclasses import dataclass, field
from typing import List, Optional

from .network import CLIP, PRESETS


def _option(default, help, flag="", **argparse_extra):
    """A field and its command-line help; flag "" is --name-of-the-field, None keeps the field off
    the command line."""
    return field(default=default, metadata={"help": help, "flag": flag, "extra": argparse_extra})


@dataclass
class Run:
    data: List[list] = field(default_factory=list, metadata={
        "help": "training record files (.bin); kept as [absolute path, size] pairs",
        "flag": "data", "extra": {"nargs": "*"}})
    epochs: int = _option(40, "epochs of the run")
    superbatch: int = _option(400, "batches per epoch (400)")
    batch: int = _option(16384, "positions per step")
    lr: float = _option(1e-3, "starting learning rate")
    lr_end: float = _option(1e-5, "learning rate at the end; cosine decay in between")
    blend: float = _option(0.75, "weight of the search score in the target; the rest is the "
                           "result")
    power: float = _option(2.0, "exponent of the loss (2 or 2.5)")
    seed: int = _option(1, "initial weights and the order of the data")
    init: Optional[str] = _option(None, "start from these weights instead of random ones: a "
                                  "network file (.nnue) or a checkpoint (checkpoint.pt or "
                                  "epoch-NNN.pt of an earlier run)")
    val_fraction: float = _option(0.01, "share of every file held out for validation (its last "
                                  "records)")
    val_size: int = _option(1 << 20, "at most this many validation records per epoch")
    chunk: int = _option(1 << 16, "records read and shuffled as one piece", hidden=True)
    kings: str = _option("none", "king buckets of the first layer: none (a version-1 network), "
                         + ", ".join(sorted(PRESETS)) + " (version 2; see docs/training.md)",
                         choices=["none"] + sorted(PRESETS))
    clip: float = _option(CLIP, "every weight and bias stays within +-clip after each step",
                          flag=None)


@dataclass
class Session:
    out: str = _option(None, "output directory", flag="-o/--out", required=True)
    resume: bool = _option(False, "continue the run saved in the directory", action="store_true")
    threads: int = _option(4, "threads of the arithmetic (one more decodes the next batches)")
    checkpoint_minutes: float = _option(5.0, "time between checkpoints within an epoch")
    stop_after: int = _option(0, "stop with a checkpoint after this many batches of this session")


# The bound every run clipped its weights to before it was derived from the quantisation.
LEGACY_CLIP = 1.98


def _add_arguments(parser, record):
    for f in dataclasses.fields(record):
        meta = f.metadata
        if meta["flag"] is None:
            continue
        flag = meta["flag"] or "--" + f.name.replace("_", "-")
        extra = dict(meta["extra"])
        hidden = extra.pop("hidden", False)
        help = argparse.SUPPRESS if hidden else meta["help"]
        default = f.default if f.default is not dataclasses.MISSING else f.default_factory()
        if flag == "data":
            parser.add_argument("data", help=help, default=default, **extra)
            continue
        flags = flag.split("/")
        if "action" not in extra and f.type in (int, float):
            extra["type"] = f.type
        parser.add_argument(*flags, dest=f.name, default=default, help=help, **extra)


def parse(argv):
    """(Run, Session) of a command line; the Run's data are still the paths given."""
    p = argparse.ArgumentParser(description="Trains the Tarnwick evaluation network.")
    _add_arguments(p, Run)
    _add_arguments(p, Session)
    args = p.parse_args(argv)
    if not args.resume and not args.data:
        p.error("give the record files to train on (or --resume)")
    run = Run(**{f.name: getattr(args, f.name) for f in dataclasses.fields(Run)
                 if hasattr(args, f.name)})
    session = Session(**{f.name: getattr(args, f.name) for f in dataclasses.fields(Session)})
    return run, session


class SettingsError(Exception):
    pass


def from_checkpoint(saved):
    """The Run of a checkpoint's settings. A checkpoint of the trainer before these records kept
    the same names, a `layer` that is always "bags" now, and no clip (its runs used 1.98): it
    resumes with those. One from before king buckets has no `kings` and resumes as "none"."""
    saved = dict(saved)
    if "clip" not in saved:
        layer = saved.pop("layer", "bags")
        if layer != "bags":
            raise SettingsError("this run computes its first layer as %r, which the trainer no "
                                "longer has" % layer)
        saved["clip"] = LEGACY_CLIP
    names = {f.name for f in dataclasses.fields(Run)}
    unknown = sorted(set(saved) - names)
    if unknown:
        raise SettingsError("the checkpoint has settings this trainer does not know: %s"
                            % ", ".join(unknown))
    return Run(**saved)
