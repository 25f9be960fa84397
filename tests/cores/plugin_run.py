#!/usr/bin/env python3
"""The built hashbench_cores with plug-ins: the example plug-in's kernel and a test
plug-in's beside a built-in, in CSV and JSON Lines, read back by the standard
library's parsers; the plug-in's label, version and provenance in every row of its
kernel, quoted and escaped; a refused plug-in and an ambiguous bare name, each one
line and exit 2; and tools/plot_cores.py's table of the run.

    plugin_run.py --program PATH [--emulator "CMD;ARG"] --dir DIR --plot TOOL SUFFIX
"""

import argparse
import csv
import io
import json
import subprocess
import sys
from pathlib import Path

sys.dont_write_bytecode = True

PROVENANCE = 'cc 1.0 "-O2, -fPIC", C:\\src\tsha256 00'
KERNELS = ["FNV1A_Talvane", "example:example64", "quoted:good64"]


def run(command, args, cwd):
    done = subprocess.run(command + args, cwd=cwd, capture_output=True, text=True,
                          timeout=240)
    return done.returncode, done.stdout, done.stderr


def check(condition, what):
    if not condition:
        sys.exit(f"plugin_run: {what}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--emulator", default="")
    parser.add_argument("--dir", type=Path, required=True)
    parser.add_argument("--plot", required=True)
    parser.add_argument("suffix")
    a = parser.parse_args()
    command = [c for c in a.emulator.split(";") if c] + [a.program]
    example, quoted = "example_plugin" + a.suffix, "quoted" + a.suffix
    common = ["--cores", "1", "--blocks", "16KB", "--bytes", "64K", "--plugin", example,
              "--plugin", quoted, "--kernels", "FNV1A_Talvane,example64,quoted:good64"]

    rows = {}
    for form in ("csv", "json"):
        status, out, err = run(command, common + ["--format", form, "-o", f"run.{form}"],
                               a.dir)
        check(status == 0, f"--format {form}: exit status {status}:\n{err}")
        text = (a.dir / f"run.{form}").read_text(encoding="utf-8")
        if form == "csv":
            got = list(csv.DictReader(io.StringIO(text, newline="")))
        else:
            got = [json.loads(line) for line in text.splitlines()]
        rows[form] = got
        check([r["kernel"] for r in got] == KERNELS, f"{form}: kernels {got}")
        builtin, mine, test = got
        check((builtin["plugin"], builtin["plugin_version"], builtin["provenance"])
              == ("", "", ""), f"{form}: a built-in's plug-in fields: {builtin}")
        check((mine["plugin"], mine["plugin_version"]) == ("example", "1.0"),
              f"{form}: the example's label and version: {mine}")
        check(mine["provenance"].startswith("GNU ") or mine["provenance"].startswith("Clang "),
              f"{form}: the example's provenance: {mine['provenance']!r}")
        check((test["plugin"], test["plugin_version"], test["provenance"])
              == ("quoted", '0.9 "beta"', PROVENANCE),
              f"{form}: the test plug-in's fields: {test}")
        for r in got:
            check(int(r["calls_per_thread"]) * 16384 == int(r["bytes_per_thread"]) == 65536,
                  f"{form}: {r['kernel']}: calls and bytes {r}")
    for c, j in zip(rows["csv"], rows["json"]):
        for key in ("kernel", "plugin", "plugin_version", "provenance"):
            check(c[key] == j[key], f"CSV and JSON differ in {key}: {c[key]!r}, {j[key]!r}")

    refusals = [
        (["--plugin", "missing" + a.suffix], f"hashbench_cores: missing{a.suffix}: no such file"),
        (["--plugin", "a=" + quoted, "--plugin", "b=" + quoted, "--kernels", "good64"],
         "hashbench_cores: --kernels: 'good64' is the name of several kernels "
         "(a:good64, b:good64): name one as LABEL:NAME"),
    ]
    for args, says in refusals:
        status, out, err = run(command, args + ["--cores", "1", "--bytes", "16K"], a.dir)
        check(status == 2, f"{args}: exit status {status}, not 2:\n{err}")
        check(out == "" and err.splitlines()[0] == says, f"{args}: said {err!r}")
        check(len(err.splitlines()) <= 2, f"{args}: more than its line and the usage: {err!r}")

    status = subprocess.run([sys.executable, a.plot, "run.csv"], cwd=a.dir,
                            capture_output=True, text=True).returncode
    check(status == 0, f"plot_cores.py: exit status {status}")
    table = (a.dir / "run.md").read_text(encoding="utf-8")
    for kernel in KERNELS:
        check(f"\n| {kernel} | " in table, f"no row of {kernel} in the chart's table:\n{table}")
    print("plugin_run: 3 kernels, both forms, refusals, the chart's table")


if __name__ == "__main__":
    main()
