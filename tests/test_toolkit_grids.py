"""Grids as arrays (top row first), pattern placement, soups and censuses."""

import hashlib
import tracemalloc

import numpy as np
import pytest

import tessomat
import tessomat_ext as ca

# A 3 x 2 grid as the engine holds it: row 0 (the bottom row) first.
GRID = [1, 2, 3,
        4, 5, 6]
# The same grid as drawn: top row first.
DRAWN = [[4, 5, 6],
         [1, 2, 3]]


@pytest.mark.parametrize("grid", [GRID, ca.UIntVector(GRID), np.array(GRID)])
def test_grid_and_array_are_flipped_vertically(grid):
    cells = tessomat.grid_to_array(grid, 3, 2)
    assert cells.tolist() == DRAWN
    assert tessomat.array_to_grid(cells) == GRID


def test_grid_of_the_wrong_size_is_refused():
    with pytest.raises(ValueError, match="a 3 x 2 grid has 6 cells, not 5"):
        tessomat.grid_to_array(GRID[:5], 3, 2)


# A pattern with one cell in its top-left corner and one at its bottom right.
CORNERS = np.array([[1, 0, 0],
                    [0, 0, 2]])


@pytest.mark.parametrize("left, top, wrap, cells", [
    # grid cells (x, y) with y counted from the bottom row 0 of a 6 x 5 grid
    (0, 0, False, {(0, 4): 1, (2, 3): 2}),
    (1, 2, False, {(1, 2): 1, (3, 1): 2}),
    (3, 3, False, {(3, 1): 1, (5, 0): 2}),
    (None, None, False, {(1, 3): 1, (3, 2): 2}),
    (5, 4, True, {(5, 0): 1, (1, 4): 2}),
    (-1, -1, True, {(5, 0): 1, (1, 4): 2}),
])
def test_place_counts_offsets_from_the_top_left(left, top, wrap, cells):
    grid = tessomat.place(CORNERS, 6, 5, left=left, top=top, wrap=wrap)
    assert len(grid) == 30
    found = {(i % 6, i // 6): value for i, value in enumerate(grid) if value}
    assert found == cells


@pytest.mark.parametrize("left, top", [(4, 0), (0, 4), (-1, 0)])
def test_place_refuses_a_pattern_that_does_not_fit(left, top):
    with pytest.raises(ValueError, match="does not fit in a 6 x 5 grid"):
        tessomat.place(CORNERS, 6, 5, left=left, top=top)


def test_soup_is_seeded_and_has_the_states_and_density_asked_for():
    cells = tessomat.soup(200, 100, states=4, density=0.25, seed=3)
    assert cells.shape == (100, 200)
    assert np.array_equal(cells, tessomat.soup(200, 100, states=4, density=0.25, seed=3))
    counts = tessomat.census(cells, 4)
    assert sum(counts) == 20000 and min(counts) > 0
    assert abs(counts[0] / 20000 - 0.75) < 0.02


@pytest.mark.parametrize("width, height, states, density, seed, digest", [
    (16, 16, 2, 0.5, 1, "5562d8bf4a3b9c03"),
    (2000, 2000, 5, 0.4, 11, "1266f53d5a158a8c"),
])
def test_a_seed_keeps_its_soup_in_two_bytes_a_cell(width, height, states, density, seed,
                                                   digest):
    # The soups of seeds stay the cells they always were (searches are
    # reproduced by them), drawn without holding 8-byte numbers for every cell.
    tracemalloc.start()
    try:
        cells = tessomat.soup(width, height, states, density, seed)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert hashlib.sha256(cells.tobytes()).hexdigest()[:16] == digest
    assert peak < 2 * width * height + 16 * 2**20


@pytest.mark.parametrize("cells, states, counts", [
    (DRAWN, None, [0, 1, 1, 1, 1, 1, 1]),
    ([[0, 0], [2, 0]], 4, [3, 0, 1, 0]),
    (ca.UIntVector([1, 1, 0]), 2, [1, 2]),
    (np.array([[13, 0, 13], [5, 13, 0]], np.uint8), 14, [2] + [0] * 4 + [1] + [0] * 7 + [3]),
])
def test_census(cells, states, counts):
    assert tessomat.census(cells, states) == counts


@pytest.mark.parametrize("cells", [[[3]], np.array([[0, 1], [3, 1]], np.uint8)])
def test_census_refuses_states_beyond_the_number_given(cells):
    with pytest.raises(ValueError, match="state 3"):
        tessomat.census(cells, 2)


def test_grid_to_rle_writes_the_top_row_first():
    text = tessomat.grid_to_rle(ca.UIntVector(GRID), 3, 2, rule="R", comments=["#N six"])
    assert text == "#N six\nx = 3, y = 2, rule = R\nDEF$ABC!\n"


@pytest.mark.parametrize("cells, bad", [([[0, 2]], "2"), ([[-1, 0]], "-1")])
def test_simulation_refuses_cells_outside_the_rule_states(cells, bad):
    with pytest.raises(ValueError, match=f"hold state {bad}, but the rule has states 0 to 1"):
        tessomat.Simulation("B3/S23", np.array(cells))


@pytest.mark.parametrize("cells, error, message", [
    (np.full((2, 2), 2), ValueError, "hold state 2, but the rule has states 0 to 1"),
    (np.full((2, 2), -1), ValueError, "hold state -1"),
    (np.full((2, 2), 0.9), TypeError, "whole numbers"),
])
def test_simulation_cells_set_later_get_the_same_refusals(cells, error, message):
    simulation = tessomat.Simulation("B3/S23", np.zeros((2, 2), np.uint8))
    with pytest.raises(error, match=message):
        simulation.cells = cells
    assert not simulation.cells.any()


LIFE_TABLE = np.array(tessomat.rule_from_string("B3/S23").table)


@pytest.mark.parametrize("make, error, message", [
    (lambda: tessomat.Simulation("B3/S23", np.full((8, 8), 256)), ValueError,
     "the initial cells hold state 256"),
    (lambda: tessomat.Simulation("B3/S23", np.full((8, 8), 1.7)), TypeError,
     "the initial cells must be whole numbers, states 0 to 1, not float64"),
    (lambda: tessomat.Simulation((LIFE_TABLE.astype(np.int16) - 255, 2), np.zeros((4, 4), int)),
     ValueError, "the rule table's entries hold state -255"),
    (lambda: tessomat.Simulation((LIFE_TABLE * 0.9, 2), np.zeros((4, 4), int)), TypeError,
     "the rule table's entries must be whole numbers"),
    (lambda: tessomat.Batch(["B3/S23"], np.full((8, 8), 256)), ValueError,
     "the start grids hold state 256, but the rules have states 0 to 1"),
    (lambda: tessomat.Batch(["B3/S23"], np.full((8, 8), 257, dtype=np.int64)), ValueError,
     "hold state 257"),
    (lambda: tessomat.Batch(["B3/S23"], np.full((8, 8), 0.9)), TypeError,
     "the start grids must be whole numbers"),
    (lambda: tessomat.Batch(["B3/S23"], np.full((1, 8, 8), np.nan)), TypeError,
     "not float64"),
    (lambda: tessomat.Batch([(LIFE_TABLE.astype(np.int16) - 255, 2)], np.zeros((4, 4), int)),
     ValueError, "the rule table's entries hold state -255"),
    (lambda: tessomat.Batch([(LIFE_TABLE + 0.5, 2)], np.zeros((4, 4), int)), TypeError,
     "the rule table's entries must be whole numbers"),
], ids=["sim-256", "sim-float", "sim-table-int16", "sim-table-float", "batch-256",
        "batch-257", "batch-float", "batch-nan", "batch-table-int16", "batch-table-float"])
def test_arrays_that_are_not_states_are_refused_not_converted(make, error, message):
    with pytest.raises(error, match=message):
        make()


def test_whole_numbers_of_any_integer_type_are_states():
    cells = np.zeros((4, 4), dtype=np.int16)
    cells[1, 0:3] = 1
    for kind in (np.int16, np.uint64, bool):
        assert tessomat.Simulation("B3/S23", cells.astype(kind)).run(1).sum() == 3
        assert tessomat.Batch([(LIFE_TABLE.astype(kind), 2)], cells.astype(kind)).cells.sum() == 3


@pytest.mark.parametrize("states, error", [(0, ValueError), (15, ValueError),
                                           (300, ValueError), (2.0, TypeError)])
def test_soup_refuses_state_counts_the_engine_cannot_run(states, error):
    with pytest.raises(error, match="number of states"):
        tessomat.soup(8, 8, states=states)
