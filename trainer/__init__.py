"""Tarnwick's network trainer: the network's description and file (network), training records
(data), the float model (model), its settings (settings), the training loop (train), export,
the integer reference evaluation (reference) and the runner of make network (generations)."""
