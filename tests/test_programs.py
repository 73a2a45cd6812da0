"""Each generation program against the numpy reference, cell for cell.

`compute` picks the program by the state count: 2 states run bit-packed (32
cells per texel); 3 to 5 states bit-sliced (32 cells per texel in two or three
bit planes, with the rule compiled into the program), used here for every
size, though `compute` compiles it only for large computations, and below
that the row-block program with a next-state table indexed by the counts; the
others hold eight or four rows per texel, with 6 to 12 states ranking the
counts into the neighbourhood index, and 13 and 14 ranking the multiset of
the neighbours' states into a reordered rule table; 1 state is a constant.  Widths around
the 32-cell words, heights of 1, 2 and 7 (one row, two rows, and a last texel
row of seven), and every other number of rows in the last texel row, are
where the torus wrap is easiest to get wrong.
"""

import numpy as np
import pytest

import tessomat_ext as ca
from reference import generations, life, random_grid, random_rule, rule_from

WIDTHS = [1, 2, 31, 32, 33, 63, 64, 65, 211]


@pytest.fixture(autouse=True)
def sliced_for_every_size(monkeypatch):
    monkeypatch.setenv("TESSOMAT_SLICED_FROM", "0")
HEIGHTS = [1, 2, 7, 4, 9]


def program(states):
    if states == 2:
        return "packed"
    if 3 <= states <= 5:
        return "sliced"
    return "multiset" if states >= 13 else "ranked"


def computed(rule, states, width, height, cells, count):
    automaton = ca.Automata(rule, states, width, height)
    automaton.input = cells
    automaton.compute(count)
    return np.array(ca.vec_to_list(automaton.output))


def expected(rule, states, width, height, cells, count):
    return generations(cells, width, height, rule, states, count)


def _cases():
    cases = []
    # Two states: every width with every height, as the packed words split them.
    for width in WIDTHS:
        for height in HEIGHTS[:3]:
            cases.append((2, width, height))
    # Every other state count on a few shapes that rotate through the widths
    # and heights, plus one larger odd grid.
    for states in [1] + list(range(3, 15)):
        for i in range(3):
            width = WIDTHS[(states + 3 * i) % len(WIDTHS)]
            height = HEIGHTS[(states + i) % len(HEIGHTS)]
            cases.append((states, width, height))
        cases.append((states, 97, 45))
        cases.append((states, 5, 8 + states % 8))  # every last texel row of eight
    return [pytest.param(s, w, h, id=f"{program(s)}-{s}-{w}x{h}") for s, w, h in cases]


@pytest.mark.parametrize("states, width, height", _cases())
def test_random_rule_and_soup(states, width, height):
    rule = random_rule(states, seed=states) if states > 1 else [0]
    cells = random_grid(width, height, states, seed=31 * width + height)
    for count in (0, 1, 4):
        assert np.array_equal(computed(rule, states, width, height, cells, count),
                              expected(rule, states, width, height, cells, count)), count


def test_sliced_programs_follow_each_rule():
    # Each rule has a program of its own, and the engine keeps a bounded number
    # of them: rules taken in turn, more of them than are kept, and the first
    # ones again, each give their own generations.
    width, height = 37, 6
    cells = random_grid(width, height, 3, seed=3)
    rules = [random_rule(3, seed=1000 + n) for n in range(17)]
    for rule in rules + rules[:2]:
        assert np.array_equal(computed(rule, 3, width, height, cells, 3),
                              expected(rule, 3, width, height, cells, 3))


@pytest.mark.parametrize("states", [3, 4, 5])
def test_small_computations_skip_the_compilation(states, monkeypatch):
    # Below the work that pays for compiling a rule's program, the row-block
    # program (with a next-state table) computes; above it, the bit-sliced
    # one; both alike.
    rule = random_rule(states, seed=77)
    cells = random_grid(33, 9, states, seed=8)
    want = expected(rule, states, 33, 9, cells, 5)
    for threshold in ("1000000", "0"):
        monkeypatch.setenv("TESSOMAT_SLICED_FROM", threshold)
        assert np.array_equal(computed(rule, states, 33, 9, cells, 5), want), threshold


@pytest.mark.parametrize("setting", ["never", "-1", "1e9", "2 ", "99999999999999999999999"])
def test_a_threshold_that_is_no_whole_number_is_refused(setting, monkeypatch):
    monkeypatch.setenv("TESSOMAT_SLICED_FROM", setting)
    with pytest.raises(ValueError, match="TESSOMAT_SLICED_FROM must be a whole number"):
        computed(random_rule(3, seed=1), 3, 8, 8, random_grid(8, 8, 3, seed=1), 1)


GLIDERS = {  # the four orientations, as (x, y) offsets of live cells
    "south-east": [(1, 0), (2, 1), (0, 2), (1, 2), (2, 2)],
    "south-west": [(1, 0), (0, 1), (0, 2), (1, 2), (2, 2)],
    "north-east": [(0, 0), (1, 0), (2, 0), (2, 1), (1, 2)],
    "north-west": [(0, 0), (1, 0), (2, 0), (0, 1), (1, 2)],
}


def gliders(width, height, places):
    """Grid with one glider of each orientation at the given top-left corners."""
    grid = np.zeros((height, width), dtype=np.int64)
    for (x0, y0), cells in zip(places, GLIDERS.values()):
        for dx, dy in cells:
            grid[(y0 + dy) % height, (x0 + dx) % width] = 1
    return grid.reshape(-1).tolist()


@pytest.mark.parametrize("width, height", [(70, 23), (33, 40), (96, 12), (20, 20)])
def test_life_gliders_cross_every_edge(width, height):
    # Each glider moves one cell diagonally per four generations: within 4 x
    # (width + height) generations every one crosses both torus edges and, on
    # the wider grids, every boundary between packed words.
    places = [(width - 8, height - 8), (5, height - 9), (width - 9, 5), (3, 3)]
    cells = gliders(width, height, places)
    rule = life()
    count = 4 * (width + height)
    result = computed(rule, 2, width, height, cells, count)
    assert np.array_equal(result, expected(rule, 2, width, height, cells, count))
    assert result.sum() > 0


def b0_rule():
    """B0123478/S34678: empty space comes alive, so nothing stays empty."""
    return rule_from(2, lambda s, n: int(n[1] in ((3, 4, 6, 7, 8) if s else (0, 1, 2, 3, 4, 7, 8))))


@pytest.mark.parametrize("width, height", [(1, 1), (31, 2), (33, 5), (65, 9), (128, 3)])
def test_b0_rule_packed(width, height):
    rule = b0_rule()
    for cells in (random_grid(width, height, 2, seed=width), [0] * (width * height)):
        for count in (1, 2, 7):
            assert np.array_equal(computed(rule, 2, width, height, cells, count),
                                  expected(rule, 2, width, height, cells, count))


@pytest.mark.parametrize("states, width, height", [(2, 33, 7), (3, 31, 2), (5, 65, 9),
                                                   (8, 1, 13), (14, 40, 21)])
def test_run_uses_the_same_generations(display, states, width, height):
    # The window's path keeps one cell per texel whatever the state count,
    # and gives the same generations as the layouts of `compute`.
    rule = random_rule(states, seed=states + 100)
    cells = random_grid(width, height, states, seed=states)
    automaton = ca.Automata(rule, states, width, height)
    automaton.input = cells
    assert automaton.run(6) == 0
    ran = np.array(ca.vec_to_list(automaton.output))
    assert np.array_equal(ran, expected(rule, states, width, height, cells, 5))
    assert np.array_equal(ran, computed(rule, states, width, height, cells, 5))
