#!/usr/bin/env python3
"""A stand-in for hashbench in the tests of tools/collect_runs.py: it prints a saved run
line by line, as the program would, and exits with the program's status 1.

    replay_run.py RUN [--delay SECONDS] [--lines N] [--log FILE --as NAME]

--delay waits before each report line, --lines stops after N lines (a run cut short; 0:
exits before its first line), --log appends NAME to FILE when it starts (the order in
which the stand-ins ran).
"""

import argparse
import sys
import time

parser = argparse.ArgumentParser()
parser.add_argument("run")
parser.add_argument("--delay", type=float, default=0.0)
parser.add_argument("--lines", type=int, default=None)
parser.add_argument("--log")
parser.add_argument("--as", dest="name", default="")
args = parser.parse_args()
if args.log:
    with open(args.log, "a") as log:
        log.write(args.name + "\n")
with open(args.run, "rb") as f:
    lines = f.read().splitlines(keepends=True)
if args.lines is not None:
    lines = lines[: args.lines]
out = sys.stdout.buffer
for line in lines:
    if args.delay and b" block); " in line:
        time.sleep(args.delay)
    out.write(line)
    out.flush()
sys.exit(1)
