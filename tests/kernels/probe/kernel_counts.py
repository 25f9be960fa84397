#!/usr/bin/env python3
"""Counts the instructions and data reads of single kernel calls under valgrind.

    kernel_counts.py reads        --probe PROBE --valgrind VALGRIND
    kernel_counts.py instructions --probe PROBE --valgrind VALGRIND --objdump OBJDUMP
                                  --build BUILD_DIR --compiler "GNU 12.2.0 x86_64"
                                  [--remake]

PROBE is the built kernel_probe, BUILD_DIR the build tree (its compile_commands.json
gives the flags the kernel library was compiled with). CTest runs both checks (label
valgrind); the build target `valgrind_baseline` remakes the baseline:

    cmake --build build/test --target valgrind_baseline

How a call is counted. The probe calls the kernel twice at each length. Callgrind
dumps its counters on every entry to the kernel (--dump-before), so each dump after
the first holds exactly one call; the instructions of the kernel in it, and of the
functions it calls in the probe's own binary, are the call's count. The C library is left out (XXH_256 copies
its tail with memcpy, whose code the C library picks for the processor), and so are the
no-ops that align a loop, which the code falls through into the loop: how many there
are depends on where the code before the loop ends, not on the work (callgrind gives
the addresses of the probe's file, which objdump disassembles). The two calls at
a length must agree: the counts are exact, so any difference is an error.

reads: at 16 KB, every kernel must read the whole block at its load width; a kernel
whose loads the compiler dropped reads far fewer. Lackey's trace of one call gives
every load's address and size: the loads that fall in the block must cover all of its
bytes, in pieces of the kernel's width (a wider load, as in the memcpy of XXH_256's
tail, counts as several), at least 16384 / 4 for the 32-bit kernels, 16384 / 16 for
the two SIMD ones and 16384 / 8 for XXH_256. Callgrind's count of the call's data reads
(Dr) must reach the same figure, so wider loads in place of the kernel's own fail too.
The call on random bytes must count what the call on zeros counts: no count depends on
the content.

instructions: each kernel's instructions per call at 3, 24, 100 and 16384 bytes
against the baseline tests/kernels/probe/instructions.txt; a count more than 1 % above its
baseline fails. The baseline names the compiler and the flags it was made with; with
another compiler or other flags the check is skipped (exit code 77).
"""

import argparse
import glob
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
BASELINE = HERE / "instructions.txt"
SKIP = 77
BLOCK = 16384
LENGTHS = [3, 24, 100, BLOCK]
TOLERANCE = 0.01

# Each kernel's load width in bytes.
LOAD_WIDTH = {
    "BURST_Read_4DWORDS": 4,
    "BURST_Read_8DWORDSi": 4,
    "XXH_256": 8,
    "FNV1A_Suvelle": 16,
    "FNV1A_CorvennaTRIADiiXMM": 16,
    "FNV1A_CorvennaTRIADii": 4,
    "FNV1A_CorvennaTRIAD": 4,
    "FNV1A_Talvane": 4,
    "FNV1A_Delmarth": 4,
    "CRC32_SlicingBy8K2": 4,
}
# The kernels in the program's order: the one list, tools/hashbench_run.py's
# (tests/tools/kernel_list_test.py checks that LOAD_WIDTH names exactly its kernels).
sys.dont_write_bytecode = True
sys.path.insert(0, str(HERE.parents[2] / "tools"))
from hashbench_run import KERNELS  # noqa: E402


def disassemble(objdump, probe):
    """(the addresses of the probe's instructions, those of its no-ops)."""
    run = subprocess.run([objdump, "-d", "--no-show-raw-insn", probe],
                         capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit(f"{objdump} -d {probe} failed:\n{run.stderr}")
    known, nops = set(), set()
    # "  40178b:\tdata16 cs nopw 0x0(%rax,%rax,1)", "  4017de:\txchg   %ax,%ax"
    for m in re.finditer(r"^\s*([0-9a-f]+):\t(.*)$", run.stdout, re.M):
        text = m.group(2)
        known.add(int(m.group(1), 16))
        if re.search(r"(^|\s)nop[a-z]*(\s|$)", text) or re.match(r"xchg\s+%ax,%ax$", text):
            nops.add(int(m.group(1), 16))
    return known, nops


def parse_dump(path, kernel, code):
    """The Ir and Dr of `kernel` in one callgrind dump: its own instructions and those
    of the functions it calls in the same object (the probe), not those it calls in the
    C library, and not the no-ops. `code` is disassemble()'s result, or None to keep
    the no-ops."""
    events = None
    positions = 1
    functions = {}  # (object, name): ([(address, Ir, Dr)], callees in the same object)
    ob = cob = cfn = None
    here = None
    call = None  # the (object, name) of the call whose cost line comes next
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("events:"):
                events = line.split()[1:]
                ir, dr = events.index("Ir"), events.index("Dr")
            elif line.startswith("positions:"):
                positions = len(line.split()) - 1
            elif line.startswith("ob="):
                ob = line[3:]
            elif line.startswith("fn="):
                here = functions.setdefault((ob, line[3:]), ([], set()))
                cob = None
            elif line.startswith("cob="):
                cob = line[4:]
            elif line.startswith("cfn="):
                cfn = line[4:]
            elif line.startswith("calls="):
                call = (cob if cob is not None else ob, cfn)
                cob = None
            elif line and (line[0].isdigit() or line[0] in "+-*"):
                if call is not None:  # the call's inclusive cost: its callee counts
                    if call[0] == ob:
                        here[1].add(call)
                    call = None
                    continue
                words = line.split()
                address = int(words[0], 16) if positions == 2 else None
                values = [int(v) for v in words[positions:]] + [0] * len(events)
                here[0].append((address, values[ir], values[dr]))
    if events is None:
        sys.exit(f"{path}: not a callgrind output file")
    todo = [key for key in functions if key[1].startswith(kernel + "(")]
    seen = set()
    while todo:
        key = todo.pop()
        if key not in seen:
            seen.add(key)
            todo.extend(functions[key][1])
    total_ir = total_dr = 0
    for key in seen:
        for address, n_ir, n_dr in functions[key][0]:
            if code is not None:
                if address not in code[0]:
                    sys.exit(f"{path}: {key[1]} runs code at {address}, no instruction "
                             "of the probe's disassembly")
                if address in code[1]:
                    continue
            total_ir += n_ir
            total_dr += n_dr
    return total_ir, total_dr


def count_calls(args, kernel, lengths, calls=2):
    """{length argument: (Ir, Dr)} for one call of `kernel` at each length."""
    with tempfile.TemporaryDirectory(prefix="kernel_counts.") as tmp:
        out = os.path.join(tmp, "callgrind.out")
        command = [
            args.valgrind, "--tool=callgrind", "--cache-sim=yes",
            "--compress-strings=no", "--compress-pos=no", "--dump-instr=yes",
            f"--dump-before={kernel}(*", f"--callgrind-out-file={out}",
            args.probe, kernel, str(calls), *[str(n) for n in lengths],
        ]
        # Bind the C library at start, so that no call pays for the lazy binding.
        env = dict(os.environ, LD_BIND_NOW="1")
        run = subprocess.run(command, env=env, capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit(f"{shlex.join(command)} failed:\n{run.stderr}")
        # Dump k + 1 holds call k; the final dump, at the program's end, the last.
        dumps = sorted(glob.glob(out + ".*"), key=lambda p: int(p.rsplit(".", 1)[1]))
        dumps = dumps[1:] + [out]
        if len(dumps) != calls * len(lengths):
            sys.exit(f"{kernel}: {len(dumps)} dumps for {calls * len(lengths)} calls")
        counts = [parse_dump(d, kernel, args.code) for d in dumps]
    result = {}
    for i, length in enumerate(lengths):
        mine = counts[i * calls:(i + 1) * calls]
        if any(c != mine[0] for c in mine):
            sys.exit(f"{kernel} at {length}: the same call counted {mine}")
        if mine[0][0] == 0:
            sys.exit(f"{kernel} at {length}: no instructions counted (is it called?)")
        result[length] = mine[0]
    return result


def trace_loads(valgrind, command, options=()):
    """(the block's start, its length, [(offset from the start, size)] of every load) for
    one run of a probe `command` that prints the block's address and length in hex
    (0x4a8c0c0 0x4000) before it reads, from lackey's trace; `options` go to valgrind."""
    with tempfile.TemporaryDirectory(prefix="kernel_counts.") as tmp:
        log = os.path.join(tmp, "lackey.log")
        command = [valgrind, "--tool=lackey", "--trace-mem=yes", f"--log-file={log}",
                   *options, *command]
        run = subprocess.run(command, capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit(f"{shlex.join(command)} failed:\n{run.stderr}")
        start, length = (int(v, 16) for v in run.stdout.split())
        loads = []
        with open(log) as f:
            for line in f:
                # " L 04a8c0c0,16" is a load, " M ..." a read and write of the same bytes.
                if line[:2] not in (" L", " M"):
                    continue
                addr, size = line[3:].split(",")
                loads.append((int(addr, 16) - start, int(size)))
    return start, length, loads


def trace_block_loads(args, kernel, width):
    """(pieces of `width` bytes loaded from the block, bytes of the block never
    loaded) for one call of `kernel` on the zero block, from lackey's trace."""
    _, length, trace = trace_loads(args.valgrind, [args.probe, kernel, "1", str(BLOCK)])
    covered = bytearray(length)
    loads = 0
    for offset, size in trace:
        if 0 <= offset < length:
            covered[offset:offset + size] = b"\1" * min(size, length - offset)
            loads += size // width
    return loads, covered.count(0)


def check_reads(args):
    failed = []
    print(f"{'kernel':<26}{'width':>6}{'at least':>9}{'loads':>7}{'missed':>7}"
          f"{'Dr':>7}  random bytes")
    for kernel in KERNELS:
        width = LOAD_WIDTH[kernel]
        least = BLOCK // width
        loads, missed = trace_block_loads(args, kernel, width)
        counts = count_calls(args, kernel, [BLOCK, f"r{BLOCK}"])
        dr = counts[BLOCK][1]
        same = counts[f"r{BLOCK}"] == counts[BLOCK]
        verdict = []
        if loads < least:
            verdict.append(f"fewer than {least} pieces of {width} bytes loaded")
        if dr < least:
            verdict.append(f"fewer than {least} reads: loads dropped or widened")
        if missed:
            verdict.append(f"{missed} bytes of the block never read")
        if not same:
            verdict.append(f"random bytes count {counts[f'r{BLOCK}']}, zeros {counts[BLOCK]}")
        print(f"{kernel:<26}{width:>6}{least:>9}{loads:>7}{missed:>7}{dr:>7}  "
              f"{'same counts' if same else 'DIFFERENT'}"
              f"{'  FAIL: ' + '; '.join(verdict) if verdict else ''}")
        if verdict:
            failed.append(kernel)
    if failed:
        print(f"\nFAILED: {', '.join(failed)}")
        return 1
    return 0


def kernel_flags(build):
    """The flags the kernel library was compiled with, from compile_commands.json:
    every argument but the compiler, includes, outputs, dependency files, warnings
    and the source."""
    path = Path(build) / "compile_commands.json"
    if not path.exists():
        return None
    found = set()
    for entry in json.loads(path.read_text()):
        if Path(entry["file"]).resolve().parent != HERE.parents[2] / "kernels":
            continue
        words = shlex.split(entry["command"])[1:]
        kept = []
        skip_next = False
        for w in words:
            if skip_next:
                skip_next = False
            elif w in ("-o", "-MT", "-MF", "-MQ", "-I", "-isystem"):
                skip_next = True
            elif w in ("-c", "-MD", "-MMD") or w.startswith(("-I", "-W", "-o")):
                pass
            elif w == entry["file"] or w.endswith((".cpp", ".cc")):
                pass
            else:
                kept.append(w)
        found.add(" ".join(kept))
    return found.pop() if len(found) == 1 else None


def read_baseline():
    header = {}
    counts = {}
    if not BASELINE.exists():
        return header, counts
    for line in BASELINE.read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        key, sep, value = line.partition(":")
        if sep and key in ("compiler", "flags"):
            header[key] = value.strip()
            continue
        kernel, length, ir = line.split()
        counts[(kernel, int(length))] = int(ir)
    return header, counts


def write_baseline(compiler, flags, measured):
    lines = [
        "# Instructions of one call of each kernel at each length, counted by callgrind",
        "# in the kernel's own code, alignment no-ops left out",
        "# (tests/kernels/probe/kernel_counts.py). Remake with",
        "#     cmake --build build/test --target valgrind_baseline",
        f"compiler: {compiler}",
        f"flags: {flags}",
    ]
    for kernel in KERNELS:
        for length in LENGTHS:
            lines.append(f"{kernel} {length} {measured[kernel][length][0]}")
    BASELINE.write_text("\n".join(lines) + "\n")


def check_instructions(args):
    flags = kernel_flags(args.build)
    if flags is None:
        print(f"{'FAILED' if args.remake else 'SKIPPED'}: no single set of kernel flags "
              f"in {args.build}/compile_commands.json")
        return 1 if args.remake else SKIP
    header, baseline = read_baseline()
    if not args.remake:
        if not baseline:
            print(f"SKIPPED: no baseline in {BASELINE}")
            return SKIP
        mine = {"compiler": args.compiler, "flags": flags}
        for key in ("compiler", "flags"):
            if header.get(key) != mine[key]:
                print(f"SKIPPED: the baseline was made with {key} '{header.get(key)}', "
                      f"this build has '{mine[key]}'.\nRemake it for this build with "
                      f"cmake --build <build dir> --target valgrind_baseline")
                return SKIP

    measured = {k: count_calls(args, k, LENGTHS) for k in KERNELS}
    if args.remake:
        write_baseline(args.compiler, flags, measured)
        print(f"wrote {BASELINE} for {args.compiler}, flags {flags}")
        return 0

    print(f"compiler {args.compiler}, flags {flags}")
    print(f"{'kernel':<26}{'length':>7}{'instr':>9}{'per byte':>10}"
          f"{'baseline':>10}{'per byte':>10}{'change':>9}")
    failed = []
    fell = 0
    for kernel in KERNELS:
        for length in LENGTHS:
            ir = measured[kernel][length][0]
            base = baseline.get((kernel, length))
            if base is None:
                print(f"{kernel:<26}{length:>7}{ir:>9}{ir / length:>10.3f}  no baseline")
                failed.append(f"{kernel}/{length}")
                continue
            change = (ir - base) / base
            mark = ""
            if ir > base * (1 + TOLERANCE):
                mark = "  FAIL"
                failed.append(f"{kernel}/{length}")
            elif ir < base * (1 - TOLERANCE):
                mark = "  fewer"
                fell += 1
            print(f"{kernel:<26}{length:>7}{ir:>9}{ir / length:>10.3f}"
                  f"{base:>10}{base / length:>10.3f}{change:>+9.1%}{mark}")
    if fell:
        print(f"\n{fell} counts fell by more than {TOLERANCE:.0%}: if the change is "
              "meant, remake the baseline so that it guards the new code")
    if failed:
        print(f"\nFAILED (more than {TOLERANCE:.0%} above the baseline, or none): "
              f"{', '.join(failed)}")
        return 1
    return 0


def main():
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="Remake the baseline: cmake --build build/test --target valgrind_baseline")
    parser.add_argument("check", choices=["reads", "instructions"])
    parser.add_argument("--probe", required=True)
    parser.add_argument("--valgrind", required=True)
    parser.add_argument("--objdump", help="objdump, to find the alignment no-ops")
    parser.add_argument("--build", help="build tree, for the kernels' flags")
    parser.add_argument("--compiler",
                        help="compiler id, version and target, e.g. 'GNU 12.2.0 x86_64'")
    parser.add_argument("--remake", action="store_true",
                        help="write the baseline from this build instead of checking")
    args = parser.parse_args()
    if not args.valgrind or not os.path.exists(args.valgrind):
        print("SKIPPED: valgrind not found (Debian: apt-get install valgrind)")
        return SKIP
    if args.check == "reads":
        args.code = None  # no-ops read nothing
        return check_reads(args)
    if not args.build or not args.compiler or not args.objdump:
        parser.error("instructions needs --build, --compiler and --objdump")
    args.code = disassemble(args.objdump, args.probe)
    return check_instructions(args)


if __name__ == "__main__":
    sys.exit(main())
