"""The whole runs that something disturbed, for tools/compare_runs.py: the runs whose
description (written by tools/collect_runs.py) flags them because their run delay, the
time the run was runnable but waited for a CPU, is over 1 % of its time.

A flagged run is named in a warning; with --drop-disturbed it is left out of its group
before any figure is worked out, and the warning says so. A run whose description has no
such line (an older description, or none) is not known to be disturbed and stays.
"""

from hashbench_run import DISTURBED_SHARE, run_conditions


class AllDisturbed(Exception):
    """Every run of a group is disturbed, and --drop-disturbed would leave it empty."""


def _flagged(group):
    """The members of `group` whose descriptions flag them, each with its conditions."""
    found = []
    for m in group.members:
        conditions = run_conditions(m.path, group.name if group.grouped else None)
        if conditions is not None and conditions.disturbed:
            found.append((m, conditions))
    return found


def disturbed_runs(groups, drop):
    """The warnings on the disturbed runs of `groups` (compare_groups.Group), one per
    group that has any; with `drop`, those runs are taken out of their groups. Raises
    AllDisturbed, with the line that says so, where a group would be left with none."""
    warnings = []
    for group in groups:
        flagged = _flagged(group)
        if not flagged:
            continue
        named = ", ".join(f"{m.path.name} ({c.delay_share * 100:.1f} %)" for m, c in flagged)
        what = (f"{group.label}: disturbed run(s), their run delay over "
                f"{DISTURBED_SHARE * 100:g} % of their time: {named}")
        if not drop:
            warnings.append(f"{what}; --drop-disturbed leaves them out")
            continue
        if len(flagged) == len(group.members):
            raise AllDisturbed(f"{group.label}: every run is disturbed ({named}): "
                               "--drop-disturbed would leave none to compare")
        left_out = {id(m) for m, _ in flagged}
        group.members = [m for m in group.members if id(m) not in left_out]
        warnings.append(f"{what}; left out of the verdicts (--drop-disturbed), "
                        f"{group.n} run(s) left")
    return warnings
