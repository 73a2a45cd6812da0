"""X11 helpers for the window tests: a child interpreter that runs automata on
the tests' X server, and the means to find, photograph, resize and close the
window it opens, as a user (or a window manager) would."""

import os
import queue
import subprocess
import sys
import textwrap
import threading
import time

import numpy as np
from Xlib import X
from Xlib import display as xdisplay
from Xlib import error as xerror
from Xlib.protocol import event as xevent

TITLE = "Tessomat"

# Palette colour of each state, as the window shows it.
PALETTE = np.array([
    (20, 20, 20), (255, 255, 255), (255, 20, 20), (20, 30, 60), (40, 45, 80),
    (80, 67, 100), (160, 100, 120), (64, 150, 140), (128, 225, 160), (0, 81, 180),
    (0, 121, 200), (0, 181, 220), (0, 15, 240), (0, 22, 4)], dtype=np.int16)

# Largest difference per channel accepted between a shown colour and the palette
# (the GL picks the component size of the colour texture).
TOLERANCE = 2

# Code every child starts with: rule tables that fix what a generation looks like.
PROLOGUE = """
import sys
import tessomat_ext as ca

def fixed_rule(states, target):
    # every neighbourhood of every state becomes `target`
    return [target] * (states * ca.max_index(states))

def identity_rule(states):
    # every cell keeps its state
    columns = ca.max_index(states)
    return [state for state in range(states) for _ in range(columns)]

def report(name, result, automaton):
    print(name, result, len(automaton.output), flush=True)
"""


class Child:
    """A fresh interpreter running PROLOGUE + `code` on `display`.  Its standard
    output arrives line by line on a queue, so that the test can wait for a
    line with a timeout while the child sits in a run."""

    def __init__(self, code, display):
        source = PROLOGUE + textwrap.dedent(code)
        self.process = subprocess.Popen(
            [sys.executable, "-c", source], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=dict(os.environ, DISPLAY=display))
        self._lines = queue.Queue()
        self._errors = []
        threading.Thread(target=self._pump, args=(self.process.stdout, self._lines.put),
                         daemon=True).start()
        threading.Thread(target=self._pump, args=(self.process.stderr, self._errors.append),
                         daemon=True).start()

    @staticmethod
    def _pump(stream, sink):
        for line in stream:
            sink(line.rstrip("\n"))
        sink(None)

    def has_output(self):
        return not self._lines.empty()

    def line(self, timeout=60):
        """The next line of standard output; fails at end of output or timeout."""
        try:
            line = self._lines.get(timeout=timeout)
        except queue.Empty:
            raise AssertionError(f"no output from the automaton within {timeout} s") from None
        if line is None:
            self.process.wait(timeout=10)
            raise AssertionError(
                f"the automaton's process ended (status {self.process.returncode}); "
                f"stderr: {self.stderr()}")
        return line

    def proceed(self):
        """Lets a child that waits on its standard input go on."""
        self.process.stdin.write("\n")
        self.process.stdin.flush()

    def finish(self, timeout=60):
        """Closes the child's input and waits for its exit status."""
        self.process.stdin.close()
        return self.process.wait(timeout=timeout)

    def stderr(self):
        return "\n".join(line for line in self._errors if line is not None)

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()


def connect(display, timeout=30):
    """A connection to `display`.  An Xvfb whose last client has gone resets
    itself and drops connections made meanwhile, so a refused attempt is retried."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            return xdisplay.Display(display)
        except (xerror.DisplayError, xerror.ConnectionClosedError, OSError):
            if time.monotonic() > deadline:
                raise
            time.sleep(0.1)


def _title(conn, window):
    for name in ("_NET_WM_NAME", "WM_NAME"):
        prop = window.get_full_property(conn.intern_atom(name), X.AnyPropertyType)
        if prop is not None and prop.value:
            value = prop.value
            return value.decode("utf-8", "replace") if isinstance(value, bytes) else value
    return None


def status_title(name):
    """Whether `name` is a run's title: "Tessomat", or "Tessomat · ..." with status."""
    return name is not None and (name == TITLE or name.startswith(TITLE + " \u00b7 "))


def shown_windows(conn, title=TITLE):
    """The viewable top-level windows called `title`, or whose title `title`
    accepts when it is a function (there is no window manager, so the
    top-level windows are the root's children)."""
    accepts = title if callable(title) else (lambda name: name == title)
    found = []
    for window in conn.screen().root.query_tree().children:
        try:
            if (window.get_attributes().map_state == X.IsViewable
                    and accepts(_title(conn, window))):
                found.append(window)
        except xerror.XError:  # destroyed while we looked
            continue
    return found


def wait_window(conn, timeout=60, title=TITLE):
    """The one viewable window titled Tessomat (or as `title` accepts, see
    shown_windows), waiting for it to appear."""
    deadline = time.monotonic() + timeout
    while True:
        windows = shown_windows(conn, title)
        if len(windows) == 1:
            return windows[0]
        assert len(windows) < 2, "more than one Tessomat window is shown"
        assert time.monotonic() < deadline, f"no Tessomat window within {timeout} s"
        time.sleep(0.05)


def title_of(conn, window):
    return _title(conn, window)


def wait_title(conn, window, wanted, timeout=30):
    """Waits until the window's title is `wanted` (or `wanted` accepts it,
    when it is a function); returns the title."""
    accepts = wanted if callable(wanted) else (lambda name: name == wanted)
    deadline = time.monotonic() + timeout
    while True:
        name = _title(conn, window)
        if accepts(name):
            return name
        assert time.monotonic() < deadline, f"the title is {name!r}, not {wanted!r}"
        time.sleep(0.05)


def size(window):
    geometry = window.get_geometry()
    return geometry.width, geometry.height


def grab(window):
    """The window's picture as a height x width x 3 array of RGB bytes, top row first."""
    width, height = size(window)
    image = window.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF)
    assert image.depth == 24, "the tests' X server runs at depth 24"
    pixels = np.frombuffer(image.data, np.uint8).reshape(height, width, 4)
    return pixels[:, :, 2::-1].astype(np.int16)  # BGRX in memory


def palette_states(picture, palette=PALETTE):
    """The state whose colour in `palette` (by default the window's) each pixel
    shows, or -1 for any other colour."""
    palette = np.asarray(palette, dtype=np.int32)
    rgb = picture.astype(np.int32)
    keys = (rgb[:, :, 0] << 16) | (rgb[:, :, 1] << 8) | rgb[:, :, 2]
    colours, inverse = np.unique(keys.ravel(), return_inverse=True)
    rgb = np.stack([colours >> 16, (colours >> 8) & 255, colours & 255], axis=1)
    distance = np.abs(rgb[:, None, :] - palette[None, :, :]).max(axis=2)
    states = np.where(distance.min(axis=1) <= TOLERANCE, distance.argmin(axis=1), -1)
    return states[inverse].reshape(keys.shape)


def settled_picture(window, expected_size=None, timeout=60, calm=0.3, palette=PALETTE):
    """Waits until the window (at `expected_size`, when given) shows the same
    picture twice `calm` seconds apart, in `palette` colours only, and returns
    it.  An undrawn window is black, which is no palette colour."""
    deadline = time.monotonic() + timeout
    previous = None
    while time.monotonic() < deadline:
        if expected_size is not None and size(window) != tuple(expected_size):
            previous = None
            time.sleep(0.05)
            continue
        picture = grab(window)
        if (previous is not None and np.array_equal(previous, picture)
                and (palette_states(picture, palette) >= 0).all()):
            return picture
        previous = picture
        time.sleep(calm)
    raise AssertionError(f"the window showed no steady picture within {timeout} s "
                         f"(size {size(window)})")


def changed_picture(window, previous, timeout=30):
    """Waits until the window shows a picture other than `previous`, then until
    that picture holds still; returns it."""
    deadline = time.monotonic() + timeout
    while np.array_equal(grab(window), previous):
        assert time.monotonic() < deadline, f"the picture did not change within {timeout} s"
        time.sleep(0.05)
    return settled_picture(window, timeout=timeout, calm=0.2)


def cpu_seconds(pid):
    """Processor time (user and system) that process `pid` and its threads
    have used so far, from /proc."""
    with open(f"/proc/{pid}/stat") as stream:
        fields = stream.read().rsplit(")", 1)[1].split()
    # utime and stime are fields 14 and 15 of stat(5); fields[0] is field 3.
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def xdotool(display, *args):
    subprocess.run(["xdotool", *map(str, args)], check=True, timeout=30,
                   env=dict(os.environ, DISPLAY=display))


def resize(display, window, width, height):
    xdotool(display, "windowsize", "--sync", window.id, width, height)


def focus(display, window):
    xdotool(display, "windowfocus", "--sync", window.id)


def request_close(conn, window):
    """Asks the window to close as a window manager does for its close button:
    a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW."""
    protocols = conn.intern_atom("WM_PROTOCOLS")
    delete = conn.intern_atom("WM_DELETE_WINDOW")
    assert delete in window.get_wm_protocols(), "the window does not take close requests"
    message = xevent.ClientMessage(window=window, client_type=protocols,
                                   data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(message, event_mask=X.NoEventMask)
    conn.flush()


def unused_display():
    """A display name that no X server on this machine serves."""
    sockets = open("/proc/net/unix").read()
    for number in range(9000, 10000):
        path = f"/tmp/.X11-unix/X{number}"
        if (not os.path.exists(path) and path not in sockets
                and not os.path.exists(f"/tmp/.X{number}-lock")):
            return f":{number}"
    raise RuntimeError("no unused display number")

