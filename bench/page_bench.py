#!/usr/bin/python3
"""The demo in the page against the native player, on the same renderer
(Mesa's llvmpipe: Chromium through ANGLE's GL, qel through Mesa's GL, both
on one Xvfb), pinned to the same cores. Run by bench/page.sh, which says
its options; prints each round and a summary."""

import argparse
import functools
import http.server
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
import page_test  # noqa: E402  (its WebDriver, Xvfb and renderers)

RENDERERS = {"llvmpipe": page_test.RENDERERS[0], "swiftshader": page_test.RENDERERS[2]}
FRAME_MS = 1000 / 60
UNCAPPED_ARGS = page_test.UNCAPPED_ARGS
TICKS = os.sysconf("SC_CLK_TCK")

# A page with only a WebGL 2 canvas cleared on each animation frame; it keeps
# the frames' times for the bench.
EMPTY_PAGE = """<!doctype html><meta charset="utf-8"><title>empty</title>
<canvas id="c" width="640" height="480"></canvas><script>
const gl = document.getElementById('c').getContext('webgl2');
const times = window.emptyTimes = [];
let k = 0;
function frame() {
  gl.clearColor((k++ % 256) / 255, 0, 0, 1);
  gl.clear(gl.COLOR_BUFFER_BIT);
  times.push(performance.now());
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script>"""


def percentile(sorted_values, share):
    """The nearest-rank percentile of sorted values, as --stats takes them."""
    if not sorted_values:
        return 0.0
    rank = max(1, int(-(-share * len(sorted_values) // 1)))
    return sorted_values[min(rank, len(sorted_values)) - 1]


def summary(intervals):
    values = sorted(intervals)
    return {"median": percentile(values, 0.5), "p95": percentile(values, 0.95),
            "p99": percentile(values, 0.99), "max": values[-1] if values else 0.0}


def parse_stats(lines):
    """The frames and the frame-time figures from --stats' lines."""
    figures = {}
    for line in lines:
        if m := re.match(r"frames: (\d+)", line):
            figures["frames"] = int(m.group(1))
        elif line.startswith("slowest frames"):
            figures["slowest"] = line
        elif m := re.match(r"frame time \(ms\): median ([\d.]+)\s+p95 ([\d.]+)\s+p99 ([\d.]+)\s+max ([\d.]+)", line):
            figures.update(median=float(m.group(1)), p95=float(m.group(2)), p99=float(m.group(3)),
                           max=float(m.group(4)))
    if "frames" not in figures or "median" not in figures:
        raise AssertionError("no --stats figures in the output:\n" + "\n".join(lines[-20:]))
    return figures


def process_tree(root):
    """root and every process below it."""
    children = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                with open(f"/proc/{name}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except OSError:
                continue
            children.setdefault(parent, []).append(int(name))
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        found.append(pid)
        todo.extend(children.get(pid, []))
    return found


def cpu_seconds(pids):
    """User and system time of the processes now, seconds."""
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])  # utime, stime
        except OSError:
            pass
    return total / TICKS


def browser_cpu(driver):
    """The CPU time of chromedriver and every browser process under it."""
    return cpu_seconds(process_tree(driver.process.pid))


class Bench:
    def __init__(self, args, env, launcher, site_url, empty_url, native_dir):
        self.args, self.env, self.launcher = args, env, launcher
        self.site_url, self.empty_url, self.native_dir = site_url, empty_url, native_dir
        self.work = tempfile.mkdtemp(prefix="qel-page-bench-")

    def browser(self, uncapped):
        profile = tempfile.mkdtemp(dir=self.work)
        return page_test.WebDriver(profile, RENDERERS[self.args.renderer], self.env, launcher=self.launcher,
                                   extra_args=(UNCAPPED_ARGS if uncapped else []) + self.args.browser_arg)

    def page_round(self, uncapped):
        driver = self.browser(uncapped)
        try:
            page = page_test.Page(driver, self.site_url)
            opened = browser_cpu(driver)
            page.open("?windowed&stats&mute" + (f"&from={self.args.start}" if self.args.start is not None else ""))
            # The page gets the program ready (loading, warm-up) before the click.
            page_test.wait_for("the start button", lambda: driver.run(
                "return !document.getElementById('start').hidden;"))
            driver.console()  # what loading printed is not the round's
            before = browser_cpu(driver)
            element = driver._session("POST", "/element", {"using": "css selector", "value": "#start"})
            driver._session("POST", f"/element/{list(element.values())[0]}/click", {})
            first_ms = page_test.wait_for("the first frame", lambda: driver.run("return qelPage.firstFrameMs;"),
                                          every_s=0.05)
            self.play_for(lambda: page.state()[0] == "ended")
            if page.state()[0] != "ended":
                driver.run("qelPage.instance._qel_close();")
                page_test.wait_for("the demo's end", lambda: page.state()[0] == "ended")
            end = browser_cpu(driver)
            played_ms = driver.run("return qelPage.playedMs;")
            figures = parse_stats(driver.run("return qelPage.output;"))
            others = [m for level, m in driver.console() if level in ("SEVERE", "WARNING")]
            if others:
                print(f"     the console said: {others[:3]}", flush=True)
        finally:
            driver.quit()
        frames = max(figures["frames"], 1)
        figures.update(cpu_ms=(end - opened) * 1000 / frames, play_cpu_ms=(end - before) * 1000 / frames,
                       first_ms=first_ms)
        if played_ms and not uncapped:
            # At 60 Hz every display frame from the first to the end has a frame of the demo, or one is dropped.
            expected = max(round((played_ms - first_ms) / FRAME_MS), 1)
            figures.update(dropped=max(expected - figures["frames"], 0) * 100 / expected)
        return figures

    def native_round(self, uncapped):
        command = [*self.launcher, self.args.qel, "--windowed", "--stats", "--mute"]
        if uncapped:
            command.append("--no-vsync")
        if self.args.start is not None:
            command += ["--from", str(self.args.start)]
        process = subprocess.Popen(command, cwd=self.native_dir, env=self.env, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True)
        # The output is read as it comes, so that a full pipe never holds qel up.
        lines = []
        reader = threading.Thread(target=lambda: lines.extend(process.stdout), daemon=True)
        reader.start()
        # Reaped here, and only here, so that its resource usage is had.
        reaped = []

        def ended():
            if not reaped:
                pid, status, usage = os.wait4(process.pid, os.WNOHANG)
                if pid:
                    reaped.append((status, usage))
            return bool(reaped)

        self.play_for(ended)
        if not reaped:
            process.terminate()  # ends the demo as its window closing does, --stats printed
            _, status, usage = os.wait4(process.pid, 0)
            reaped.append((status, usage))
        status, usage = reaped[0]
        process.returncode = os.waitstatus_to_exitcode(status)
        reader.join()
        output = "".join(lines)
        figures = parse_stats(output.splitlines())
        # The launcher (taskset) replaces itself with qel: its usage is qel's.
        cpu = usage.ru_utime + usage.ru_stime
        figures.update(cpu_ms=cpu * 1000 / max(figures["frames"], 1))
        return figures

    def play_for(self, ended):
        """Until the round's seconds have passed, or the whole demo."""
        limit = self.args.seconds if self.args.seconds else 600
        end = time.monotonic() + limit
        while time.monotonic() < end and not ended():
            time.sleep(0.5)

    def empty_round(self, uncapped):
        driver = self.browser(uncapped)
        try:
            driver.open(self.empty_url)
            before = browser_cpu(driver)
            count = driver.run("return emptyTimes.length;")
            time.sleep(min(self.args.seconds or 20, 20))  # a stretch to measure over
            times = driver.run("return emptyTimes;")[count:]
            cpu = browser_cpu(driver) - before
        finally:
            driver.quit()
        figures = summary([b - a for a, b in zip(times, times[1:])])
        figures.update(frames=len(times), cpu_ms=cpu * 1000 / max(len(times), 1))
        return figures


def line(label, f):
    text = (f"{label:<14} median {f['median']:6.2f}  p95 {f['p95']:6.2f}  p99 {f['p99']:6.2f}  "
            f"max {f['max']:7.2f} ms  frames {f['frames']:6.0f}  CPU/frame {f['cpu_ms']:6.2f} ms")
    if "dropped" in f:
        text += f"  dropped {f['dropped']:.2f} %"
    if "first_ms" in f:
        text += f" (from the click {f['play_cpu_ms']:.2f})  click to first frame {f['first_ms']:.0f} ms"
    return text


def combine(rounds):
    """The rounds' figures together: the median of each, the largest max."""
    keys = rounds[0].keys()
    return {k: (max(r[k] for r in rounds) if k in ("max", "dropped") else statistics.median(r[k] for r in rounds))
            for k in keys if all(k in r for r in rounds)}


def main():
    parser = argparse.ArgumentParser(prog="bench/page.sh")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=0)
    parser.add_argument("--from", dest="start", type=int, default=None)
    parser.add_argument("--cores", default="0,1")
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--mode", choices=["capped", "uncapped", "both"], default="both")
    parser.add_argument("--browser-arg", action="append", default=[])
    parser.add_argument("--renderer", choices=sorted(RENDERERS), default="llvmpipe")
    parser.add_argument("site")
    parser.add_argument("qel")
    args = parser.parse_args()
    site, args.qel = os.path.abspath(args.site), os.path.abspath(args.qel)

    empty_dir = tempfile.mkdtemp(prefix="qel-page-bench-empty-")
    with open(os.path.join(empty_dir, "index.html"), "w") as f:
        f.write(EMPTY_PAGE)
    servers = []
    for folder in (site, empty_dir):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                                 functools.partial(page_test.QuietHandler, directory=folder))
        threading.Thread(target=server.serve_forever, daemon=True).start()
        servers.append(server)
    site_url, empty_url = (f"http://127.0.0.1:{s.server_address[1]}/" for s in servers)

    x = page_test.VirtualX()
    env = dict(os.environ, DISPLAY=x.display, LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="llvmpipe",
               LP_NUM_THREADS=str(args.threads))
    launcher = ["taskset", "-c", args.cores] if args.cores else []
    bench = Bench(args, env, launcher, site_url, empty_url, site)
    length = f"{args.seconds:g} s rounds" if args.seconds else "the whole demo"
    if args.start is not None:
        length += f" from {args.start} ms"
    # The native player draws through Mesa's GL alone: beside SwiftShader the page has no native match.
    native = args.renderer == "llvmpipe"
    print(f"page {'against native qel ' if native else ''}on {args.renderer}, {length}, cores {args.cores or 'all'}, "
          f"{args.threads} rasterizer threads; frame intervals at the present; CPU per frame from the page's opening "
          f"(the page) or the start (native) to the end, loading and warm-up included", flush=True)
    modes = [False, True] if args.mode == "both" else [args.mode == "uncapped"]
    try:
        for uncapped in modes:
            name = "uncapped" if uncapped else "capped"
            floor = bench.empty_round(uncapped)
            print(f"-- {name}", flush=True)
            if native and not uncapped:
                # The player's only pacing is vsync, which Xvfb has no vertical blank for.
                print("   (native: vsync asked for, which an Xvfb does not hold to 60 Hz)", flush=True)
            print("   " + line("empty page", floor), flush=True)
            pages, natives = [], []
            for r in range(args.rounds):
                pages.append(bench.page_round(uncapped))
                print(f"   {r + 1}: " + line("page", pages[-1]), flush=True)
                print(f"          {pages[-1].pop('slowest', '')}", flush=True)
                if native:
                    natives.append(bench.native_round(uncapped))
                    print(f"   {r + 1}: " + line("native", natives[-1]), flush=True)
                    print(f"          {natives[-1].pop('slowest', '')}", flush=True)
            page = combine(pages)
            print(f"   {name} summary over {args.rounds} round(s):")
            print("      " + line("page", page))
            if native:
                native_figures = combine(natives)
                print("      " + line("native", native_figures))
            print("      " + line("empty page", floor))
            if native:
                ratios = "  ".join(f"{k} {page[k] / native_figures[k]:.2f}" if native_figures[k] else f"{k} -"
                                   for k in ("median", "p95", "p99", "max", "frames", "cpu_ms"))
                print(f"      page/native: {ratios}", flush=True)
    finally:
        x.stop()
        for server in servers:
            server.shutdown()
        shutil.rmtree(bench.work, ignore_errors=True)
        shutil.rmtree(empty_dir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
