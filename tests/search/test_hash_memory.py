#!/usr/bin/env python3
"""The hash table under memory limits: a resize that would need the old and the new table at
once, and a request beyond the limit, in a memory cgroup that the test creates (as root, below
its own cgroup); and allocations refused by an address-space limit (prlimit), which leave a
working table. Where a check cannot be made (no cgroup to be had, too little memory) it says
why, and the test ends as skipped (status 77) rather than passed. Sizes are chosen relative to the
limits the test sets, so the machine's memory does not matter beyond the few hundred MB used."""

import os
import re
import resource
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "uci"))
from uci_session import Session, Skipped, portable_or_skip, run_checks  # noqa: E402

ENGINE = portable_or_skip()
MB = 1 << 20
CGROUP_LIMIT_MB = 768  # holds a 512 MB table, but not a 512 MB and a 256 MB one together
START_MOVES = {"a2a3", "a2a4", "b2b3", "b2b4", "c2c3", "c2c4", "d2d3", "d2d4", "e2e3", "e2e4",
               "f2f3", "f2f4", "g2g3", "g2g4", "h2h3", "h2h4", "b1a3", "b1c3", "g1f3", "g1h3"}


def available_mb():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) // 1024
    return 0


def mountinfo_point(fstype, option=None):
    with open("/proc/self/mountinfo") as f:
        for line in f:
            fields = line.split()
            tail = fields[fields.index("-") + 1:]
            if tail[0] == fstype and (option is None or option in tail[2].split(",")):
                return fields[4], fields[3]
    return None, None


class MemoryCgroup:
    """A child of this process's memory cgroup (v2, else v1) with a memory limit; processes
    join it through join() as preexec_fn. reason says why none could be made."""

    def __init__(self, limit):
        self.path = None
        self.reason = None
        if os.geteuid() != 0:
            self.reason = "not running as root"
            return
        with open("/proc/self/cgroup") as f:
            entries = [line.rstrip("\n").split(":", 2) for line in f]
        for version in (2, 1):
            for _, controllers, path in entries:
                if (version == 2) != (controllers == ""):
                    continue
                if version == 1 and "memory" not in controllers.split(","):
                    continue
                point, root = mountinfo_point("cgroup2" if version == 2 else "cgroup",
                                              None if version == 2 else "memory")
                if point and path.startswith(root):
                    parent = os.path.join(point, path[len(root):].lstrip("/"))
                    if self._create(version, parent, limit):
                        return
        self.reason = self.reason or "no memory cgroup that could be limited"

    def _create(self, version, parent, limit):
        try:
            if version == 2:
                with open(os.path.join(parent, "cgroup.subtree_control")) as f:
                    if "memory" not in f.read().split():
                        self.reason = "cgroup v2 without the memory controller for children"
                        return False
            path = os.path.join(parent, "tarnwick-test-%d" % os.getpid())
            os.mkdir(path)
            self.path = path
            files = [("memory.max", limit), ("memory.swap.max", 0)] if version == 2 else \
                [("memory.limit_in_bytes", limit), ("memory.memsw.limit_in_bytes", limit)]
            for name, value in files:
                if os.path.exists(os.path.join(path, name)):  # no swap accounting: no swap file
                    with open(os.path.join(path, name), "w") as f:
                        f.write(str(value))
            return True
        except OSError as e:
            self.reason = "cannot create a limited cgroup in %s: %s" % (parent, e)
            self.remove()
            return False

    def join(self):
        with open(os.path.join(self.path, "cgroup.procs"), "w") as f:
            f.write(str(os.getpid()))

    def remove(self):
        if self.path:
            os.rmdir(self.path)
            self.path = None


def hash_reply(s, megabytes, timeout=60):
    s.send("setoption name Hash value %d" % megabytes)
    return s.sync(timeout)


def legal_bestmove(s):
    s.send("position startpos", "go depth 8")
    move = s.until_prefix("bestmove", 60)[-1].split()[1]
    assert move in START_MOVES, move


def check_cgroup_resize_and_beyond_limit():
    cgroup = MemoryCgroup(CGROUP_LIMIT_MB * MB)
    if not cgroup.path:
        raise Skipped(cgroup.reason)
    try:
        s = Session(ENGINE, preexec_fn=cgroup.join)
        s.send("setoption name Threads value 2")
        assert hash_reply(s, 256)[-1] == "info string set Hash to 256MB"
        # Both tables together would pass the limit: the old one goes before the new is touched.
        assert hash_reply(s, 512) == ["info string set Hash to 512MB"]
        legal_bestmove(s)

        lines = hash_reply(s, 4096)
        assert len(lines) == 2, lines
        beyond = re.fullmatch(r"info string Hash of 4096MB is more than the (\d+)MB this "
                              r"process may use, taking 512MB", lines[0])
        assert beyond and int(beyond.group(1)) <= CGROUP_LIMIT_MB, lines
        assert lines[1] == "info string set Hash to 512MB", lines
        legal_bestmove(s)
        s.send("ucinewgame")
        s.sync(30)
        assert s.close() == 0
    finally:
        cgroup.remove()


def virtual_size(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmSize:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmSize for the engine")


def check_refused_allocations_leave_a_working_table():
    if available_mb() < 2048:
        raise Skipped("less than 2 GB of memory available")
    s = Session(ENGINE)
    s.send("setoption name Threads value 2")
    assert hash_reply(s, 256)[-1] == "info string set Hash to 256MB"

    # 450 MB of address space beyond what the engine has: 1024 cannot be had even without the
    # old table, 512 can once it is released, with room left for the stacks of a search.
    unlimited = resource.RLIM_INFINITY
    pid = s.proc.pid
    resource.prlimit(pid, resource.RLIMIT_AS, (virtual_size(pid) + 450 * MB, unlimited))
    assert hash_reply(s, 1024) == ["info string could not allocate 1024MB for Hash, taking 512MB",
                                   "info string set Hash to 512MB"]
    legal_bestmove(s)

    # No room even for the smallest table once the old one is gone: the reserve of 2 MB.
    resource.prlimit(pid, resource.RLIMIT_AS, (virtual_size(pid) - 511 * MB, unlimited))
    assert hash_reply(s, 64) == ["info string could not allocate 64MB for Hash, taking 2MB",
                                 "info string set Hash to 2MB"]
    resource.prlimit(pid, resource.RLIMIT_AS, (unlimited, unlimited))
    legal_bestmove(s)
    assert hash_reply(s, 32) == ["info string set Hash to 32MB"]
    legal_bestmove(s)
    assert s.close() == 0


run_checks([
    ("resize and beyond the limit in a cgroup", check_cgroup_resize_and_beyond_limit),
    ("refused allocations keep a table", check_refused_allocations_leave_a_working_table),
])
