#!/usr/bin/env python3
"""make install: the engines (three on x86-64, one elsewhere) land in PREFIX/bin and run from
there, the README, docs/ and COPYING in PREFIX/share/doc/tarnwick, the manual page (with links
to it for the other programs) in PREFIX/share/man/man6; DESTDIR puts the same tree below it.
Installs the build directory of the engines under test into a temporary directory, so it needs
no root."""

import filecmp
import glob
import gzip
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from cpuflags import PROGRAM_NEEDS, cpu_flags  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NAMES = {"tarnwick": "Tarnwick 12.00", "tarnwick-popcnt": "Tarnwick 12.00 (POPCNT)",
         "tarnwick-pext": "Tarnwick 12.00 (PEXT)"}


def install(build, prefix, destdir=None):
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir:
        env["DESTDIR"] = destdir
    done = subprocess.run(["cmake", "--install", build, "--prefix", prefix], env=env,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stdout + done.stderr


def check_tree(top):
    flags = cpu_flags()
    needs = PROGRAM_NEEDS
    # Builds for processors other than x86-64 have the portable program only.
    built = NAMES if os.environ.get("TARNWICK_PEXT") else {"tarnwick": NAMES["tarnwick"]}
    for name, reported in built.items():
        path = os.path.join(top, "bin", name)
        assert os.access(path, os.X_OK), path
        if needs[name] <= flags:
            out = subprocess.run([path], input="uci\nquit\n", capture_output=True, text=True,
                                 timeout=30).stdout
            # The banner, then the reply to "uci": both name the build.
            assert out.startswith(f"{reported} by Orlenfeld\n"
                                  f"id name {reported}\n"), (name, out[:80])
    doc = os.path.join(top, "share", "doc", "tarnwick")
    guide = ["README.md", "COPYING"] + [os.path.relpath(p, ROOT) for pattern in ("*.md", "*.png")
                                        for p in glob.glob(os.path.join(ROOT, "docs", pattern))]
    for name in guide:
        installed = os.path.join(doc, name)
        assert filecmp.cmp(installed, os.path.join(ROOT, name), shallow=False), installed
    # One manual page, which the other programs' names link to.
    man = os.path.join(top, "share", "man", "man6")
    with gzip.open(os.path.join(man, "tarnwick.6.gz"), "rt") as f:
        with open(os.path.join(ROOT, "docs", "tarnwick.6")) as g:
            assert f.read() == g.read(), man
    for name in built:
        if name != "tarnwick":
            assert os.readlink(os.path.join(man, name + ".6.gz")) == "tarnwick.6.gz", name


def main():
    engine = os.environ.get("TARNWICK_PORTABLE")
    if not engine or not shutil.which("cmake"):
        print("skipped: no build directory or no cmake")
        return 77
    build = os.path.dirname(os.path.abspath(engine))
    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, "prefix")
        install(build, prefix)
        check_tree(prefix)
        print("ok   installs into PREFIX and runs from there")

        staging = os.path.join(tmp, "staging")
        install(build, "/opt/tarnwick", destdir=staging)
        check_tree(os.path.join(staging, "opt", "tarnwick"))
        print("ok   DESTDIR stages the same tree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
