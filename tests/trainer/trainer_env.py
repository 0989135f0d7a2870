"""For the tests of the network trainer: PyTorch and numpy, and the trainer package on the path.

The trainer runs under Debian's own Python, where python3-torch installs; a test started by
another interpreter without torch restarts itself under /usr/bin/python3, and is skipped when
neither has it."""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DEBIAN_PYTHON = "/usr/bin/python3"


def torch_or_skip():
    try:
        import numpy  # noqa: F401
        import torch  # noqa: F401
    except ImportError:
        if os.path.realpath(sys.executable) != os.path.realpath(DEBIAN_PYTHON) \
                and os.path.exists(DEBIAN_PYTHON):
            os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON] + sys.argv)
        print("PyTorch and numpy are not installed (Debian: python3-torch python3-numpy): skipped")
        sys.exit(77)
    sys.path.insert(0, ROOT)


def module_command(module):
    """The command line and environment that run one of the trainer's modules (python -m)."""
    env = dict(os.environ)
    env["PYTHONPATH"] = os.pathsep.join([ROOT] + [p for p in env.get("PYTHONPATH", "").split(
        os.pathsep) if p])
    return [sys.executable, "-m", "trainer." + module], env
