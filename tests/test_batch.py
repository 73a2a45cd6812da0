"""Batches of automata: every tile equals a separate compute run of its
automaton and the CPU model, and the classifier names what known patterns do."""

import numpy as np
import pytest

import tessomat
import tessomat_ext as ca
from tessomat import _engine
from conftest import interrupt_when_ready
from reference import generations, life, random_rule, rule_from
from reference import max_index as reference_max_index, step as reference_step

ENGINES = ["tiled", "separate"]


def separate_compute(table, states, start, count):
    """`start` (top row first) after `count` generations of one compute run."""
    height, width = start.shape
    automaton = ca.Automata(table, states, width, height)
    automaton.input = tessomat.array_to_grid(start)
    automaton.compute(count)
    return tessomat.grid_to_array(automaton.output, width, height)


# (states, width, height, automata, generations): sizes that are not powers of
# two, single rows and columns whose tiles wrap onto themselves, automata
# counts that leave part of the last row of tiles empty, last texel rows from
# one row to full; state counts whose program ranks the counts (2, 14) and
# whose program reads a next-state table made from the rule (3 to 5).
BATCH_CASES = [
    (2, 37, 23, 5, 9),
    (3, 13, 61, 7, 6),
    (3, 1, 9, 3, 4),
    (2, 11, 1, 4, 5),
    (4, 10, 6, 3, 4),
    (4, 12, 16, 3, 5),
    (5, 6, 5, 4, 3),
    (14, 9, 7, 3, 3),
]


@pytest.mark.parametrize("engine", ENGINES)
@pytest.mark.parametrize("states, width, height, count, steps", BATCH_CASES)
def test_batch_equals_separate_runs_and_the_model(engine, states, width, height, count, steps):
    tables = [random_rule(states, 100 + n) for n in range(count)]
    rng = np.random.default_rng(states * 1000 + width)
    starts = rng.integers(0, states, (count, height, width)).astype(np.uint8)
    batch = tessomat.Batch([(t, states) for t in tables], starts, engine=engine)
    assert batch.engine == engine and np.array_equal(batch.cells, starts)

    batch.advance(1)
    batch.advance(steps - 1)
    cells = batch.cells
    assert cells.shape == (count, height, width) and cells.dtype == np.uint8
    for n in range(count):
        alone = separate_compute(tables[n], states, starts[n], steps)
        assert np.array_equal(cells[n], alone), f"automaton {n}"
        model = generations(tessomat.array_to_grid(starts[n]), width, height, tables[n],
                            states, steps)
        assert np.array_equal(tessomat.array_to_grid(cells[n]), model), f"automaton {n}"
    assert batch.census().tolist() == [tessomat.census(c, states) for c in cells]


# Two-state rules: Life, a rule that turns the empty neighbourhood on (the bits
# after a row's last cell must stay off) and one that flips every cell, then
# random tables.
TWO_STATE_RULES = [life(),
                   rule_from(2, lambda s, n: int(n[1] in (0, 3, 5) or s == 1 and n[1] == 8)),
                   rule_from(2, lambda s, n: 1 - s)]


# (width, height, automata, generations): rows narrower than a word, of one
# cell, of exactly one and two words, with a last word of one cell, of three
# words and a half; grids of one row and of one texel row (four rows to a
# texel), last texel rows of one to four rows; a last row of tiles left part
# empty.
@pytest.mark.parametrize("width, height, count, steps", [
    (1, 7, 3, 4),
    (5, 1, 4, 6),
    (31, 3, 5, 7),
    (32, 32, 6, 10),
    (33, 12, 4, 9),
    (64, 6, 3, 5),
    (112, 41, 9, 13),
])
def test_two_state_batch_is_bit_packed_and_equals_the_model(width, height, count, steps):
    tables = (TWO_STATE_RULES + [random_rule(2, 300 + n) for n in range(count)])[:count]
    starts = np.random.default_rng(width * 100 + height).integers(0, 2, (count, height, width))
    batch = _engine.Batch(np.array(tables, np.uint8), 2, width, height, starts.astype(np.uint8))
    assert batch.packed
    batch.compute(1)
    batch.compute(steps - 1)
    cells = batch.read()
    for n in range(count):
        model = generations(starts[n].ravel(), width, height, tables[n], 2, steps)
        assert np.array_equal(cells[n].ravel(), model), f"automaton {n}"


@pytest.mark.parametrize("states, width, height, count, side, packed", [
    (2, 100, 12, 7, 10, True),     # six packed grids to a texture
    (2, 37, 300, 3, 50, False),    # 300 rows fit eight to a texel (38), not four (75)
    (14, 5, 4, 3, 1024, False),    # a 14-state rule table fills 348 of its 1024 rows
])
def test_batch_split_over_several_textures(states, width, height, count, side, packed):
    tables = [random_rule(states, 7 + n) for n in range(count)]
    starts = np.random.default_rng(3).integers(0, states, (count, height, width))
    engine = _engine.Batch(np.array(tables, np.uint8), states, width, height,
                      np.ascontiguousarray(starts[:, ::-1]).astype(np.uint8), side)
    assert engine.textures > 1 and engine.packed == packed
    engine.compute(4)
    cells = engine.read()[:, ::-1]
    for n in range(count):
        assert np.array_equal(cells[n], separate_compute(tables[n], states,
                                                          starts[n].astype(np.uint8), 4))



@pytest.mark.parametrize("states, width, height, count, side", [
    (2, 37, 13, 5, 0),      # bit-packed, a row's last word part full
    (2, 100, 12, 7, 10),    # bit-packed over several textures
    (3, 20, 9, 7, 0),       # two rows to a channel, a part full last texel row
    (8, 33, 17, 4, 0),
    (9, 15, 11, 6, 0),      # one row to a channel, a second census output
    (14, 5, 4, 3, 1024),    # over several textures
    (2, 65600, 4, 65, 0),   # more columns than one draw of the column pass measures
    (4, 2100, 3, 2, 0),     # rows and columns measured in pieces
    (3, 5, 9000, 2, 0),
])
def test_statistics_measured_on_the_gpu_equal_those_of_the_grids(states, width, height, count,
                                                                  side):
    from tessomat.exploration.stats import row_hashes
    tables = np.array([random_rule(states, 3 + n) for n in range(count)], np.uint8)
    starts = np.random.default_rng(states).integers(0, states, (count, height, width), np.uint8)
    engine = _engine.Batch(tables, states, width, height, starts, side)
    assert not engine.statistics()[3].any()  # nothing marked yet: nothing counts as changed
    engine.compute(3)
    engine.mark()
    marked = engine.read()
    engine.compute(2)
    rows, columns, census, changed = engine.statistics()
    grids = engine.read()
    assert np.array_equal(rows[:, :, :2], row_hashes(grids))
    assert np.array_equal(rows[:, :, 2], np.count_nonzero(grids, axis=2))
    assert np.array_equal(columns, np.count_nonzero(grids, axis=1))
    assert census.tolist() == [np.bincount(g.ravel(), minlength=states).tolist() for g in grids]
    assert changed.tolist() == np.count_nonzero(grids != marked, axis=(1, 2)).tolist()
    assert engine.statistics(profiles=False)[:2] == (None, None)
    assert engine.statistics(counts=False)[2:] == (None, None)


@pytest.mark.parametrize("states, width, height", [(2, 9, 7), (3, 12, 10), (4, 16, 5), (7, 6, 6),
                                                   (14, 7, 9)])
def test_input_entropy_is_that_of_the_table_entries_looked_up(states, width, height):
    from tessomat.exploration.stats import input_entropy
    grids = np.random.default_rng(states).integers(0, states, (3, height, width), np.uint8)
    grids[1, :, : width // 2] = 0  # lookups far from uniform
    # A rule whose every entry is its own position gives the entry each cell looks up.
    entries = np.arange(states * reference_max_index(states))
    for grid, entropy in zip(grids, input_entropy(grids, states)):
        share = np.unique(reference_step(grid, entries, states), return_counts=True)[1] / grid.size
        assert entropy == pytest.approx(-(share * np.log2(share)).sum(), abs=1e-12)

def test_a_run_without_interest_reads_no_grid_but_classifies_the_same(monkeypatch):
    starts = [placed(GLIDER, 16, 12), placed("x = 3, y = 1\n3o!", 16, 12, 5, 5)]
    both = []
    for interest in (True, False):
        batch = tessomat.Batch(["B3/S23", "B3/S23"], starts)
        reads = []
        monkeypatch.setattr(batch._runs, "read", lambda real=batch._runs.read: reads.append(1)
                            or real())
        both.append((batch.run(30, every=10, interest=interest), len(reads)))
    (full, full_reads), (lean, lean_reads) = both
    assert (lean.classes, lean.periods, lean.displacements) == \
        (full.classes, full.periods, full.displacements) == \
        (["moving", "periodic"], [4, 2], [(1, 1), None])
    assert np.array_equal(lean.census, full.census) and np.array_equal(lean.changed, full.changed)
    assert lean.entropy is None and lean.compress is None and full.entropy.shape == (3, 2)
    assert full_reads == 4 and lean_reads == 1  # the moving glider's shift is confirmed on its grid

# (engine, states, width, height, largest texture side or 0): the last two
# split over several textures, as in the test above; two states are bit-packed
# (four words of a row, four texel rows: two by two tiles in a side of 8).
WRITE_CASES = [("tiled", 3, 13, 11, 0), ("separate", 3, 13, 11, 0),
               ("tiled", 2, 100, 16, 8), ("tiled", 14, 5, 4, 1024)]


@pytest.mark.parametrize("engine, states, width, height, side", WRITE_CASES)
def test_writing_a_grid_into_a_running_batch(engine, states, width, height, side, monkeypatch):
    """The written tile starts over from its new grid; every other tile goes
    on as if nothing happened, also when the batch spans several textures."""
    if side:
        def narrow(*args):
            made = _engine.Batch(*args, largest_side=side)
            assert made.textures > 1
            return made
        narrow.check_size = _engine.Batch.check_size
        monkeypatch.setattr(tessomat.engine, "TiledBatch", narrow)
    count = 7
    tables = [random_rule(states, 40 + n) for n in range(count)]
    rng = np.random.default_rng(states)
    starts = rng.integers(0, states, (count, height, width)).astype(np.uint8)
    batch = tessomat.Batch([(t, states) for t in tables], starts, engine=engine)
    batch.advance(3)
    new = rng.integers(0, states, (height, width)).astype(np.uint8)
    batch.write(5, new)
    assert np.array_equal(batch.cells[5], new)
    batch.advance(4)
    cells = batch.cells
    for n in range(count):
        start, steps = (new, 4) if n == 5 else (starts[n], 7)
        model = generations(tessomat.array_to_grid(start), width, height, tables[n], states,
                            steps)
        assert np.array_equal(tessomat.array_to_grid(cells[n]), model), f"automaton {n}"


@pytest.mark.parametrize("index, cells, error, message", [
    (5, np.zeros((4, 6)), IndexError, "automaton 5 is not one of the 2"),
    (0, np.zeros((6, 4)), ValueError, r"shape \(4, 6\), not \(6, 4\)"),
    (1, np.full((4, 6), 2), ValueError, "hold state 2"),
    (0, np.zeros((4, 6), float), TypeError, "whole numbers"),
])
def test_writing_refuses_bad_grids_and_indices(index, cells, error, message):
    batch = tessomat.Batch(["B3/S23"] * 2, np.zeros((2, 4, 6), np.uint8))
    with pytest.raises(error, match=message):
        batch.write(index, cells)


@pytest.mark.parametrize("call, error, message", [
    (lambda batch: batch.advance(2**63), ValueError, "more than a batch runs"),
    (lambda batch: batch.advance(-5), ValueError, "cannot go back 5 generations"),
    (lambda batch: batch.advance(1.5), TypeError, "whole number"),
    (lambda batch: batch.run(-5), ValueError, "cannot go back 5 generations"),
    (lambda batch: batch.run(2**63), ValueError, "more than a batch runs"),
    (lambda batch: batch.run("3"), TypeError, "whole number"),
])
def test_batch_refuses_generations_it_cannot_run(call, error, message):
    batch = tessomat.Batch(["B3/S23"], np.zeros((1, 4, 4), np.uint8))
    with pytest.raises(error, match=message):
        call(batch)
    assert batch.generation == 0


def test_batch_refuses_mixed_states_and_mismatched_grids():
    with pytest.raises(ValueError, match="one number of states"):
        tessomat.Batch(["B3/S23", "B2/S/C3"], np.zeros((2, 4, 4)))
    with pytest.raises(ValueError, match="2 rules need 2 start grids, not 3"):
        tessomat.Batch(["B3/S23"] * 2, np.zeros((3, 4, 4)))
    with pytest.raises(ValueError, match="hold state 2"):
        tessomat.Batch(["B3/S23"], np.full((1, 4, 4), 2))


def blinker_soup():
    """Blinkers far enough apart never to touch: a Life soup of period 2."""
    cells = np.zeros((30, 34), np.uint8)
    for top, left in [(2, 3), (10, 20), (20, 8), (25, 28), (14, 2)]:
        cells[top, left:left + 3] = 1
    cells[5:8, 12] = 1  # one standing upright
    return cells


def placed(pattern_rle, width, height, left=1, top=1):
    return tessomat.place_array(tessomat.parse_rle(pattern_rle), width, height, left, top)


PULSAR = ("x = 13, y = 13\n2b3o3b3o2b2$o4bobo4bo$o4bobo4bo$o4bobo4bo$2b3o3b3o2b2$"
          "2b3o3b3o2b$o4bobo4bo$o4bobo4bo$o4bobo4bo2$2b3o3b3o!")
GLIDER = "x = 3, y = 3\nbob$2bo$3o!"

# (name, rule, start, generations, max_period, class, period)
CLASS_CASES = [
    ("blinker soup", "B3/S23", blinker_soup(), 40, 16, "periodic", 2),
    ("block", "B3/S23", placed("x = 2, y = 2\n2o$2o!", 10, 9, 3, 4), 10, 16, "still", 1),
    ("pulsar", "B3/S23", placed(PULSAR, 19, 19, 3, 3), 30, 16, "periodic", 3),
    ("soup without birth", "B/S", tessomat.soup(40, 30, 2, 0.5, 3), 60, 16, "died", None),
    ("empty grid", "B/S23", np.zeros((8, 8), np.uint8), 5, 16, "died", None),
    ("Brian's Brain soup", "B2/S/C3", tessomat.soup(64, 48, 3, 0.3, 5), 120, 16, "active",
     None),
    # A glider comes back shifted after 4 generations; its trip around a 12 x 12
    # torus, 48 generations, is beyond a bound of 16...
    ("glider, short bound", "B3/S23", placed(GLIDER, 12, 12), 60, 16, "moving", 4),
    # ...and found with a longer one, as the grid itself comes back.
    ("glider, long bound", "B3/S23", placed(GLIDER, 12, 12), 60, 50, "periodic", 48),
]


@pytest.mark.parametrize("engine", ENGINES)
def test_classifier_on_known_cases(engine):
    for name, rule, start, count, bound, kind, period in CLASS_CASES:
        batch = tessomat.Batch([rule, rule], [start, start], engine=engine)
        report = batch.run(count, every=max(1, count // 4), max_period=bound)
        assert (report.classes, report.periods) == ([kind] * 2, [period] * 2), name


@pytest.mark.parametrize("engine", ENGINES)
def test_checkpoints_record_census_and_changed_fraction(engine):
    table = random_rule(3, 11)
    start = np.random.default_rng(1).integers(0, 3, (9, 13)).astype(np.uint8)
    batch = tessomat.Batch([(table, 3)], start[None], engine=engine)
    report = batch.run(10, every=4, max_period=3)
    assert report.generations == [4, 8, 10]
    flat = tessomat.array_to_grid(start)
    grids = [np.asarray(flat)] + [generations(flat, 13, 9, table, 3, g) for g in (4, 8, 10)]
    for c in range(3):
        assert report.census[c, 0].tolist() == tessomat.census(grids[c + 1], 3)
        assert report.changed[c, 0] == np.count_nonzero(grids[c + 1] != grids[c]) / 117
    assert report.activity[0] == report.changed[-1, 0]
    assert batch.generation == 10


@pytest.mark.parametrize("change, message", [
    (lambda rules, cells: rules.__setitem__((1, 5), 2), "entry 5 of rule 1 is 2"),
    (lambda rules, cells: cells.__setitem__((2, 3, 4), 7), r"cell 28 \(x 4, y 3\) of grid 2 is 7"),
])
def test_engine_refuses_states_out_of_range(change, message):
    rules = np.zeros((3, 18), np.uint8)
    cells = np.zeros((3, 5, 8), np.uint8)
    change(rules, cells)
    with pytest.raises(ValueError, match=message):
        _engine.Batch(rules, 2, 8, 5, cells)
    with pytest.raises(ValueError, match=r"rules must have shape \(3, 18\)"):
        _engine.Batch(np.zeros((3, 17), np.uint8), 2, 8, 5, np.zeros((3, 5, 8), np.uint8))
    with pytest.raises(ValueError, match=r"cells must have shape \(N, 5, 8\)"):
        _engine.Batch(np.zeros((3, 18), np.uint8), 2, 8, 5, np.zeros((3, 8, 5), np.uint8))


@pytest.mark.parametrize("rules, cells, message", [
    (np.zeros((1, 18), np.uint8), np.full((1, 5, 8), 257, np.int64),
     "cells must be a C-contiguous 3-D uint8 array, not a 3-D array of int64"),
    (np.zeros((1, 18), np.uint8), np.full((1, 5, 8), 1.7),
     "cells must be a C-contiguous 3-D uint8 array, not a 3-D array of float64"),
    (np.zeros((1, 18), np.uint8), np.zeros((1, 5, 16), np.uint8)[:, :, ::2],
     "cells must be a C-contiguous 3-D uint8 array, not a 3-D array of uint8 that is not "
     "C-contiguous"),
    (np.zeros((1, 18), np.uint8), [[[0] * 8] * 5], "cells must be .* uint8 array, not list"),
    (np.zeros((1, 18), np.int32), np.zeros((1, 5, 8), np.uint8),
     "rules must be a C-contiguous 2-D uint8 array, not a 2-D array of int32"),
])
def test_engine_batch_takes_uint8_arrays_only(rules, cells, message):
    # A conversion would read 257 as 1 and 1.7 as 1.
    with pytest.raises(TypeError, match=f"^{message}$"):
        _engine.Batch(rules, 2, 8, 5, cells)


@pytest.mark.parametrize("cells, message", [
    (np.full((5, 8), 256), "not a 2-D array of int64"),
    (np.full((5, 8), 1.0), "not a 2-D array of float64"),
    (np.zeros((5, 8, 1), np.uint8), "not a 3-D array of uint8"),
])
def test_engine_batch_writes_uint8_arrays_only(cells, message):
    batch = _engine.Batch(np.zeros((1, 18), np.uint8), 2, 8, 5, np.ones((1, 5, 8), np.uint8))
    with pytest.raises(TypeError, match=f"^cells must be a C-contiguous 2-D uint8 array, "
                                        f"{message}$"):
        batch.write(0, cells)
    assert batch.read().all()  # the grid is as it was


def test_ctrl_c_stops_every_automaton_at_the_same_generation():
    output, errors = interrupt_when_ready("""
        import numpy as np
        import tessomat
        starts = np.stack([tessomat.soup(64, 48, 3, 0.5, seed) for seed in (1, 2)])
        batch = tessomat.Batch(["B2/S/C3", "random:3:9"], starts)
        batch.advance(1)
        print("ready", flush=True)
        try:
            batch.advance(10**9)
        except KeyboardInterrupt:
            done = batch.generation
            alone = tessomat.Batch(["B2/S/C3", "random:3:9"], starts, engine="separate")
            alone.advance(done)
            print("stopped", done > 1, np.array_equal(batch.cells, alone.cells), flush=True)
    """)
    assert output.split() == ["stopped", "True", "True"], errors


def test_progress_comes_between_stops_and_changes_nothing(monkeypatch):
    rules = [f"random:3:{seed}" for seed in range(1, 5)]
    soup = tessomat.soup(24, 16, states=3, density=0.5, seed=2)
    quiet = tessomat.Batch(rules, soup).run(40, max_period=4)
    # With no time to spare, every generation is a piece of its own.
    monkeypatch.setattr("tessomat.exploration.batch.PROGRESS_SECONDS", 0.0)
    reported = []
    batch = tessomat.Batch(rules, soup)
    report = batch.run(40, max_period=4, progress=lambda done, total: reported.append(done))
    assert reported == list(range(41))
    assert report.classes == quiet.classes and report.periods == quiet.periods
    assert np.array_equal(report.census, quiet.census)
    assert np.array_equal(report.changed, quiet.changed)


def _block_batch(tables=None, cells=None):
    tables = np.zeros((1, 512), np.uint8) if tables is None else tables
    cells = np.ones((1, 5, 8), np.uint8) if cells is None else cells
    return _engine.NeighbourhoodBatch("block", tables, 2, 8, 5, cells)


@pytest.mark.parametrize("tables, cells, message", [
    (None, np.full((1, 5, 8), 257, np.int64),
     "cells must be a C-contiguous 3-D uint8 array, not a 3-D array of int64"),
    (None, np.full((1, 5, 8), 1.7),
     "cells must be a C-contiguous 3-D uint8 array, not a 3-D array of float64"),
    (np.full((1, 512), 0.9), None,
     "tables must be a C-contiguous 2-D uint8 array, not a 2-D array of float64"),
    (None, [[[0] * 8] * 5], "cells must be .* uint8 array, not list"),
])
def test_the_neighbourhood_batch_takes_uint8_arrays_only(tables, cells, message):
    # As Batch: a conversion would read 257 as 1, 1.7 as 1 and 0.9 as 0.
    with pytest.raises(TypeError, match=f"^{message}$"):
        _block_batch(tables, cells)
    batch = _block_batch()
    with pytest.raises(TypeError, match="^cells must be a C-contiguous 2-D uint8 array, not a "
                                        "2-D array of int64$"):
        batch.write(0, np.full((5, 8), 257))
    assert batch.read().all()


@pytest.mark.parametrize("make", [
    lambda: _engine.Batch(np.zeros((1, 18), np.uint8), 2, 8, 5, np.ones((1, 5, 8), np.uint8)),
    _block_batch,
], ids=["Batch", "NeighbourhoodBatch"])
@pytest.mark.parametrize("generations, error, message", [
    (2**63, ValueError, "generations must be at most 9223372036854775807, not "
                        "9223372036854775808"),
    (10**400, ValueError, "generations must be at most 9223372036854775807, not 1000"),
    (-1, ValueError, "generations must be at least 0"),
    (-2**70, ValueError, "generations must be at least 0"),
    (1.0, TypeError, "generations must be a whole number, not float"),
    ("3", TypeError, "generations must be a whole number, not str"),
    (None, TypeError, "generations must be a whole number, not NoneType"),
])
def test_the_batches_refuse_generations_out_of_range_in_one_line(make, generations, error,
                                                                  message):
    batch = make()
    with pytest.raises(error) as raised:
        batch.compute(generations)
    assert str(raised.value).startswith(message) and "\n" not in str(raised.value)
    batch.compute(np.int64(2))
    assert batch.generation == 2
