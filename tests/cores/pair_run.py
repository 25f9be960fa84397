#!/usr/bin/env python3
"""The built hashbench_cores's pair check, on the example plug-in (label example) and
two kernels of its NAME: differs.c's port, which differs past 1,000 bytes, stops the run
before anything is timed (one line naming the pair and the first length and seed, exit
2, no progress, the -o file not written); with --allow-different it is timed, the table
says so in one line and pair_agrees is 0 in the pair's rows of the CSV and the JSON,
empty (null) in a built-in's; a second build of the example agrees, pair_agrees 1. The
CSV is read back by tools/cores_output.py, the one reader of the program's outputs.

    pair_run.py --program PATH [--emulator "CMD;ARG"] --dir DIR SUFFIX
"""

import argparse
import json
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tools"))
import cores_output  # noqa: E402

SWEEP = ["--cores", "1", "--blocks", "16KB", "--bytes", "64K"]
DIFFERS = ("hashbench_cores: example:example64 and differs:example64 differ at length "
           "1001, seed 0")


def check(condition, what):
    if not condition:
        sys.exit(f"pair_run: {what}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--dir", type=Path, required=True)
    parser.add_argument("suffix")
    a = parser.parse_args()
    command = [c for c in a.emulator.split(";") if c] + [a.program]

    def run(*args):
        done = subprocess.run(command + SWEEP + list(args), cwd=a.dir, capture_output=True,
                              text=True, timeout=240)
        return done.returncode, done.stdout, done.stderr

    example = ["--plugin", "example_o2" + a.suffix]
    differs = example + ["--plugin", "differs" + a.suffix]
    agrees = example + ["--plugin", "unrolled=example_unrolled" + a.suffix]
    pair = "--kernels", "FNV1A_Talvane,example:example64,"

    # Stopped before the first cell: nothing timed, no output file.
    out_file = a.dir / "pair_run.csv"
    out_file.unlink(missing_ok=True)
    status, out, err = run(*differs, "--format", "csv", "-o", out_file.name)
    check(status == 2, f"a pair that differs: exit status {status}, not 2:\n{err}")
    check(out == "" and err == DIFFERS + ": not timed (--allow-different times them "
          "anyway)\n", f"a pair that differs: said {out!r} {err!r}")
    check(not out_file.exists(), "a pair that differs: the -o file was written")

    # Timed anyway: one line of the table; 0 in the pair's rows, empty in a built-in's.
    status, out, err = run(*differs, "--allow-different", pair[0], pair[1] + "differs:example64")
    check(status == 0, f"--allow-different: exit status {status}:\n{err}")
    check(out.count(DIFFERS.partition(": ")[2] + ": timed anyway (--allow-different)\n") == 1,
          f"--allow-different: the table has no line, or more than one, that says so:\n{out}")
    expected = {"FNV1A_Talvane": None, "example:example64": False, "differs:example64": False}
    for form in ("csv", "json"):
        status, out, err = run(*differs, "--allow-different", pair[0],
                               pair[1] + "differs:example64", "--format", form, "-o",
                               out_file.name)
        check(status == 0, f"--allow-different --format {form}: exit status {status}:\n{err}")
        rows = cores_output.read_cores(out_file)
        check({r.kernel: r.pair_agrees for r in rows} == expected,
              f"--format {form}: pair_agrees {[(r.kernel, r.pair_agrees) for r in rows]}")
        if form == "json":
            values = [json.loads(line)["pair_agrees"] for line in out_file.read_text().splitlines()]
            check(values == [None, 0, 0], f"JSON pair_agrees {values}")

    # A second build of the example agrees: 1.
    status, out, err = run(*agrees, pair[0], pair[1] + "unrolled:example64", "--format", "csv",
                           "-o", out_file.name)
    check(status == 0, f"two builds: exit status {status}:\n{err}")
    rows = cores_output.read_cores(out_file)
    check([r.pair_agrees for r in rows] == [None, True, True],
          f"two builds: pair_agrees {[(r.kernel, r.pair_agrees) for r in rows]}")
    print("pair_run: a pair that differs stopped, timed with --allow-different, two builds "
          "agree")


if __name__ == "__main__":
    main()
