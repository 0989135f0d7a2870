"""Trained weights to the network file and back.

    python3 -m trainer.export CHECKPOINT OUT   writes the network of a trainer checkpoint (.pt);
                                               OUT is a file name, or a directory that receives
                                               tarnwick-<first 12 hex digits of its SHA-256>.nnue
                                               (version 2 when the run has king buckets)

Quantising multiplies each array by its scale and rounds; dequantising divides the integers by
the same scale in float32, which quantises back to the same integers, so a network read from its
file and written again gives the same bytes.
"""

import sys

import numpy as np

from . import network
from .network import NetworkError, SCALES, shapes


def quantise(params, kings=None):
    """int16 arrays of float parameters (numpy, by name) in the engine's fixed-point scales, for
    a network of these KingBuckets (None: version 1); kings is kept under "kings"."""
    out = {"kings": kings}
    for name, shape in shapes(kings.count if kings else 1):
        value = np.asarray(params[name], dtype=np.float64).reshape(shape)
        q = np.round(value * SCALES[name])
        if np.abs(q).max(initial=0) > 32767:
            raise NetworkError("%s does not fit 16 bits after scaling (max %g)"
                               % (name, np.abs(value).max()))
        out[name] = q.astype(np.int16)
    return out


def dequantise(q):
    """float32 parameters (numpy, by name) of quantised arrays; quantise gives q back."""
    kings = q.get("kings")
    return {name: (q[name].astype(np.float64) / SCALES[name]).astype(np.float32)
            for name, _ in shapes(kings.count if kings else 1)}


def to_bytes(params, kings=None):
    return network.to_bytes(quantise(params, kings))


def write(params, path, kings=None):
    """Writes the quantised network; a directory gets the file named for its hash. Returns the
    path written."""
    return network.write(to_bytes(params, kings), path)


def checkpoint_params(path):
    """The float parameters of a trainer checkpoint and the KingBuckets of its run."""
    import torch
    state = torch.load(path, map_location="cpu")
    name = state.get("run", {}).get("kings", "none")
    kings = None if name == "none" else network.PRESETS[name]
    return {name: t.numpy() for name, t in state["model"].items()}, kings


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    params, kings = checkpoint_params(argv[0])
    print(write(params, argv[1], kings))
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1:]))
    except (NetworkError, OSError, KeyError) as e:
        print("trainer.export: %s" % e, file=sys.stderr)
        sys.exit(1)
