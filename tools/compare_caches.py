"""Whether a block of tools/compare_runs.py is what its name says: a 64 MB block is meant
to be read from memory and a 2 MB one from the last-level cache, but a machine whose L3
(or L2) instance is larger serves them from that cache instead.

The caches come from a group's description, in the form lscpu gives them and
tools/collect_runs.py copies them ("L3 cache 384 MiB (12 instances)", or
"L3: 384 MiB (12 instances)"), or from a hashbench_cores CSV's l2_bytes and l3_bytes
columns (the instances of the first thread's CPU). Each is judged by one instance, not
the total: 384 MiB in 12 instances is 32 MiB each.
"""

import math
import re

from hashbench_run import descriptions_of, split_lines

UNITS = {"": 1, "K": 1 << 10, "M": 1 << 20, "G": 1 << 30, "T": 1 << 40}
CACHE_LINE = re.compile(
    r"\b(?P<level>L[23])(?: cache)?:?\s+(?P<size>\d+(?:\.\d+)?)\s*(?P<unit>[KMGT]?)(?:i?B)?"
    r"\s*\((?P<instances>\d+) instances?\)")
# The blocks whose name says where they are read from, and the cache that may serve them
# instead: (that cache, what the name says).
MEANT = {"64MB": ("L3", "memory"), "memory": ("L3", "memory"), "2MB": ("L2", "L3")}


class Cache:
    """A cache level as a description or a CSV gives it: one instance's bytes, how many
    instances (None: not said) and where it was read."""

    def __init__(self, instance, instances, source):
        self.instance, self.instances, self.source = instance, instances, source


def size_text(n):
    for unit, scale in (("GiB", 1 << 30), ("MiB", 1 << 20), ("KiB", 1 << 10)):
        if n >= scale:
            return f"{n / scale:.3g} {unit}"
    return f"{n} bytes"


def caches_in(text, source):
    """The L2 and L3 that a description's `text` lists in lscpu's form: {level: Cache}."""
    found = {}
    for line in split_lines(text)[0]:
        for m in CACHE_LINE.finditer(line):
            instances = int(m["instances"])
            total = float(m["size"]) * UNITS[m["unit"]]
            if instances > 0 and m["level"] not in found:
                found[m["level"]] = Cache(total / instances, instances, source)
    return found


def described_caches(paths, group=None):
    """The caches that the first description of the runs `paths` (RUN.md, or GROUP.md of
    the group named `group`) lists: {level: Cache}, empty if none does."""
    for path in paths:
        for description in descriptions_of(path, group):
            if description.is_file():
                try:
                    text = description.read_bytes().decode("utf-8", errors="replace")
                except OSError:
                    continue
                found = caches_in(text, str(description))
                if found:
                    return found
    return {}


def sharing(level, cache, threads, cores):
    """How many of a cell's `threads` (on `cores` cores) share one instance of the cache:
    an L2 serves one core; an L3 the threads spread over its instances (one if the count
    of instances is not known)."""
    if level == "L2":
        return math.ceil(threads / max(cores, 1))
    return math.ceil(threads / (cache.instances or 1))


def cache_warnings(label, cells, described, with_threads=False):
    """The warnings, in words, for the group `label` whose cells are `cells`, each (block,
    block bytes, threads, cores, {level: Cache} of its own row): a block that fits in one
    instance of the cache that `MEANT` names, with the threads that share it. `described`
    is the group's description's {level: Cache}; a row's own caches come first."""
    served = {}
    for block, block_bytes, threads, cores, own in cells:
        if block not in MEANT or not block_bytes:
            continue
        level, meant = MEANT[block]
        cache = own.get(level) or described.get(level)
        if cache and block_bytes * sharing(level, cache, threads, cores) <= cache.instance:
            served.setdefault((block, level, meant, cache.instance, cache.source),
                              set()).add(threads)
    found = []
    for (block, level, meant, instance, source), threads in served.items():
        name = "memory" if block == "memory" else f"{block[:-2]} MB"
        on = ""
        if with_threads:
            counts = sorted(threads)
            on = f" on {', '.join(map(str, counts))} thread" + ("s" if counts != [1] else "")
        found.append(f"{label}: that machine's {name} cells{on} are served by {level}, not "
                     f"{meant}: their block fits in one {level} instance of "
                     f"{size_text(instance)} with the threads that share it ({source})")
    return found



def run_cache_warnings(groups):
    """The warnings for groups of saved hashbench runs (one thread, fixed blocks), from
    their descriptions."""
    found = []
    for g in groups:
        described = described_caches([m.path for m in g.members], g.name if g.grouped else None)
        found += cache_warnings(g.label, [("64MB", 64 << 20, 1, 1, {}),
                                          ("2MB", 2 << 20, 1, 1, {})], described)
    return found
