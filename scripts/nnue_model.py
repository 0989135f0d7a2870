"""The evaluation network in floating point, as the trainer fits it.

768 inputs per perspective -> 512 hidden (weights shared by both perspectives), squared clipped
ReLU, -> one of 8 output buckets chosen by the piece count. The side to move's half of the
hidden layer meets the first 512 output weights of its bucket, the other side's half the last
512. The output times 400 is the evaluation in centipawns from the side to move's view.

The first layer reads at most 32 of 768 inputs, and there is more than one way to compute it on
a CPU; FIRST_LAYERS names them and `inputs` builds what each one reads from a decoded batch.
"""

import numpy as np
import torch
import torch.nn.functional as F

import nnue_data

from nnue_export import HIDDEN
SCALE = 400
# Every weight and bias stays inside this range, so the quantised network fits its integers:
# 1.98 * 255 = 505 per feature weight (32 of them and a bias fit an int16 accumulator) and
# 1.98 * 64 = 127 per output weight; the output bias is clamped too, since it is stored as an
# int16 scaled by 255 * 64.
CLIP = 1.98

FIRST_LAYERS = ("bags", "embedding", "dense", "sparse")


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
        g8 = torch.zeros(n, nnue_data.BUCKETS, dtype=grad.dtype)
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
    def __init__(self, seed=0):
        super().__init__()
        g = torch.Generator().manual_seed(seed)
        # About 30 pieces feed every hidden unit: weights of this size put a good share of the
        # accumulators inside the active range [0, 1] at the start.
        self.ft_weight = torch.nn.Parameter(
            torch.randn(nnue_data.INPUTS, HIDDEN, generator=g) * 0.15)
        self.ft_bias = torch.nn.Parameter(torch.full((HIDDEN,), 0.25))
        self.out_weight = torch.nn.Parameter(
            (torch.rand(nnue_data.BUCKETS, 2 * HIDDEN, generator=g) * 2 - 1) / (2 * HIDDEN) ** 0.5)
        self.out_bias = torch.nn.Parameter(torch.zeros(nnue_data.BUCKETS))

    def accumulators(self, layer, x):
        """Both halves of the hidden layer before the activation: (2B, HIDDEN), side to move
        first."""
        if layer == "bags":
            acc = _Bags.apply(self.ft_weight, *x)
        elif layer == "dense":
            acc = x @ self.ft_weight
        elif layer == "embedding":
            indices, offsets = x
            acc = F.embedding_bag(indices, self.ft_weight, offsets, mode="sum")
        else:
            acc = torch.sparse.mm(x, self.ft_weight)
        return acc + self.ft_bias

    def forward(self, layer, x, bucket):
        """The output of every sample (in units of 400 centipawns)."""
        acc = self.accumulators(layer, x)
        return _Output.apply(acc, self.out_weight, self.out_bias, bucket)

    def reference_forward(self, layer, x, bucket):
        """The same as forward through autograd's own operations, to check the fast path."""
        acc = self.accumulators(layer, x)
        a = torch.clamp(acc, 0, 1) ** 2
        n = bucket.shape[0]
        hidden = torch.cat((a[:n], a[n:]), dim=1)
        out = hidden @ self.out_weight.t() + self.out_bias
        return out.gather(1, bucket.view(-1, 1)).view(-1)

    @torch.no_grad()
    def clip(self):
        for p in self.parameters():
            p.clamp_(-CLIP, CLIP)


def inputs(layer, records):
    """(first-layer input, bucket tensor) of a batch of records, for the given first layer."""
    rows, us, them, _, bucket = nnue_data.features(records)
    n = len(records)
    if layer == "bags":
        counts = np.bincount(rows, minlength=n)
        starts = np.concatenate(([0], np.cumsum(counts)[:-1]))
        indices = np.concatenate((us, them))
        samples = np.concatenate((rows, rows + n))
        # A stable sort of 16-bit keys is a radix sort in numpy: several times faster.
        order = np.argsort(indices.astype(np.uint16), kind="stable")
        input_offsets = np.searchsorted(indices[order], np.arange(nnue_data.INPUTS))
        offsets = np.concatenate((starts, starts + rows.size))
        x = (torch.from_numpy(indices), torch.from_numpy(offsets),
             torch.from_numpy(samples[order]), torch.from_numpy(input_offsets))
    elif layer == "dense":
        x = torch.zeros(2 * n, nnue_data.INPUTS)
        r = torch.from_numpy(rows)
        x[r, torch.from_numpy(us)] = 1
        x[r + n, torch.from_numpy(them)] = 1
    elif layer == "embedding":
        counts = np.bincount(rows, minlength=n)
        starts = np.concatenate(([0], np.cumsum(counts)[:-1]))
        x = (torch.from_numpy(np.concatenate((us, them))),
             torch.from_numpy(np.concatenate((starts, starts + rows.size))))
    elif layer == "sparse":
        index = np.stack((np.concatenate((rows, rows + n)), np.concatenate((us, them))))
        x = torch.sparse_coo_tensor(torch.from_numpy(index), torch.ones(index.shape[1]),
                                    (2 * n, nnue_data.INPUTS)).coalesce()
    else:
        raise ValueError("unknown first layer %r" % layer)
    return x, torch.from_numpy(bucket)


def loss(output, target, power=2.0):
    """Mean of |sigmoid(output) - target| ** power; the output is the evaluation / 400."""
    return (torch.sigmoid(output) - target).abs().pow(power).mean()
