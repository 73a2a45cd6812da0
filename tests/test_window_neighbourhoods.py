"""Rules of the 3 x 3 block (isotropic non-totalistic, MAP and their
Generations) and of the von Neumann and hexagonal neighbourhoods in the
window, on the tests' private X server: what the window shows, single steps,
drawing and the grid kept on close, cell for cell against the numpy models in
reference_blocks.py."""

import json

import numpy as np
import pytest
from tessomat.engine import PALETTE
from tessomat.io.rle import read_rle
from tessomat.rules.extended import engine_rule, is_hexagonal
from tessomat.rules.maprule import map_text

from reference import saved_torus
from reference_blocks import block_step, count_step, run
from test_window_controls import DH, DW, pixel_of, session, shown_states  # noqa: F401
from xwindow import Child, palette_states, request_close, settled_picture

pytestmark = pytest.mark.usefixtures("held_x_connection")

# Not symmetric under a flip of rows: a window that showed, read or drew the
# grid upside down would be caught.
RANDOM_MAP = map_text(np.random.RandomState(11).randint(0, 2, 512))


def model(rule, grid, generations):
    """The grid (top row first) after `generations` generations."""
    kind, table, states = engine_rule(rule)
    if kind == "block":
        return run(block_step, grid, generations, table, states)
    return run(count_step, grid, generations, table, states, kind)


SHOW = """
import json
import numpy as np
from tessomat import Simulation
sim = Simulation({rule!r}, np.array({cells}))
sim.show(paused=True, keep=True)
print(json.dumps([sim.generation, sim.cells.tolist()]), flush=True)
"""


def cell_pixel(x, y, hexagonal=False):
    """The centre of cell (x, y), y up, in the window's default view: of its
    square, or of its hexagon when a hexagonal rule's cells are drawn as
    hexagons (each row half a cell right of the row below, around the torus)."""
    if not hexagonal:
        return pixel_of(x, y)
    return int(40 * ((x + 0.5 + y / 2) % DW)), 600 - 40 * y - 20


def shown_grid(window, hexagonal=False):
    """The states the window shows, top row first."""
    if not hexagonal:
        return np.flipud(shown_states(settled_picture(window), PALETTE))
    states = palette_states(settled_picture(window), PALETTE)
    return np.array([[states[cell_pixel(x, y, True)[::-1]] for x in range(DW)]
                     for y in range(DH - 1, -1, -1)])


@pytest.mark.parametrize("rule", ["B2-a/S12", RANDOM_MAP, "B2n3/S23-q/C3", "B2/S/C3V",
                                  "B3/S23H", "B2/S345/C4H"])
def test_the_window_shows_and_steps_the_rule(session, rule):
    _, _, states = engine_rule(rule)
    grid = np.random.RandomState(4).randint(0, states, (DH, DW)).astype(np.uint8)
    s = session(SHOW.format(rule=rule, cells=grid.tolist()), report=False)
    s.wait_status(0)
    hexagonal = is_hexagonal(rule)
    assert np.array_equal(shown_grid(s.window, hexagonal), grid)
    s.keys("n", "n", "n")
    s.wait_status(3)
    expected = model(rule, grid, 3)
    assert np.array_equal(shown_grid(s.window, hexagonal), expected)
    request_close(s.xconn, s.window)
    generation, cells = json.loads(s.child.line())
    assert generation == 3
    assert np.array_equal(cells, expected)


@pytest.mark.parametrize("rule, keys, state", [
    ("B2-a/S12", [], 1),            # bit-packed
    (RANDOM_MAP, [], 1),
    ("B2/S/C3V", ["2"], 2),         # a byte per cell
    ("B2/S345/C4H", ["3"], 3),
])
def test_drawn_cells_reach_the_grid(session, rule, keys, state):
    grid = np.zeros((DH, DW), np.uint8)
    s = session(SHOW.format(rule=rule, cells=grid.tolist()), report=False)
    s.wait_status(0)
    s.keys(*keys)
    cells = [(0, 0), (19, 14), (3, 4), (4, 4), (5, 5), (4, 6)]  # (x, y), y up
    hexagonal = is_hexagonal(rule)
    for x, y in cells:
        s.mouse(("move", *cell_pixel(x, y, hexagonal)), ("click", 1))
    drawn = grid.copy()
    for x, y in cells:
        drawn[DH - 1 - y, x] = state
    s.wait_status(0, state=state)
    assert np.array_equal(shown_grid(s.window, hexagonal), drawn)
    s.keys("n")
    s.wait_status(1, state=state)
    request_close(s.xconn, s.window)
    generation, kept = json.loads(s.child.line())
    assert generation == 1
    assert np.array_equal(kept, model(rule, drawn, 1))


BOUNDED = """
import numpy as np
from tessomat import engine
from tessomat.io.grids import array_to_vector, grid_to_array
from tessomat.rules.extended import engine_rule
kind, table, states = engine_rule({rule!r})
grid = np.array({cells}, np.uint8)
a = engine.Automata(engine.array_to_vec(table.astype(np.uint32)), states, {w}, {h})
a.input = array_to_vector(grid)
a.generations_per_frame = {speed}
engine.show(a, (kind, table), {iterations})
print(a.generation, grid_to_array(a.output, {w}, {h}).tolist(), flush=True)
"""


def test_a_hexagonal_rules_cells_are_hexagons_in_the_window(session):
    # One live cell at 40 pixels a cell: a hexagon 40 pixels wide and 4/3 of
    # that from point to point, of the area of one cell, pointed at the top
    # and the bottom; a square would be 40 x 40.
    grid = np.zeros((DH, DW), np.uint8)
    grid[DH - 1 - 7, 5] = 1
    s = session(SHOW.format(rule="B2/S34H", cells=grid.tolist()), report=False)
    s.wait_status(0)
    live = palette_states(settled_picture(s.window), PALETTE) == 1
    rows, columns = np.nonzero(live)
    assert abs(live.sum() - 40 * 40) <= 40
    assert columns.max() - columns.min() + 1 in (40, 41)
    assert abs(rows.max() - rows.min() + 1 - 160 / 3) <= 2
    top = columns[rows == rows.min()]
    assert len(top) <= 4 and abs(top.mean() - cell_pixel(5, 7, True)[0]) <= 2
    assert live[cell_pixel(5, 7, True)[::-1]]
    request_close(s.xconn, s.window)
    s.child.line()


@pytest.mark.parametrize("rule, speed, iterations", [
    ("B34a/S23e4r", 1, 8),
    ("B2e3ai/S1c23/C14", 3, 11),   # the last frame computes only what is left
    ("B1/S12V", 4, 6),
    ("B3/S23H", 2, 1),             # a read-back of the start
])
def test_a_bounded_run_reads_back_the_last_generation(display, rule, speed, iterations):
    w, h = 45, 33  # more than one word across, rows not a multiple of four
    _, _, states = engine_rule(rule)
    grid = np.random.RandomState(9).randint(0, states, (h, w)).astype(np.uint8)
    child = Child(BOUNDED.format(rule=rule, cells=grid.tolist(), w=w, h=h, speed=speed,
                                 iterations=iterations), display)
    try:
        generation, cells = child.line().split(" ", 1)
        assert int(generation) == iterations - 1
        assert np.array_equal(json.loads(cells), model(rule, grid, iterations - 1))
    finally:
        child.kill()


def test_the_command_line_draws_and_saves_with_the_rule(session, tmp_path):
    rule = "B2n3/S23-q/C3"
    out = tmp_path / "drawn.rle"
    s = session(report=False, code=f"""
import sys
from tessomat.cli import main
sys.exit(main(["-r", {rule!r}, "--edit", "-s", "{DW}x{DH}", "--rle", {str(out)!r}]))
""")
    s.wait_status(0)
    drawn = np.zeros((DH, DW), np.uint8)
    for state, cells in [(1, [(2, 3), (3, 4), (4, 4), (9, 9), (10, 9), (10, 10)]),
                         (2, [(5, 4)])]:
        s.keys(str(state))
        for x, y in cells:
            s.mouse(("move", *pixel_of(x, y)), ("click", 1))
            drawn[DH - 1 - y, x] = state
    s.keys("n")
    s.wait_status(1, state=2)
    request_close(s.xconn, s.window)
    assert s.child.process.wait(timeout=60) == 0, s.child.stderr()
    pattern = read_rle(str(out))
    assert pattern.rule.split(":")[0] == rule and pattern.generation == 1
    assert np.array_equal(saved_torus(pattern), model(rule, drawn, 1))


@pytest.mark.parametrize("kind, table, states, line", [
    ("block", np.r_[2, np.zeros(511)], 2,
     "Cannot run the automaton: table entry 0 is 2, but it must be 0 to 1"),
    ("vonNeumann", np.r_[0, 0, 3, np.zeros(42)], 3,
     "Cannot run the automaton: table entry 2 is 3, but it must be 0 to 2"),
    ("block", np.zeros(512), 1, "Cannot run the automaton: states is 1, but it must be from 2 to 14"),
    ("block", np.zeros(500), 2, None),
])
def test_the_window_refuses_a_bad_table(capfd, kind, table, states, line):
    from tessomat import engine

    automaton = engine.Automata(engine.array_to_vec(np.zeros(4, np.uint32)), states, 8, 8)
    with pytest.raises(engine.EngineError) as error:
        engine.show(automaton, (kind, np.ascontiguousarray(table, np.uint8)), 3)
    if line is None:
        assert str(error.value) == "table must hold 512 entries"
    else:
        assert capfd.readouterr().out.startswith(line + "\n")
    assert len(automaton.output) == 0
