#!/usr/bin/env python3
"""Benchmark section: the notebook viewer's frame rate in a browser.

JupyterLab on 127.0.0.1 and headless Chromium (Debian's, under Selenium) open
a notebook with a viewer of a 512 x 512 Life soup at 1 generation per frame;
the figure is the frames the page drew and acknowledged per second while
playing.  Beside it, the same frames made in this process alone (a generation
computed, the grid read back and turned into the message's bytes and census):
what the kernel could send if the browser and the connection cost nothing.

Every acknowledgement is a message to the kernel, which answers with a busy
and an idle status; JupyterLab redraws its kernel indicators for each, and
that costs the page more than the frame itself.  So the frame rate is
measured twice: with JupyterLab as it comes, and with the server told that
comm messages are no user activity (``UNTRACKED_COMM``, one line of server
configuration), which leaves the indicators alone.

    python bench/run.py --section bench_viewer
    python bench/bench_viewer.py [--quick]
"""

from __future__ import annotations

import argparse
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

import tessomat

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests"))
import jupyter_browser  # noqa: E402  (the browser tests' JupyterLab and Chromium)

NUMBER = 9
TITLE = "the notebook viewer in headless Chromium (ratio = browser / kernel alone)"
SIDE = 512
TARGET_FPS = 20
MODES = {"full": dict(seconds=10.0, reps=3), "quick": dict(seconds=3.0, reps=1)}
START = f"tessomat.soup({SIDE}, {SIDE}, 2, 0.3, 1)"
#: The server configuration under which widget messages leave the kernel
#: indicators alone.
UNTRACKED_COMM = 'c.MappingKernelManager.untracked_message_types.append("comm_msg")\n'


def kernel_frames_per_second(seconds: float) -> float:
    """Frames a second made without a browser by the viewer's own source:
    advance, read back, the message's census and bytes."""
    from tessomat.notebook.viewer import _SimulationSource
    source = _SimulationSource(tessomat.Simulation("B3/S23", tessomat.soup(SIDE, SIDE, 2, 0.3, 1)))
    frames, start = 0, time.perf_counter()
    while time.perf_counter() - start < seconds:
        source.advance(1)
        source.frame()
        frames += 1
    return frames / (time.perf_counter() - start)


def browser_frames_per_second(seconds: float, reps: int, log, config: str = "") -> list:
    """Frames acknowledged per second by the page, once per repetition, with
    `config` as the server's configuration."""
    with tempfile.TemporaryDirectory() as folder:
        root = Path(folder)
        jupyter_browser.write_notebook(
            root / "viewer.ipynb",
            f"import tessomat\nsim = tessomat.Simulation('B3/S23', {START})\n"
            "viewer = tessomat.Viewer(sim)\nviewer")
        server = jupyter_browser.JupyterLab(root, config=config)
        try:
            browser = jupyter_browser.chromium()
            try:
                lab = jupyter_browser.Lab(server, browser, "viewer.ipynb")
                lab.run_cell(0)
                viewer = lab.viewer()
                frames = lambda: int(viewer.get_attribute("data-frames") or 0)  # noqa: E731
                lab.wait_for(lambda: frames() >= 1, "the first frame")
                play = viewer.find_element(lab.by.CSS_SELECTOR, 'button[data-action="play"]')
                play.click()
                lab.wait_for(lambda: frames() >= 10, "frames while playing")
                rates = []
                for _ in range(reps):
                    first, start = frames(), time.perf_counter()
                    time.sleep(seconds)
                    rates.append((frames() - first) / (time.perf_counter() - start))
                    log(f"  {rates[-1]:.1f} frames/s")
                play.click()
                return rates
            finally:
                browser.quit()
        finally:
            server.stop()


def measure(bench):
    cfg = MODES["quick" if bench.mode == "quick" else "full"]
    problem = jupyter_browser.missing()
    if problem:
        bench.log(f"skipped: {problem}")
        return
    measured = []
    for server, config in (("JupyterLab as it comes", ""),
                           ("comm messages untracked", UNTRACKED_COMM)):
        bench.log(f"viewer of {SIDE}² in Chromium, 1 generation per frame, {server}")
        try:
            rates = browser_frames_per_second(cfg["seconds"], cfg["reps"], bench.log, config)
        except (AssertionError, RuntimeError) as error:  # the browser test says what is wrong
            bench.log(f"not measured: {error}")
            return
        measured.append((server, rates))
    kernel = kernel_frames_per_second(cfg["seconds"])
    for server, rates in measured:
        browser = float(np.median(rates))
        bench.row(NUMBER, f"viewer, 2 states, {SIDE}², 1 generation per frame, {server}: "
                  f"frames acknowledged per second (target {TARGET_FPS})",
                  f"{browser:.1f} frames/s", f"kernel alone {kernel:.1f} frames/s",
                  browser / kernel, browser_fps=rates, kernel_fps=kernel,
                  meets_target=browser >= TARGET_FPS)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()

    class Alone:
        mode = "quick" if args.quick else "full"
        rows = []

        @staticmethod
        def log(message):
            print(message, file=sys.stderr, flush=True)

        def row(self, *values, **numbers):
            self.rows.append(values)

    bench = Alone()
    measure(bench)
    for row in bench.rows:
        print(" | ".join(str(value) for value in row))


if __name__ == "__main__":
    main()
