"""The window's editor as a user works it, on the tests' private X server:
a rectangle selected with the mouse, copied to the system clipboard as RLE,
turned, pasted where the pointer is, cut, cleared, filled with a soup, and
every edit undone and redone; patterns pasted from another program through
the clipboard (xclip), in the toolkit's window and in the command line's
--edit."""

import json
import os
import shutil
import subprocess
import time

import numpy as np
import pytest

import tessomat
from tessomat.engine import PALETTE
from test_window_controls import DH, DW, pixel_of, session  # noqa: F401
from xwindow import grab, palette_states, request_close

pytestmark = [pytest.mark.usefixtures("held_x_connection"),
              pytest.mark.skipif(shutil.which("xclip") is None,
                                 reason="xclip is not installed (scripts/system-packages.sh "
                                        "test installs it)")]

SHOW = """
import json
import numpy as np
from tessomat import Simulation
sim = Simulation({rule!r}, np.array({cells}))
sim.show(paused=True, keep=True)
print(json.dumps([sim.generation, sim.cells.tolist()]), flush=True)
"""


def clipboard(display, text=None):
    """The system clipboard's text; with `text`, puts it there (xclip keeps
    serving it from the background, as another program would)."""
    env = dict(os.environ, DISPLAY=display)
    if text is None:
        return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True,
                              text=True, timeout=30, env=env).stdout
    subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=text, text=True,
                   timeout=30, env=env, check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return text


def shown(window):
    """The states at the centres of the cells (top row first): the
    selection's outline lies along cell edges, away from the centres."""
    states = palette_states(grab(window), PALETTE)
    return np.array([[states[pixel_of(x, y)[::-1]] for x in range(DW)]
                     for y in range(DH - 1, -1, -1)])


def wait_for(read, wanted, timeout=30):
    """Waits until read() gives `wanted` (arrays compared whole); returns it."""
    deadline = time.monotonic() + timeout
    while True:
        got = read()
        if np.array_equal(got, wanted):
            return got
        assert time.monotonic() < deadline, f"still {got!r}, not {wanted!r}"
        time.sleep(0.1)


def clipboard_cells(display):
    text = clipboard(display)
    try:
        return tessomat.parse_rle(text).cells
    except ValueError:
        return None


def select(s, corner, other):
    """A Shift + left drag from cell `corner` to cell `other` (x, y up)."""
    s.mouse(("move", *pixel_of(*corner)), ("keydown", "shift"), ("mousedown", "1"),
            ("move", *pixel_of(*other)), ("mouseup", "1"), ("keyup", "shift"))


def row_of(y):
    """The array row of cell row y (y counted up from the lower row)."""
    return DH - 1 - y


def test_select_copy_paste_turned_undo_and_redo(session, display):
    start = np.zeros((DH, DW), np.uint8)
    # Cells (2..4, 9..12), y up: no symmetry, so any turn would show.
    block = np.array([[1, 1, 0], [1, 0, 0], [1, 2, 2], [0, 0, 2]], np.uint8)
    start[row_of(12):row_of(9) + 1, 2:5] = block
    start[row_of(1), 17] = 1  # far from all the edits
    s = session(SHOW.format(rule="B2/S/C3", cells=start.tolist()), report=False)
    s.wait_status(0)
    wait_for(lambda: shown(s.window), start)

    select(s, (2, 12), (4, 9))
    # The selection is outlined along its edges, inside it.
    outline = (64, 153, 255)
    left, top = 40 * 2, 600 - 40 * 13  # pixels of the selection's upper-left corner
    wait_for(lambda: tuple(int(v) // 4 for v in grab(s.window)[top + 60, left]),
             tuple(v // 4 for v in outline))
    picture = grab(s.window)
    assert np.abs(picture[top, left + 60] - outline).max() <= 2
    assert np.abs(picture[top + 60, left + 3 * 40 - 1] - outline).max() <= 2
    assert np.abs(picture[top + 60, left + 20] - outline).max() > 2  # inside, not on the edge
    s.keys("ctrl+c")
    wait_for(lambda: clipboard_cells(display), block)
    assert tessomat.parse_rle(clipboard(display)).rule == "B2/S/C3"
    s.keys("r")  # the clipboard's pattern a quarter turn clockwise
    turned = np.rot90(block, -1)
    wait_for(lambda: clipboard_cells(display), turned)

    s.mouse(("move", *pixel_of(10, 8)))
    s.keys("ctrl+v")  # its upper-left cell under the pointer
    pasted = start.copy()
    pasted[row_of(8):row_of(8) + turned.shape[0], 10:10 + turned.shape[1]] = turned
    wait_for(lambda: shown(s.window), pasted)

    s.keys("ctrl+z")
    wait_for(lambda: shown(s.window), start)
    s.keys("ctrl+shift+z")
    wait_for(lambda: shown(s.window), pasted)
    s.keys("ctrl+z")
    wait_for(lambda: shown(s.window), start)
    s.keys("ctrl+y")
    wait_for(lambda: shown(s.window), pasted)

    # The pasted area is selected: cut takes it to the clipboard.
    s.keys("ctrl+x")
    wait_for(lambda: shown(s.window), start)
    wait_for(lambda: clipboard_cells(display), turned)
    s.keys("h")  # mirrored left to right, pasted again elsewhere
    s.mouse(("move", *pixel_of(13, 5)))
    s.keys("ctrl+v")
    mirrored = start.copy()
    mirrored[row_of(5):row_of(5) + turned.shape[0], 13:13 + turned.shape[1]] = turned[:, ::-1]
    wait_for(lambda: shown(s.window), mirrored)
    # Undo goes back through every edit to the start grid.
    s.keys("ctrl+z", "ctrl+z", "ctrl+z")
    wait_for(lambda: shown(s.window), start)

    request_close(s.xconn, s.window)
    generation, kept = json.loads(s.child.line())
    assert generation == 0 and np.array_equal(kept, start)


def test_clear_fill_strokes_and_a_pasted_glider_from_another_program(session, display):
    start = np.zeros((DH, DW), np.uint8)
    start[row_of(3):row_of(1) + 1, 1:4] = 1
    s = session(SHOW.format(rule="B3/S23", cells=start.tolist()), report=False)
    s.wait_status(0)
    wait_for(lambda: shown(s.window), start)

    # Delete clears the selection; a soup fills it, and only it.
    select(s, (0, 0), (5, 5))
    s.keys("Delete")
    wait_for(lambda: shown(s.window), np.zeros_like(start))
    select(s, (8, 4), (15, 10))
    s.keys("ctrl+f")
    deadline = time.monotonic() + 30
    while not shown(s.window).any():
        assert time.monotonic() < deadline, "the soup did not appear"
        time.sleep(0.1)
    filled = shown(s.window)
    inside = np.zeros_like(start, bool)
    inside[row_of(10):row_of(4) + 1, 8:16] = True
    assert filled[inside].any() and not filled[~inside].any()
    assert set(np.unique(filled)) <= {0, 1}
    s.keys("ctrl+z", "ctrl+z")
    wait_for(lambda: shown(s.window), start)

    # A drawn stroke is one edit.
    s.mouse(("move", *pixel_of(10, 12)), ("mousedown", "1"), ("move", *pixel_of(14, 12)),
            ("mouseup", "1"))
    drawn = start.copy()
    drawn[row_of(12), 10:15] = 1
    wait_for(lambda: shown(s.window), drawn)
    s.keys("ctrl+z")
    wait_for(lambda: shown(s.window), start)

    # A glider copied in a browser or in Golly.
    clipboard(display, "#N Glider\nx = 3, y = 3, rule = B3/S23\nbob$2bo$3o!\n")
    s.mouse(("move", *pixel_of(12, 9)))
    s.keys("ctrl+v")
    glider = start.copy()
    glider[row_of(9):row_of(9) + 3, 12:15] = [[0, 1, 0], [0, 0, 1], [1, 1, 1]]
    wait_for(lambda: shown(s.window), glider)
    # A pattern of states the rule has not is refused, and nothing changes.
    clipboard(display, "x = 2, y = 1, rule = B2/S/C3\nAB!\n")
    s.keys("ctrl+v")
    s.keys("n")
    s.wait_status(1)
    request_close(s.xconn, s.window)
    assert s.child.line() == ("Cannot paste: the clipboard's pattern holds state 2, but the "
                              "automaton has states 0 to 1")
    generation, kept = json.loads(s.child.line())
    expected = tessomat.Simulation("B3/S23", glider)
    expected.advance(1)
    assert generation == 1 and np.array_equal(kept, expected.cells)


def test_the_command_line_edit_saves_what_was_pasted(session, display, tmp_path):
    out = tmp_path / "drawn.rle"
    s = session(report=False, code=f"""
import sys
from tessomat.cli import main
sys.exit(main(["--edit", "-s", "{DW}x{DH}", "--rle", {str(out)!r}]))
""")
    s.wait_status(0)
    clipboard(display, "x = 3, y = 3\nbo$2bo$3o!\n")
    s.mouse(("move", *pixel_of(4, 6)))
    s.keys("ctrl+v")
    glider = np.zeros((DH, DW), np.uint8)
    glider[row_of(6):row_of(6) + 3, 4:7] = [[0, 1, 0], [0, 0, 1], [1, 1, 1]]
    wait_for(lambda: shown(s.window), glider)
    request_close(s.xconn, s.window)
    assert s.child.process.wait(timeout=60) == 0, s.child.stderr()
    saved = tessomat.read_rle(str(out))
    assert np.array_equal(saved.cells, [[0, 1, 0], [0, 0, 1], [1, 1, 1]])
