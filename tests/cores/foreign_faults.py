#!/usr/bin/env python3
"""A crash or a hang in a plug-in's kernel, inside a short hashbench_cores sweep
with -o over an existing file: the one line that names the kernel, the block and
the core count, exit status 1, the old file byte for byte, the rows done in
FILE.partial, no temporary file. Ctrl-C (SIGINT) and SIGTERM on a kernel that
never returns: 130 and 143, the rows kept the same way. --cell-timeout on it:
the hang's line and 1. A crash in the plug-in's init, and the same crash under
hashbench_micro. The test plug-in (faults.c) fails once two threads run a
kernel at once, so the sweep's one-core cell is done and its two-core cell
fails.

    foreign_faults.py --program PATH --micro PATH|'' --plugin PATH --dir DIR
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.dont_write_bytecode = True

OLD = b"an earlier run's rows\r\nkept byte for byte\n"
ABORTED = ("crashed (SIGABRT), aborted (abort(), an uncaught C++ exception or a "
           "Rust panic)")
KEPT = "; 1 cell kept in prev.csv.partial, prev.csv left as it was"
NOTHING = "; nothing kept, prev.csv left as it was"
TWO = "at block 16KB on 2 cores"

# kernel, extra arguments, environment, the line, the exit status, rows kept
CASES = [
    ("segv", [], {}, f"faults:segv {TWO} crashed (SIGSEGV){KEPT}", 1, True),
    ("abort", [], {}, f"faults:abort {TWO} {ABORTED}{KEPT}", 1, True),
    ("overflow", [], {}, f"faults:overflow {TWO} crashed (SIGSEGV){KEPT}", 1, True),
    ("spin", ["--cell-timeout", "1"], {},
     f"faults:spin {TWO} did not return within 1 s{KEPT}", 1, True),
    ("segv", [], {"FAULTS_ALONE": "1"},
     f"faults:segv in the first pass at block 16KB on 1 core crashed (SIGSEGV)"
     f"{NOTHING}", 1, False),
    ("segv", [], {"FAULTS_IN_INIT": "1"},
     "the plug-in {plugin} as it loaded crashed (SIGSEGV)", 1, False),
]

# The signal, the line, the exit status: sent once the one-core cell is done.
SIGNALS = [
    (signal.SIGINT, f"interrupted{KEPT}", 130),
    (signal.SIGTERM, f"terminated (SIGTERM){KEPT}", 143),
]

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def sweep_args(plugin, kernel):
    return ["--cores", "1,2", "--blocks", "16KB", "--seconds", "0.05", "--format",
            "csv", "--plugin", plugin, "--kernels", f"faults:{kernel}", "-o",
            "prev.csv"]


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    (folder / "prev.csv").write_bytes(OLD)


def check_files(folder, name, kept):
    check((folder / "prev.csv").read_bytes() == OLD,
          f"{name}: prev.csv changed")
    left = sorted(p.name for p in folder.iterdir())
    check(left == (["prev.csv", "prev.csv.partial"] if kept else ["prev.csv"]),
          f"{name}: files left {left}")
    if kept and (folder / "prev.csv.partial").exists():
        rows = (folder / "prev.csv.partial").read_text().splitlines()
        # The header and the one-core row, whole.
        check(len(rows) == 2 and rows[0].startswith("kernel,block,cores,")
              and rows[1].split(",")[:3] == [f"faults:{name.split()[0]}", "16KB", "1"]
              and len(rows[1].split(",")) >= len(rows[0].split(",")),
              f"{name}: partial rows {rows}")


def last_line(err):
    lines = err.strip().splitlines()
    return lines[-1] if lines else ""


def run_cases(a):
    for n, (kernel, extra, env, line, status, kept) in enumerate(CASES):
        name = f"{kernel} {' '.join(extra)} {' '.join(env)}".strip()
        folder = a.dir / f"case{n}"
        fresh(folder)
        plugin = str(Path(a.plugin).resolve())
        done = subprocess.run([a.program] + sweep_args(plugin, kernel) + extra,
                              cwd=folder, capture_output=True, text=True,
                              timeout=120, env={**os.environ, **env})
        want = "hashbench_cores: " + line.format(plugin=plugin)
        check(done.returncode == status,
              f"{name}: exit status {done.returncode}, not {status}:\n{done.stderr}")
        check(last_line(done.stderr) == want,
              f"{name}: the last line\n  {last_line(done.stderr)}\nnot\n  {want}")
        check_files(folder, name, kept)


def run_pair_case(a):
    """Two labels of the plug-in make a pair, compared before anything is timed: a
    crash in that comparison names the kernel and the case, and nothing is written."""
    folder = a.dir / "pair"
    fresh(folder)
    plugin = str(Path(a.plugin).resolve())
    args = ["--cores", "1", "--blocks", "16KB", "--seconds", "0.05", "--format", "csv",
            "--plugin", f"a={plugin}", "--plugin", f"b={plugin}", "--kernels",
            "a:segv,b:segv", "-o", "prev.csv"]
    done = subprocess.run([a.program] + args, cwd=folder, capture_output=True, text=True,
                          timeout=120, env={**os.environ, "FAULTS_ALONE": "1"})
    want = ("hashbench_cores: a:segv in the pair check at length 0, seed 0 crashed "
            "(SIGSEGV)")
    check(done.returncode == 1, f"pair: exit status {done.returncode}:\n{done.stderr}")
    check(last_line(done.stderr) == want,
          f"pair: the last line\n  {last_line(done.stderr)}\nnot\n  {want}")
    check_files(folder, "pair", False)


def run_signals(a):
    plugin = str(Path(a.plugin).resolve())
    for sig, line, status in SIGNALS:
        name = sig.name
        folder = a.dir / f"signal_{name}"
        fresh(folder)
        process = subprocess.Popen([a.program] + sweep_args(plugin, "spin"),
                                   cwd=folder, stderr=subprocess.PIPE, text=True)
        lines = []
        one_done = threading.Event()

        def read():
            for text in process.stderr:
                lines.append(text.rstrip("\n"))
                if text.startswith("cell 1 of 2 "):
                    one_done.set()
            one_done.set()

        reader = threading.Thread(target=read)
        reader.start()
        one_done.wait(60)
        time.sleep(0.3)  # the two-core cell is under way
        process.send_signal(sig)
        try:
            process.wait(60)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        reader.join()
        want = "hashbench_cores: " + line
        check(process.returncode == status,
              f"{name}: exit status {process.returncode}, not {status}")
        check(lines and lines[-1] == want,
              f"{name}: the last line\n  {lines[-1] if lines else ''}\nnot\n  {want}")
        check_files(folder, "spin " + name, True)


# hashbench_micro on a kernel that fails on its first call: the kernel, extra
# arguments, the signal sent a second after the start (or none), the line, the
# exit status. Its --benchmark_out file stays as it was.
MICRO = [
    ("segv", [], None,
     "faults:segv in BM_ShortSweep/faults:segv/latency on 1 core crashed (SIGSEGV)", 1),
    ("spin", ["--cell-timeout", "1"], None,
     "faults:spin in BM_ShortSweep/faults:spin/latency on 1 core did not return "
     "within 1 s", 1),
    ("spin", [], signal.SIGINT, "interrupted", 130),
    ("spin", [], signal.SIGTERM, "terminated (SIGTERM)", 143),
]


def run_micro(a):
    if not a.micro:
        return
    plugin = str(Path(a.plugin).resolve())
    for n, (kernel, extra, sig, line, status) in enumerate(MICRO):
        name = f"micro {kernel} {' '.join(extra)} {sig.name if sig else ''}".strip()
        folder = a.dir / f"micro{n}"
        fresh(folder)
        process = subprocess.Popen(
            [a.micro, "--plugin", plugin,
             f"--benchmark_filter=^BM_ShortSweep/faults:{kernel}/latency",
             "--benchmark_min_time=0.01", "--benchmark_out=prev.csv"] + extra,
            cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
            env={**os.environ, "FAULTS_ALONE": "1"})
        if sig is not None:
            time.sleep(1)
            process.send_signal(sig)
        try:
            _, err = process.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            _, err = process.communicate()
        want = "hashbench_micro: " + line
        check(process.returncode == status,
              f"{name}: exit status {process.returncode}, not {status}:\n{err}")
        check(last_line(err) == want,
              f"{name}: the last line\n  {last_line(err)}\nnot\n  {want}")
        check_files(folder, name, False)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--micro", default="")
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--dir", type=Path, required=True)
    a = parser.parse_args()
    run_cases(a)
    run_pair_case(a)
    run_signals(a)
    run_micro(a)
    for failure in failures:
        print("foreign_faults:", failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
