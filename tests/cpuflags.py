"""The processor's instruction-set flags, for the scripts and tests that run every build:
tarnwick-popcnt needs popcnt, tarnwick-pext also bmi2 and avx2."""


def cpu_flags():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("flags"):
                    return set(line.split(":", 1)[1].split())
    except OSError:
        pass
    return set()


# What each program needs of the processor.
PROGRAM_NEEDS = {"tarnwick": set(), "tarnwick-popcnt": {"popcnt"},
                 "tarnwick-pext": {"popcnt", "bmi2", "avx2"}}
