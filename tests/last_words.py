"""What a test process says when it is about to end without pytest's summary.

pytest captures each test's standard error, so a process that a library ends
from C (Xlib does so when the connection to the X server is lost: it prints
one line, into the capture, and exits with status 1) would end the run
without a word.  This says, on the standard error that pytest found, which
test was running and why the process ends; and it keeps the test running in
a file (TESSOMAT_TEST_STATE) that scripts/test.sh reads when pytest ends
without finishing."""

import ctypes
import os
import signal
import subprocess


class LastWords:
    def __init__(self):
        self.fd = 2
        self.test = "(before the first test)"
        self.state = os.environ.get("TESSOMAT_TEST_STATE")
        self._handlers = []  # callbacks C holds: kept alive here

    def keep_stderr(self, config) -> None:
        """Keeps the standard error that pytest captures from the tests."""
        capture = config.pluginmanager.getplugin("capturemanager")
        if capture is None:
            self.fd = os.dup(2)
            return
        with capture.global_and_fixture_disabled():
            self.fd = os.dup(2)

    def say(self, text: str) -> None:
        try:
            os.write(self.fd, f"\n{text}\n".encode("utf-8", "replace"))
        except OSError:
            pass

    def _write_state(self, text: str) -> None:
        if self.state:
            try:
                with open(self.state, "w", encoding="utf-8") as stream:
                    stream.write(text + "\n")
            except OSError:
                pass

    def started(self, test: str) -> None:
        self.test = test
        self._write_state(f"running {test}")

    def finished(self) -> None:
        self._write_state("finished")

    def watch_x_connection(self, server) -> None:
        """Says why when this process loses its connection to `server` (an
        XServer of conftest) in the X library, which then ends it."""
        try:
            x11 = ctypes.CDLL("libX11.so.6")
        except OSError:
            return  # nothing in this process can hold an X connection
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p)

        def lost(_display):
            try:  # a server that died closes its connections just before it ends
                status = server.process.wait(timeout=1)
            except subprocess.TimeoutExpired:
                status = None
            if status is None:
                why = "its Xvfb is still running"
            elif status < 0:
                why = f"its Xvfb was ended by {signal.Signals(-status).name}"
            else:
                why = f"its Xvfb exited with status {status}"
            self.say(f"tests: the X connection to {server.display} was lost during "
                     f"{self.test} ({why}); the X library ends this process with status 1")
            return 0

        handler = handler_type(lost)
        self._handlers.append(handler)
        x11.XSetIOErrorHandler.argtypes = [handler_type]
        x11.XSetIOErrorHandler.restype = ctypes.c_void_p
        x11.XSetIOErrorHandler(handler)
