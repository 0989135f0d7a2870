"""Times the ways of computing the first layer on a CPU, one training step each, on records.

    python3 -m trainer.bench_layers DATA.bin [--batch N] [--steps N] [--threads N]

The trainer computes the first layer as sums of weight rows forward and backward ("bags", the
model's own). The others are here for comparison: PyTorch's embedding bag with its autograd (a
scatter of every row backward), a sparse matrix product, and a 0/1 matrix of all 768 inputs
times the weights. Prints the samples a second of each.
"""

import argparse
import time

import numpy as np
import torch
import torch.nn.functional as F

from . import data, model
from .network import INPUTS


def _embedding_inputs(records):
    rows, us, them, _, _ = data.features(records)
    n = len(records)
    counts = np.bincount(rows, minlength=n)
    starts = np.concatenate(([0], np.cumsum(counts)[:-1]))
    return (torch.from_numpy(np.concatenate((us, them))),
            torch.from_numpy(np.concatenate((starts, starts + rows.size))))


def _embedding(net, x):
    indices, offsets = x
    return F.embedding_bag(indices, net.ft_weight, offsets, mode="sum")


def _sparse_inputs(records):
    rows, us, them, _, _ = data.features(records)
    n = len(records)
    index = np.stack((np.concatenate((rows, rows + n)), np.concatenate((us, them))))
    return torch.sparse_coo_tensor(torch.from_numpy(index), torch.ones(index.shape[1]),
                                   (2 * n, INPUTS)).coalesce()


def _dense_inputs(records):
    rows, us, them, _, _ = data.features(records)
    n = len(records)
    x = torch.zeros(2 * n, INPUTS)
    r = torch.from_numpy(rows)
    x[r, torch.from_numpy(us)] = 1
    x[r + n, torch.from_numpy(them)] = 1
    return x


# name -> (inputs of a batch, accumulators before the bias)
LAYERS = {
    "bags": (lambda records: model.inputs(records)[0],
             lambda net, x: model._Bags.apply(net.ft_weight, *x)),
    "embedding": (_embedding_inputs, _embedding),
    "sparse": (_sparse_inputs, lambda net, x: torch.sparse.mm(x, net.ft_weight)),
    "dense": (_dense_inputs, lambda net, x: x @ net.ft_weight),
}


def step(net, optimiser, first_layer, x, bucket, target):
    acc = first_layer(net, x) + net.ft_bias
    out = model._Output.apply(acc, net.out_weight, net.out_bias, bucket)
    loss = model.loss(out, target)
    optimiser.zero_grad(set_to_none=True)
    loss.backward()
    optimiser.step()


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("data")
    p.add_argument("--batch", type=int, default=16384)
    p.add_argument("--steps", type=int, default=20)
    p.add_argument("--threads", type=int, default=4)
    args = p.parse_args()
    torch.set_num_threads(args.threads)
    records = data.Records([args.data])
    batches = [records.read(i * args.batch, (i + 1) * args.batch)
               for i in range(min(args.steps, len(records) // args.batch))]
    if not batches:
        p.error("fewer records than one batch")
    for name, (inputs, first_layer) in LAYERS.items():
        net = model.Network(1)
        optimiser = torch.optim.Adam(net.parameters(), lr=1e-3)
        started = time.monotonic()
        for records_batch in batches:
            x = inputs(records_batch)
            bucket = torch.from_numpy(data.features(records_batch)[4])
            target = torch.from_numpy(data.targets(records_batch, 0.75))
            step(net, optimiser, first_layer, x, bucket, target)
        rate = len(batches) * args.batch / (time.monotonic() - started)
        print("%-10s %9.0f samples/s" % (name, rate))


if __name__ == "__main__":
    main()
