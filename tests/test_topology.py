"""Golly's bounded grids (plane, shifted torus, Klein bottle, cross-surface,
sphere): the suffixes read and written, the border each one makes, and every
kind of rule run on them against numpy models and Golly's bgolly."""

import json
import pickle
import subprocess
import sys

import numpy as np
import pytest

import tessomat
from golly_oracle import BGOLLY, box, run_bgolly
from reference import step as moore_step
from reference_blocks import block_step, count_step
from tessomat.exploration.batch import Batch, rule_table
from tessomat.rules.extended import engine_rule, parse_any_rule
from tessomat.rules.strings import split_grid_suffix
from test_window_controls import session  # noqa: F401  (the window tests' fixture)
from test_window_neighbourhoods import shown_grid
from xwindow import request_close

needs_bgolly = pytest.mark.skipif(BGOLLY is None, reason="Golly's bgolly is not installed "
                                  "(scripts/system-packages.sh test installs it)")

LETTERS = np.array([list("ABCD"), list("EFGH"), list("IJKL")])


def lettered(text):
    return np.array([row.split() for row in text.strip().splitlines()])


# Golly's own pictures of each grid's border (its help on bounded grids): a
# 4 x 3 grid of cells A to L and the cells each one beyond the edges stands for.
BORDERS = {
    "T4,3": """L I J K L I
               D A B C D A
               H E F G H E
               L I J K L I
               D A B C D A""",
    "T4+1,3": """K L I J K L
                 D A B C D A
                 H E F G H E
                 L I J K L I
                 A B C D A B""",
    "T4,3+1": """H I J K L A
                 L A B C D E
                 D E F G H I
                 H I J K L A
                 L A B C D E""",
    "K4*,3": """I L K J I L
                D A B C D A
                H E F G H E
                L I J K L I
                A D C B A D""",
    "K4,3*": """D I J K L A
                L A B C D I
                H E F G H E
                D I J K L A
                L A B C D I""",
    # Golly's program (bgolly) joins a shifted Klein bottle's reversed edges
    # one cell the other way from its help's picture (J I L K J I above):
    # the programs here do as the program does.
    "K4*+1,3": """L K J I L K
                  D A B C D A
                  H E F G H E
                  L I J K L I
                  D C B A D C""",
    "C4,3": """A L K J I D
               L A B C D I
               H E F G H E
               D I J K L A
               I D C B A L""",
    "P4,3": """. . . . . .
               . A B C D .
               . E F G H .
               . I J K L .
               . . . . . .""",
}
KLEIN_UP = """L J K L J
              I A B C G
              F D E F D
              C G H I A
              L J K L J
              I A B C G"""  # the help's picture of :K3,4*+1 is one row the other way
SPHERE = """A A D G C
            A A B C G
            B D E F H
            C G H I I
            G C F I I"""


def padded_letters(suffix, letters):
    """Pads the letters' indices, then reads the letters back (0: '.')."""
    _, grid = split_grid_suffix("B3/S23:" + suffix)
    numbers = np.arange(1, letters.size + 1).reshape(letters.shape)
    flat = np.r_[["."], letters.ravel()]
    return flat[grid.pad(numbers)]


@pytest.mark.parametrize("suffix", list(BORDERS))
def test_each_grid_makes_golly_s_border(suffix):
    assert np.array_equal(padded_letters(suffix, LETTERS), lettered(BORDERS[suffix]))


def test_the_odd_shapes_make_golly_s_border():
    tall = np.array([list("ABC"), list("DEF"), list("GHI"), list("JKL")])
    assert np.array_equal(padded_letters("K3,4*+1", tall), lettered(KLEIN_UP))
    assert np.array_equal(padded_letters("S3", np.array([list("ABC"), list("DEF"),
                                                         list("GHI")])), lettered(SPHERE))


@pytest.mark.parametrize("text, suffix", [
    ("B3/S23:T30,20", ":T30,20"), ("B3/S23:t30+5,20", ":T30+5,20"),
    ("B3/S23:T30,20-2", ":T30,20-2"), ("B3/S23:p30,20", ":P30,20"),
    ("B3/S23:K30*,20", ":K30*,20"), ("B3/S23:K30,20*", ":K30,20*"),
    ("B3/S23:K30*+3,20", ":K30*+1,20"), ("B3/S23:C30,20", ":C30,20"), ("B3/S23:S30", ":S30"),
    ("B2/S/C3:P12,9", ":P12,9"), ("B2-a/S12:K10,8*", ":K10,8*"), ("B3/S23H:S7", ":S7"),
])
def test_suffixes_are_read_and_written_as_golly_writes_them(text, suffix):
    rule = parse_any_rule(text)
    assert rule.torus.suffix == suffix and tuple(rule.torus) == rule.torus
    assert pickle.loads(pickle.dumps(rule)) == rule
    # The written suffix reads back as the same grid, through RLE too.
    rle = tessomat.to_rle(np.eye(3, dtype=np.uint8), rule=rule.name + suffix)
    again = parse_any_rule(tessomat.parse_rle(rle).rule).torus
    assert again.suffix == suffix and again.engine_topology() == rule.torus.engine_topology()


@pytest.mark.parametrize("text, message", [
    ("B3/S23:P30,0", "the plane side must be 1 to 16384, not 0"),
    ("B3/S23:K31*+1,20", "which needs an even side there"),
    ("B3/S23:K30,20", "a Klein bottle, which has one side marked '*'"),
    ("B3/S23:C30+1,20", "shifts the edges of a cross-surface, which have no shift"),
    ("B3/S23:T30+1,20+1", "shifts both pairs of edges; a torus shifts one"),
    ("B3/S23:P30*,20", "marks a side with '*', which only a Klein bottle"),
    ("B3/S23:S30,20", "is a sphere, given by one side"),
    ("B3/S23:Tfoo", "is not a torus size such as ':T120,90'"),
])
def test_malformed_grid_suffixes_are_refused_in_one_line(text, message):
    with pytest.raises(ValueError) as caught:
        parse_any_rule(text)
    assert message in str(caught.value) and "\n" not in str(caught.value)


def model_step(rule, grid):
    """One generation on the rule's grid: the rule on a torus of the padded
    grid, whose inner cells then read exactly the border."""
    padded = rule.torus.pad(grid)
    found = engine_rule(rule)
    if found is None:
        table, states = rule_table(rule.build())
        after = moore_step(padded, table, states)
    elif found[0] == "block":
        after = block_step(padded, found[1], found[2])
    else:
        after = count_step(padded, found[1], found[2], found[0])
    return np.asarray(after, np.uint8)[1:-1, 1:-1]


SHAPES = [":P23,17", ":T23+5,17", ":T23,17-4", ":K24*,17", ":K23,18*", ":K24*+1,17",
          ":K23,18*+1", ":C23,17", ":S19"]
RULES = ["B3/S23", "B2/S/C3", "cyclic:5:2", "B2-a/S12", "B13/S012/C3V", "B2/S34H"]


def soup_for(rule, suffix, seed=3):
    """A soup over the whole grid, so that patterns cross every edge."""
    grid = parse_any_rule("B3/S23" + suffix).torus
    states = parse_any_rule(rule).states
    return np.random.RandomState(seed).randint(0, states, grid[::-1]).astype(np.uint8)


@pytest.mark.parametrize("suffix", SHAPES)
@pytest.mark.parametrize("rule", RULES)
def test_the_programs_run_every_rule_on_every_grid_as_the_model_does(rule, suffix):
    spec = parse_any_rule(rule + suffix)
    cells = soup_for(rule, suffix)
    simulation = tessomat.Simulation(spec, cells)
    expected = cells
    for _ in range(4):
        simulation.advance(1)
        expected = model_step(spec, expected)
        assert np.array_equal(simulation.cells, expected), simulation.generation


@needs_bgolly
@pytest.mark.parametrize("suffix", SHAPES)
@pytest.mark.parametrize("rule", ["B3/S23", "B2/S/C3", "B2-a/S12"])
def test_every_grid_runs_as_bgolly_runs_it(rule, suffix):
    spec = parse_any_rule(rule + suffix)
    cells = soup_for(rule, suffix, seed=8)
    simulation = tessomat.Simulation(spec, cells)
    simulation.advance(15)
    theirs = run_bgolly(parse_any_rule(rule), cells, 15, suffix=suffix)
    assert theirs.size and np.array_equal(box(simulation.cells), theirs)


def test_a_glider_leaves_a_plane_and_comes_back_on_a_torus():
    glider = np.zeros((12, 12), np.uint8)
    glider[8:11, 8:11] = [[0, 1, 0], [0, 0, 1], [1, 1, 1]]
    plane = tessomat.Simulation("B3/S23:P12,12", glider)
    torus = tessomat.Simulation("B3/S23:T12,12", glider)
    plane.advance(48)
    torus.advance(48)
    assert plane.cells.sum() == 4 and np.array_equal(box(plane.cells), [[1, 1], [1, 1]])
    assert np.array_equal(torus.cells, glider)


def test_the_batch_runs_rules_on_the_grid_of_their_suffix():
    rules = ["B3/S23:K20*,16", "B36/S23:K20*,16"]
    cells = soup_for("B3/S23", ":K20*,16")
    batch = Batch(rules, cells)
    batch.advance(6)
    for rule, grid in zip(rules, batch.cells):
        one = tessomat.Simulation(rule, cells)
        one.advance(6)
        assert np.array_equal(grid, one.cells)


def test_the_command_line_runs_and_saves_on_the_grid(display, tmp_path):
    def tessomat_command(*args):
        return subprocess.run([sys.executable, "-m", "tessomat", *args], capture_output=True,
                              text=True, timeout=300, cwd=tmp_path)

    for generations, out in (("9", "out.rle"), ("14", "whole.rle")):
        done = tessomat_command("-r", "B3/S23:K30*+1,20", "-g", generations, "--seed", "4",
                                "-o", out)
        assert done.returncode == 0, done.stderr
    pattern = tessomat.read_rle(tmp_path / "out.rle")
    assert pattern.rule == "B3/S23:K30*+1,20" and pattern.generation == 9
    # Read back, the grid goes on as it would have.
    again = tessomat_command("out.rle", "-g", "5", "-o", "again.rle")
    assert again.returncode == 0, again.stderr
    assert np.array_equal(tessomat.read_rle(tmp_path / "again.rle").cells,
                          tessomat.read_rle(tmp_path / "whole.rle").cells)
    refused = tessomat_command("-r", "B3/S23:P30,20", "-s", "40x40", "-g", "2")
    assert refused.returncode == 2
    assert "--size 40x40 is not the size of the rule's grid P30,20" in refused.stderr


WINDOW = """
import json
import numpy as np
from tessomat import Simulation
sim = Simulation({rule!r}, np.array({cells}))
sim.show(paused=True, keep=True)
print(json.dumps([sim.generation, sim.cells.tolist()]), flush=True)
"""


@pytest.mark.parametrize("rule", ["B3/S23:P20,15", "B2/S/C3:K20*+1,15", "B2-a/S12:C20,15"])
def test_the_window_runs_the_rule_on_its_grid(session, rule):
    spec = parse_any_rule(rule)
    cells = soup_for(rule.split(":")[0], ":" + rule.split(":")[1], seed=5)
    s = session(WINDOW.format(rule=rule, cells=cells.tolist()), report=False)
    s.wait_status(0)
    assert np.array_equal(shown_grid(s.window), cells)
    s.keys("n", "n", "n")
    s.wait_status(3)
    expected = cells
    for _ in range(3):
        expected = model_step(spec, expected)
    assert np.array_equal(shown_grid(s.window), expected)
    request_close(s.xconn, s.window)
    generation, kept = json.loads(s.child.line())
    assert generation == 3 and np.array_equal(kept, expected)
