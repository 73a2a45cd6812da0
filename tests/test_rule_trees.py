"""Rule files with a @TREE section: read into the engine's tables, run
against Golly's bgolly, and refused in one line when the engine cannot run
them or they are malformed."""

import itertools
import subprocess
import sys

import numpy as np
import pytest

import tessomat
from reference import saved_torus
from golly_oracle import BGOLLY, box, rule_tree_text, run_bgolly
from tessomat import engine
from tessomat.rules.count_tables import count_vectors
from tessomat.rules.extended import block_table_of, engine_rule, parse_any_rule
from tessomat.rules.neighbourhoods import CountTable
from tessomat.rules.rule_trees import ORDERS

needs_bgolly = pytest.mark.skipif(BGOLLY is None, reason="Golly's bgolly is not installed "
                                  "(scripts/system-packages.sh test installs it)")


def tree_states(states, neighbours):
    """Every assignment of states to the neighbours and the centre, in the
    tree's order (the centre last), in the order a tree's entries list them."""
    return np.array(list(itertools.product(range(states), repeat=neighbours + 1)))


def tree_of_block(table, neighbours=8):
    """A two-state tree of a table of the 3 x 3 block (512 entries)."""
    values = tree_states(2, neighbours)
    bits = list(ORDERS[neighbours]) + [16]
    index = (values * np.array(bits)).sum(axis=1)
    return np.asarray(table)[index]


def tree_of_counts(table, states, neighbours=8):
    """A tree of an outer-totalistic table (state-major, columns ranked as
    count_vectors ranks them)."""
    values = tree_states(states, neighbours)
    weights = (neighbours + 1) ** np.arange(states)
    counts = np.stack([(values[:, :-1] == s).sum(axis=1) for s in range(states)], axis=1)
    codes = count_vectors(states, neighbours).astype(np.int64) @ weights
    order = np.argsort(codes)
    column = order[np.searchsorted(codes[order], counts @ weights)]
    return np.asarray(table)[values[:, -1] * len(codes) + column]


SKEW = np.zeros(512, dtype=np.uint8)  # tells every neighbour's place apart
SKEW[(np.arange(512) & 256 != 0) & (np.arange(512) & 16 == 0)] = 1
SKEW[(np.arange(512) & 32 != 0) & (np.arange(512) & 16 != 0)] = 1
SKEW[(np.arange(512) & 0b000000101) == 0b000000101] ^= 1


def von_neumann_skew():
    """A two-state von Neumann tree that is not isotropic: birth from the
    north alone or north and east, survival with the west cell live."""
    values = tree_states(2, 4)
    n, w, e, s, c = values.T
    return np.where(c == 1, w, (n == 1) & (s == 0) & (w == 0)).astype(int)


BRAIN = tessomat.rule_from_string("B2/S/C3")
RANDOM4 = tessomat.random_rule(4, 11)
VON_NEUMANN_3 = parse_any_rule("B13/S012/C3V").build()

TREES = {
    "Life": (tree_of_block(block_table_of(parse_any_rule("B3/S23")).table), 2, 8),
    "Skew": (tree_of_block(SKEW), 2, 8),
    "VonSkew": (von_neumann_skew(), 2, 4),
    "Brain": (tree_of_counts(BRAIN.table, 3), 3, 8),
    "Random4": (tree_of_counts(RANDOM4.table, 4), 4, 8),
    "Von3": (tree_of_counts(VON_NEUMANN_3.table, 3, 4), 3, 4),
}


@pytest.mark.parametrize("name, expected", [
    ("Life", block_table_of(parse_any_rule("B3/S23"))),
    ("Skew", SKEW), ("Brain", BRAIN), ("Random4", RANDOM4), ("Von3", VON_NEUMANN_3),
])
def test_trees_read_into_the_tables_they_were_made_from(name, expected):
    rule = tessomat.parse_rule_file(rule_tree_text(name, *TREES[name]))
    if hasattr(expected, "table") and isinstance(rule.table, CountTable):
        assert rule.table == expected
    elif rule.states == 2:  # a MAP rule: the table of the block
        assert np.array_equal(rule.table.table, np.asarray(getattr(expected, "table", expected)))
        assert engine_rule(rule)[0] == "block"
    else:
        assert rule.table == expected


@needs_bgolly
@pytest.mark.parametrize("name", list(TREES))
def test_trees_run_as_bgolly_runs_them(name):
    text = rule_tree_text(name, *TREES[name])
    rule = tessomat.parse_rule_file(text)
    grid = np.zeros((44, 52), dtype=np.uint8)
    grid[11:33, 13:39] = np.random.RandomState(3).randint(0, rule.states, (22, 26))
    ours = tessomat.Simulation(rule, grid)
    ours.advance(12)
    theirs = run_bgolly(rule, grid, 12, rule_file=(name, text))
    assert theirs.size and np.array_equal(box(ours.cells), theirs)


def _not_outer_totalistic():
    """Three states where a state-2 north neighbour gives birth and a state-2
    south one does not."""
    values = tree_states(3, 8)
    return np.where((values[:, -1] == 0) & (values[:, 4] == 2), 1, values[:, -1])


def _replace(text, old, new):
    assert old in text
    return text.replace(old, new, 1)


LIFE = rule_tree_text("Life", *TREES["Life"])


@pytest.mark.parametrize("text, message", [
    (rule_tree_text("Odd", _not_outer_totalistic(), 3),
     "the tree's next state depends on where each neighbour is, not only on how many are in "
     "each state, so the rule is not outer-totalistic"),
    (_replace(LIFE, "num_states=2", "num_states=20"), "line 3: the tree has 20 states, more "
     "than the engine's 14"),
    (_replace(LIFE, "num_neighbors=8", "num_neighbors=6"), "line 4: num_neighbors must be 4 or 8"),
    (_replace(LIFE, "num_nodes=32", "num_nodes=31"), "num_nodes=31, but the tree has 32 nodes"),
    (_replace(LIFE, "2 0 1\n", "2 0 9\n"), "line 10: node 9 is not an earlier node of depth 1"),
    (_replace(LIFE, "1 1 1\n", "1 1 7\n"), "line 8: a next state 7 is not a state 0 to 1"),
    (_replace(LIFE, "1 1 1\n", "1 1 1 1\n"), "line 8: a node has its depth and 2 entries, not 3"),
    (_replace(LIFE, "num_nodes=32\n", ""), "line 5: num_nodes=N must come before the tree's nodes"),
    ("@RULE T\n@TREE\nnum_states=2\n", "the @TREE lacks its 'num_neighbors=' line"),
    (_replace(LIFE, "1 1 1\n", "1 x 1\n"), "line 8: a node line is its depth and then numbers"),
    ("@RULE T\n@COLORS\n0 0 0 0\n", "the rule T has no @TABLE nor @TREE section"),
])
def test_trees_the_engine_cannot_run_are_refused_in_one_line(text, message):
    with pytest.raises(ValueError) as caught:
        tessomat.parse_rule_file(text, source="x.rule")
    assert message in str(caught.value) and "\n" not in str(caught.value)


def test_a_file_with_a_table_and_a_tree_is_read_by_the_first(tmp_path):
    table = tessomat.rule_file_text("Both", tessomat.rule_from_string("B36/S23"))
    tree = LIFE.split("@TREE", 1)[1]
    rule = tessomat.parse_rule_file(table + "@TREE" + tree)
    assert rule.table == tessomat.rule_from_string("B36/S23")
    rule = tessomat.parse_rule_file("@RULE Both\n@TREE" + tree + table.split("\n", 1)[1])
    assert rule.states == 2 and engine_rule(rule)[0] == "block"


def test_the_command_line_finds_a_tree_by_its_name(display, tmp_path):
    (tmp_path / "Brain.rule").write_text(rule_tree_text("Brain", *TREES["Brain"]))
    soup = tessomat.soup(30, 20, 3, 0.3, seed=4)
    tessomat.write_rle(tmp_path / "soup.rle", soup, rule="Brain", multistate=True)
    done = subprocess.run([sys.executable, "-m", "tessomat", "soup.rle", "-s", "30x20", "-g",
                           "9", "-o", "out.rle"], capture_output=True, text=True, timeout=300,
                          cwd=tmp_path)
    assert done.returncode == 0, done.stderr
    expected = tessomat.Simulation("B2/S/C3", soup)
    expected.advance(9)
    assert np.array_equal(saved_torus(tessomat.read_rle(tmp_path / "out.rle")), expected.cells)
