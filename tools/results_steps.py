"""Steps in a series of stored figures: where a kernel's GB/s moved from one level to
another over the commits, by how much, and how sure that is. Numbers in, steps and lines
out; the results store (hashbench_results.py) reads the series and calls these.

The search works on the logarithm of the figures, so that a step is a ratio whatever the
kernel's level:

- the noise is the series' own: the root mean square of the successive differences, the
  largest tenth left out, scaled to the standard deviation of one point; a step moves
  only the one difference that straddles it, so the steps barely touch this figure;
- binary segmentation: a segment is cut where the cut lowers its sum of squares (in units
  of the noise's variance) the most, with at least MIN_SIDE points on each side, when the
  gain beats the penalty PENALTY x ln(n), and both halves are searched again;
- each step's ratio is the geometric mean of the points after it over that of the points
  before it, within its neighbouring steps and at most WINDOW points on each side; the
  interval is the 95 % percentile bootstrap of that ratio (scipy.stats.bootstrap, as the
  comparisons' intervals are), resampling each side's points (RESAMPLES times, from a
  fixed seed);
- fewer than 2 x MIN_SIDE points: "too short"; a series so noisy that a 10 % step in its
  middle, the easiest place, would not on average clear the penalty: "too noisy" (the
  search then reports no step rather than finding nothing silently).

The standard library, and scipy for the bootstrap (loaded when a step is found).
"""

import math
import statistics
from dataclasses import dataclass, field

MIN_SIDE = 3  # points on each side of a step
# The gain a cut must beat, in units of ln(n) and of the noise's variance. The Schwarz
# criterion would say 2 (the step's place and its level) for Gaussian noise; the noise is
# estimated from the series itself, and the repeats of real cells are heavier-tailed than
# Gaussian (tests/tools/data/cores-zen3-repeat.csv). On 1,000 flat series of 50 points
# drawn from those repeats, 3 found a step in 2.6 % of them, 4 in 1.0 %, 5 in 0.2 %;
# and 5 missed a 10 % step in 0.9 % of them.
PENALTY = 5.0
DETECTABLE = 0.10  # the step a series must be able to show: a 10 % slowdown
WINDOW = 50  # points on each side that a step's ratio and interval come from
RESAMPLES = 1999
CONFIDENCE = 0.95
NOISE_FLOOR = 1e-4  # the figures carry 6 digits: identical points are this noisy at most
CLIP = 2.0  # a point's reach from its neighbours' median, in noises, in the search
# The noise leaves out the largest tenth of the successive differences: the steps (one
# difference each) and the outliers (two each). Of a Gaussian's variance, the rest keep
# _TRIMMED_VARIANCE.
TRIM = 0.10
_EDGE = statistics.NormalDist().inv_cdf(1 - TRIM / 2)
_TRIMMED_VARIANCE = 1 - 2 * _EDGE * statistics.NormalDist().pdf(_EDGE) / (1 - TRIM)


@dataclass
class Step:
    index: int  # the first point after the step
    ratio: float  # the level after over the level before
    low: float  # the ratio's 95 % bootstrap interval
    high: float


@dataclass
class StepSearch:
    status: str  # "ok", "too short" or "too noisy"
    steps: list = field(default_factory=list)  # [Step], in the series' order
    noise: float = math.nan  # one point's standard deviation, on the log scale


def noise_of(logs):
    """One point's standard deviation, from the successive differences of `logs`: the root
    mean square of all but the largest TRIM of them, scaled to what it is for Gaussian
    noise (a difference of two points has sqrt(2) times one point's deviation)."""
    squares = sorted((b - a) ** 2 for a, b in zip(logs, logs[1:]))
    if not squares:
        return math.nan
    kept = squares[:max(1, round(len(squares) * (1 - TRIM)))]
    return max(math.sqrt(math.fsum(kept) / len(kept) / _TRIMMED_VARIANCE / 2), NOISE_FLOOR)


def penalty(n):
    return PENALTY * math.log(n)


def too_noisy(n, noise):
    """Whether a DETECTABLE step in the middle of n points with this noise would, on
    average, gain less than the penalty: a cut at k of n gains k (n - k) / n delta^2 /
    noise^2, n / 4 delta^2 / noise^2 in the middle."""
    delta = -math.log(1 - DETECTABLE)
    return n / 4 * (delta / noise) ** 2 < penalty(n)


def clipped(logs, noise):
    """`logs` with each point held within CLIP noises of the median of the 2 x MIN_SIDE + 1
    points around it: a lone outlier then weighs like a CLIP-noise point in the search,
    while a step with MIN_SIDE points on each side keeps its edge, at either end too."""
    n = len(logs)
    out = []
    for i, x in enumerate(logs):
        start, stop = max(0, i - MIN_SIDE), min(n, i + MIN_SIDE + 1)
        # Near an end the window is cut short; of an even count, the point farthest from
        # this one goes, so that the last MIN_SIDE points still make a level of their own.
        if (stop - start) % 2 == 0:
            start, stop = (start + 1, stop) if i - start > stop - 1 - i else (start, stop - 1)
        m = statistics.median(logs[start:stop])
        out.append(min(max(x, m - CLIP * noise), m + CLIP * noise))
    return out


def _segments(logs, noise):
    """The cut points (the first index after each step), in order: binary segmentation
    over prefix sums, each segment's best cut kept where its gain beats the penalty."""
    n = len(logs)
    s1, s2 = [0.0], [0.0]
    for x in logs:
        s1.append(s1[-1] + x)
        s2.append(s2[-1] + x * x)

    def cost(a, b):  # the sum of squares of logs[a:b] about its mean
        return s2[b] - s2[a] - (s1[b] - s1[a]) ** 2 / (b - a)

    beat = penalty(n) * noise * noise
    cuts, todo = [], [(0, n)]
    while todo:
        a, b = todo.pop()
        if b - a < 2 * MIN_SIDE:
            continue
        whole = cost(a, b)
        best, where = 0.0, None
        for k in range(a + MIN_SIDE, b - MIN_SIDE + 1):
            gain = whole - cost(a, k) - cost(k, b)
            if gain > best:
                best, where = gain, k
        if where is not None and best > beat:
            cuts.append(where)
            todo += [(a, where), (where, b)]
    return sorted(cuts)


def _level(logs):
    return math.fsum(logs) / len(logs)


def _bootstrap(before, after, rng):
    """The ratio of geometric means after/before and its percentile interval, each side's
    points resampled on their own; `rng` a numpy Generator."""
    import numpy as np  # noqa: PLC0415 (only a found step needs it)
    from scipy import stats  # noqa: PLC0415

    ratio = math.exp(_level(after) - _level(before))
    interval = stats.bootstrap(
        (np.array(after), np.array(before)),
        lambda a, b, axis: np.mean(a, axis=axis) - np.mean(b, axis=axis),
        vectorized=True, n_resamples=RESAMPLES, confidence_level=CONFIDENCE,
        method="percentile", random_state=rng).confidence_interval
    return ratio, math.exp(interval.low), math.exp(interval.high)


def find_steps(values, seed=0):
    """The steps of `values` (positive figures, in commit order): a StepSearch."""
    values = [float(v) for v in values]
    if any(not math.isfinite(v) or v <= 0 for v in values):
        raise ValueError("a step search needs finite positive figures")
    n = len(values)
    if n < 2 * MIN_SIDE:
        return StepSearch("too short", [], math.nan)
    logs = [math.log(v) for v in values]
    noise = noise_of(logs)
    if too_noisy(n, noise):
        return StepSearch("too noisy", [], noise)
    cuts = _segments(clipped(logs, noise), noise)
    rng = None
    if cuts:
        import numpy as np  # noqa: PLC0415

        rng = np.random.default_rng(seed)
    bounds = [0] + cuts + [n]
    steps = []
    for i, k in enumerate(cuts):
        before = logs[max(bounds[i], k - WINDOW):k]
        after = logs[k:min(bounds[i + 2], k + WINDOW)]
        steps.append(Step(k, *_bootstrap(before, after, rng)))
    return StepSearch("ok", steps, noise)


def _direction(ratio):
    return "slower" if ratio < 1 else "faster"


def describe(step, commit):
    """"slower from abc1234: ×0.91, 0.88–0.94" (or "faster from ...")."""
    return (f"{_direction(step.ratio)} from {commit[:7]}: ×{step.ratio:.2f}, "
            f"{step.low:.2f}–{step.high:.2f}")


# --- Series: the store's dicts ---------------------------------------------------------

def cores_text(cores):
    if cores is None:
        return ""
    return "1 core" if cores == 1 else f"{cores} cores"


def series_name(series):
    """"FNV1A_Talvane 16KB 1 core zen5 gcc-O2" and the label, where there is one."""
    parts = [series["kernel"], series["block"], cores_text(series.get("cores")),
             series["machine"], series["build"], series.get("label") or ""]
    return " ".join(p for p in parts if p)


def series_steps(series, seed=0):
    """The series' StepSearch: its stored "steps" where it has them, else a search."""
    values = [p["value"] for p in series["points"]]
    if series.get("steps") is not None:
        steps = [Step(int(s["index"]), float(s["ratio"]), float(s["low"]), float(s["high"]))
                 for s in series["steps"]]
        return StepSearch("ok", sorted(steps, key=lambda s: s.index),
                          noise_of([math.log(v) for v in values if v > 0]))
    return find_steps(values, seed)


def status_line(search, n):
    if search.status == "too short":
        return (f"too short: {n} point{'s' if n != 1 else ''}, a step needs {MIN_SIDE} "
                "on each side")
    if search.status == "too noisy":
        return (f"too noisy: one point's noise is {search.noise * 100:.1f} %, too much "
                f"to tell a {DETECTABLE * 100:.0f} % step in {n} points")
    return "no step"


def history_lines(series_list, seed=0):
    """Per series a heading naming it and its points' count, then a line per step or the
    status line."""
    lines = []
    for series in series_list:
        points = series["points"]
        head = [series["kernel"], series["block"]]
        if series.get("cores") is not None:
            head.append(cores_text(series["cores"]))
        text = (" ".join(head) + f", machine {series['machine']}, build {series['build']}")
        if series.get("label"):
            text += f", label {series['label']}"
        lines.append(f"{text}: {len(points)} point{'s' if len(points) != 1 else ''}")
        search = series_steps(series, seed)
        if search.status == "ok" and search.steps:
            lines += ["  " + describe(s, points[s.index]["commit"]) for s in search.steps]
        else:
            lines.append("  " + status_line(search, len(points)))
    return lines


def _beyond(step, threshold_pct):
    return abs(step.ratio - 1) * 100 >= threshold_pct and (step.high < 1 or step.low > 1)


def ends_slower(series, steps, threshold_pct):
    """Whether the series ends on a slowdown: the last of `steps` (those beyond the
    threshold) is slower, and the level the series ends on (after its last step of any
    kind) is still slower than the level before that one by the threshold."""
    if not steps or steps[-1].ratio >= 1:
        return False
    values = [p["value"] for p in series["points"]]
    search = series_steps(series)
    last = steps[-1].index
    earlier = [s.index for s in search.steps if s.index < last]
    start = earlier[-1] if earlier else 0
    ends_at = max([s.index for s in search.steps] + [last])
    before = [math.log(v) for v in values[max(start, last - WINDOW):last]]
    end = [math.log(v) for v in values[ends_at:]]
    return math.exp(_level(end) - _level(before)) <= 1 - threshold_pct / 100


def regression_lines(series_list, threshold_pct=5.0, since_order=None):
    """One line per step beyond the threshold whose interval excludes 1, newest first,
    each naming the series; only the steps at or after `since_order` where it is given.
    With it, whether any series ends on a slowdown (the gate)."""
    found, gate = [], False
    for series in series_list:
        points = series["points"]
        search = series_steps(series)
        kept = [s for s in search.steps if _beyond(s, threshold_pct)
                and (since_order is None or points[s.index]["order"] >= since_order)]
        name = series_name(series)
        for s in kept:
            line = (f"{name}: {_direction(s.ratio)} from {points[s.index]['commit'][:7]}: "
                    f"×{s.ratio:.2f} ({s.low:.2f}–{s.high:.2f})")
            found.append((points[s.index]["order"], line))
        gate = gate or ends_slower(series, kept, threshold_pct)
    found.sort(key=lambda f: (-f[0], f[1]))
    return [line for _, line in found], gate
