#!/usr/bin/env python3
"""How long tools/compare_runs.py takes over 20 groups of 10 runs (200 files), on one core.

    python3 bench/compare_speed.py [--groups 20] [--runs 10] [--repeat 5] [--cpu N]

The runs are made from the saved runs in tests/driver/fixtures/ and results/: every clock of a
real run scaled by a factor of its group (0.8 to 1.2) and a small factor of its own (up to
±3 %), and its figure printed again from the new clocks as the program prints it. The tool
is run --repeat times from the start, in a process of its own held to one core (--cpu,
by default the last one this process may use), and each wall time is printed with their
median. This is a benchmark, not a test: the machine's other work shows in its figures, so
say which machine and what else ran beside them.
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

sys.dont_write_bytecode = True
ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools"))
sys.path.insert(0, str(ROOT / "tests" / "tools"))
from hashbench_run import read_run  # noqa: E402
from run_maker import scaled  # noqa: E402  (the runs the comparison's tests make, too)

TOOL = ROOT / "tools" / "compare_runs.py"


def sources():
    found = []
    saved = ROOT / "tests" / "driver" / "fixtures" / "run.txt"
    for path in [saved, *sorted(ROOT.glob("results/*.txt"))]:
        try:
            read_run(path)
        except Exception:  # noqa: BLE001  (a run being collected is not complete yet)
            continue
        found.append(path.read_text())
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--groups", type=int, default=20)
    parser.add_argument("--runs", type=int, default=10)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))
    parser.add_argument("--python", default=sys.executable,
                        help="the interpreter to run the tool with (one with scipy)")
    args = parser.parse_args()

    rng = random.Random(17)
    texts = sources()
    with tempfile.TemporaryDirectory() as scratch:
        folder = Path(scratch)
        files = []
        for g in range(args.groups):
            base, factor = texts[g % len(texts)], rng.uniform(0.8, 1.2)
            for k in range(1, args.runs + 1):
                path = folder / f"group{g:02d}-{k}.txt"
                path.write_text(scaled(base, factor * rng.uniform(0.97, 1.03)))
                files.append(path)
        # Held to one CPU by taskset, as the tool would run on a one-core machine.
        command = ["taskset", "-c", str(args.cpu), args.python, str(TOOL), *map(str, files),
                   "-o", str(folder / "out.png")]
        env = {**os.environ, "OMP_NUM_THREADS": "1", "OPENBLAS_NUM_THREADS": "1",
               "MKL_NUM_THREADS": "1", "PYTHONDONTWRITEBYTECODE": "1"}
        times = []
        for i in range(args.repeat):
            start = time.perf_counter()
            done = subprocess.run(command, capture_output=True, text=True, env=env)
            took = time.perf_counter() - start
            if done.returncode != 0:
                sys.exit(f"compare_speed: the tool failed: {done.stderr.strip()}")
            times.append(took)
            print(f"run {i + 1}: {took:.2f} s")
    print(f"{len(files)} files ({args.groups} groups of {args.runs} runs) on CPU {args.cpu}: "
          f"median {statistics.median(times):.2f} s, min {min(times):.2f} s, "
          f"max {max(times):.2f} s over {args.repeat} runs of the tool")


if __name__ == "__main__":
    main()
