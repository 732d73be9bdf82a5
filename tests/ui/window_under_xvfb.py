#!/usr/bin/env python3
"""Runs the demo build of the installer on a virtual X display.

With a catalog served on loopback the window reaches the main form; a click
on the action button starts an installation, which fails (the server has no
Fabric profile) and shows its failure with "Retry"; a click on "Retry" brings
the form back; closing the window ends the program with exit code 0. With the
server gone the window shows the startup failure instead. Without any
display the program reports "Error: " and exits with code 1.

What the window shows is judged from screenshots: blue pixels of ImGui's
buttons, red pixels of failure texts. The screenshots are kept in the
artifact folder for a human to look at.

Usage: window_under_xvfb.py PROGRAM ARTIFACT_FOLDER PORT
Exit code 77 (skipped) when Xvfb is not installed.
"""

import ctypes
import functools
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

SKIPPED = 77
TITLE = "Varnel Client Installer"
CATALOG_PATH = "modpacks/varnel-client/installer-catalog.json"
# Generous bounds against hangs; none of them is a performance claim.
WAIT_SECONDS = 20.0


class Failure(Exception):
    pass


def catalog(port):
    def entry(mc, modpack, recommended):
        return {
            "mc_version": mc,
            "label": "Minecraft " + mc,
            "modpack_version": modpack,
            "loader": "fabric",
            "loader_version": "0.16.5",
            "mrpack_url": f"http://127.0.0.1:{port}/packs/varnel-{modpack}.mrpack",
            "mrpack_sha1": "0123456789abcdef0123456789abcdef01234567",
            "recommended": recommended,
        }

    return {"client": "varnel-client",
            "versions": [entry("1.21.1", "1.4.0", True), entry("1.20.4", "1.3.2", False)]}


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    requests = []

    def log_message(self, format, *args):
        QuietHandler.requests.append(self.path)


def wait_until(what, condition, seconds=WAIT_SECONDS):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        result = condition()
        if result:
            return result
        time.sleep(0.1)
    raise Failure("timed out waiting for " + what)


def serve(folder, port):
    """A file server for `folder` on the demo build's port. Other test
    programs may hold the port for a while, so it is tried again."""
    handler = functools.partial(QuietHandler, directory=str(folder))
    deadline = time.monotonic() + 60.0
    while True:
        try:
            return http.server.ThreadingHTTPServer(("127.0.0.1", port), handler)
        except OSError as error:
            if time.monotonic() > deadline:
                raise Failure(f"cannot serve on 127.0.0.1:{port}: {error}")
            time.sleep(0.5)


class Screen:
    """A virtual X display and the tools that look at it."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise Failure("Xvfb did not start")
        self.display = ":" + number
        self.env = dict(os.environ, DISPLAY=self.display)

    def close(self):
        self.server.terminate()
        self.server.wait()

    def run(self, *command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True)

    def find_window(self):
        found = self.run("xdotool", "search", "--onlyvisible", "--name", "^" + TITLE + "$")
        return found.stdout.split()[0] if found.returncode == 0 and found.stdout.strip() else None

    def window_size(self, window):
        geometry = self.run("xdotool", "getwindowgeometry", window).stdout
        for line in geometry.splitlines():
            if "Geometry:" in line:
                width, height = line.split()[-1].split("x")
                return int(width), int(height)
        raise Failure("no window geometry in: " + geometry)

    def screenshot(self, window, file):
        """The window's pixels, or None while it cannot be read (not drawn
        yet)."""
        shot = self.run("import", "-window", window, str(file))
        return Picture(file) if shot.returncode == 0 else None

    def click(self, window, x, y):
        self.run("xdotool", "windowfocus", "--sync", window)
        self.run("xdotool", "mousemove", "--window", window, str(x), str(y))
        time.sleep(0.2)
        self.run("xdotool", "click", "1")

    def close_window(self, window):
        """Asks the window to close the way a window manager does, with
        WM_DELETE_WINDOW; there is no window manager to ask here."""

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                        ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        connection = x11.XOpenDisplay(self.display.encode())
        if not connection:
            raise Failure("cannot open display " + self.display)
        event = Event()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(window)
        event.xclient.message_type = x11.XInternAtom(connection, b"WM_PROTOCOLS", 0)
        event.xclient.format = 32
        event.xclient.data[0] = x11.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
        x11.XSendEvent(connection, int(window), 0, 0, ctypes.byref(event))
        x11.XFlush(connection)
        x11.XCloseDisplay(connection)


class Picture:
    """The pixels of a screenshot, read through ImageMagick as a PPM."""

    def __init__(self, file):
        data = subprocess.run(["convert", str(file), "-depth", "8", "ppm:-"], capture_output=True,
                              check=True).stdout
        fields = data.split(maxsplit=4)
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = fields[4][-self.width * self.height * 3:]
        self.file = file

    def rows(self, bottom):
        for y in range(min(bottom, self.height)):
            start = y * self.width * 3
            yield y, self.pixels[start:start + self.width * 3]

    def count(self, predicate, bottom):
        total = 0
        for _, row in self.rows(bottom):
            for i in range(0, len(row), 3):
                if predicate(row[i], row[i + 1], row[i + 2]):
                    total += 1
        return total

    def lowest_band(self, predicate, bottom):
        """The centre of the lowest horizontal band of matching pixels above
        `bottom`: the bottom-most button of the central panel."""
        rows = {}
        for y, row in self.rows(bottom):
            xs = [i // 3 for i in range(0, len(row), 3) if predicate(row[i], row[i + 1], row[i + 2])]
            if len(xs) > 10:
                rows[y] = xs
        if not rows:
            return None
        y = max(rows)
        top = y
        while top - 1 in rows:
            top -= 1
        xs = [x for row_y in range(top, y + 1) for x in rows[row_y]]
        return (min(xs) + max(xs)) // 2, (top + y) // 2


def button_blue(r, g, b):
    # ImGui's button colour over the dark window background.
    return b > r + 50 and b > 90 and g < b


def failure_red(r, g, b):
    return r > 200 and g < 70 and b < 70


class Program:
    def __init__(self, path, screen, appdata, log):
        self.log = log
        self.process = subprocess.Popen([path], env=dict(screen.env, APPDATA=str(appdata)),
                                        stdout=log, stderr=subprocess.STDOUT)

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        if self.alive():
            self.process.terminate()
            self.process.wait()


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    program, artifacts, port = sys.argv[1], Path(sys.argv[2]), int(sys.argv[3])
    if shutil.which("Xvfb") is None:
        print("Xvfb is not installed: skipped")
        return SKIPPED
    for tool in ("xdotool", "import", "convert"):
        if shutil.which(tool) is None:
            print(tool + " is missing")
            return 1
    artifacts.mkdir(parents=True, exist_ok=True)
    try:
        check_no_display(program)
    except Failure as failure:
        print("FAILED:", failure)
        return 1

    with tempfile.TemporaryDirectory(prefix="varnel-xvfb-") as temp:
        temp = Path(temp)
        content = temp / "content"
        (content / CATALOG_PATH).parent.mkdir(parents=True)
        (content / CATALOG_PATH).write_text(json.dumps(catalog(port)))
        appdata = temp / "appdata"
        (appdata / ".minecraft").mkdir(parents=True)
        (appdata / ".minecraft" / "launcher_profiles.json").write_text('{"profiles": {}}')

        try:
            server = serve(content, port)
        except Failure as failure:
            print(failure)
            return 1
        threading.Thread(target=server.serve_forever, daemon=True).start()

        screen = Screen()
        programs = []
        try:
            with open(artifacts / "program.log", "w") as log:
                run_scenarios(program, screen, appdata, artifacts, server, programs, log)
        except Failure as failure:
            print("FAILED:", failure)
            print((artifacts / "program.log").read_text())
            return 1
        finally:
            for started in programs:
                started.stop()
            server.shutdown()
            server.server_close()
            screen.close()
    print("passed; screenshots in", artifacts)
    return 0


def check_no_display(program):
    """Without a display the shell cannot start: one "Error: " line, exit 1."""
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    try:
        result = subprocess.run([program], env=env, capture_output=True, text=True, timeout=WAIT_SECONDS)
    except subprocess.TimeoutExpired:
        raise Failure("the program kept running without a display")
    if result.returncode != 1 or not result.stderr.startswith("Error: ") or result.stderr.count("\n") != 1:
        raise Failure(f"without a display: exit code {result.returncode}, standard error {result.stderr!r}")


def run_scenarios(program, screen, appdata, artifacts, server, programs, log):
    panel_bottom = 340  # above the footer, whose links are blue too

    # The form, once the catalog has arrived.
    app = Program(program, screen, appdata, log)
    programs.append(app)
    window = wait_until("the window", screen.find_window)
    if screen.window_size(window) != (540, 400):
        raise Failure(f"window size {screen.window_size(window)}, expected 540x400")

    def form_shown(file):
        picture = screen.screenshot(window, artifacts / file)
        if picture and picture.count(button_blue, panel_bottom) > 1500 \
                and picture.count(failure_red, panel_bottom) == 0:
            return picture
        return None

    ready = wait_until("the main form", lambda: form_shown("ready.png"))
    if "/" + CATALOG_PATH not in QuietHandler.requests:
        raise Failure("the catalog was not fetched: " + repr(QuietHandler.requests))

    # A click on the action button starts an installation; the server has no
    # Fabric profile, so it fails and says so in red above "Retry".
    action = ready.lowest_band(button_blue, panel_bottom)
    screen.click(window, *action)

    def failure_shown(file):
        picture = screen.screenshot(window, artifacts / file)
        return picture if picture and picture.count(failure_red, panel_bottom) > 100 else None

    failed = wait_until("the install failure", lambda: failure_shown("install-failed.png"))
    if not any(path.startswith("/v2/versions/loader/1.21.1/0.16.5/profile/json")
               for path in QuietHandler.requests):
        raise Failure("the installation did not ask for the Fabric profile: " + repr(QuietHandler.requests))

    screen.click(window, *failed.lowest_band(button_blue, panel_bottom))
    wait_until("the form after Retry", lambda: form_shown("after-retry.png"))

    screen.close_window(window)
    try:
        code = app.process.wait(timeout=WAIT_SECONDS)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end when its window was closed")
    if code != 0:
        raise Failure(f"exit code {code} after closing the window")

    # Without the content server the window reports the failed startup.
    server.shutdown()
    server.server_close()
    unreachable = Program(program, screen, appdata, log)
    programs.append(unreachable)
    window = wait_until("the second window", screen.find_window)

    shown = wait_until("the startup failure", lambda: failure_shown("startup-failed.png"))
    if shown.count(button_blue, panel_bottom) != 0:
        raise Failure("buttons on the startup failure view")
    if not unreachable.alive():
        raise Failure("the program ended after the failed startup")


if __name__ == "__main__":
    sys.exit(main())
