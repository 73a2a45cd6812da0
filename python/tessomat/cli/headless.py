"""A private virtual X server (Xvfb) for runs on machines without a display."""

from __future__ import annotations

import contextlib
import os
import select
import shutil
import subprocess

from ..processes import dies_with_this_process

INSTALL_HINT = ("Xvfb is not installed; install it (on Debian or Ubuntu: "
                "apt-get install xvfb) and try again")


class HeadlessError(RuntimeError):
    """Xvfb is missing or did not start."""


@contextlib.contextmanager
def virtual_display(width: int = 1024, height: int = 768, timeout: float = 30.0):
    """Starts Xvfb on a free display, points DISPLAY at it for the duration of
    the block (yielding the display name) and stops it afterwards.

    The server runs with -noreset: by default an X server resets when its last
    client disconnects and refuses connections for a moment while it does, and
    every engine run opens and closes its own connection.  It runs in a
    session of its own, so that a terminal's Ctrl-C reaches only this program
    (which then stops the server itself), and it gets SIGTERM from the kernel
    should this program die without stopping it.
    """
    executable = shutil.which("Xvfb")
    if executable is None:
        raise HeadlessError(INSTALL_HINT)
    read_fd, write_fd = os.pipe()
    try:
        process = subprocess.Popen(
            [executable, "-displayfd", str(write_fd), "-screen", "0",
             f"{width}x{height}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL, start_new_session=True,
            preexec_fn=dies_with_this_process())  # pylint: disable=subprocess-popen-preexec-fn
    except OSError as error:
        os.close(read_fd)
        os.close(write_fd)
        raise HeadlessError(f"Xvfb could not be started: {error}") from None
    os.close(write_fd)
    try:
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            while not number.endswith(b"\n"):
                ready, _, _ = select.select([pipe], [], [], timeout)
                piece = os.read(pipe.fileno(), 64) if ready else b""
                if not piece:
                    break
                number += piece
        number = number.strip().decode()
        if not number.isdigit():
            raise HeadlessError("Xvfb did not start (no display number within "
                                f"{timeout:g} s)")
        display = f":{number}"
        previous = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = display
        try:
            yield display
        finally:
            if previous is None:
                os.environ.pop("DISPLAY", None)
            else:
                os.environ["DISPLAY"] = previous
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
