"""The one reader of hashbench_check's JSON output (--format json): one object a line per
kernel and check, in the order the checks were judged.

Each object holds the kernel's full name (LABEL:NAME, or NAME for one of the ten), its
label and name, its plug-in's file, name, version and provenance (empty for the ten), the
check's name, the verdict as the table prints it ("pass", "FAIL", "n/a", "not judged"),
`passed` (true, false, or null where the check does not apply or was not judged), the
finding's words and its smallest case (null unless it failed), and the results that were
chance.

A file is read whole or refused, in one line that names the file and the line: empty, not
UTF-8, cut inside its last line (hashbench_check ends every object with a line end), a
line that is not a JSON object, an object that lacks a member or has one of the wrong
type, a verdict that does not match `passed`, or one kernel's check twice.
"""

import json
from dataclasses import dataclass
from pathlib import Path

# The members every object has, and their types.
MEMBERS = {"kernel": str, "label": str, "name": str, "plugin": str, "plugin_name": str,
           "plugin_version": str, "provenance": str, "check": str, "verdict": str,
           "chance": int}
VERDICTS = {"pass": True, "FAIL": False, "n/a": None, "not judged": None}


class CheckOutputError(Exception):
    """Output that is not hashbench_check's complete JSON; one line, naming the file."""


@dataclass(frozen=True)
class CheckResult:
    kernel: str
    label: str
    name: str
    plugin: str
    plugin_name: str
    plugin_version: str
    provenance: str
    check: str
    verdict: str
    passed: object  # True, False or None
    finding: object  # str or None
    case: object  # str or None
    chance: int
    line: int


def _result(line_number, value):
    if not isinstance(value, dict):
        raise CheckOutputError(f"line {line_number}: not a JSON object of hashbench_check")
    for member, kind in MEMBERS.items():
        if not isinstance(value.get(member), kind) or isinstance(value.get(member), bool):
            raise CheckOutputError(f"line {line_number}: no {member} of hashbench_check's "
                                   "JSON (its --format json)")
    for member in ("passed", "finding", "case"):
        if member not in value:
            raise CheckOutputError(f"line {line_number}: no {member} of hashbench_check's "
                                   "JSON (its --format json)")
    verdict, passed = value["verdict"], value["passed"]
    if verdict not in VERDICTS or VERDICTS[verdict] is not passed:
        raise CheckOutputError(f"line {line_number}: the verdict {verdict!r} does not go "
                               f"with passed {json.dumps(passed)}")
    for member in ("finding", "case"):
        if value[member] is not None and not isinstance(value[member], str):
            raise CheckOutputError(f"line {line_number}: {member} is neither text nor null")
    if passed is False and not value["finding"]:
        raise CheckOutputError(f"line {line_number}: a failure without its finding")
    return CheckResult(**{m: value[m] for m in MEMBERS}, passed=passed,
                       finding=value["finding"], case=value["case"], line=line_number)


def parse_check_output(text):
    """The results of one run of hashbench_check --format json: [CheckResult]. Raises
    CheckOutputError (naming the line, not the file) if it is not complete."""
    lines = text.replace("\r\n", "\n").split("\n")
    if lines[-1]:
        raise CheckOutputError(f"line {len(lines)}: the line is cut short (the file ends "
                               "inside it)")
    lines.pop()
    if not lines:
        raise CheckOutputError("line 1: the file is empty, not hashbench_check's JSON")
    results, seen = [], set()
    for number, line in enumerate(lines, 1):
        try:
            value = json.loads(line)
        except ValueError:
            raise CheckOutputError(f"line {number}: not a JSON object of hashbench_check "
                                   "(its --format json)") from None
        result = _result(number, value)
        key = (result.kernel, result.check)
        if key in seen:
            raise CheckOutputError(f"line {number}: a second {result.check} of "
                                   f"{result.kernel}")
        seen.add(key)
        results.append(result)
    return results


def read_check_output(path: Path):
    """The results saved in `path` (parse_check_output). Raises CheckOutputError with one
    line that names `path` if it cannot be read or is not complete."""
    try:
        text = Path(path).read_bytes().decode("utf-8")
    except OSError as e:
        raise CheckOutputError(f"{path}: cannot read it: {e.strerror}") from None
    except UnicodeDecodeError:
        raise CheckOutputError(f"{path}: line 1: not text, not hashbench_check's "
                               "JSON") from None
    try:
        return parse_check_output(text)
    except CheckOutputError as e:
        raise CheckOutputError(f"{path}: {e}") from None

