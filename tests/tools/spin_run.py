#!/usr/bin/env python3
"""A stand-in for hashbench in the tests of tools/collect_runs.py that takes CPU time: it
sleeps a little, spins, then prints a saved run as replay_run.py does (in the same
process, so that its run time and run delay are the run's).

    spin_run.py RUN [--seconds S] [--rival]

--rival shares the CPU with a second process: both are pinned to one CPU and spin at
once, so that the stand-in waits for the CPU about as long as it runs on it (a run delay
far over 1 % of its time).
"""

import argparse
import os
import signal
import sys
import time
from pathlib import Path

parser = argparse.ArgumentParser()
parser.add_argument("run")
parser.add_argument("--seconds", type=float, default=0.3)
parser.add_argument("--rival", action="store_true")
args = parser.parse_args()

time.sleep(0.05)
rival = None
if args.rival:
    os.sched_setaffinity(0, {max(os.sched_getaffinity(0))})
    rival = os.fork()
    if rival == 0:
        while True:
            pass
end = time.monotonic() + args.seconds
while time.monotonic() < end:
    pass
if rival:
    os.kill(rival, signal.SIGKILL)
    os.waitpid(rival, 0)
replay = Path(__file__).with_name("replay_run.py")
os.execv(sys.executable, [sys.executable, str(replay), args.run])
