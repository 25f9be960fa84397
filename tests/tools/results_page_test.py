#!/usr/bin/env python3
"""Tests of tools/results_page.py, the results store's static page, in a real browser:
headless Chromium through Selenium, the page opened from a file:// URL.

    /usr/bin/python3 tests/tools/results_page_test.py -v [Files|Browser]

Files checks what is written (no URL fetched, the stored text escaped, the raw files kept
inside the folder, the size of 1,000 runs) and needs only the standard library; Browser
needs /usr/bin/chromium, /usr/bin/chromedriver and selenium, and skips, saying so, where
one is missing. The page's size and draw time for 1,000 runs are printed, not asserted
(the time depends on the machine; the size is held under 5 MB).
"""

import os
import random
import re
import shutil
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.dont_write_bytecode = True
HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parents[1] / "tools"))
import kernel_list  # noqa: E402
import results_page  # noqa: E402
import tool_outputs  # noqa: E402
from output_cases import no_space, _FailAt  # noqa: E402

CHROMIUM, CHROMEDRIVER = "/usr/bin/chromium", "/usr/bin/chromedriver"
MAX_BYTES = 5 * 1000 * 1000
HOSTILE = '<script>alert("x")</script>&amp;'


def model_of(runs_per_pair, kernels, blocks, seed=1, step_at=None, plugins=()):
    """A store's model: 2 machines x 2 builds, each with `runs_per_pair` runs over as many
    commits, every run a figure per kernel x block on one core; from `step_at` on,
    FNV1A_Talvane at 16KB on zen3 gcc-O2 is 10 % slower. Every tenth figure disturbed."""
    rng = random.Random(seed)
    machines = ("zen3", "zen5")
    builds = ("gcc-O2", "clang-O2")
    commits = [f"{rng.getrandbits(160):040x}" for _ in range(runs_per_pair)]
    runs, series = [], {}
    run_id = 0
    for machine in machines:
        for build in builds:
            for order, commit in enumerate(commits):
                run_id += 1
                runs.append({"id": run_id, "kind": "cores", "file": f"run-{run_id}.csv",
                             "commit": commit, "machine": machine, "build": build,
                             "date": f"2026-12-{1 + order % 28:02d}",
                             "raw_name": f"{machine}/{build}/run {run_id}.csv",
                             "content": f"kernel,block,gb_per_s\nrun {run_id}\n"})
                for kernel in kernels + list(plugins):
                    for block in blocks:
                        key = (machine, build, kernel, block)
                        s = series.setdefault(key, {
                            "machine": machine, "build": build, "kernel": kernel,
                            "block": block, "cores": 1, "label": "", "points": []})
                        level = (10 + len(kernel) + (5 if machine == "zen5" else 0)
                                 + (2 if build == "clang-O2" else 0))
                        if (step_at is not None and order >= step_at and key[:2] ==
                                ("zen3", "gcc-O2") and kernel == "FNV1A_Talvane"
                                and block == "16KB"):
                            level *= 0.9
                        s["points"].append({
                            "run": run_id, "commit": commit, "order": order,
                            "value": level * rng.lognormvariate(0, 0.003), "low": None,
                            "high": None, "disturbed": order % 10 == 9,
                            "conditions": {"governor": "performance", "load": order % 3}})
    return {"generated": "2027-01-01 04:00 UTC",
            "machines": [{"name": "zen3", "description": "AMD EPYC KVM guest, Zen 3"},
                         {"name": "zen5", "description": "Zen 5 guest"}],
            "builds": [{"name": b, "compiler": b.split("-")[0], "flags": "-O2",
                        "provenance": "release"} for b in builds],
            "runs": runs, "series": list(series.values()),
            "checks": [{"build": "gcc-O2", "plugin": "", "kernel": k, "passed": True,
                        "check": None, "case": None} for k in kernels]
            + [{"build": "gcc-O2", "plugin": "example", "kernel": p, "passed": False,
                "check": "seed changes the hash", "case": "3 bytes, seed 1"}
               for p in plugins]}


def small_model():
    model = model_of(40, ["FNV1A_Talvane", "XXH_256"], ["16KB", "2MB"], step_at=25,
                     plugins=["example:slow"])
    model["series"][7]["cores"] = 4  # zen3 clang-O2 FNV1A_Talvane 2MB, on 4 cores
    model["runs"][0]["raw_name"] = "../../escape " + HOSTILE
    model["runs"][1]["raw_name"] = "/etc/passwd"
    model["runs"][2]["raw_name"] = "https://example.org/x.csv"
    model["machines"][0]["description"] = HOSTILE
    model["series"][0]["label"] = HOSTILE
    return model


def urls(text):
    return re.findall(r'(?:src|href)\s*=\s*["\']?\s*(https?:)', text, re.I)


class Files(unittest.TestCase):
    def setUp(self):
        self.dir = Path(tempfile.mkdtemp())

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_a_failed_write_keeps_the_old_page_and_a_missing_folder_is_refused(self):
        out = self.dir / "site"
        results_page.write_page(str(out), small_model())
        before = {p: p.read_bytes() for p in out.rglob("*") if p.is_file()}
        model = small_model()
        model["generated"] = "later"
        with _FailAt(tool_outputs, "_write", 2, no_space()):
            with self.assertRaises(tool_outputs.OutputError):
                results_page.write_page(str(out), model)
        self.assertEqual({p: p.read_bytes() for p in out.rglob("*") if p.is_file()}, before)
        with self.assertRaises(tool_outputs.OutputError) as refused:
            results_page.write_page(str(self.dir / "nosuch" / "site"), model)
        self.assertEqual(refused.exception.status, tool_outputs.EXIT_REFUSED)
        self.assertIn("no folder", str(refused.exception))
        self.assertFalse((self.dir / "nosuch").exists())

    def test_the_page_and_its_files(self):
        out = self.dir / "site"
        results_page.write_page(str(out), small_model())
        text = (out / "index.html").read_text(encoding="utf-8")
        self.assertEqual(urls(text), [])
        self.assertNotIn(HOSTILE, text)
        self.assertIn(results_page.esc(HOSTILE), text)
        # Every file written is inside the folder, one per run, and each link finds one.
        written = sorted(p.relative_to(out).as_posix() for p in out.rglob("*") if p.is_file())
        self.assertEqual(len(written), 1 + 160)
        self.assertTrue(all(w == "index.html" or re.fullmatch(r"runs/[A-Za-z0-9._-]+", w)
                            for w in written), written[:5])
        links = re.findall(r'href="(runs/[^"]+)"', text)
        self.assertEqual(len(links), 160)
        self.assertTrue(all((out / results_page.html.unescape(h)).is_file() for h in links))
        self.assertIn("runs/1-script__amp_", written)
        self.assertEqual(sum(1 for w in written if "passwd" in w), 1)
        # The step at commit 25 is marked on its chart, and the plug-in's failed check.
        self.assertRegex(text, r'<g class="step" data-ratio="0\.9\d+"><title>[^<]*slower')
        self.assertIn("fails seed changes the hash</span>, smallest case", text)
        self.assertEqual(text.count('<section class="cell"'), 3 * 2)
        self.assertIn('<h3>example:slow 16KB <span class="plug">plug-in</span></h3>', text)
        self.assertIn("<h3>XXH_256 16KB</h3>", text)

    def test_machines_side_by_side(self):
        # Per machine, the latest figure of its series on the fewest cores: zen3's clang-O2
        # FNV1A_Talvane 2MB, the later runs, is on 4 cores, so its gcc-O2 one stands for it.
        model = small_model()
        # A cell that only zen3 has: in its row, not in the mean.
        model["series"].append({**model["series"][0], "kernel": "FNV1A_Delmarth", "label": ""})
        out = self.dir / "side"
        results_page.write_page(str(out), model)
        text = (out / "index.html").read_text(encoding="utf-8")
        table = text[text.index('<table id="side">'):]
        table = table[:table.index("</table>")]

        def last(machine, build, kernel, block):
            (s,) = [s for s in model["series"] if (s["machine"], s["build"], s["kernel"],
                                                   s["block"]) == (machine, build, kernel, block)]
            return s["points"][-1]["value"]

        cells = {}
        for kernel, block, zen3, zen5 in re.findall(
                r'<tr data-kernel="([^"]+)" data-block="([^"]+)">.*?<td[^>]*>([\d.]+)</td>'
                r'<td[^>]*>([\d.]+)</td></tr>', table):
            cells[(kernel, block)] = (float(zen3), float(zen5))
        self.assertEqual(len(cells), 6)
        self.assertRegex(table, r'<tr data-kernel="FNV1A_Delmarth" data-block="16KB">'
                                r'<td>FNV1A_Delmarth</td><td>16KB</td><td[^>]*>[\d.]+</td>'
                                r'<td>-</td></tr>')
        self.assertEqual(cells[("FNV1A_Talvane", "2MB")][0],
                         round(last("zen3", "gcc-O2", "FNV1A_Talvane", "2MB"), 2))
        # Both builds' runs share commits; the later runs of each machine are clang-O2's.
        self.assertEqual(cells[("XXH_256", "16KB")],
                         (round(last("zen3", "clang-O2", "XXH_256", "16KB"), 2),
                          round(last("zen5", "clang-O2", "XXH_256", "16KB"), 2)))
        means = re.search(r'<tr class="mean"><td colspan="2">geometric mean of the 6 cells '
                          r'every machine has</td><td>([\d.]+)</td><td>([\d.]+)</td>', table)
        self.assertIsNotNone(means, table[-300:])
        for m, column in (("zen3", 0), ("zen5", 1)):
            product = 1.0
            for (kernel, block), values in cells.items():
                product *= values[column]
            self.assertAlmostEqual(float(means.group(1 + column)), product ** (1 / 6),
                                   delta=0.01)

    def test_names(self):
        cases = [(1, "run.csv", "1-run.csv"), (2, "../../x", "2-x"), (3, "a/b\\c d", "3-c_d"),
                 (4, "", "4-run.txt"), (5, "..", "5-run.txt"), (6, None, "6-run.txt"),
                 (7, ".hidden", "7-hidden")]
        for run, name, safe in cases:
            with self.subTest(name):
                self.assertEqual(results_page.safe_name(run, name), safe)

    def test_size_of_a_thousand_runs(self):
        out = self.dir / "big"
        model = model_of(250, list(kernel_list.KERNELS), list(kernel_list.CHART_BLOCKS),
                         step_at=200)
        self.assertEqual(len(model["runs"]), 1000)
        start = time.perf_counter()
        results_page.write_page(str(out), model)
        took = time.perf_counter() - start
        size = (out / "index.html").stat().st_size
        print(f"\n1,000 runs, 40,000 figures: index.html {size / 1e6:.2f} MB, "
              f"written in {took:.1f} s", file=sys.stderr)
        self.assertLess(size, MAX_BYTES)


def browser_missing():
    for path in (CHROMIUM, CHROMEDRIVER):
        if not os.access(path, os.X_OK):
            return f"{path} is missing"
    try:
        import selenium  # noqa: F401
    except ImportError:
        return f"selenium is missing for {sys.executable}"
    return None


@unittest.skipIf(browser_missing(), f"no browser test: {browser_missing()}")
class Browser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
        cls.dir = Path(tempfile.mkdtemp())
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for arg in ("--headless=new", "--disable-gpu", "--no-sandbox",
                    f"--user-data-dir={cls.dir / 'profile'}", "--window-size=1400,1000"):
            options.add_argument(arg)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        cls.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        shutil.rmtree(cls.dir)

    def open(self, name, model):
        out = self.dir / name
        results_page.write_page(str(out), model)
        start = time.perf_counter()
        self.driver.get((out / "index.html").as_uri())
        ready = self.driver.execute_script("return document.body.dataset.ready")
        took = time.perf_counter() - start
        self.assertEqual(ready, "1")
        errors = [e for e in self.driver.get_log("browser") if e["level"] == "SEVERE"]
        self.assertEqual(errors, [])
        return out, took

    def visible(self, css):
        return [e for e in self.driver.find_elements("css selector", css) if e.is_displayed()]

    def test_charts_filters_and_steps(self):
        from selenium.webdriver.common.action_chains import ActionChains
        self.open("small", small_model())
        self.assertEqual(len(self.visible("section.cell")), 6)
        self.assertEqual(len(self.visible("section.cell g.series")), 6 * 4)
        for e in self.driver.find_elements("css selector", "[src],[href]"):
            self.assertFalse(re.match(r"https?:", e.get_attribute("src") or
                                      e.get_attribute("href") or ""), e)
        # The step marker shows its ratio.
        marks = self.visible("g.step text")
        self.assertTrue(any(m.text == "×0.90" for m in marks), [m.text for m in marks])
        # zen5 off: its series go, the charts stay (zen3 is drawn on each); kernel XXH_256
        # off: its two charts go; 4 cores off too: no chart loses its last series.
        box = self.driver.find_element("css selector", 'input[data-f="machine"][value="zen5"]')
        box.click()
        self.assertEqual(len(self.visible("section.cell g.series")), 6 * 2)
        self.assertEqual(len(self.visible("section.cell")), 6)
        self.driver.find_element("css selector",
                                 'input[data-f="kernel"][value="XXH_256"]').click()
        self.assertEqual(len(self.visible("section.cell")), 4)
        box.click()
        self.assertEqual(len(self.visible("section.cell g.series")), 4 * 4)
        self.driver.find_element("css selector", 'input[data-f="kernel"][value="XXH_256"]').click()
        # A point's tooltip: its run, commit, build and conditions; the tenth is disturbed,
        # and drawn hollow.
        model = small_model()
        first = self.driver.find_element(
            "css selector", 'section[data-kernel="FNV1A_Talvane"][data-block="16KB"] g.series')
        dots = first.find_elements("css selector", "circle")
        for i in (3, 9):
            p = model["series"][0]["points"][i]
            ActionChains(self.driver).move_to_element(dots[i]).perform()
            tip = self.driver.find_element("id", "tip").text
            self.assertEqual(tip.split("\n")[1:], [
                f"{round(p['value'], 4)} GB/s" + (" (disturbed)" if i == 9 else ""),
                f"run {p['run']}, commit {p['commit']}", "build gcc-O2",
                f"governor=performance, load={i % 3}"])
            self.assertEqual(dots[i].get_attribute("class") == "d", i == 9)
            self.assertEqual(dots[i].value_of_css_property("fill") == "rgb(255, 255, 255)",
                             i == 9)

    def test_a_thousand_runs(self):
        model = model_of(250, list(kernel_list.KERNELS), list(kernel_list.CHART_BLOCKS),
                         step_at=200)
        out, took = self.open("big", model)
        size = (out / "index.html").stat().st_size
        timing = self.driver.execute_script(
            "var t = performance.timing; return [t.domContentLoadedEventEnd - "
            "t.navigationStart, t.loadEventEnd - t.navigationStart]")
        # The first frame after the load: drawn by then.
        painted = self.driver.execute_async_script(
            "var done = arguments[arguments.length - 1]; requestAnimationFrame(function () {"
            " requestAnimationFrame(function () { done(performance.now()); }); });")
        print(f"\n1,000 runs: index.html {size / 1e6:.2f} MB; loaded in {timing[1] / 1000:.2f} s "
              f"(DOM ready {timing[0] / 1000:.2f} s), drawn {painted / 1000:.2f} s after the "
              f"navigation began; {took:.2f} s from the driver's call", file=sys.stderr)
        self.assertLess(size, MAX_BYTES)
        self.assertEqual(len(self.visible("section.cell")), 40)


if __name__ == "__main__":
    unittest.main()
