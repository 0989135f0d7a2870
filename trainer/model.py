"""The evaluation network in floating point, as the trainer fits it.

768 inputs per perspective -> 512 hidden (weights shared by both perspectives), squared clipped
ReLU, -> one of 8 output buckets chosen by the piece count. The side to move's half of the
hidden layer meets the first 512 output weights of its bucket, the other side's half the last
512. The output times 400 is the evaluation in centipawns from the side to move's view.

With king buckets the first layer holds buckets x 768 rows, and each perspective reads the 768
of its own king's bucket (the board mirrored for it when the buckets mirror and its king stands on
files e-h); with one bucket and no mirroring the network is the version-1 one, weight for weight.

The first layer reads at most 32 of its inputs: it is computed as sums of weight rows, forward
and backward (trainer/bench_layers.py times the other ways there are on a CPU).
"""

import numpy as np
import torch
import torch.nn.functional as F

from . import data
from .network import BUCKETS, CLIP, HIDDEN, INPUTS, PRESETS, SCALE  # noqa: F401


def king_buckets(name):
    """The KingBuckets of a run's preset name: None for "none" (a version-1 network)."""
    if name == "none":
        return None
    if name not in PRESETS:
        raise ValueError("unknown king buckets %r (none, %s)" % (name, ", ".join(sorted(PRESETS))))
    return PRESETS[name]


class _Bags(torch.autograd.Function):
    """The first layer as sums of weight rows in both directions.

    Forward, every sample's accumulator is the sum of the rows of its active inputs. Backward,
    every input's weight gradient is the sum of the output gradients of the samples where it is
    active: the same kind of sum over the transposed incidence, which is far cheaper than the
    scatter that the autograd of an embedding bag does."""

    @staticmethod
    def forward(ctx, weight, indices, offsets, by_input, input_offsets):
        ctx.save_for_backward(by_input, input_offsets)
        return F.embedding_bag(indices, weight, offsets, mode="sum")

    @staticmethod
    def backward(ctx, grad):
        by_input, input_offsets = ctx.saved_tensors
        grad_weight = F.embedding_bag(by_input, grad.contiguous(), input_offsets, mode="sum")
        return grad_weight, None, None, None, None


class _Output(torch.autograd.Function):
    """Squared clipped ReLU and the bucketed output layer, with a hand-written backward pass.

    The generic autograd of clamp, square, slices and gather walks the (2B, HIDDEN) hidden layer
    about ten times; this backward does it in three passes."""

    @staticmethod
    def forward(ctx, acc, weight, bias, bucket):
        n = bucket.shape[0]
        c = acc.clamp(0, 1)
        a = c * c
        out = a[:n] @ weight[:, :HIDDEN].t()
        out.addmm_(a[n:], weight[:, HIDDEN:].t())
        ctx.save_for_backward(c, weight, bucket)
        return out.gather(1, bucket.view(-1, 1)).view(-1) + bias[bucket]

    @staticmethod
    def backward(ctx, grad):
        c, weight, bucket = ctx.saved_tensors
        n = bucket.shape[0]
        g8 = torch.zeros(n, BUCKETS, dtype=grad.dtype)
        g8.scatter_(1, bucket.view(-1, 1), grad.view(-1, 1))
        a = c * c
        grad_weight = torch.cat((g8.t() @ a[:n], g8.t() @ a[n:]), dim=1)
        grad_bias = g8.sum(0)
        # d out / d acc = 2 c w inside (0, 1), zero outside: c is 0 below, and 1 above is masked.
        w = weight[bucket]
        grad_acc = torch.cat((w[:, :HIDDEN], w[:, HIDDEN:])) * (2 * grad).repeat(2).view(-1, 1)
        grad_acc.mul_(c).masked_fill_(c >= 1, 0)
        return grad_acc, grad_weight, grad_bias, None


class Network(torch.nn.Module):
    def __init__(self, seed=0, kings=None):
        """kings: the KingBuckets of the first layer, None for one bucket without mirroring."""
        super().__init__()
        self.kings = kings
        g = torch.Generator().manual_seed(seed)
        # About 30 pieces feed every hidden unit: weights of this size put a good share of the
        # accumulators inside the active range [0, 1] at the start.
        self.ft_weight = torch.nn.Parameter(
            torch.randn(self.rows, HIDDEN, generator=g) * 0.15)
        self.ft_bias = torch.nn.Parameter(torch.full((HIDDEN,), 0.25))
        self.out_weight = torch.nn.Parameter(
            (torch.rand(BUCKETS, 2 * HIDDEN, generator=g) * 2 - 1) / (2 * HIDDEN) ** 0.5)
        self.out_bias = torch.nn.Parameter(torch.zeros(BUCKETS))

    @property
    def rows(self):
        return INPUTS * (self.kings.count if self.kings else 1)

    def accumulators(self, x):
        """Both halves of the hidden layer before the activation: (2B, HIDDEN), side to move
        first."""
        return _Bags.apply(self.ft_weight, *x) + self.ft_bias

    def forward(self, x, bucket):
        """The output of every sample (in units of 400 centipawns)."""
        acc = self.accumulators(x)
        return _Output.apply(acc, self.out_weight, self.out_bias, bucket)

    def reference_forward(self, x, bucket):
        """The same as forward through autograd's own operations, to check the fast path."""
        acc = self.accumulators(x)
        a = torch.clamp(acc, 0, 1) ** 2
        n = bucket.shape[0]
        hidden = torch.cat((a[:n], a[n:]), dim=1)
        out = hidden @ self.out_weight.t() + self.out_bias
        return out.gather(1, bucket.view(-1, 1)).view(-1)

    @torch.no_grad()
    def clip(self, bound=CLIP):
        for p in self.parameters():
            p.clamp_(-bound, bound)


def inputs(records, kings=None):
    """(first-layer input, bucket tensor) of a batch of records for a network of these
    KingBuckets: the active inputs of every sample, their offsets, and the same incidence sorted
    by input for the backward pass."""
    rows, us, them, _, bucket = data.features(records, kings)
    n = len(records)
    counts = np.bincount(rows, minlength=n)
    starts = np.concatenate(([0], np.cumsum(counts)[:-1]))
    indices = np.concatenate((us, them))
    samples = np.concatenate((rows, rows + n))
    # A stable sort of 16-bit keys is a radix sort in numpy: several times faster (32 buckets of
    # 768 inputs still fit).
    order = np.argsort(indices.astype(np.uint16), kind="stable")
    rows_of_layer = INPUTS * (kings.count if kings else 1)
    input_offsets = np.searchsorted(indices[order], np.arange(rows_of_layer))
    offsets = np.concatenate((starts, starts + rows.size))
    x = (torch.from_numpy(indices), torch.from_numpy(offsets),
         torch.from_numpy(samples[order]), torch.from_numpy(input_offsets))
    return x, torch.from_numpy(bucket)


def loss(output, target, power=2.0):
    """Mean of |sigmoid(output) - target| ** power; the output is the evaluation / 400."""
    return (torch.sigmoid(output) - target).abs().pow(power).mean()


def describe_kings(kings):
    if kings is None:
        return "none (one bucket)"
    names = [name for name, preset in PRESETS.items() if preset == kings]
    return names[0] if names else "%d buckets%s" % (kings.count, ", mirrored" if kings.mirrored
                                                    else "")


def coarser_bucket(start, kings):
    """For each of kings' buckets the bucket of start whose rows it begins with, or None when
    start does not refine into kings: one bucket (version 1) goes into any map; otherwise the
    mirroring must agree and each of kings' buckets must lie within one of start's."""
    if start is None:
        return [0] * kings.count
    if kings is None or start.mirrored != kings.mirrored:
        return None
    source = [None] * kings.count
    for square in range(64):
        b, s = kings.bucket_of[square], start.bucket_of[square]
        if source[b] not in (None, s):
            return None
        source[b] = s
    return None if None in source else source


def load_weights(net, path):
    """Sets the weights of net to those of a network file (dequantised, so that exporting them
    at once writes the same file) or of a trainer checkpoint.

    Weights of one bucket start a bucketed net with a copy of their first layer in every bucket.
    Without mirroring that is the same network; with mirroring a bucket's rows stand for the
    king on files a-d, so the start is exact while both kings stand there and, for a king on
    e-h, sees its side's board mirrored. Weights of coarser buckets (each of net's buckets within
    one of theirs, the same mirroring) start each bucket with the rows of the one it lies in: the
    same network. Weights of other king buckets are refused."""
    from . import export, network
    with open(path, "rb") as f:
        magic = f.read(len(network.MAGIC))
    if magic == network.MAGIC:
        q = network.read(path)
        kings = q["kings"]
        params = {name: torch.from_numpy(value) for name, value in export.dequantise(q).items()}
    else:
        state = torch.load(path, map_location="cpu")
        kings = king_buckets(state.get("run", {}).get("kings", "none"))
        params = state["model"]
    if kings != net.kings:
        source = coarser_bucket(kings, net.kings)
        rows = params["ft_weight"].shape[0] // INPUTS
        if source is None or rows != (kings.count if kings else 1):
            raise network.NetworkError("%s has the king buckets %s, this run %s" % (
                path, describe_kings(kings), describe_kings(net.kings)))
        blocks = params["ft_weight"].reshape(rows, INPUTS, -1)
        params = dict(params, ft_weight=blocks[source].reshape(len(source) * INPUTS, -1))
    net.load_state_dict(params)
