"""The results store's static page: one folder, index.html and runs/ beside it, that a
browser opens from the disk, with no server and nothing fetched from elsewhere.

write_page(out_dir, model) takes the store's model (hashbench_results.py builds it) and
writes:

- per kernel x block, one chart of the figure over the commits: a line per series
  (machine, build, cores, label), disturbed figures hollow, each step marked with its
  ratio, and on hovering a point its run, commit, build and conditions;
- the machines side by side: the latest figure of each kernel x block per machine, and
  the geometric mean over the cells that every machine has;
- the plug-in kernels beside the ten, with their checks: passed, or the failing check and
  its smallest case;
- the runs, each linked to its raw file in runs/;
- filters by machine, kernel, block and core count.

The charts are drawn here, as inline SVG; the page's one script, written out below,
holds the filters and the tooltip. The points' details go once into a JSON block that the
tooltip reads, so that the page stays small: 1,000 runs of 40 figures each come to 2.8 MB
(docs/results_steps.md).
"""

import html
import json
import math
import re
from pathlib import Path

import kernel_list
import results_steps
from tool_outputs import EXIT_REFUSED, OutputError, Outputs

WIDTH, HEIGHT = 640, 200
LEFT, RIGHT, TOP, BOTTOM = 52, 12, 16, 26
HOLLOW = ' class="d"'  # a disturbed figure's point
PALETTE = ("#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf", "#8c564b",
           "#e377c2", "#7f7f7f", "#bcbd22")


def esc(text) -> str:
    return html.escape("" if text is None else str(text), quote=True)


def safe_name(run_id, raw_name) -> str:
    """The run's raw file's name in runs/: the stored name's last component, its
    characters outside [A-Za-z0-9._-] made "_", after the run's id, so that no stored
    name reaches outside the folder, nor two runs share a file."""
    base = re.split(r"[\\/]", str(raw_name or ""))[-1]
    base = re.sub(r"[^A-Za-z0-9._-]", "_", base).lstrip(".")[:80]
    return f"{int(run_id)}-{base or 'run.txt'}"


def _script_json(value) -> str:
    """JSON that can stand inside a <script> element whatever the stored text holds."""
    text = json.dumps(value, separators=(",", ":"), ensure_ascii=False)
    return text.replace("<", "\\u003c").replace(">", "\\u003e").replace("&", "\\u0026")


def _cores_text(cores):
    return results_steps.cores_text(cores) or "-"


def _kernel_key(kernel):
    if kernel in kernel_list.KERNELS:
        return (0, kernel_list.KERNELS.index(kernel), kernel)
    return (1, 0, kernel)


def _block_key(block):
    if block in kernel_list.CHART_BLOCKS:
        return (0, kernel_list.CHART_BLOCKS.index(block), block)
    return (1, 0, block)


def _conditions_text(conditions):
    if not conditions:
        return ""
    return ", ".join(f"{k}={conditions[k]}" for k in sorted(conditions))


def _steps_of(series):
    """The series' steps as dicts with the commit they start at."""
    points = series["points"]
    if series.get("steps") is not None:
        steps = series["steps"]
    else:
        try:
            search = results_steps.find_steps([p["value"] for p in points])
        except ValueError:
            return []
        steps = [{"index": s.index, "ratio": s.ratio, "low": s.low, "high": s.high}
                 for s in search.steps]
    out = []
    for s in steps:
        i = int(s["index"])
        if 0 < i < len(points):
            out.append({**s, "index": i, "commit": s.get("commit") or points[i]["commit"]})
    return out


def _ticks(low, high, count=4):
    span = high - low
    if span <= 0:
        return [low]
    raw = span / count
    unit = 10 ** math.floor(math.log10(raw))
    step = next(m * unit for m in (1, 2, 2.5, 5, 10) if m * unit >= raw)
    first = math.ceil(low / step) * step
    return [first + i * step for i in range(int((high - first) / step) + 1)]


def _num(x):
    return f"{x:.1f}".rstrip("0").rstrip(".")


class _Page:
    def __init__(self, model):
        self.model = model
        self.series = [s for s in model.get("series", []) if s.get("points")]
        self.commits, self.commit_index = [], {}
        self.conditions, self.condition_index = [], {}
        self.data = {"commits": self.commits, "conditions": self.conditions, "series": []}
        self.first_index = 0  # the data's index of the chart's first series

    def _commit(self, commit):
        if commit not in self.commit_index:
            self.commit_index[commit] = len(self.commits)
            self.commits.append(commit)
        return self.commit_index[commit]

    def _condition(self, conditions):
        text = _conditions_text(conditions)
        if text not in self.condition_index:
            self.condition_index[text] = len(self.conditions)
            self.conditions.append(text)
        return self.condition_index[text]

    # --- The charts ---------------------------------------------------------------------

    def chart(self, kernel, block, group):
        orders = sorted({p["order"] for s in group for p in s["points"]})
        rank = {o: i for i, o in enumerate(orders)}
        values = [p["value"] for s in group for p in s["points"]]
        low, high = min(values), max(values)
        pad = (high - low) * 0.08 or high * 0.05 or 1.0
        low, high = max(0.0, low - pad), high + pad
        w, h = WIDTH - LEFT - RIGHT, HEIGHT - TOP - BOTTOM
        last = max(len(orders) - 1, 1)

        def x(order):
            return LEFT + w * rank[order] / last

        def y(value):
            return TOP + h * (1 - (value - low) / (high - low))

        out = [f'<svg class="chart" viewBox="0 0 {WIDTH} {HEIGHT}" width="{WIDTH}" '
               f'height="{HEIGHT}" role="img" aria-label="{esc(kernel)} {esc(block)}">']
        for t in _ticks(low, high):
            out.append(f'<line class="grid" x1="{LEFT}" x2="{WIDTH - RIGHT}" '
                       f'y1="{y(t):.0f}" y2="{y(t):.0f}"/><text class="tick" x="{LEFT - 4}" '
                       f'y="{y(t) + 3:.0f}">{_num(t)}</text>')
        first_commit = next(p["commit"] for s in group for p in s["points"]
                            if p["order"] == orders[0])
        last_commit = next(p["commit"] for s in group for p in s["points"]
                           if p["order"] == orders[-1])
        out.append(f'<text class="tick" x="{LEFT}" y="{HEIGHT - 8}" text-anchor="start">'
                   f'{esc(first_commit[:7])}</text><text class="tick" x="{WIDTH - RIGHT}" '
                   f'y="{HEIGHT - 8}">{esc(last_commit[:7])}</text><text class="unit" '
                   f'x="4" y="{TOP - 4}">GB/s</text>')
        for s in group:
            k = len(self.data["series"])
            color = PALETTE[s["_color"] % len(PALETTE)]
            pts = s["points"]
            self.data["series"].append({
                "name": results_steps.series_name(s), "build": s["build"],
                "points": [[p["run"], round(p["value"], 4), self._commit(p["commit"]),
                            self._condition(p.get("conditions"))] for p in pts]})
            cores = "" if s.get("cores") is None else str(s["cores"])
            out.append(f'<g class="series" data-s="{k}" data-machine="{esc(s["machine"])}" '
                       f'data-cores="{esc(cores)}" style="--c:{color}">')
            path = " ".join(f'{x(p["order"]):.0f},{y(p["value"]):.0f}' for p in pts)
            out.append(f'<polyline points="{path}"/>')
            out.append("".join(
                f'<circle{HOLLOW if p.get("disturbed") else ""} '
                f'cx="{x(p["order"]):.0f}" cy="{y(p["value"]):.0f}" r="2.5"/>' for p in pts))
            for st in _steps_of(s):
                i = st["index"]
                sx = (x(pts[i - 1]["order"]) + x(pts[i]["order"])) / 2
                word = "slower" if st["ratio"] < 1 else "faster"
                ratio = f'×{st["ratio"]:.2f}'
                tip = (f'{results_steps.series_name(s)}: {word} from {st["commit"][:7]}: '
                       f'{ratio} ({st["low"]:.2f}–{st["high"]:.2f})')
                out.append(f'<g class="step" data-ratio="{st["ratio"]:.4f}"><title>{esc(tip)}'
                           f'</title><line x1="{sx:.0f}" x2="{sx:.0f}" y1="{TOP}" '
                           f'y2="{TOP + h}"/><text x="{sx + 3:.0f}" y="{TOP + 10}">'
                           f'{esc(ratio)}</text></g>')
            out.append("</g>")
        out.append("</svg>")
        legend = "".join(
            f'<li data-s="{self.first_index + j}" style="--c:'
            f'{PALETTE[s["_color"] % len(PALETTE)]}">{esc(self.legend_name(s))}</li>'
            for j, s in enumerate(group))
        return "".join(out), legend

    @staticmethod
    def legend_name(s):
        parts = [s["machine"], s["build"], results_steps.cores_text(s.get("cores")),
                 s.get("label") or ""]
        return " ".join(p for p in parts if p)

    def charts(self):
        cells = {}
        for s in self.series:
            cells.setdefault((s["kernel"], s["block"]), []).append(s)
        colors = {}
        for s in self.series:
            key = (s["machine"], s["build"], s.get("cores"), s.get("label") or "")
            s["_color"] = colors.setdefault(key, len(colors))
        out = []
        for kernel, block in sorted(cells, key=lambda c: (_kernel_key(c[0]), _block_key(c[1]))):
            group = cells[(kernel, block)]
            self.first_index = len(self.data["series"])
            svg, legend = self.chart(kernel, block, group)
            # A plug-in's kernel: LABEL:NAME, or its NAME under the plug-in's label.
            plugin = ":" in kernel or any(s.get("label") for s in group)
            plug = ' <span class="plug">plug-in</span>' if plugin else ""
            out.append(f'<section class="cell" data-kernel="{esc(kernel)}" '
                       f'data-block="{esc(block)}"><h3>{esc(kernel)} {esc(block)}{plug}</h3>'
                       f'{svg}<ul class="legend">{legend}</ul></section>')
        return "\n".join(out)

    # --- The tables ---------------------------------------------------------------------

    def side_by_side(self):
        machines = [m["name"] for m in self.model.get("machines", [])]
        for s in self.series:
            if s["machine"] not in machines:
                machines.append(s["machine"])
        # (kernel, block) -> machine -> (rank, run, value, series): per machine the latest
        # point of its series on the fewest cores (a sweep's 15 cores are not its figure
        # beside another machine's one core).
        latest = {}
        for s in self.series:
            p = max(s["points"], key=lambda p: (p["order"], p["run"]))
            rank = (s.get("cores") or 1, -p["order"], -p["run"])
            cell = latest.setdefault((s["kernel"], s["block"]), {})
            if s["machine"] not in cell or rank < cell[s["machine"]][0]:
                cell[s["machine"]] = (rank, p["run"], p["value"], s)
        common = [c for c in latest if all(m in latest[c] for m in machines)]
        head = "".join(f"<th>{esc(m)}</th>" for m in machines)
        rows = []
        for kernel, block in sorted(latest, key=lambda c: (_kernel_key(c[0]), _block_key(c[1]))):
            cell = latest[(kernel, block)]
            tds = []
            for m in machines:
                if m in cell:
                    _, run, value, s = cell[m]
                    tds.append(f'<td title="run {run}, {esc(self.legend_name(s))}">'
                               f'{value:.2f}</td>')
                else:
                    tds.append("<td>-</td>")
            rows.append(f'<tr data-kernel="{esc(kernel)}" data-block="{esc(block)}">'
                        f'<td>{esc(kernel)}</td><td>{esc(block)}</td>{"".join(tds)}</tr>')
        means = []
        for m in machines:
            logs = [math.log(latest[c][m][2]) for c in common if latest[c][m][2] > 0]
            means.append(f"<td>{math.exp(sum(logs) / len(logs)):.2f}</td>" if logs
                         else "<td>-</td>")
        return (f'<table id="side"><tr><th>kernel</th><th>block</th>{head}</tr>{"".join(rows)}'
                f'<tr class="mean"><td colspan="2">geometric mean of the {len(common)} cells '
                f'every machine has</td>{"".join(means)}</tr></table>')

    def checks(self):
        rows = []
        for c in sorted(self.model.get("checks", []),
                        key=lambda c: (bool(c.get("plugin")), str(c.get("plugin") or ""),
                                       _kernel_key(c["kernel"]), str(c["build"]))):
            if c.get("passed"):
                result = '<span class="pass">pass</span>'
            else:
                result = (f'<span class="fail">fails {esc(c.get("check") or "?")}</span>'
                          + (f', smallest case <code>{esc(c["case"])}</code>'
                             if c.get("case") else ""))
            rows.append(f'<tr data-kernel="{esc(c["kernel"])}"><td>{esc(c["kernel"])}</td>'
                        f'<td>{esc(c.get("plugin") or "built in")}</td>'
                        f'<td>{esc(c["build"])}</td><td>{result}</td></tr>')
        if not rows:
            return "<p>No checks stored.</p>"
        return ('<table id="checks"><tr><th>kernel</th><th>plug-in</th><th>build</th>'
                f'<th>check</th></tr>{"".join(rows)}</table>')

    def runs(self, out_dir, raw_files):
        """The runs' table; each run's raw file goes into `raw_files` (its path under
        out_dir/runs and its text)."""
        rows = []
        runs_dir = out_dir / "runs"
        for r in sorted(self.model.get("runs", []), key=lambda r: r["id"]):
            name = safe_name(r["id"], r.get("raw_name") or r.get("file"))
            target = runs_dir / name
            if target.resolve().parent != runs_dir.resolve():
                raise ValueError(f"run {r['id']}: a raw file name outside the folder")
            raw_files.append((target, r.get("content") or ""))
            rows.append(f'<tr data-machine="{esc(r["machine"])}"><td>{int(r["id"])}</td>'
                        f'<td>{esc(r.get("date"))}</td><td>{esc(r.get("kind"))}</td>'
                        f'<td title="{esc(r.get("commit"))}">{esc(str(r.get("commit"))[:7])}'
                        f'</td><td>{esc(r["machine"])}</td><td>{esc(r["build"])}</td>'
                        f'<td><a href="runs/{esc(name)}">{esc(r.get("file") or name)}</a>'
                        f'</td></tr>')
        return ('<table id="runs"><tr><th>run</th><th>date</th><th>kind</th><th>commit</th>'
                f'<th>machine</th><th>build</th><th>raw file</th></tr>{"".join(rows)}</table>')

    def about(self):
        machines = "".join(f"<tr><td>{esc(m['name'])}</td><td>{esc(m.get('description'))}"
                           "</td></tr>" for m in self.model.get("machines", []))
        builds = "".join(f"<tr><td>{esc(b['name'])}</td><td>{esc(b.get('compiler'))}</td>"
                         f"<td>{esc(b.get('flags'))}</td><td>{esc(b.get('provenance'))}</td>"
                         "</tr>" for b in self.model.get("builds", []))
        return (f'<table><tr><th>machine</th><th>description</th></tr>{machines}</table>'
                f'<table><tr><th>build</th><th>compiler</th><th>flags</th><th>provenance</th>'
                f'</tr>{builds}</table>')

    def filters(self):
        def choice(name, values):
            boxes = "".join(f'<label><input type="checkbox" data-f="{name}" '
                            f'value="{esc(v)}" checked> {esc(label)}</label>'
                            for v, label in values)
            return f'<fieldset><legend>{name}</legend>{boxes}</fieldset>'
        machines = sorted({s["machine"] for s in self.series})
        kernels = sorted({s["kernel"] for s in self.series}, key=_kernel_key)
        blocks = sorted({s["block"] for s in self.series}, key=_block_key)
        cores = sorted({s.get("cores") for s in self.series},
                       key=lambda c: (c is not None, c or 0))
        return ('<form id="filters">'
                + choice("machine", [(m, m) for m in machines])
                + choice("kernel", [(k, k) for k in kernels])
                + choice("block", [(b, b) for b in blocks])
                + choice("cores", [("" if c is None else str(c), _cores_text(c))
                                   for c in cores])
                + "</form>")


STYLE = """
body{font:14px system-ui,sans-serif;margin:1em 2em;color:#222}
h3{font-size:14px;margin:.6em 0 .2em}
.cell{display:inline-block;vertical-align:top;margin:0 1em 1em 0}
.chart{background:#fff;border:1px solid #ddd}
.chart polyline{fill:none;stroke:var(--c);stroke-width:1.2}
.chart circle{fill:var(--c);stroke:var(--c);stroke-width:1}
.chart circle.d{fill:#fff}
.chart .grid{stroke:#eee}
.chart .tick,.chart .unit{font-size:10px;fill:#666;text-anchor:end}
.chart .unit{text-anchor:start}
.step line{stroke:var(--c);stroke-dasharray:3 2}
.step text{font-size:11px;fill:var(--c);font-weight:600}
.legend{list-style:none;padding:0;margin:.2em 0;font-size:12px}
.legend li::before{content:"";display:inline-block;width:10px;height:10px;margin-right:4px;
 background:var(--c)}
.hidden{display:none}
.plug{font-size:11px;color:#fff;background:#9467bd;padding:0 4px;border-radius:3px}
table{border-collapse:collapse;margin:.5em 0 1em}
td,th{border:1px solid #ddd;padding:2px 6px;text-align:left}
#side td:nth-child(n+3){text-align:right}
.pass{color:#2ca02c}.fail{color:#d62728}
fieldset{display:inline-block;border:1px solid #ddd;margin:0 .5em .5em 0}
#tip{position:fixed;pointer-events:none;background:#ffe;border:1px solid #999;padding:3px 6px;
 font-size:12px;white-space:pre;display:none}
"""

# The page's one script: the filters, and the tooltip from the JSON block.
SCRIPT = """
(function () {
  "use strict";
  var data = JSON.parse(document.getElementById("data").textContent);
  var form = document.getElementById("filters");
  function chosen(name) {
    var on = {};
    form.querySelectorAll('input[data-f="' + name + '"]').forEach(function (box) {
      if (box.checked) { on[box.value] = true; }
    });
    return on;
  }
  function apply() {
    var machine = chosen("machine"), kernel = chosen("kernel"), block = chosen("block"),
        cores = chosen("cores");
    document.querySelectorAll("section.cell").forEach(function (cell) {
      var shown = 0;
      cell.querySelectorAll("g.series").forEach(function (g) {
        var on = machine[g.dataset.machine] && cores[g.dataset.cores];
        g.classList.toggle("hidden", !on);
        var item = cell.querySelector('li[data-s="' + g.dataset.s + '"]');
        if (item) { item.classList.toggle("hidden", !on); }
        if (on) { shown += 1; }
      });
      var on = kernel[cell.dataset.kernel] && block[cell.dataset.block] && shown > 0;
      cell.classList.toggle("hidden", !on);
    });
    document.querySelectorAll("#side tr[data-kernel]").forEach(function (row) {
      row.classList.toggle("hidden",
                           !(kernel[row.dataset.kernel] && block[row.dataset.block]));
    });
    document.querySelectorAll("#runs tr[data-machine]").forEach(function (row) {
      row.classList.toggle("hidden", !machine[row.dataset.machine]);
    });
  }
  form.addEventListener("change", apply);
  var tip = document.getElementById("tip");
  document.addEventListener("mouseover", function (event) {
    var dot = event.target;
    if (dot.tagName !== "circle") { tip.style.display = "none"; return; }
    var g = dot.parentNode, s = data.series[+g.dataset.s];
    var i = Array.prototype.indexOf.call(g.querySelectorAll("circle"), dot);
    var p = s.points[i];
    tip.textContent = s.name + "\\n" + p[1] + " GB/s" + (dot.classList.contains("d") ?
      " (disturbed)" : "") + "\\nrun " + p[0] + ", commit " + data.commits[p[2]] +
      "\\nbuild " + s.build + (data.conditions[p[3]] ? "\\n" + data.conditions[p[3]] : "");
    tip.style.left = (event.clientX + 12) + "px";
    tip.style.top = (event.clientY + 12) + "px";
    tip.style.display = "block";
  });
  apply();
  document.body.dataset.ready = "1";
})();
"""


def write_page(out_dir: str, model: dict) -> None:
    """Writes out_dir/index.html and out_dir/runs/ from the store's model, through the
    tools' shared writer: the page is made whole before any file is written, and each
    file replaces the old one only when every file is written. out_dir is made if it is
    missing, in a folder that exists; OutputError says why it cannot be written."""
    out = Path(out_dir)
    page = _Page(model)
    raw_files = []
    runs = page.runs(out, raw_files)
    charts = page.charts()
    body = [
        "<!DOCTYPE html>", '<html lang="en"><head><meta charset="utf-8">',
        '<meta name="viewport" content="width=device-width">',
        "<title>hashbench results</title>", f"<style>{STYLE}</style></head><body>",
        f"<h1>hashbench results</h1><p>Generated {esc(model.get('generated'))}: "
        f"{len(model.get('runs', []))} runs, {len(page.series)} series. GB/s over the "
        "commits; hollow points were measured while the machine was disturbed; a dashed "
        "line is a step, marked with the level after it over the level before.</p>",
        page.filters(),
        '<h2 id="charts">The figures over the commits</h2>', charts,
        '<h2 id="machines">The machines side by side</h2>', page.side_by_side(),
        '<h2 id="plugins">Checks of the kernels and the plug-ins</h2>', page.checks(),
        '<h2 id="about">Machines and builds</h2>', page.about(),
        '<h2 id="runs-list">Runs</h2>', runs,
        '<div id="tip"></div>',
        f'<script type="application/json" id="data">{_script_json(page.data)}</script>',
        f"<script>{SCRIPT}</script></body></html>",
    ]
    files = [(out / "index.html", "\n".join(body) + "\n")] + raw_files
    if out.exists() and not out.is_dir():
        raise OutputError(f"{out}: not a folder; name the page's folder", EXIT_REFUSED)
    if not out.parent.is_dir():
        raise OutputError(f"{out}: no folder {out.parent}; make it first", EXIT_REFUSED)
    try:
        (out / "runs").mkdir(parents=True, exist_ok=True)
    except OSError as e:
        raise OutputError(f"cannot make {out / 'runs'}: {e.strerror}", EXIT_REFUSED) from None
    with Outputs([path for path, _ in files]) as outputs:
        for path, text in files:
            outputs.text(path, text)
        outputs.commit()
