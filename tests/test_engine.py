"""The grids the GPU computes, compared cell for cell with the CPU model in
reference.py, plus the run counts, random initial grids and the torus edges."""

import time

import numpy as np
import pytest

import tessomat_ext as ca
from conftest import run_python
from reference import (brians_brain, generations, index_of, life, random_grid, random_rule,
                       rule_from, wireworld)


def run_grid(automata, iterations):
    """Runs `automata` and returns its output as an array."""
    assert automata.run(iterations) == 0
    return np.array(ca.vec_to_list(automata.output))


def counting_rule():
    """Nine states; a cell's next state is its number of neighbours in state 1."""
    return rule_from(9, lambda s, n: n[1])


@pytest.mark.parametrize("states, counts, expected", [
    (2, (5, 3), 3),
    (3, (7, 1, 0), 9),
    (3, (0, 1, 7), 16),
    (4, (2, 2, 1, 3), 91),
    (14, (0,) * 7 + (4,) + (0,) * 5 + (4,), 6109),
    (14, (7, 0, 1) + (0,) * 11, 75582),
    (14, (0,) + (1,) * 8 + (0,) * 5, 168453),
    (14, (0, 8) + (0,) * 12, 203489),
])
def test_reference_index(states, counts, expected):
    # The oracle's own ranking against hand-checked positions.
    assert index_of(counts, states) == expected


def _random_case(states, width, height, checkpoints):
    return pytest.param(random_rule(states, seed=states), states, width, height, checkpoints,
                        id=f"random{states}-{width}x{height}")


# (rule, states, width, height, run counts to compare, from one random input)
ENGINE_CASES = [
    pytest.param([0], 1, 3, 2, [1, 4], id="one-state"),
    pytest.param(life(), 2, 1, 1, [2, 3, 6], id="life-1x1"),
    pytest.param(life(), 2, 2, 7, [2, 5, 12], id="life-2x7"),
    pytest.param(life(), 2, 7, 1, [2, 5, 12], id="life-7x1"),
    pytest.param(life(), 2, 33, 17, [2, 9, 61], id="life-33x17"),
    pytest.param(life(), 2, 512, 512, [31], id="life-512x512"),
    pytest.param(brians_brain(), 3, 31, 23, [2, 7, 55], id="brain-31x23"),
    pytest.param(brians_brain(), 3, 3, 2, [2, 6], id="brain-3x2"),
    pytest.param(wireworld(), 4, 40, 27, [2, 8, 60], id="wireworld-40x27"),
    pytest.param(wireworld(), 4, 1, 6, [2, 6], id="wireworld-1x6"),
]
for _states in range(2, 10):
    ENGINE_CASES += [
        _random_case(_states, 1, 1, [2, 4]),
        _random_case(_states, 2, 2 * _states + 1, [2, 5]),
        _random_case(_states, 3 * _states + 2, 1, [2, 5]),
        _random_case(_states, 19, 11, [2, 3, 12]),
    ]
ENGINE_CASES += [
    _random_case(5, 512, 512, [3, 11]),
    _random_case(3, 97, 61, [52]),
]
for _states in range(10, 15):
    ENGINE_CASES += [
        _random_case(_states, 37, 29, [2, 6]),
        _random_case(_states, 2, 45, [3]),
        _random_case(_states, 128, 96, [4]),
    ]


@pytest.mark.parametrize("rule, states, width, height, checkpoints", ENGINE_CASES)
def test_matches_reference(display, rule, states, width, height, checkpoints):
    cells = random_grid(width, height, states, seed=width * 1000 + height)
    automata = ca.Automata(rule, states, width, height)
    automata.input = cells
    for iterations in checkpoints:
        expected = generations(cells, width, height, rule, states, iterations - 1)
        got = run_grid(automata, iterations)
        mismatch = np.flatnonzero(got != expected)
        assert mismatch.size == 0, (
            f"run({iterations}): {mismatch.size} cells differ, first at x {mismatch[0] % width}, "
            f"y {mismatch[0] // width}: {got[mismatch[0]]} instead of {expected[mismatch[0]]}")
    assert ca.vec_to_list(automata.input) == cells


def test_run_counts_and_restart(display):
    width, height, states = 9, 7, 3
    rule = brians_brain()
    cells = random_grid(width, height, states, seed=7)
    automata = ca.Automata(rule, states, width, height)
    automata.input = cells
    # Every run starts again from `input`, whatever ran before.
    for iterations, generation in [(5, 4), (0, 0), (1, 0), (2, 1), (5, 4), (1, 0)]:
        expected = generations(cells, width, height, rule, states, generation)
        assert run_grid(automata, iterations).tolist() == expected.tolist(), iterations
    assert ca.vec_to_list(automata.input) == cells


@pytest.mark.parametrize("length_change", [None, -1, +1], ids=["empty", "one-short", "one-long"])
@pytest.mark.parametrize("states, width, height", [(5, 24, 16), (14, 7, 3), (2, 2, 1)])
def test_random_initial_grid(display, length_change, states, width, height):
    cells = [] if length_change is None else random_grid(
        width * height + length_change, 1, states, seed=3)
    rule = random_rule(states, seed=1)
    automata = ca.Automata(rule, states, width, height)
    automata.input = cells
    for _ in range(10):
        second = int(time.time())
        first_grid, again = run_grid(automata, 1), run_grid(automata, 1)
        if int(time.time()) == second:
            break
    for grid in (first_grid, again):
        assert len(grid) == width * height
        assert grid.min() >= 0 and grid.max() < states
    if width * height >= 20:
        assert len(set(first_grid.tolist())) > 1
    # Runs seeded within one second of the clock start from the same grid.
    assert again.tolist() == first_grid.tolist()
    assert ca.vec_to_list(automata.input) == cells


def _cells(width, height, live):
    grid = [0] * (width * height)
    for x, y in live:
        grid[y * width + x] = 1
    return grid


# (width, height, cells in state 1, {cell: number of its neighbours in state 1})
TORUS_CASES = [
    pytest.param(1, 1, [(0, 0)], {(0, 0): 8}, id="1x1-own-neighbours"),
    pytest.param(1, 1, [], {(0, 0): 0}, id="1x1-empty"),
    pytest.param(2, 3, [(0, 0)],
                 {(0, 0): 0, (1, 0): 2, (0, 1): 1, (1, 1): 2, (0, 2): 1, (1, 2): 2},
                 id="2-wide-counts-twice"),
    pytest.param(4, 4, [(0, 0)],
                 {(x, y): int((x, y) in {(1, 0), (3, 0), (0, 1), (0, 3), (1, 1), (3, 3), (1, 3),
                                         (3, 1)})
                  for x in range(4) for y in range(4)},
                 id="edge-cell-wraps"),
    pytest.param(5, 4, [(0, 0), (4, 0), (0, 3)],
                 {(4, 3): 3, (0, 0): 2, (4, 0): 2, (0, 3): 2, (2, 1): 0, (1, 1): 1, (3, 1): 1, (1, 2): 1, (3, 2): 0},
                 id="corners-see-corners"),
    pytest.param(3, 1, [(1, 0)], {(0, 0): 3, (1, 0): 2, (2, 0): 3}, id="one-row"),
]


@pytest.mark.parametrize("width, height, live, expected", TORUS_CASES)
def test_torus_neighbours(display, width, height, live, expected):
    automata = ca.Automata(counting_rule(), 9, width, height)
    automata.input = _cells(width, height, live)
    got = run_grid(automata, 2)
    assert {cell: got[cell[1] * width + cell[0]] for cell in expected} == expected


def test_many_runs_in_one_process(display):
    # Each run initialises and terminates GLFW, which loads and unloads the GL
    # driver.  A driver that takes static TLS on every load runs the process out
    # of it after a few dozen loads when the spare room is made small.
    code = (
        "import tessomat_ext as ca\n"
        "a = ca.Automata([0, 0, 0, 1] + [0] * 14, 2, 16, 16)\n"
        "print(sum(a.run(2) == 0 for _ in range(60)))\n")
    result = run_python(code, env={
        "GLIBC_TUNABLES": "glibc.rtld.nns=1:glibc.rtld.optional_static_tls=0"}, timeout=300)
    assert result.stdout.splitlines()[-1:] == ["60"], result.stdout + result.stderr
