#!/usr/bin/python3
"""The page test: the site of scripts/build-web.sh in headless Chromium,
driven through chromedriver's WebDriver interface, against the native
qel-capture of the same demo.

    tests/web/page_test.py SITE_DIR QEL_CAPTURE
    tests/web/page_test.py --bench SITE_DIR QEL_CAPTURE   (the whole demo with ?stats)

Checks the picture at four demo times (a 2D, a 3D, the video scene and
the duck with the pictures of its face laid over it) next to qel-capture
--at of the same time, on each renderer Chromium can draw with here: Mesa's
llvmpipe through OpenGL (on an Xvfb of the test's own), which must give
qel-capture's pixels exactly; Mesa's lavapipe through Vulkan, where its
driver is installed; and SwiftShader, what a browser without a usable GPU
falls back to. On llvmpipe also that the demo plays on in step where the
page's audio worklet cannot play (none in the browser, its script refused,
and that with no audio context left), through SDL's output or without
sound, saying so once. On SwiftShader also the question and the box after it (by
mouse and by keyboard); that
Cancel ends with nothing started; that the demo time follows the sound, with
the audio context's outputLatency and without it (as in a browser that has
none); that the end offers to play again; that a damaged archive dropped on
the page gives the native message. On each renderer, that the console shows
no errors. On llvmpipe, uncapped, that the page starts a frame only once
the frames before it are drawn (the metaballs' span).
Prints the renderer of each round and the figures it measures. Exit status
0 when every check holds.
"""

import base64
import functools
import http.server
import json
import os
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request
import zlib

# The scenes looked at: a 2D picture overlay, a 3D model, the video, and a
# model with overlays that must land on it (the duck's bill and eye).
SCENE_TIMES = {"title card (2D)": 8000, "trumpet (3D)": 34300, "video": 65000, "duck's face": 39500}

# On llvmpipe the page draws what qel-capture draws, to the bit: the same
# renderer, and the same pixels from the libraries. On SwiftShader a pixel
# may be a little off: both renderers follow the same GL rules, but
# SwiftShader and llvmpipe differ in the last
# bit of their texture filtering, blending and interpolated colours, which
# moves a channel by a few steps, and they may place a triangle's edge pixel
# differently, which can change such a pixel entirely. Measured at the four
# times above: at most 0.04 % of the pixels off by more than 8 steps (the
# trumpet's edges), a mean difference under 0.25 of a step. The bounds leave room for other versions of the two renderers
# and still fail on a wrong channel order, a lost layer or a shifted picture,
# each of which moves far more: every channel of most pixels within
# CHANNEL_TOLERANCE steps, at most OUTLIER_FRACTION of the pixels further
# off, and a mean difference of at most MEAN_TOLERANCE steps.
CHANNEL_TOLERANCE = 8
OUTLIER_FRACTION = 0.002
MEAN_TOLERANCE = 2.0
# lavapipe runs the same shader compiler as llvmpipe but rounds a few
# pixels of the 3D scenes a step apart (measured: at most 1).
LAVAPIPE_CHANNEL_TOLERANCE = 2

WIDTH, HEIGHT = 640, 480
# How long a wait may take: a busy machine may need long for a page to load,
# or to come back to a script while the program draws every scene once.
DEADLINE_S = int(os.environ.get("QEL_E2E_PATIENCE", "180"))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, check, deadline_s=DEADLINE_S, every_s=0.1):
    end = time.monotonic() + deadline_s
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(every_s)


def read_png_rgba(path):
    """The pixels of an 8-bit RGB or RGBA PNG as RGBA bytes, top row first."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    assert depth == 8 and colour in (2, 6) and interlace == 0, f"{path}: unsupported PNG"
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(line)
        previous = line
    out = bytearray()
    for line in rows:
        if channels == 4:
            out += line
        else:
            for x in range(width):
                out += line[x * 3:x * 3 + 3] + b"\xff"
    return width, height, bytes(out)


def compare(page_rgb, native_rgb):
    """Largest channel difference, share of pixels past the tolerance, mean
    channel difference; alpha is not compared."""
    worst, outliers, total = 0, 0, 0
    for i in range(0, len(native_rgb), 4):
        d = max(abs(page_rgb[i + k] - native_rgb[i + k]) for k in range(3))
        total += sum(abs(page_rgb[i + k] - native_rgb[i + k]) for k in range(3))
        worst = max(worst, d)
        if d > CHANNEL_TOLERANCE:
            outliers += 1
    pixels = len(native_rgb) // 4
    return worst, outliers / pixels, total / (pixels * 3)


def write_png(path, rgba, width, height):
    raw = b"".join(b"\x00" + rgba[y * width * 4:(y + 1) * width * 4] for y in range(height))
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Renderer:
    """How Chromium is asked to draw with one renderer, and how the round
    knows that it did: the renderer WebGL names contains every word of
    expect."""

    def __init__(self, name, args, expect, needs_x=False, icd=None, channel_tolerance=None):
        self.name, self.args, self.expect = name, args, expect
        self.needs_x, self.icd = needs_x, icd
        self.channel_tolerance = channel_tolerance  # None: the SwiftShader bounds

    def missing(self):
        """Why this renderer cannot run here; None when it can."""
        if self.needs_x and not shutil.which("Xvfb"):
            return "no Xvfb"
        if self.icd is not None and not self.icd_file():
            return "no lavapipe Vulkan driver (Debian's mesa-vulkan-drivers)"
        return None

    def icd_file(self):
        for folder in ("/usr/share/vulkan/icd.d", "/etc/vulkan/icd.d"):
            if os.path.isdir(folder):
                for name in sorted(os.listdir(folder)):
                    if name.startswith(self.icd):
                        return os.path.join(folder, name)
        return None


RENDERERS = [
    # Mesa's GL on an X server, in software as on the native side.
    Renderer("llvmpipe through OpenGL", ["--use-angle=gl", "--ignore-gpu-blocklist"], ["llvmpipe", "OpenGL"],
             needs_x=True, channel_tolerance=0),
    Renderer("lavapipe through Vulkan", ["--use-angle=vulkan", "--ignore-gpu-blocklist",
                                         "--disable-gpu-driver-bug-workarounds"], ["llvmpipe", "Vulkan"],
             icd="lvp_icd", channel_tolerance=LAVAPIPE_CHANNEL_TOLERANCE),
    Renderer("SwiftShader", ["--use-angle=swiftshader", "--enable-unsafe-swiftshader"], ["SwiftShader"]),
]


# No vertical blank and no frame rate limit: the page draws as fast as it can.
UNCAPPED_ARGS = ["--disable-gpu-vsync", "--disable-frame-rate-limit"]


class VirtualX:
    """An Xvfb of the test's own, on a display number it picks itself."""

    def __init__(self):
        read, write = os.pipe()
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                                         "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        os.close(write)
        # Xvfb writes the display's number once it takes connections.
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            self.process.wait()
            raise AssertionError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.process.terminate()
        self.process.wait()


class WebDriver:
    """The few WebDriver commands the test needs, over chromedriver's HTTP."""

    def __init__(self, profile, renderer, env=None, launcher=(), extra_args=()):
        """launcher: a command that runs chromedriver (and so the browser),
        as taskset does; extra_args: more switches for the browser."""
        self.port = free_port()
        self.process = subprocess.Popen([*launcher, "chromedriver", f"--port={self.port}"], stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL, env=env)
        wait_for("chromedriver", self._ready, 30)
        args = ["--headless=new", *renderer.args, *extra_args,
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--no-first-run", f"--user-data-dir={profile}", "--window-size=1024,768"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        caps = {"capabilities": {"alwaysMatch": {"browserName": "chrome", "goog:loggingPrefs": {"browser": "ALL"},
                                                 "goog:chromeOptions": {"binary": "/usr/bin/chromium", "args": args},
                                                 # WebDriver's own 30 s for a script or a page would
                                                 # end a test that a busy machine only slows.
                                                 "timeouts": {"script": DEADLINE_S * 1000,
                                                              "pageLoad": DEADLINE_S * 1000}}}}
        self.session = self._call("POST", "/session", caps)["sessionId"]

    def _ready(self):
        try:
            return json.load(urllib.request.urlopen(f"http://127.0.0.1:{self.port}/status", timeout=5))["value"]["ready"]
        except OSError:
            return False

    def _call(self, method, path, body=None):
        request = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", method=method,
                                         data=None if body is None else json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=DEADLINE_S + 30) as response:
                return json.load(response)["value"]
        except urllib.error.HTTPError as error:
            raise AssertionError(f"WebDriver {method} {path}: {error.read().decode()[:500]}") from None

    def _session(self, method, path, body=None):
        return self._call(method, f"/session/{self.session}{path}", body)

    def open(self, url):
        self._session("POST", "/url", {"url": url})

    def run(self, script, *args):
        return self._session("POST", "/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        return self._session("POST", "/execute/async", {"script": script, "args": list(args)})

    def click_button(self, label):
        """A real click (a user gesture for the page) on the open box's button."""
        element = self._session("POST", "/element", {"using": "xpath",
                                                      "value": f"//dialog[@open]//button[text()='{label}']"})
        self._session("POST", f"/element/{list(element.values())[0]}/click", {})

    def type_on(self, xpath, keys):
        """Keys typed on the element (WebDriver's key codes), focusing it."""
        element = self._session("POST", "/element", {"using": "xpath", "value": xpath})
        self._session("POST", f"/element/{list(element.values())[0]}/value", {"text": keys})

    def console(self):
        """The console's entries since the last call: (level, message)."""
        return [(entry["level"], entry["message"]) for entry in self._session("POST", "/se/log", {"type": "browser"})]

    def add_script(self, source):
        """A script every document of the session runs before its own; its
        identifier, for remove_script."""
        return self._session("POST", "/goog/cdp/execute", {"cmd": "Page.addScriptToEvaluateOnNewDocument",
                                                            "params": {"source": source}})["identifier"]

    def remove_script(self, identifier):
        self._session("POST", "/goog/cdp/execute", {"cmd": "Page.removeScriptToEvaluateOnNewDocument",
                                                     "params": {"identifier": identifier}})

    def quit(self):
        try:
            self._session("DELETE", "")
        finally:
            self.process.terminate()
            self.process.wait()


class Page:
    def __init__(self, driver, base):
        self.driver, self.base = driver, base

    def open(self, query=""):
        self.driver.open(self.base + query)
        self.driver.run_async("const done = arguments[0]; done();")  # the document is there

    def box(self):
        """The open box: caption, text, icon style and buttons; None if none."""
        return self.driver.run("""
            const d = document.getElementById('box');
            if (!d.open) return null;
            return { caption: document.getElementById('box-caption').textContent,
                     text: document.getElementById('box-text').textContent,
                     style: document.getElementById('box-icon').className.replace('icon ', ''),
                     buttons: [...d.querySelectorAll('button')].map((b) => b.textContent) };""")

    def wait_box(self, what):
        return wait_for(what, self.box)

    def state(self):
        return self.driver.run("return [qelPage.state, qelPage.exitCode];")

    def shown_time(self):
        return self.driver.run("return qelPage.shownTime();")

    def picture(self):
        data = self.driver.run("return qelPage.picture();")
        return base64.b64decode(data) if data else None


def check(condition, message, failures):
    print(("ok   " if condition else "FAIL ") + message, flush=True)
    if not condition:
        failures.append(message)


def bench(page):
    """The whole demo in the page, muted, with the program's --stats."""
    start_windowed(page, "?stats&mute")
    started = time.monotonic()
    wait_for("the demo's end", lambda: page.state()[0] == "ended", deadline_s=600, every_s=1)
    print(f"the page played the demo in {time.monotonic() - started:.1f} s")
    print("\n".join(page.driver.run("return qelPage.output;")))


def main():
    bench_only = len(sys.argv) == 4 and sys.argv[1] == "--bench"
    if bench_only:
        del sys.argv[1]
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    site, capture = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="qel-page-test-")
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(QuietHandler, directory=site))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_address[1]}/"
    failures = []
    try:
        if bench_only:
            with_browser(RENDERERS[-1], base, work, bench)
            return 0
        for renderer in RENDERERS:
            renderer_round(renderer, base, capture, site, work, failures)
        frames_wait_for_drawing(RENDERERS[0], base, work, failures)
    finally:
        server.shutdown()
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} check(s) failed" if failures else "every check holds")
    return 1 if failures else 0


def with_browser(renderer, base, work, run, extra_args=()):
    """Runs run(page) in a Chromium drawing with renderer (and extra_args)."""
    env = dict(os.environ)
    x = None
    if renderer.needs_x:
        x = VirtualX()
        # Mesa's software GL, whatever else the machine has.
        env.update(DISPLAY=x.display, LIBGL_ALWAYS_SOFTWARE="1", GALLIUM_DRIVER="llvmpipe")
    if renderer.icd is not None:
        env["VK_ICD_FILENAMES"] = renderer.icd_file()
    try:
        driver = WebDriver(os.path.join(work, "profile-" + renderer.name.split()[0]), renderer, env,
                           extra_args=extra_args)
        try:
            return run(Page(driver, base))
        finally:
            driver.quit()
    finally:
        if x:
            x.stop()


def renderer_round(renderer, base, capture, site, work, failures):
    """The pictures on that renderer, and on SwiftShader the rest."""
    missing = renderer.missing()
    if missing:
        print(f"---- {renderer.name}: skipped, {missing}", flush=True)
        return

    def run(page):
        page.open()
        name = page.driver.run("""
            const gl = document.createElement('canvas').getContext('webgl2');
            const info = gl && gl.getExtension('WEBGL_debug_renderer_info');
            return gl ? gl.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : gl.RENDERER) : 'no WebGL 2';""")
        print(f"---- {renderer.name}: {name}", flush=True)
        drawn = all(word in name for word in renderer.expect)
        check(drawn, f"Chromium draws with {renderer.name}", failures)
        if not drawn:
            return
        everything = renderer.channel_tolerance is None
        if everything:
            question_and_cancel(page, failures)
            keys_on_the_boxes(page, failures)
        scenes(page, renderer, capture, site, work, failures)
        if renderer is RENDERERS[0]:
            fallbacks(page, failures)
        if everything:
            clock(page, failures)
            clock(page, failures, without_output_latency=True)
            the_end(page, failures)
        console_clean(page, renderer, failures)
        if everything:
            damaged_archive(page, renderer, capture, site, work, failures)

    with_browser(renderer, base, work, run)


# Counts, at the start of each animation frame, the frames before it whose
# drawing the browser has not yet reported done: a fence after each frame
# in the page's own WebGL context, its state read as WebGL gives it (at the
# end of the last task).
FRAMES_DRAWING_RECORDER = """
(() => {
  const counts = window.qelTestFramesDrawing = [];
  let gl = null, fences = [];
  const getContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
    const context = getContext.call(this, kind, ...rest);
    if (kind === 'webgl2' && context) gl = context;
    return context;
  };
  const requestFrame = window.requestAnimationFrame;
  window.requestAnimationFrame = function (callback) {
    return requestFrame.call(window, (time) => {
      if (gl) {
        fences = fences.filter((f) => {
          const drawn = gl.getSyncParameter(f, gl.SYNC_STATUS) === gl.SIGNALED;
          if (drawn) gl.deleteSync(f);
          return !drawn;
        });
        if (qelPage.state === 'playing') counts.push(fences.length);
      }
      callback(time);
      if (gl) fences.push(gl.fenceSync(gl.SYNC_GPU_COMMANDS_COMPLETE, 0));
    });
  };
})();"""
# The span played: the metaballs over the horizon, whose frames each hand
# the browser some megabytes of triangles, from the cheap frames before.
RUN_AHEAD_SPAN_MS = (15000, 16500)


def frames_wait_for_drawing(renderer, base, work, failures):
    """Uncapped, the page starts a frame only once the last one shown has
    been drawn, as a native present waits: were it to start one on every
    animation frame, it would run frames ahead of the picture (a GPU process
    on llvmpipe draws the metaballs slower than the page asks for them)."""
    if renderer.missing():
        print(f"---- frames in flight, uncapped: skipped, {renderer.missing()}", flush=True)
        return

    def run(page):
        print(f"---- frames in flight, uncapped, on {renderer.name}", flush=True)
        script = page.driver.add_script(FRAMES_DRAWING_RECORDER)
        start_ms, end_ms = RUN_AHEAD_SPAN_MS
        start_windowed(page, f"?from={start_ms}&mute")
        page.driver.remove_script(script)
        wait_for("the span's end", lambda: page.shown_time() >= end_ms or page.state()[0] == "ended")
        counts = page.driver.run("return window.qelTestFramesDrawing;")
        page.driver.run("qelPage.instance._qel_close();")
        wait_for("the end", lambda: page.state()[0] == "ended")
        values = sorted(counts)
        median = values[len(values) // 2] if values else None
        print(f"     {len(values)} frames from {start_ms} to {end_ms} ms; frames shown before one and not yet "
              f"drawn at its start: median {median}, most {values[-1] if values else None}", flush=True)
        # The last frame may still be drawing, and a fence's state reaches
        # the page an animation frame late: a waiting page counts 2 here, a
        # page running ahead dozens; 3 leaves a frame for a busy machine.
        check(median is not None and median <= 3,
              f"uncapped, the page starts a frame once the ones before it are drawn: median {median}", failures)

    with_browser(renderer, base, work, run, extra_args=UNCAPPED_ARGS)


def console_clean(page, renderer, failures, allowed=()):
    """No errors on the console since the last look, but those the program
    was expected to print."""
    errors = [message for level, message in page.driver.console()
              if level == "SEVERE" and not any(text in message for text in allowed)]
    check(not errors, f"the console shows no errors on {renderer.name}: {errors[:3]}", failures)


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def question_and_cancel(page, failures):
    page.open()
    box = page.wait_box("the question")
    check(box == {"caption": "qel", "text": "fullscreen zintar?", "style": "question",
                  "buttons": ["Yes", "No", "Cancel"]}, f"the first box asks the question: {box}", failures)
    # The program got ready before the question and waits, showing nothing.
    ready = page.driver.run("const q = qelPage.instance; return [!!q.qelReady, q._qel_shown_time(), !!q.qelEnded];")
    check(ready == [True, -1, False], f"at the question the program is ready and shows no frame: {ready}", failures)
    page.driver.click_button("Cancel")
    state = wait_for("the end after Cancel", lambda: page.state()[0] == "ended" and page.state())
    check(state[1] == -1 and page.box() is None, f"Cancel ends at once with -1 and no box: {state}", failures)
    # The waiting run ends with it, quietly.
    wait_for("the waiting run's end", lambda: page.driver.run("return !!qelPage.instance.qelEnded;"))
    check(page.state() == ["ended", -1] and page.box() is None,
          f"the waiting run ends without a word: {page.state()}", failures)


ENTER, ESCAPE = "\ue007", "\ue00c"


def keys_on_the_boxes(page, failures):
    """The boxes answer the keyboard although the program is ready behind
    them: Enter on No, then Escape on the box after it, which closes that
    box and starts the demo rather than ending it; then the program has the
    keys."""
    page.open("?from=20000&mute")
    page.wait_box("the question")
    page.driver.type_on("//dialog[@open]//button[text()='No']", ENTER)
    box = page.wait_box("the box after the question")
    answered = box["text"] == "checking d3dcaps is still for lamers"
    check(answered, f"Enter on No answers the question: {box}", failures)
    if not answered:
        return
    page.driver.type_on("//dialog[@open]//button[text()='OK']", ESCAPE)
    wait_for("the demo time to move or the end", lambda: page.shown_time() > 20000 or page.state()[0] == "ended")
    state = page.state()
    check(state == ["playing", None] and page.box() is None, f"Escape on that box starts the demo: {state}",
          failures)
    # While it plays, the keys are the program's: Escape ends the demo.
    page.driver.type_on("//canvas[@id='canvas']", ESCAPE)
    state = wait_for("the end after Escape", lambda: page.state()[0] == "ended" and page.state())
    check(state[1] == 1, f"Escape on the playing demo ends it with 1: {state}", failures)


def start_windowed(page, query):
    """Opens the page, answers No, confirms the second box; returns that
    box and how long the page took to load (seconds, to the question)."""
    opened = time.monotonic()
    page.open(query)
    page.wait_box("the question")
    loaded_s = time.monotonic() - opened
    page.driver.click_button("No")
    box = page.wait_box("the box after the question")
    page.driver.click_button("OK")
    return box, loaded_s


def scenes(page, renderer, capture, site, work, failures):
    for name, ms in SCENE_TIMES.items():
        box, loaded_s = start_windowed(page, f"?from={ms}&hold")
        if ms == next(iter(SCENE_TIMES.values())):
            check(box == {"caption": "qel", "text": "checking d3dcaps is still for lamers", "style": "information",
                          "buttons": ["OK"]}, f"after No the information box: {box}", failures)
        wait_for(f"the frame at {ms} ms", lambda: page.shown_time() == ms)
        first_frame_ms = wait_for("the first frame's time", lambda: page.driver.run("return qelPage.firstFrameMs;"))
        # The held demo draws the same frame again and again; any is the one.
        picture = wait_for("the picture", page.picture)
        native = os.path.join(work, f"native-{ms}.png")
        if not os.path.exists(native):  # the same for every renderer
            subprocess.run([capture, "--at", str(ms), native], cwd=site, check=True, stdout=subprocess.DEVNULL)
        width, height, native_rgba = read_png_rgba(native)
        page_png = os.path.join(work, f"page-{renderer.name.split()[0]}-{ms}.png")
        write_png(page_png, picture, WIDTH, HEIGHT)
        if os.environ.get("QEL_PAGE_TEST_PICTURES"):
            out = os.environ["QEL_PAGE_TEST_PICTURES"]
            os.makedirs(out, exist_ok=True)
            shutil.copy(native, out)
            shutil.copy(page_png, out)
        worst, outliers, mean = compare(picture, native_rgba)
        print(f"     {name} at {ms} ms: largest channel difference {worst}, {outliers:.4%} of pixels over "
              f"{CHANNEL_TOLERANCE}, mean {mean:.3f}; page loaded in {loaded_s:.1f} s, click to first frame "
              f"{first_frame_ms:.0f} ms", flush=True)
        if renderer.channel_tolerance is None:
            close = outliers <= OUTLIER_FRACTION and mean <= MEAN_TOLERANCE
            how = "matches"
        else:
            close = worst <= renderer.channel_tolerance
            how = "equals" if renderer.channel_tolerance == 0 else f"is within {renderer.channel_tolerance} of"
        check((width, height) == (WIDTH, HEIGHT) and close,
              f"{name}: the page's picture {how} qel-capture --at {ms}", failures)


# Records the blocks the page's audio worklet plays, from the first that is
# not silence (the music after the start's wait) on: when its processor ran
# and how many frames it gave. A recorder loaded into the worklet's scope
# before the page's module wraps every processor registered, and sends its
# records in batches through the node's port, stamped with the clock both
# sides share (Date, whole milliseconds: the page's offset of it from
# performance.now() is read in the same whole milliseconds on every batch,
# so the rounding falls alike on both).
AUDIO_RECORDER = """
(() => {
  const calls = [], offsets = [];
  window.qelTestOutputLatency = (context) => context.outputLatency;
  window.qelTestAudioCalls = () => {
    const offset = offsets.reduce((a, b) => a + b, 0) / offsets.length;
    return calls.map(([date, length]) => [date - offset, length]);
  };
  const recorder = `
    const register = registerProcessor;
    globalThis.registerProcessor = (name, Processor) => register(name, class extends Processor {
      constructor(...args) { super(...args); this.qelCalls = []; this.qelCount = 0; }
      process(inputs, outputs, parameters) {
        const goesOn = super.process(inputs, outputs, parameters);
        const data = outputs[0][0];
        if ((this.qelCount || data.some((x) => x !== 0)) && this.qelCount < 5000) {
          this.qelCount++;
          this.qelCalls.push([Date.now(), data.length]);
          if (this.qelCalls.length >= 16) {
            this.port.postMessage({ qelTestCalls: this.qelCalls });
            this.qelCalls = [];
          }
        }
        return goesOn;
      }
    });`;
  const url = URL.createObjectURL(new Blob([recorder], { type: 'text/javascript' }));
  const addModule = AudioWorklet.prototype.addModule;
  AudioWorklet.prototype.addModule = function (module, options) {
    return addModule.call(this, url).then(() => addModule.call(this, module, options));
  };
  window.AudioWorkletNode = class extends AudioWorkletNode {
    constructor(...args) {
      super(...args);
      this.port.addEventListener('message', (event) => {
        const batch = event.data && event.data.qelTestCalls;
        if (!batch) return;
        offsets.push(Date.now() - performance.now());
        calls.push(...batch);
      });
    }
  };
})();"""

# Records the buffers SDL's Web Audio output takes, from the first that is
# not silence on: when the program's handler ran and how many frames it
# filled.
SCRIPT_PROCESSOR_RECORDER = """
(() => {
  const calls = [];
  window.qelTestOutputLatency = (context) => context.outputLatency;
  window.qelTestAudioCalls = () => calls;
  const accessor = Object.getOwnPropertyDescriptor(ScriptProcessorNode.prototype, 'onaudioprocess');
  Object.defineProperty(ScriptProcessorNode.prototype, 'onaudioprocess', {
    configurable: true,
    get() { return accessor.get.call(this); },
    set(handler) {
      accessor.set.call(this, handler && function (event) {
        const at = performance.now();
        handler.call(this, event);
        const data = event.outputBuffer.getChannelData(0);
        if ((calls.length || data.some((x) => x !== 0)) && calls.length < 5000) calls.push([at, data.length]);
      });
    },
  });
})();"""

# A browser without audio worklets.
WITHOUT_WORKLETS = "delete window.AudioWorkletNode;"

# A page that refuses the worklet's script, as a content security policy
# without blob: does.
REFUSED_WORKLET = """
AudioWorklet.prototype.addModule = function () {
  return Promise.reject(new DOMException('refused by the test', 'SecurityError'));
};"""

# The same in a browser where nothing else can play sound either: the page's
# audio contexts go once the worklet is refused, before SDL looks for them.
REFUSED_WORKLET_NO_AUDIO = """
AudioWorklet.prototype.addModule = function () {
  delete window.AudioContext;
  delete window.webkitAudioContext;
  return Promise.reject(new DOMException('refused by the test', 'SecurityError'));
};"""

# The page's audio contexts as in a browser without outputLatency; the test
# still reads it.
WITHOUT_OUTPUT_LATENCY = """
(() => {
  const real = Object.getOwnPropertyDescriptor(AudioContext.prototype, 'outputLatency');
  delete AudioContext.prototype.outputLatency;
  window.qelTestOutputLatency = (context) => real.get.call(context);
})();"""

# How far the demo time may be from what the latencies put it at: the
# clock runs free within 5 ms of the buffers' times, and the timestamps
# read in the page's blocks of 10 ms, the greatest of them taken. Without
# any latency past the worklet's block the demo time runs 30 ms and more ahead.
LATENCY_TOLERANCE_MS = 10


def clock(page, failures, without_output_latency=False):
    """The demo time moves with the sound the page plays: over a few seconds
    the music clock goes as far as the audio output's own clock, and the
    frames follow it; and it shows the music a buffer and the context's
    latency behind the buffers handed to the page's sound."""
    page.driver.console()  # what came before this run
    scripts = [AUDIO_RECORDER] + ([WITHOUT_OUTPUT_LATENCY] if without_output_latency else [])
    label = " without outputLatency" if without_output_latency else ""
    start_ms = 20000
    readings = play_and_measure(page, start_ms, scripts, "worklet", label, failures)
    check(readings[0]["hasOutputLatency"] != without_output_latency,
          f"the page's audio context {'lacks' if without_output_latency else 'has'} outputLatency", failures)
    latency(page, start_ms, readings, label, failures)
    close_the_demo(page, failures)
    console_only_the_program(page, label, failures)


# The rounds where the worklet cannot play: the page's scripts, the output
# the sound must come through, and the program's lines that must say so.
WORKLET_LOAD_FAILED = "qel: the sound's audio worklet did not load: "
FALLBACKS = [
    (" without audio worklets", [SCRIPT_PROCESSOR_RECORDER, WITHOUT_WORKLETS], "SDL", []),
    (" with the worklet refused", [SCRIPT_PROCESSOR_RECORDER, REFUSED_WORKLET], "SDL",
     [WORKLET_LOAD_FAILED, "qel: the sound plays through SDL's Web Audio output instead"]),
    (" with the worklet refused and no other sound", [REFUSED_WORKLET_NO_AUDIO], "none",
     [WORKLET_LOAD_FAILED, "qel: no other sound output could be opened: the demo plays on without sound"]),
]


def fallbacks(page, failures):
    """Where the page's own worklet cannot play, the demo plays on in step:
    through SDL's output, following its sound as closely as the worklet's,
    else without sound on the system's clock; the program says once what
    happened, and the browser adds no error of its own."""
    start_ms = 20000
    for label, scripts, output, said in FALLBACKS:
        page.driver.console()  # what came before this round
        readings = play_and_measure(page, start_ms, scripts, output, label, failures)
        if output == "SDL":
            latency(page, start_ms, readings, label, failures)
        close_the_demo(page, failures)
        lines = page.driver.run("return qelPage.output;")
        sound_lines = [line for line in lines if "sound" in line or "audio" in line]
        check(len(sound_lines) == len(said) and all(line.startswith(start) for line, start in zip(sound_lines, said)),
              f"the program says once what became of the sound{label}: {sound_lines}", failures)
        errors = [message for level, message in page.driver.console()
                  if level == "SEVERE" and not any(line and line in message for line in lines)]
        check(not errors, f"the console shows no error but the program's{label}: {errors[:3]}", failures)


def play_and_measure(page, start_ms, scripts, output, label, failures):
    """Starts the demo at start_ms with scripts run before the page's own,
    checks that it plays through output ('worklet', 'SDL' or 'none') and
    that over a few seconds the music clock keeps to the sound (or without
    sound to the system's clock) and the frames follow it; returns the
    readings."""
    identifiers = [page.driver.add_script(source) for source in scripts]
    start_windowed(page, f"?from={start_ms}")
    for identifier in identifiers:
        page.driver.remove_script(identifier)
    # The music starts once the browser draws at its pace.
    wait_for("the demo time to move", lambda: page.shown_time() > start_ms)
    def sample():
        return page.driver.run("""
            const q = qelPage.instance, audio = qelPage.audioContext();
            return { output: q.qelSound ? 'worklet' : q.SDL2 && q.SDL2.audioContext ? 'SDL' : 'none',
                     clock: q._qel_demo_time(), now: performance.now(), shown: qelPage.shownTime(),
                     audio: audio ? audio.currentTime : null, state: audio ? audio.state : null,
                     hasOutputLatency: audio ? 'outputLatency' in audio : null };""")
    first = sample()
    check(first["output"] == output, f"the page plays its sound through {output}{label}: {first['output']}",
          failures)
    if output != "none":
        check(first["state"] == "running", f"the page plays sound after the click{label}: {first['state']}",
              failures)
    readings = [first]
    for _ in range(8):  # a stretch to measure over, not a wait for an event
        time.sleep(0.5)
        readings.append(sample())
    second = readings[-1]
    clock_s = (second["clock"] - first["clock"]) / 1000
    shown_s = (second["shown"] - first["shown"]) / 1000
    if output == "none":
        # Without sound the clock runs with the system's, read in the same call.
        audio_s = (second["now"] - first["now"]) / 1000
        measured, follows = "the system's clock", "the system's clock"
    else:
        audio_s = (second["audio"] or 0) - (first["audio"] or 0)
        measured, follows = "sound", "the sound"
    print(f"     over {audio_s:.2f} s of {measured} the music clock moved {clock_s:.2f} s and the frames "
          f"{shown_s:.2f} s{label}", flush=True)
    # Both clocks are read in one call; the audio's moves in steps of its
    # buffers (23 ms each), the music clock between them with the system's.
    check(audio_s > 1 and abs(clock_s - audio_s) < 0.1, f"the demo time follows {follows}{label}", failures)
    # The frames show the clock's time when the busy machine lets them.
    check(shown_s > audio_s / 2, f"the frames move with the demo time{label}", failures)
    return readings


def close_the_demo(page, failures):
    page.driver.run("qelPage.instance._qel_close();")
    state = wait_for("the end", lambda: page.state()[0] == "ended" and page.state())
    check(state[1] == 1, f"closing ends the demo with 1: {state}", failures)


def console_only_the_program(page, label, failures):
    """Nothing on the console since the last look but the program's own
    lines: no warning of the browser's (a deprecated audio node, say)."""
    lines = page.driver.run("return qelPage.output;")
    entries = page.driver.console()
    others = [message for _, message in entries if not any(line and line in message for line in lines)]
    for message in set(entries) - set(others):
        print(f"     the program said: {message[1]}", flush=True)
    check(not others, f"the console shows nothing but the program's lines{label}: {others[:3]}", failures)


def latency(page, start_ms, readings, label, failures):
    """The demo time against the buffers the page's sound took: the music
    of the first buffer after the start's wait starts at start_ms, each
    buffer follows the last, and the demo time shows what was handed the
    latency earlier."""
    figures = page.driver.run("""
        const audio = qelPage.audioContext();
        return { calls: window.qelTestAudioCalls(), rate: audio.sampleRate, base: audio.baseLatency || 0,
                 output: window.qelTestOutputLatency(audio) || 0 };""")
    calls, rate = figures["calls"], figures["rate"]
    if len(calls) < 2:
        check(False, f"the page's sound took its buffers{label}: {len(calls)}", failures)
        return
    # When the line of buffers, each as long as it holds, started: the
    # median of what each buffer gives, as the handler may run late.
    starts, frames = [], 0
    for at, length in calls:
        starts.append(at - frames / rate * 1000)
        frames += length
    handed_ms = statistics.median(starts)
    behind = statistics.median(r["now"] - handed_ms - (r["clock"] - start_ms) for r in readings)
    expected = (calls[0][1] / rate + figures["base"] + figures["output"]) * 1000
    print(f"     the demo time runs {behind:.1f} ms behind the blocks played; a block, the base and the "
          f"output latency make {expected:.1f} ms{label}", flush=True)
    check(abs(behind - expected) <= LATENCY_TOLERANCE_MS,
          f"the demo time shows the music heard, the output latency after its buffer{label}", failures)


def the_end(page, failures):
    """Played to its last end, the demo says so and offers to play again,
    which puts the question again."""
    start_windowed(page, "?from=117000")
    state = wait_for("the demo's end", lambda: page.state()[0] == "ended" and page.state())
    shown = wait_for("the page after the end", lambda: page.driver.run("""
        const again = document.getElementById('again');
        return !again.hidden && [document.getElementById('message').textContent, again.textContent];"""))
    check(state[1] == 1 and shown == ["The demo has ended.", "Play again"],
          f"at the end the page says so and offers to play again: {state} {shown}", failures)
    page.driver.run("document.getElementById('again').click();")
    box = page.wait_box("the question again")
    check(box["text"] == "fullscreen zintar?", f"Play again puts the question again: {box['text']!r}", failures)
    page.driver.click_button("Cancel")
    wait_for("the end after Cancel", lambda: page.state()[0] == "ended")


def damaged_archive(page, renderer, capture, site, work, failures):
    """A damaged archive dropped on the page: the box says what the native
    player says of it."""
    with open(os.path.join(site, "we_rule.qel"), "rb") as f:
        archive = bytearray(f.read())
    # Cut off its second half, the members' directory with it.
    archive = archive[:len(archive) // 2]
    native_dir = os.path.join(work, "damaged")
    os.makedirs(native_dir)
    with open(os.path.join(native_dir, "we_rule.qel"), "wb") as f:
        f.write(archive)
    shutil.copy(os.path.join(site, "video.avi"), native_dir)
    native = subprocess.run([capture, "--at", "0", "x.png"], cwd=native_dir, capture_output=True, text=True)
    native_line = native.stderr.strip().splitlines()[-1] if native.stderr.strip() else ""
    native_message = native_line.split(": ", 1)[1] if ": " in native_line else native_line

    page.open()
    page.wait_box("the question")
    boxes = page.driver.run("return qelPage.boxes.length;")
    page.driver.run("""
        const bytes = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
        const transfer = new DataTransfer();
        transfer.items.add(new File([bytes], 'we_rule.qel'));
        document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));""",
                    base64.b64encode(bytes(archive)).decode())
    wait_for("the question for the dropped archive",
             lambda: page.driver.run("return qelPage.boxes.length;") > boxes and page.box())
    page.driver.click_button("No")
    page.wait_box("the box after the question")
    page.driver.click_button("OK")
    box = wait_for("the error box", lambda: (b := page.box()) and b["style"] == "error" and b)
    check(native.returncode != 0 and native_message != "" and box["text"] == native_message,
          f"the damaged archive's box says what the native player says: {box['text']!r} / {native_message!r}",
          failures)
    page.driver.click_button("OK")
    state = wait_for("the end", lambda: page.state()[0] == "ended" and page.state())
    check(state[1] == 0, f"the damaged archive ends the run with 0: {state}", failures)
    console_clean(page, renderer, failures, allowed=[native_message] if native_message else [])


if __name__ == "__main__":
    sys.exit(main())
