"""The statistics of tools/compare_runs.py, apart from files and text: numbers in, numbers
and verdicts out.

It exists so that the verdict, the figure a table prints for a cell, can be checked case
by case in-process, with made-up numbers, without saving runs or drawing a chart. What
the figures mean is in compare_runs.py's docstring; here is how they are worked out:

- a group's runs at one cell (CellStats): n, median, minimum, maximum and spread;
- a group against the baseline (compare): per cell the ratio of medians, the ratio of the
  maxima, the bootstrap interval of the ratio of medians and the Mann-Whitney U test's p
  (both from scipy: scipy_statistics), and the verdict;
- the summary of a comparison: geometric means of the ratios, the count of each verdict.

Only the standard library is imported at the top; scipy and numpy are loaded by
scipy_statistics(), so that the single-run comparison works without them.
"""

import math
import statistics
import warnings

VERDICTS = ("faster", "slower", "within noise", "no verdict")
CONFIDENCE = 0.95
ALPHA = 0.05  # the U test's level
MIN_RUNS = 4  # below this in either group: no verdict
RECOMMENDED_RUNS = 5
UNSTABLE = 0.10  # a spread above this fraction of the median
INFO2_TOLERANCE = 0.01
NOISE_PERCENT = 2.0
# The bootstrap's resamples: 20 groups of 10 runs compare in a few seconds on one core
# with this many (bench/compare_speed.py); scipy's default is 9999.
RESAMPLES = 4999
SEED = 20260517  # every comparison starts its resampling from this seed


class CellStats:
    """A group's runs at one cell."""

    def __init__(self, values, bytes_per_cycle=None):
        self.values = values  # GB/s of each run, in the group's order
        self.n = len(values)
        finite = all(math.isfinite(v) and v > 0 for v in values)
        self.median = statistics.median(values) if finite else math.nan
        self.low, self.high = (min(values), max(values)) if finite else (math.nan, math.nan)
        # One run has no spread to speak of.
        self.spread = (self.high - self.low) / self.median if finite and self.n > 1 else math.nan
        self.unstable = finite and self.spread > UNSTABLE
        self.bytes_per_cycle = (statistics.median(bytes_per_cycle)
                                if bytes_per_cycle and finite else math.nan)


def clocks_ratio(clocks, first_clocks):
    """The GB/s of a measurement of `clocks` relative to one of `first_clocks`: the same
    bytes moved, so first_clocks / clocks."""
    if clocks <= 0 or first_clocks <= 0:
        return math.nan
    return first_clocks / clocks


class Comparison:
    """A group against the baseline, per cell in the table's order: the ratio of medians,
    its interval (low, high), p, the ratio of the best runs and the verdict."""

    def __init__(self, size, noise):
        self.noise = noise
        self.ratio, self.best = [math.nan] * size, [math.nan] * size
        self.low, self.high, self.p = [math.nan] * size, [math.nan] * size, [math.nan] * size
        self.verdict = ["no verdict"] * size


def _finite_or_nan(x):
    return x if math.isfinite(x) else math.nan


def compare(group_stats, base_stats, noise, interval_and_test=None):
    """A group's CellStats against the baseline's, cell by cell: a Comparison. The interval
    and p come from `interval_and_test` (scipy_statistics()'s function), for the cells
    where both groups have two runs or more; without it they stay nan."""
    c = Comparison(len(group_stats), noise)
    for i, (g, b) in enumerate(zip(group_stats, base_stats)):
        c.ratio[i] = _finite_or_nan(g.median / b.median)
        c.best[i] = _finite_or_nan(g.high / b.high)
    testable = [i for i, (g, b) in enumerate(zip(group_stats, base_stats))
                if math.isfinite(c.ratio[i]) and g.n >= 2 and b.n >= 2]
    if testable and interval_and_test:
        low, high, p = interval_and_test([base_stats[i].values for i in testable],
                                         [group_stats[i].values for i in testable])
        for i, lo, hi, pv in zip(testable, low, high, p):
            c.low[i], c.high[i], c.p[i] = lo, hi, pv
    for i, (g, b) in enumerate(zip(group_stats, base_stats)):
        c.verdict[i] = verdict(c.ratio[i], c.low[i], c.high[i], c.p[i], min(g.n, b.n), noise)
    return c


def verdict(ratio, low, high, p, runs, noise):
    """One of VERDICTS for a cell: `runs` is the smaller group's number of runs, `noise`
    the threshold as a fraction (0.02 for 2 %)."""
    if runs < MIN_RUNS or not all(math.isfinite(x) for x in (ratio, low, high, p)):
        return "no verdict"
    if p < ALPHA and low > 1 + noise:
        return "faster"
    if p < ALPHA and high < 1 / (1 + noise):
        return "slower"
    return "within noise"


def geometric_mean(ratios):
    """The geometric mean of the finite, positive `ratios`; nan when none is."""
    kept = [r for r in ratios if math.isfinite(r) and r > 0]
    return statistics.geometric_mean(kept) if kept else math.nan


def summary(comparison, blocks):
    """The geometric mean of the ratios per block (`blocks` gives each cell's block) and
    overall, and the count of each verdict: (per_block, overall, counts)."""
    per_block = {}
    for block, r in zip(blocks, comparison.ratio):
        per_block.setdefault(block, []).append(r)
    counts = {v: comparison.verdict.count(v) for v in VERDICTS}
    return ({b: geometric_mean(rs) for b, rs in per_block.items()},
            geometric_mean(comparison.ratio), counts)


def called_by_chance(cells, confidence=CONFIDENCE):
    """At most how many of `cells` compared are called faster or slower by chance when a
    group is compared with itself: the interval misses the true ratio in 1 - `confidence`
    of the cells (a verdict also needs the interval beyond the noise threshold, which
    makes it fewer)."""
    return (1 - confidence) * cells


def off_median(values, tolerance):
    """For each of `values` that is more than `tolerance` (a fraction) of their median away
    from it, on either side: (its index, its distance as a fraction of the median)."""
    median = statistics.median(values)
    if not median:
        return []
    return [(i, abs(v - median) / median) for i, v in enumerate(values)
            if abs(v - median) > tolerance * median]


def scipy_statistics():
    """The interval and the test from scipy, as one function of (the baseline's values per
    cell, the group's values per cell) -> (lows, highs, ps); None if scipy cannot be
    imported."""
    try:
        import numpy as np
        from scipy import stats
    except ImportError:
        return None

    def ratio_of_medians(base, other, axis=-1):
        return np.median(other, axis=axis) / np.median(base, axis=axis)

    def interval(base, other, method):
        with warnings.catch_warnings():
            # BCa cannot be worked out where every resample gives the same ratio; those
            # cells are done again with the percentile interval below.
            warnings.simplefilter("ignore")
            found = stats.bootstrap((base, other), ratio_of_medians, vectorized=True,
                                    axis=-1, n_resamples=RESAMPLES, method=method,
                                    confidence_level=CONFIDENCE,
                                    random_state=np.random.default_rng(SEED))
        return found.confidence_interval.low, found.confidence_interval.high

    def run(base_values, other_values):
        base, other = np.array(base_values), np.array(other_values)  # (cells, runs)
        low, high = interval(base, other, "BCa")
        missing = ~(np.isfinite(low) & np.isfinite(high))
        if missing.any():
            low[missing], high[missing] = interval(base[missing], other[missing], "percentile")
        # The exact U test holds where no two runs tie; scipy picks it for small groups
        # without ties, so the cells with ties are tested apart from the others.
        p = np.full(len(base), np.nan)
        pooled = np.concatenate([base, other], axis=1)
        ties = np.array([len(set(row)) < len(row) for row in pooled.tolist()])
        for subset in (ties, ~ties):
            if subset.any():
                p[subset] = stats.mannwhitneyu(other[subset], base[subset], axis=-1,
                                               alternative="two-sided", method="auto").pvalue
        return low.tolist(), high.tolist(), p.tolist()

    return run


# --- Pairs: two labels of one hashbench_cores run, measured back to back ------------------

MIN_PAIRS = 6  # below this, the exact signed-rank p cannot go below 2 / 2^n < 0.05
MIN_APPROXIMATE = 10  # the normal approximation needs at least this many non-zero pairs
RECOMMENDED_PAIRS = 10


class Paired:
    """One cell's pairs: n, the ratio exp(median(log r)), its interval (low, high), p (the
    signed-rank test's, nan where none holds) and the verdict."""

    def __init__(self, n, ratio, low, high, p, verdict):
        self.n, self.ratio, self.low, self.high = n, ratio, low, high
        self.p, self.verdict = p, verdict


def _log_ratios(base, other):
    if len(base) != len(other):
        raise ValueError(f"{len(other)} repeats against {len(base)}: pairs need as many")
    if not all(math.isfinite(v) and v > 0 for v in list(base) + list(other)):
        return None
    return [math.log(o / b) for b, o in zip(base, other)]


def signed_rank_p(log_r):
    """The two-sided p of scipy's Wilcoxon signed-rank test of `log_r` against 0: exact
    where no ratio is 1 and no two |log r| tie, the normal approximation where at least
    MIN_APPROXIMATE are not 1, otherwise nan (no test holds)."""
    from scipy import stats

    nonzero = [x for x in log_r if x != 0]
    exact = len(nonzero) == len(log_r) and len({abs(x) for x in log_r}) == len(log_r)
    if not exact and len(nonzero) < MIN_APPROXIMATE:
        return math.nan
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        found = stats.wilcoxon(log_r, method="exact" if exact else "approx")
    return _finite_or_nan(float(found.pvalue))


def median_interval(log_r):
    """The CONFIDENCE interval of median(log r), from scipy's bootstrap: BCa, the percentile
    interval where BCa gives nan (as where every resample has the same median)."""
    import numpy as np
    from scipy import stats

    found = (math.nan, math.nan)
    for method in ("BCa", "percentile"):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            ci = stats.bootstrap((np.array(log_r),), np.median, method=method,
                                 n_resamples=RESAMPLES, confidence_level=CONFIDENCE,
                                 random_state=np.random.default_rng(SEED)).confidence_interval
        found = (float(ci.low), float(ci.high))
        if all(math.isfinite(x) for x in found):
            break
    return found


def paired(base, other, noise):
    """`other` against `base` from their repeats paired in run order (repeat i of one with
    repeat i of the other): a Paired. `noise` is the threshold as a fraction."""
    log_r = _log_ratios(base, other)
    n = len(base)
    if log_r is None or n == 0:
        return Paired(n, math.nan, math.nan, math.nan, math.nan, "no verdict")
    ratio = math.exp(statistics.median(log_r))
    if n < 2:
        return Paired(n, ratio, math.nan, math.nan, math.nan, "no verdict")
    if all(x == 0 for x in log_r):
        # Every pair ran at one speed: nothing to resample or rank.
        return Paired(n, 1.0, 1.0, 1.0, math.nan,
                      "within noise" if n >= MIN_PAIRS else "no verdict")
    low, high = (math.exp(x) for x in median_interval(log_r))
    p = signed_rank_p(log_r)
    if n < MIN_PAIRS:
        return Paired(n, ratio, low, high, p, "no verdict")
    return Paired(n, ratio, low, high, p, verdict(ratio, low, high, p, n, noise))


def compare_pairs(base_values, other_values, noise):
    """A label's repeats against the baseline label's, per cell (lists of repeats in run
    order, cell by cell): a Comparison whose ratio, interval and p come from the pairs and
    whose best is the ratio of the fastest repeats."""
    c = Comparison(len(base_values), noise)
    for i, (base, other) in enumerate(zip(base_values, other_values)):
        found = paired(base, other, noise)
        c.ratio[i], c.low[i], c.high[i], c.p[i] = found.ratio, found.low, found.high, found.p
        c.verdict[i] = found.verdict
        if base and other and math.isfinite(found.ratio):
            c.best[i] = _finite_or_nan(max(other) / max(base))
    return c
