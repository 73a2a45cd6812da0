"""The GPU programs of rules of the 3 x 3 block and of the von Neumann and
hexagonal neighbourhoods, cell for cell against the numpy models."""

import numpy as np
import pytest

from reference_blocks import block_step, count_step, run
from tessomat import engine
from tessomat.exploration.batch import Batch
from tessomat.exploration.neighbourhood_runs import as_block
from tessomat.rules.extended import engine_rule, parse_any_rule
from tessomat.rules.maprule import map_text
from tessomat.rules.neighbourhoods import counts_from_function

RANDOM_MAP = map_text(np.random.RandomState(11).randint(0, 2, 512))
# A MAP that moves everything one cell right and one down: catches a row order
# or a column order reversed.
SHIFT = np.zeros(512, dtype=np.uint8)
SHIFT[np.arange(512) & 256 != 0] = 1
SHIFT_MAP = map_text(SHIFT)


def random_counts(states, neighbourhood, seed):
    """A rule whose next state depends on every count, not only live cells."""
    rng = np.random.RandomState(seed)
    cache = {}

    def next_state(state, counts):
        return cache.setdefault((state, counts), int(rng.randint(states)))

    return counts_from_function(states, next_state, neighbourhood)


BLOCK_RULES = ["B2-a/S12", "B3/S2-i34q", "B34a/S23e4r", RANDOM_MAP, SHIFT_MAP,
               "B2n3/S23-q/C3", "B2e3ai/S1c23/C14"]
COUNT_RULES = ["B2/S/C3V", "B3/S23H", "B2/S/C14V", "B2/S345/C4H", "B1/S12V"]
SHAPES = [(37, 29), (5, 64), (1, 17), (3, 3)]


def _reference(rule, grid, generations):
    kind, table, states = engine_rule(rule) or as_block(rule)
    if kind == "block":
        return run(block_step, grid, generations, table, states)
    return run(count_step, grid, generations, table, states, kind)


def _engine_run(rule, grids, generations):
    kind, table, states = engine_rule(rule)
    tables = np.stack([table] * len(grids))
    batch = engine.neighbourhood_batch(kind, tables, states, np.ascontiguousarray(grids))
    engine.compute(batch, generations)
    return batch.read()


@pytest.mark.parametrize("rule", BLOCK_RULES + COUNT_RULES)
@pytest.mark.parametrize("height, width", SHAPES)
def test_programs_match_the_models(rule, height, width):
    _, _, states = engine_rule(rule)
    rng = np.random.RandomState(height * 100 + width)
    grids = rng.randint(0, states, (2, height, width)).astype(np.uint8)
    for generations in (0, 1, 6):
        out = _engine_run(rule, grids, generations)
        for n in range(2):
            assert np.array_equal(out[n], _reference(rule, grids[n], generations)), \
                (rule, generations, n)


# Tiles of one rule change from the tables to the rule as a circuit of bitwise
# operations written into the program once they have computed 2^27 cell
# generations; batches of several rules keep the tables.  Rows of 1 and 5
# cells in the last word and texel rows of 1 and 3 rows at the torus's seams;
# tables that are constant or one cell's state make circuits without choices.
@pytest.mark.parametrize("rule", ["B2-a/S12", "B2n3/S23-q", "B34a/S23e4r", RANDOM_MAP, SHIFT_MAP,
                                  map_text(np.zeros(512, int)), map_text(np.ones(512, int))])
@pytest.mark.parametrize("height, width", [(263, 517), (129, 1025)])
def test_long_runs_of_one_rule_match_the_models(rule, height, width):
    kind, table, states = engine_rule(rule)
    grids = np.random.RandomState(width).randint(0, 2, (2, height, width)).astype(np.uint8)
    batch = engine.neighbourhood_batch(kind, np.stack([table] * 2), states, grids.copy())
    engine.compute(batch, (1 << 27) // grids.size + 1)
    for n in range(2):
        batch.write(n, grids[n])
    engine.compute(batch, 5)
    out = batch.read()
    for n in range(2):
        assert np.array_equal(out[n], _reference(rule, grids[n], 5)), (rule, n)


@pytest.mark.parametrize("states, neighbourhood", [(5, "vonNeumann"), (3, "hexagonal"),
                                                   (14, "vonNeumann"), (7, "hexagonal")])
def test_count_programs_rank_every_count(states, neighbourhood):
    rule = random_counts(states, neighbourhood, states)
    grid = np.random.RandomState(states).randint(0, states, (1, 19, 23)).astype(np.uint8)
    out = _engine_run(rule, grid, 4)
    assert np.array_equal(out[0], _reference(rule, grid[0], 4))


def test_a_batch_mixes_rules_of_one_kind():
    rules = ["B2-a/S12", RANDOM_MAP, "B3/S2-i34q", SHIFT_MAP, "B3/S23"]
    rng = np.random.RandomState(2)
    grids = rng.randint(0, 2, (len(rules), 24, 40)).astype(np.uint8)
    tiled = Batch(rules, grids)
    separate = Batch(rules, grids, engine="separate")
    assert tiled.labels[0] == "B2-a/S12"
    for batch in (tiled, separate):
        batch.advance(9)
    for n, rule in enumerate(rules):
        expected = _reference(rule, grids[n], 9)
        assert np.array_equal(tiled.cells[n], expected), rule
        assert np.array_equal(separate.cells[n], expected), rule
    assert tiled.census()[:, 1].tolist() == tiled.cells.sum(axis=(1, 2)).tolist()
    tiled.write(1, grids[1])
    tiled.advance(2)
    assert np.array_equal(tiled.cells[1], _reference(RANDOM_MAP, grids[1], 2))


def test_a_batch_of_counts_reports_what_each_did():
    rules = ["B2/S/C3V"] * 2
    grids = np.zeros((2, 16, 16), dtype=np.uint8)
    grids[1] = np.random.RandomState(4).randint(0, 3, (16, 16))
    report = Batch(rules, grids).run(12, every=4)
    separate = Batch(rules, grids, engine="separate").run(12, every=4)
    assert report.classes[0] == "died"
    assert report.census.shape == (3, 2, 3)
    assert report.classes == separate.classes and report.periods == separate.periods
    assert np.array_equal(report.census, separate.census)
    assert np.array_equal(report.changed, separate.changed)


@pytest.mark.parametrize("rules, words", [
    (["B2-a/S12", "B2/S/C3V"], "one kind and number of states"),
    (["B2-a/S12", "B2n3/S23-q/C3"], "one kind and number of states"),
    (["B2/S/C3V", "B2/S/C3H"], "one kind and number of states"),
])
def test_a_batch_refuses_kinds_mixed(rules, words):
    with pytest.raises(ValueError, match=words):
        Batch(rules, np.zeros((16, 16), dtype=np.uint8))


def test_the_engine_refuses_bad_tables_in_one_line():
    tables = np.full((1, 512), 2, dtype=np.uint8)
    with pytest.raises(engine.EngineError) as error:
        engine.neighbourhood_batch("block", tables, 2, np.zeros((1, 4, 4), np.uint8))
    assert "entry 0 of table 0 is 2" in str(error.value) and "\n" not in str(error.value)
    with pytest.raises(engine.EngineError, match="tables must have shape"):
        engine.neighbourhood_batch("block", tables[:, :500], 2, np.zeros((1, 4, 4), np.uint8))
    with pytest.raises(engine.EngineError, match="kind must be"):
        engine.neighbourhood_batch("square", tables, 2, np.zeros((1, 4, 4), np.uint8))


@pytest.mark.parametrize("rule", ["B2-a/S12", RANDOM_MAP, "B2n3/S23-q/C3", "B2/S/C14V",
                                  "B3/S23H"])
def test_a_simulation_runs_them(rule):
    from tessomat import Simulation, run_cells

    _, _, states = engine_rule(rule)
    grid = np.random.RandomState(8).randint(0, states, (21, 30)).astype(np.uint8)
    simulation = Simulation(rule, grid)
    assert simulation.rule == parse_any_rule(rule).name
    simulation.run(5, chunk=2)
    assert simulation.generation == 5
    assert np.array_equal(simulation.cells, _reference(rule, grid, 5))
    assert np.array_equal(run_cells(rule, grid, 3), _reference(rule, grid, 3))


def test_the_command_line_runs_them_and_writes_their_rule(tmp_path):
    import subprocess
    import sys

    from tessomat.io.rle import read_rle

    out = tmp_path / "int.rle"
    done = subprocess.run([sys.executable, "-m", "tessomat", "-r", "b2-as12", "-s", "40x30",
                           "-g", "6", "--seed", "5", "--rle", str(out)],
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    assert done.stdout.startswith("B2-a/S12: 40 x 30 cells after 6 generations")
    pattern = read_rle(str(out))
    assert pattern.rule == "B2-a/S12:T40,30"
    again = subprocess.run([sys.executable, "-m", "tessomat", str(out), "-g", "2"],
                           capture_output=True, text=True, timeout=120)
    assert again.returncode == 0 and "(generation 8)" in again.stdout, again.stderr
