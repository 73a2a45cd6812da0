"""Helper programs (the private Xvfb, ffmpeg) that never outlive this process."""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import signal

_PR_SET_PDEATHSIG = 1
try:
    _LIBC = ctypes.CDLL(ctypes.util.find_library("c") or "libc.so.6", use_errno=True)
except OSError:  # not Linux: such a program is still stopped by its owner's cleanup
    _LIBC = None


def dies_with_this_process(sig: int = signal.SIGTERM):
    """A ``preexec_fn`` for :class:`subprocess.Popen`: the kernel sends the
    child `sig` when the thread that started it ends, however it ends (even
    by SIGKILL), so that no helper outlives the program that needs it."""
    parent = os.getpid()

    def setup():
        if _LIBC is not None:
            _LIBC.prctl(_PR_SET_PDEATHSIG, sig)
        if os.getppid() != parent:  # the parent died before prctl took effect
            os._exit(1)  # pylint: disable=protected-access
    return setup
