#!/usr/bin/env python3
"""The packages of make package, as a user gets them: the Debian package installed with dpkg
into a scratch root (its own package database, no root needed), the .tar.gz and the Windows
.zip unpacked. Each holds exactly the files it should, with their modes (the guide, the
licence, a manual page for every program); the Debian control fields, copyright file and
changelog and the manual page (rendered without a warning, naming every option the program
offers) are checked, and lintian, where installed, finds no error in the Debian package; and
the programs run bench 9 from where they landed, the .zip's under Wine. Run by make
test-package:

    check_packages.py --deb FILE --tgz FILE [--zip FILE --wine CMD]"""

import argparse
import glob
import gzip
import json
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests"))
sys.path.insert(0, os.path.join(ROOT, "tests", "uci"))
from cpuflags import PROGRAM_NEEDS as NEEDS, cpu_flags  # noqa: E402
from uci_session import run_checks  # noqa: E402

BENCH_9_NODES = 501981
MAINTAINER = "The Tarnwick developers <developers@tarnwick.github.io>"
# The guide as the repository has it: the README, the pages of docs/ and their pictures.
GUIDE = ["README.md"] + sorted(os.path.relpath(p, ROOT) for pattern in ("*.md", "*.png")
                               for p in glob.glob(os.path.join(ROOT, "docs", pattern)))
DOCS = ["share/doc/tarnwick/" + g for g in GUIDE] + ["share/man/man6/tarnwick.6.gz"]
DEBIAN_ONLY = ["share/doc/tarnwick/copyright", "share/doc/tarnwick/changelog.gz",
               "share/lintian/overrides/tarnwick"]


def programs_for(arch):
    return list(NEEDS) if arch in ("amd64", "x86_64") else ["tarnwick"]


def man_links(programs):
    """The manual page's other names, links to tarnwick.6.gz."""
    return {"share/man/man6/%s.6.gz" % p: "tarnwick.6.gz" for p in programs if p != "tarnwick"}


def same_guide(top):
    """The guide installed below top is the repository's, file for file."""
    for name in GUIDE:
        with open(os.path.join(top, name), "rb") as f, open(os.path.join(ROOT, name), "rb") as g:
            assert f.read() == g.read(), "the installed %s is not this one" % name


def run(argv, stdin=None, timeout=120):
    return subprocess.run(argv, input=stdin, capture_output=True, text=True, timeout=timeout)


def uci_reply(argv):
    return run(argv, stdin="uci\nquit\n", timeout=30).stdout.replace("\r", "")


def check_runs(path, runnable=True, runner=()):
    """The program reports its name and version, and bench 9 gives its node count."""
    name = os.path.basename(path).removesuffix(".exe")
    if not runnable:
        print("      %s: this processor lacks %s, not run" % (name, " ".join(sorted(NEEDS[name]))))
        return
    argv = list(runner) + [path]
    reply = uci_reply(argv).splitlines()
    suffix = {"tarnwick": "", "tarnwick-popcnt": " (POPCNT)", "tarnwick-pext": " (PEXT)"}[name]
    assert "id name Tarnwick %s%s" % (VERSION, suffix) in reply, (path, reply[:3])
    assert reply[-1:] == ["uciok"], (path, reply[-3:])
    out = run(argv + ["bench", "9"])
    nodes = re.search(r"^Nodes : (\d+)\r?$", out.stdout, re.M)
    assert out.returncode == 0 and nodes, (argv, out.returncode, out.stdout[-300:], out.stderr)
    assert int(nodes.group(1)) == BENCH_9_NODES, (argv, nodes.group(1))


def can_run(name):
    return NEEDS[name] <= cpu_flags()


def check_manual_page(page, options):
    """The page renders without a warning and names every option of the program."""
    with gzip.open(page, "rt") as f:
        source = f.read()
    with open(os.path.join(ROOT, "docs", "tarnwick.6")) as f:
        assert source == f.read(), "the installed manual page is not docs/tarnwick.6"
    if shutil.which("groff"):
        out = run(["groff", "-man", "-Tutf8", "-ww", "-z"], stdin=source)
        text = run(["groff", "-man", "-Tutf8"], stdin=source).stdout
    elif shutil.which("man"):
        out = run(["man", "--warnings", "-l", page])
        text = out.stdout
    else:
        print("      no groff and no man: the manual page is not rendered")
        return
    assert out.returncode == 0 and not out.stderr, out.stderr
    text = re.sub(r".\x08", "", text)  # overstrikes of bold and underlined text
    missing = [o for o in options if o not in text]
    assert not missing, "options missing from the manual page: %s" % missing


def option_names(reply):
    return [m.group(1) for m in re.finditer(r"^option name (.+?) type ", reply, re.M)]


def check_debian_package():
    control = {}
    for field in ("Package", "Version", "Architecture", "Maintainer", "Section", "Depends",
                  "Description"):
        control[field] = run(["dpkg-deb", "-f", ARGS.deb, field]).stdout.strip()
    arch = run(["dpkg", "--print-architecture"]).stdout.strip()
    assert control["Package"] == "tarnwick", control
    assert control["Version"] == VERSION, control
    assert control["Architecture"] == arch, (control, arch)
    assert control["Maintainer"] == MAINTAINER, control
    assert control["Section"] == "games", control
    depends = {d.split()[0] for d in control["Depends"].split(", ")}
    assert {"libc6", "libstdc++6", "libgcc-s1"} <= depends, control["Depends"]
    assert control["Description"].startswith("UCI chess engine\n "), control["Description"]
    if arch == "amd64":
        description = " ".join(control["Description"].split())
        assert "tarnwick-pext, the fastest, for those with POPCNT, BMI2 and AVX2" in description

    programs = ["usr/games/" + p for p in programs_for(arch)]
    expected = {p: 0o755 for p in programs} | {"usr/" + d: 0o644 for d in DOCS + DEBIAN_ONLY}
    links = {"usr/" + n: t for n, t in man_links(programs_for(arch)).items()}
    with tarfile.open(fileobj=data_archive(ARGS.deb)) as data:
        members = {m.name.removeprefix("./"): m for m in data.getmembers() if m.isfile()}
        found_links = {m.name.removeprefix("./"): m.linkname for m in data.getmembers()
                       if m.issym()}
        owners = {(m.uname, m.gname) for m in data.getmembers()}
    assert {n: m.mode for n, m in members.items()} == expected, sorted(members)
    assert found_links == links, found_links
    assert owners == {("root", "root")}, owners

    with tempfile.TemporaryDirectory() as tmp:
        admin = os.path.join(tmp, "var", "lib", "dpkg")
        for sub in ("info", "updates"):
            os.makedirs(os.path.join(admin, sub))
        open(os.path.join(admin, "status"), "w").close()
        # The scratch database knows no libraries: the dependencies were checked above.
        dpkg = ["dpkg", "--force-not-root", "--force-depends", "--root=" + tmp,
                "--admindir=" + admin, "--log=" + os.path.join(tmp, "dpkg.log")]
        done = run(dpkg + ["-i", ARGS.deb])
        assert done.returncode == 0, done.stdout + done.stderr
        listed = run(dpkg + ["-L", "tarnwick"]).stdout.split()
        assert {"/" + p for p in expected} <= set(listed), listed
        for program in programs:
            check_runs(os.path.join(tmp, program), can_run(os.path.basename(program)))
        doc = os.path.join(tmp, "usr/share/doc/tarnwick")
        same_guide(doc)
        check_copyright(os.path.join(doc, "copyright"))
        check_changelog(os.path.join(doc, "changelog.gz"))
        reply = uci_reply([os.path.join(tmp, "usr/games/tarnwick")])
        check_manual_page(os.path.join(tmp, "usr/share/man/man6/tarnwick.6.gz"),
                          option_names(reply))


def check_copyright(path):
    """Debian's machine-readable copyright file: the project, its source and the GPL version 3
    or later, pointing to the system's copy of the licence."""
    with open(path) as f:
        text = f.read()
    with open(os.path.join(ROOT, "Tarnwick.json")) as f:
        source = json.load(f)["source"]
    header = text.split("\n\n", 1)[0].splitlines()
    assert header[0] == "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
    assert {"Upstream-Name: Tarnwick", "Source: " + source} <= set(header), header
    assert "Files: *\nCopyright: 2026 The Tarnwick developers\nLicense: GPL-3+\n" in text
    assert "\nLicense: GPL-3+\n This program is free software" in text
    assert '"/usr/share/common-licenses/GPL-3"' in text


def check_changelog(path):
    """The changelog's entry is this version's, signed by the maintainer, compressed without a
    name or a time stamp so that the same source gives the same package."""
    with open(path, "rb") as f:
        raw = f.read()
    assert raw[3] & 0x08 == 0 and raw[4:8] == b"\0\0\0\0", "changelog.gz has a name or a time"
    lines = gzip.decompress(raw).decode().splitlines()
    assert lines[0] == "tarnwick (%s) unstable; urgency=medium" % VERSION, lines[0]
    trailer = [line for line in lines if line.startswith(" -- ")]
    assert len(trailer) == 1 and trailer[0].startswith(" -- %s  " % MAINTAINER), trailer


def check_lintian():
    """lintian finds no error in the Debian package; its output is shown either way."""
    if not shutil.which("lintian"):
        print("      lintian is not installed: the Debian package is not checked with it")
        return
    out = run(["lintian", ARGS.deb], timeout=300)
    report = [line for line in (out.stdout + out.stderr).splitlines()
              if line and "running with root privileges" not in line]
    for line in report or ["no complaint"]:
        print("      lintian: " + line)
    errors = [line for line in report if line.startswith("E:")]
    assert not errors and out.returncode in (0, 1), "lintian: %s" % (errors or out.returncode)


def data_archive(deb):
    """The data archive of a Debian package, as a file object tarfile reads."""
    out = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True, timeout=60)
    assert out.returncode == 0, out.stderr
    return io.BytesIO(out.stdout)


def top_folder(names):
    tops = {n.split("/", 1)[0] for n in names}
    assert len(tops) == 1, tops
    return tops.pop()


def check_tar_archive():
    arch = run(["dpkg", "--print-architecture"]).stdout.strip() if shutil.which("dpkg") else ""
    names = programs_for(arch or os.uname().machine)
    programs = ["bin/" + p for p in names]
    with tarfile.open(ARGS.tgz) as archive:
        files = {m.name: m.mode for m in archive.getmembers() if m.isfile()}
        found_links = {m.name: m.linkname for m in archive.getmembers() if m.issym()}
        top = top_folder(files)
        assert top == os.path.basename(ARGS.tgz).removesuffix(".tar.gz"), top
        docs = DOCS + ["share/doc/tarnwick/COPYING"]
        expected = {top + "/" + p: 0o755 for p in programs} | {top + "/" + d: 0o644 for d in docs}
        assert files == expected, sorted(files)
        assert found_links == {top + "/" + n: t for n, t in man_links(names).items()}, found_links
        with tempfile.TemporaryDirectory() as tmp:
            archive.extractall(tmp)
            same_guide(os.path.join(tmp, top, "share/doc/tarnwick"))
            with open(os.path.join(tmp, top, "share/doc/tarnwick/COPYING")) as f:
                assert "GNU GENERAL PUBLIC LICENSE\n                       Version 3" in f.read()
            for program in programs:
                check_runs(os.path.join(tmp, top, program), can_run(os.path.basename(program)))


def check_zip_archive():
    with zipfile.ZipFile(ARGS.zip) as archive:
        names = [n for n in archive.namelist() if not n.endswith("/")]
        top = top_folder(names)
        assert top == os.path.basename(ARGS.zip).removesuffix(".zip"), top
        exes = ["tarnwick.exe", "tarnwick-popcnt.exe", "tarnwick-pext.exe"]
        expected = {top + "/" + n for n in exes + GUIDE + ["WHICH-PROGRAM.txt", "COPYING.txt"]}
        assert set(names) == expected, sorted(names)
        for text in ("WHICH-PROGRAM.txt", "COPYING.txt"):
            note = archive.read(top + "/" + text).decode()
            assert note.count("\r\n") == note.count("\n"), text + " has Unix line ends"
        note = archive.read(top + "/WHICH-PROGRAM.txt").decode()
        assert VERSION in note and all(exe in note for exe in exes), note[:200]
        with open(os.path.join(ROOT, "COPYING")) as f:
            assert archive.read(top + "/COPYING.txt").decode().replace("\r\n", "\n") == f.read()
        with tempfile.TemporaryDirectory() as tmp:
            archive.extractall(tmp)
            same_guide(os.path.join(tmp, top))
            check_runs(os.path.join(tmp, top, "tarnwick.exe"), runner=ARGS.wine.split())


def program_version():
    """The version in the programs' name, which the packages carry as theirs."""
    with open(os.path.join(ROOT, "src", "uci", "uci.cpp")) as f:
        found = re.search(r'"Tarnwick (\d+\.\d+)', f.read())
    assert found, "no version in src/uci/uci.cpp"
    return found.group(1)


parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
parser.add_argument("--deb", required=True)
parser.add_argument("--tgz", required=True)
parser.add_argument("--zip")
parser.add_argument("--wine", default="wine")
ARGS = parser.parse_args()
VERSION = program_version()

checks = [("Debian package", check_debian_package), ("lintian", check_lintian),
          (".tar.gz", check_tar_archive)]
if ARGS.zip:
    checks.append((".zip under Wine", check_zip_archive))
run_checks(checks)
