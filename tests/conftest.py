"""Shared fixtures: a private X server for the tests that open windows, and a
way to run a snippet in a fresh interpreter (so that a crash is seen as one)."""

import os
import shutil
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from last_words import LastWords

#: Said on pytest's own standard error if the process ends without a summary.
LAST_WORDS = LastWords()


def pytest_configure(config):
    LAST_WORDS.keep_stderr(config)


def pytest_runtest_logstart(nodeid, location):
    LAST_WORDS.started(nodeid)


def pytest_sessionfinish(session, exitstatus):
    LAST_WORDS.finished()


# The tests of the OpenGL programs reach them through the toolkit, which would
# take the processor's native engine on a software renderer; they ask for the
# GPU unless the run asks for a device itself (TESSOMAT_DEVICE=cpu runs them
# all on the native engine).  The native engine's own tests name their device.
os.environ.setdefault("TESSOMAT_DEVICE", "gpu")


class XServer:
    """An Xvfb process started by the tests on a display it picked as free."""

    def __init__(self, width=1024, height=768):
        if shutil.which("Xvfb") is None:
            pytest.skip("Xvfb is not installed")
        read_fd, write_fd = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{width}x{height}x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        with os.fdopen(read_fd) as pipe:
            number = pipe.readline().strip()
        if not number:
            self.process.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = f":{number}"

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


@pytest.fixture(scope="session")
def x_server():
    server = XServer()
    LAST_WORDS.watch_x_connection(server)
    previous = os.environ.get("DISPLAY")
    os.environ["DISPLAY"] = server.display
    yield server
    if previous is None:
        os.environ.pop("DISPLAY", None)
    else:
        os.environ["DISPLAY"] = previous
    server.stop()


@pytest.fixture
def display(x_server):
    """The display name of the tests' X server; DISPLAY is set to it."""
    return x_server.display


@pytest.fixture(scope="module")
def held_x_connection(x_server):
    """One connection to the tests' X server held open for a module: an X
    server resets itself whenever its last client leaves, and a child that
    connects during a reset cannot open its window."""
    from xwindow import connect
    conn = connect(x_server.display)
    yield conn
    conn.close()


@pytest.fixture
def xconn(display):
    """A connection of the test's own to the X server."""
    from xwindow import connect
    conn = connect(display)
    yield conn
    conn.close()


def run_python(code, env=None, timeout=120):
    """Runs `code` in a new interpreter; returns the CompletedProcess (text output)."""
    return subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True, text=True, timeout=timeout,
        env=dict(os.environ, **(env or {})))


def without_display():
    """The environment with no X or Wayland display to reach."""
    return {key: value for key, value in os.environ.items()
            if key not in ("DISPLAY", "WAYLAND_DISPLAY")}


def interrupt_when_ready(code, ready="ready", delay=0.5, timeout=60):
    """Runs `code` in a new interpreter with no display, sends it SIGINT
    `delay` seconds after it printed the line `ready`, and returns what it
    printed after that, with its standard error."""
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(code)], text=True,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=without_display())
    try:
        assert child.stdout.readline() == ready + "\n"
        time.sleep(delay)
        child.send_signal(signal.SIGINT)
        return child.communicate(timeout=timeout)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
