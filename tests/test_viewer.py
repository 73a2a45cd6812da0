"""The live viewers' frame protocol without a browser: the messages the kernel
sends are caught where the widget would send them, and the test answers as the
browser does (acknowledgements, steps, painted cells)."""

import gc
import queue
import time

import numpy as np
import pytest

pytest.importorskip("anywidget")

import tessomat  # noqa: E402
from tessomat.notebook import viewer as viewer_module  # noqa: E402
from reference import generations, random_rule  # noqa: E402

WAIT = 30  # seconds for a frame that is due; the thread sends it in milliseconds


class Browser:
    """Catches what the viewers send and answers like the page would."""

    def __init__(self, monkeypatch):
        self.messages = queue.Queue()
        monkeypatch.setattr(viewer_module, "_transmit", self._receive)

    def _receive(self, widget, content, data):
        self.messages.put((widget, content, bytes(data)))

    def frame(self):
        widget, content, data = self.messages.get(timeout=WAIT)
        assert content["type"] == "frame", content
        return widget, content, data

    def ack(self, widget, content):
        widget._receive(widget, {"type": "ack", "frame": content["frame"]}, [])

    def quiet(self, seconds=0.3):
        """Whether nothing arrives for a while."""
        try:
            self.messages.get(timeout=seconds)
        except queue.Empty:
            return True
        return False


@pytest.fixture
def browser(monkeypatch):
    return Browser(monkeypatch)


def reference_grid(start, table, states, count):
    height, width = start.shape
    flat = generations(tessomat.array_to_grid(start), width, height, table, states, count)
    return tessomat.grid_to_array(flat.tolist(), width, height)


@pytest.fixture
def automaton():
    states, width, height = 3, 13, 9
    table = random_rule(states, 7)
    start = np.random.default_rng(5).integers(0, states, (height, width)).astype(np.uint8)
    return table, states, start


def test_played_frames_are_the_reference_run_one_byte_per_cell(browser, automaton):
    table, states, start = automaton
    simulation = tessomat.Simulation((table, states), start)
    viewer = tessomat.Viewer(simulation, speed=3, playing=True)
    try:
        seen = []
        for _ in range(4):
            widget, content, data = browser.frame()
            assert widget is viewer and len(data) == start.size
            cells = np.frombuffer(data, np.uint8).reshape(start.shape)
            expected = reference_grid(start, table, states, content["generation"])
            assert np.array_equal(cells, expected), content["generation"]
            assert content["census"] == tessomat.census(expected, states)
            seen.append(content["generation"])
            browser.ack(viewer, content)
        assert seen == [0, 3, 6, 9]  # the start grid first
    finally:
        viewer.close()


def test_a_frame_waits_for_the_acknowledgement_of_the_last(browser, automaton):
    table, states, start = automaton
    simulation = tessomat.Simulation((table, states), start)
    viewer = simulation.viewer(playing=True)
    try:
        _, first, _ = browser.frame()
        assert browser.quiet()  # no acknowledgement: nothing more is sent, and one
        assert first["generation"] == 0 and simulation.generation == 1  # frame is computed ahead
        viewer._receive(viewer, {"type": "ack", "frame": first["frame"] + 5}, [])
        assert browser.quiet()  # not the frame that was sent
        browser.ack(viewer, first)
        _, second, _ = browser.frame()
        assert second["frame"] == first["frame"] + 1 and second["generation"] == 1
        assert viewer.frames_acknowledged == 1
        # A new view has nothing to acknowledge: it gets the current frame.
        viewer._receive(viewer, {"type": "ready"}, [])
        _, again, _ = browser.frame()
        assert again["generation"] in (1, 2)  # the frame may have gone on meanwhile
    finally:
        viewer.close()


def test_speed_step_and_painting_change_the_simulation(browser, automaton):
    table, states, start = automaton
    simulation = tessomat.Simulation((table, states), start)
    viewer = tessomat.Viewer(simulation)
    try:
        _, content, data = browser.frame()  # paused: the start grid, once
        assert content["generation"] == 0
        assert np.array_equal(np.frombuffer(data, np.uint8).reshape(start.shape), start)
        browser.ack(viewer, content)
        assert browser.quiet()
        viewer._receive(viewer, {"type": "step"}, [])
        _, content, _ = browser.frame()
        assert content["generation"] == simulation.generation == 1 and not viewer.playing
        browser.ack(viewer, content)
        # Cell (x=4, y=2) and one index off the grid, which is left out.
        viewer._receive(viewer, {"type": "paint", "state": 2, "cells": [2 * 13 + 4, 10**6]}, [])
        _, content, data = browser.frame()
        assert simulation.cells[2, 4] == 2 and np.frombuffer(data, np.uint8)[2 * 13 + 4] == 2
        assert content["generation"] == 1
        browser.ack(viewer, content)
        viewer._receive(viewer, {"type": "paint", "state": 9, "cells": [0]}, [])  # no such state
        assert browser.quiet()
        viewer.speed = 4096
        with pytest.raises(Exception, match="speed must be 1 to 4096"):
            viewer.speed = 0
        viewer.step()
        _, content, _ = browser.frame()
        assert content["generation"] == 2  # a step is one generation whatever the speed
    finally:
        viewer.close()


def test_closing_stops_the_thread_and_errors_reach_the_page(browser):
    simulation = tessomat.Simulation("B3/S23", tessomat.soup(8, 8, 2, 0.5, 1))
    viewer = tessomat.Viewer(simulation, playing=True)
    browser.frame()
    viewer.close()
    assert not viewer.running
    # A viewer collected without close() ends its thread too.
    other = tessomat.Viewer(simulation)
    player = other._player
    browser.frame()
    other.close = lambda: None  # as if the widget vanished without closing
    viewer_module.anywidget.AnyWidget.close(other)
    del other
    gc.collect()
    deadline = time.monotonic() + WAIT
    while player.running and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not player.running
    # A computation that fails pauses the viewer and says why in the status line.
    broken = tessomat.Viewer(simulation)
    try:
        browser.ack(*browser.frame()[:2])
        broken.simulation.advance = lambda generations: 1 / 0
        broken.step()
        _, content, _ = browser.messages.get(timeout=WAIT)
        assert content == {"type": "error", "message": "division by zero"}
        assert not broken.playing and broken.running
    finally:
        broken.close()


def test_tiles_of_a_batch_and_of_sweep_rows(browser):
    soups = np.stack([tessomat.soup(10, 7, 3, 0.5, seed) for seed in range(3)])
    rules = ["B2/S/C3", "random:3:4", "cyclic:3:1"]
    batch = tessomat.Batch(rules, soups)
    tiles = tessomat.TileViewer(batch, speed=2, playing=True)
    try:
        assert [t["label"] for t in tiles.tiles] == batch.labels
        _, content, data = browser.frame()
        assert content["generation"] == 0
        assert np.array_equal(np.frombuffer(data, np.uint8).reshape(soups.shape), soups)
        browser.ack(tiles, content)
        _, content, data = browser.frame()
        grids = np.frombuffer(data, np.uint8).reshape(soups.shape)
        expected = tessomat.Batch(rules, soups)
        expected.advance(2)
        assert content["generation"] == 2 and np.array_equal(grids, expected.cells)
    finally:
        tiles.close()

    rows = tessomat.explore(["B3/S23", "B36/S23", tessomat.rule_from_string("B2/S/C3")],
                            (12, 8), 5)
    sheet = tessomat.TileViewer(rows)
    try:
        assert [t["label"] for t in sheet.tiles] == ["B3/S23", "B36/S23", "table 2"]
        _, content, data = browser.frame()
        grids = np.frombuffer(data, np.uint8).reshape(3, 8, 12)
        assert all(np.array_equal(g, row.final) for g, row in zip(grids, rows))
        browser.ack(sheet, content)
        sheet.step()
        _, content, data = browser.frame()
        grids = np.frombuffer(data, np.uint8).reshape(3, 8, 12)
        # Rule strings go on from their grids; a bare table stays as it was.
        assert np.array_equal(grids[0], tessomat.run_cells("B3/S23", rows[0].final, 1))
        assert np.array_equal(grids[2], rows[2].final)
    finally:
        sheet.close()
    with pytest.raises(ValueError, match="no grid"):
        tessomat.TileViewer(tessomat.explore(["B3/S23"], 8, 2, keep_grids=False))


def test_hexagonal_rules_are_sent_to_be_drawn_as_hexagons(browser):
    cells = tessomat.soup(10, 7, 2, 0.5, 1)
    for rule, hexagonal in [("B2/S34H", True), ("B24/S1234/C4H", True), ("B3/S23", False)]:
        viewer = tessomat.Viewer(tessomat.Simulation(rule, cells))
        try:
            assert viewer.get_state()["hexagonal"] is hexagonal, rule
        finally:
            viewer.close()
    rows = tessomat.explore(["B2/S34H", "B3/S23"], (12, 8), 5)
    sheet = tessomat.TileViewer(rows)
    batch = tessomat.TileViewer(tessomat.Batch(["B2/S34H", "B2/S345H"], cells))
    try:
        assert [t["hexagonal"] for t in sheet.get_state()["tiles"]] == [True, False]
        assert [t["hexagonal"] for t in batch.get_state()["tiles"]] == [True, True]
    finally:
        sheet.close()
        batch.close()


@pytest.mark.parametrize("options, message", [
    (dict(zoom=float("nan")), "zoom must be 0"),
    (dict(zoom=-1), "zoom must be 0"),
    (dict(canvas_side=-1), "canvas_side must be 1 to 8192"),
    (dict(canvas_side=10**6), "canvas_side must be 1 to 8192"),
    (dict(palette=[[999, -5, 1]]), r"each 0 to 255, not \[999, -5, 1\]"),
    (dict(palette=[[1, 2]]), "each 0 to 255"),
    (dict(palette=[[0.5, 1, 1]]), "each 0 to 255"),
])
def test_viewer_refuses_what_it_cannot_draw(browser, options, message):
    simulation = tessomat.Simulation("B3/S23", np.zeros((8, 8), np.uint8))
    with pytest.raises(Exception, match=message):
        tessomat.Viewer(simulation, **options)


def test_messages_that_are_not_the_pages_are_ignored(browser):
    simulation = tessomat.Simulation("B3/S23", np.zeros((8, 8), np.uint8))
    viewer = tessomat.Viewer(simulation)
    try:
        widget, content, _ = browser.frame()
        for message in ({"type": "paint", "cells": None}, {"type": "paint", "state": 1},
                        {"type": "paint", "cells": [1, "a"], "state": 1},
                        {"type": "paint", "cells": [1], "state": "x"},
                        {"type": "paint", "cells": [1], "state": None}, "junk", None):
            viewer._receive(viewer, message, [])
        viewer._receive(viewer, {"type": "paint", "cells": [0, 9], "state": 1}, [])
        browser.ack(widget, content)
        _, content, data = browser.frame()
        assert np.flatnonzero(np.frombuffer(data, np.uint8)).tolist() == [0, 9]
        assert viewer.running and viewer._player.error is None
    finally:
        viewer.close()


def test_closing_waits_for_a_piece_of_a_frame_not_the_whole_frame():
    """A frame of 4096 generations is computed in pieces; a viewer closed
    while the first piece runs computes no other."""
    import threading
    from tessomat.notebook.player import Player

    class Source:
        def __init__(self):
            self.asked, self.entered, self.release = [], threading.Event(), threading.Event()

        def advance(self, generations):
            self.asked.append(generations)
            self.entered.set()
            self.release.wait(WAIT)

        def frame(self):
            return {}, b""

    class Widget:
        pass

    source, widget, sent = Source(), Widget(), queue.Queue()
    player = Player(widget, source, lambda widget, content, data: sent.put(content))
    player.acknowledge(sent.get(timeout=WAIT)["frame"])  # the first frame, the start, is drawn
    player.speed(4096)
    player.play(True)
    try:
        assert source.entered.wait(WAIT)
        player.stop(wait=False)
    finally:
        source.release.set()
    player.stop()
    assert not player.running
    assert sum(source.asked) < 4096


def test_viewers_left_open_end_with_the_interpreter_and_leak_nothing(tmp_path):
    import subprocess
    import sys
    code = ("import numpy as np, tessomat\n"
            "viewers = [tessomat.Viewer(tessomat.Simulation('B3/S23', np.zeros((8, 8), "
            "np.uint8)), playing=True) for _ in range(5)]\n"
            "print('made')\n")
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=120)
    assert done.returncode == 0 and done.stdout == "made\n", done.stderr
    assert "leaked" not in done.stderr, done.stderr
