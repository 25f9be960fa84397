#!/usr/bin/env python3
"""The Python list of the kernels (tools/kernel_list.py's KERNEL_TABLE) is the C++ table's.

    python3 tests/tools/kernel_list_test.py -v

The C++ table is read from its source, kernels/kernel_table.h: the rows of KERNEL_TABLE,
one kernel a row, each with what its step does to the data and naming its function. Every
other Python file takes the list from tools/kernel_list.py (or through hashbench_run.py,
which hands it on); the probe's load widths, data per kernel, must name exactly the table's
kernels, the performance table's bounds none outside it (a kernel without one has no bound
known), and no other file may spell out the kernels in a list of its own.
"""

import ast
import re
import sys
import unittest
from pathlib import Path

sys.dont_write_bytecode = True
ROOT = Path(__file__).resolve().parents[2]
TABLE = ROOT / "kernels" / "kernel_table.h"
sys.path.insert(0, str(ROOT / "tools"))
sys.path.insert(0, str(ROOT / "tests" / "kernels" / "probe"))
import hashbench_run  # noqa: E402
import kernel_list  # noqa: E402
import kernel_counts  # noqa: E402
import perf_table  # noqa: E402

TABLE_START = "inline constexpr KernelDef KERNEL_TABLE[] = {"
ROW = re.compile(r'\s*\{"(?P<name>\w+)", Action::k(?P<action>\w+), (?P<function>\w+)\},\s*')
# Files that keep data per kernel, by name, and whether every kernel must have its entry
# there: they are checked below to name the table's kernels and no other.
PER_KERNEL = {ROOT / "tools" / "perf_table.py": (perf_table.BOUNDS, False),
              ROOT / "tests" / "kernels" / "probe" / "kernel_counts.py":
                  (kernel_counts.LOAD_WIDTH, True)}


def table_rows(text):
    """The kernels of KERNEL_TABLE in `text`, in order, as (name, action) pairs with the
    action as Python spells it ("fetches", "hashes"); each row names its own function."""
    lines = text.splitlines()
    start = lines.index(TABLE_START)
    end = next(i for i in range(start, len(lines)) if lines[i] == "};")
    rows = []
    for line in lines[start + 1: end]:
        m = ROW.fullmatch(line)
        assert m, f"{TABLE.name}: not a row of the table: {line!r}"
        assert m["function"] == m["name"], line
        rows.append((m["name"], m["action"].lower()))
    return rows


def kernel_lists(path, kernels):
    """The line numbers of the lists, tuples, sets and dicts in `path` that spell out all
    of `kernels` (as strings among their items or keys)."""
    found = []
    for node in ast.walk(ast.parse(path.read_text(), str(path))):
        items = (node.keys if isinstance(node, ast.Dict)
                 else node.elts if isinstance(node, (ast.List, ast.Tuple, ast.Set)) else [])
        names = {item.value for item in items
                 if isinstance(item, ast.Constant) and isinstance(item.value, str)}
        if kernels <= names:
            found.append(node.lineno)
    return found


class KernelList(unittest.TestCase):
    def test_the_python_list_is_the_cpp_table(self):
        self.assertEqual(list(kernel_list.KERNEL_TABLE), table_rows(TABLE.read_text()))
        self.assertEqual(kernel_list.KERNELS, tuple(k for k, _ in kernel_list.KERNEL_TABLE))
        # The reader's module hands on the same list to the code that imports it from there.
        self.assertIs(hashbench_run.KERNEL_TABLE, kernel_list.KERNEL_TABLE)
        self.assertIs(hashbench_run.KERNELS, kernel_list.KERNELS)

    def test_the_tools_and_tests_take_it(self):
        self.assertEqual(list(perf_table.KERNELS), list(kernel_list.KERNELS))
        self.assertIs(kernel_counts.KERNELS, kernel_list.KERNELS)
        for path, (data, every) in PER_KERNEL.items():
            with self.subTest(path.name):
                self.assertLessEqual(set(data), set(kernel_list.KERNELS))
                if every:
                    self.assertEqual(sorted(data), sorted(kernel_list.KERNELS))
        kernels = set(kernel_list.KERNELS)
        for path in sorted([*ROOT.glob("tools/*.py"), *ROOT.glob("tests/tools/*.py"),
                            *ROOT.glob("tests/kernels/probe/*.py")]):
            if path.name in ("kernel_list.py", Path(__file__).name) or path in PER_KERNEL:
                continue
            with self.subTest(path.name):
                self.assertEqual(kernel_lists(path, kernels), [],
                                 f"{path.name} spells out the kernels (at those lines): "
                                 "import KERNELS from tools/kernel_list.py instead")

    def test_a_swapped_table_is_seen(self):
        text = TABLE.read_text()
        rows = [line for line in text.splitlines() if ROW.fullmatch(line)]
        swapped = text.replace(rows[3], "\0").replace(rows[4], rows[3]).replace("\0", rows[4])
        self.assertNotEqual(list(kernel_list.KERNEL_TABLE), table_rows(swapped))

    def test_a_changed_action_is_seen(self):
        text = TABLE.read_text()
        row = next(line for line in text.splitlines() if "Action::kFetches" in line)
        changed = text.replace(row, row.replace("kFetches", "kHashes"))
        self.assertNotEqual(list(kernel_list.KERNEL_TABLE), table_rows(changed))


if __name__ == "__main__":
    unittest.main()
