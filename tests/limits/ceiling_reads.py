#!/usr/bin/env python3
"""Every read-ceiling loop this processor runs reads exactly its block: each byte once,
nothing beside it, counted under valgrind's lackey.

    ceiling_reads.py --probe LIMITS_PROBE --valgrind VALGRIND

A read ceiling is only a ceiling if its loop reads what a kernel's cell reads: a loop
that skipped a round, read a byte twice or ran past the end would be timed over other
bytes than the block's. The probe (limits_probe.cpp) runs one pass of a loop over a
16 KB block with a page on either side; lackey's trace gives every load's address and
size. Valgrind's own optimiser drops a load whose register the next load of the round
overwrites, so the trace is taken with it off (--vex-iropt-level=0): the processor makes
every load the loop holds. The guard-page test (limits_test.cpp) shows nothing outside is read at any length;
this shows the block is read whole and once.
"""

import argparse
import shutil
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "kernels" / "probe"))
from kernel_counts import SKIP, trace_loads  # noqa: E402

BLOCK = 16384
MARGIN = 4096
UNOPTIMISED = ("--vex-iropt-level=0",)


def check(valgrind, probe, name):
    """What is wrong with loop `name`'s pass over the block, in words ([] if nothing)."""
    _, length, loads = trace_loads(valgrind, [probe, name, str(BLOCK)], UNOPTIMISED)
    times = [0] * length
    beside = 0
    for offset, size in loads:
        for byte in range(offset, offset + size):
            if 0 <= byte < length:
                times[byte] += 1
            elif -MARGIN <= byte < length + MARGIN:
                beside += 1
    wrong = []
    if beside:
        wrong.append(f"{beside} bytes read beside the block")
    if times.count(0):
        wrong.append(f"{times.count(0)} bytes of the block never read")
    twice = sum(1 for t in times if t > 1)
    if twice:
        wrong.append(f"{twice} bytes read more than once")
    return wrong


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--probe", required=True)
    parser.add_argument("--valgrind", required=True)
    args = parser.parse_args()
    if not shutil.which(args.valgrind):
        print(f"{args.valgrind} not found: skipped")
        return SKIP
    # The loops that run under valgrind, which may lack the widest of the processor's.
    listed = subprocess.run([args.valgrind, "-q", *UNOPTIMISED, args.probe, "--list"],
                            capture_output=True, text=True, check=True).stdout.split("\n")
    failed = []
    for line in filter(None, listed):
        name, _ = line.split()
        wrong = check(args.valgrind, args.probe, name)
        print(f"{name:<8}{'FAIL: ' + '; '.join(wrong) if wrong else 'reads its block once'}")
        if wrong:
            failed.append(name)
    if failed:
        print(f"\nFAILED: {', '.join(failed)}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
