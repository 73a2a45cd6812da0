"""Objects of a grid and their codes: the Life community's published apgcodes
of known objects, placed alone, in every orientation and phase; their
periods and speeds checked against the independent numpy model; pseudo
objects split; growing and wave patterns refused as objects; the
multi-state code format; and the CPU stepper against the same model."""

import pathlib

import numpy as np
import pytest

import reference
import tessomat
from tessomat.discovery.apgcode import body, crop, decode, orientations
from tessomat.exploration.step import Stepper

LIFE = "B3/S23"
EXAMPLES = pathlib.Path(__file__).resolve().parent.parent / "examples" / "patterns"
PULSAR = ("2b3o3b3o2b2$o4bobo4bo$o4bobo4bo$o4bobo4bo$2b3o3b3o2b2$2b3o3b3o2b$o4bobo4bo$"
          "o4bobo4bo$o4bobo4bo2$2b3o3b3o!")

# name, RLE, code, kind, period, velocity (larger step, smaller step) per period
KNOWN = [
    ("block", "2o$2o!", "xs4_33", "still", 1, (0, 0)),
    ("beehive", "b2o$o2bo$b2o!", "xs6_696", "still", 1, (0, 0)),
    ("loaf", "b2o$o2bo$bobo$2bo!", "xs7_2596", "still", 1, (0, 0)),
    ("boat", "2o$obo$bo!", "xs5_253", "still", 1, (0, 0)),
    ("ship", "2o$obo$b2o!", "xs6_356", "still", 1, (0, 0)),
    ("tub", "bo$obo$bo!", "xs4_252", "still", 1, (0, 0)),
    ("pond", "b2o$o2bo$o2bo$b2o!", "xs8_6996", "still", 1, (0, 0)),
    ("blinker", "3o!", "xp2_7", "oscillator", 2, (0, 0)),
    ("toad", "b3o$3o!", "xp2_7e", "oscillator", 2, (0, 0)),
    ("beacon", "2o$2o$2b2o$2b2o!", "xp2_318c", "oscillator", 2, (0, 0)),
    ("pulsar", PULSAR, "xp3_co9nas0san9oczgoldlo0oldlogz1047210127401", "oscillator", 3,
     (0, 0)),
    ("glider", "bo$2bo$3o!", "xq4_153", "spaceship", 4, (1, 1)),
    ("LWSS", "bo2bo$o4b$o3bo$4o!", "xq4_6frc", "spaceship", 4, (2, 0)),
]


def cells_of(rle):
    return crop(tessomat.parse_rle(f"x = 64, y = 64\n{rle}").cells.astype(np.uint8))[0]


def alone(cells, size=40, at=(12, 14)):
    grid = np.zeros((size, size), dtype=np.uint8)
    grid[at[1]:at[1] + cells.shape[0], at[0]:at[0] + cells.shape[1]] = cells
    return grid


def life_steps(grid, count):
    table = reference.life()
    for _ in range(count):
        grid = reference.step(grid, table, 2)
    return grid.astype(np.uint8)


def moves_as_said(grid, found, table, states):
    """The numpy model, run for the object's period, gives the grid shifted by
    its displacement."""
    after = grid
    for _ in range(found.period):
        after = reference.step(after, table, states)
    return np.array_equal(after, np.roll(grid, (found.dy, found.dx), axis=(0, 1)))


@pytest.mark.parametrize("name, rle, code, kind, period, velocity", KNOWN,
                         ids=[k[0] for k in KNOWN])
def test_known_objects_alone_in_every_orientation(name, rle, code, kind, period, velocity):
    for turned in orientations(cells_of(rle)):
        grid = alone(turned)
        (found,) = tessomat.objects(grid, LIFE)
        assert (found.code, found.kind, found.period) == (code, kind, period)
        assert found.velocity == velocity + (period,)
        assert found.population == np.count_nonzero(turned)
        assert moves_as_said(grid, found, reference.life(), 2)
        assert np.array_equal(grid[found.top:found.top + found.cells.shape[0],
                                   found.left:found.left + found.cells.shape[1]], found.cells)


@pytest.mark.parametrize("rle, code, speed", [("bo$2bo$3o!", "xq4_153", "c/4 diagonal"),
                                              ("bo2bo$o4b$o3bo$4o!", "xq4_6frc",
                                               "c/2 orthogonal")], ids=["glider", "LWSS"])
def test_spaceships_in_every_phase_and_orientation(rle, code, speed):
    start = alone(cells_of(rle), size=32)
    directions = set()
    for phase in range(4):
        shape = crop(life_steps(start, phase))[0]
        for turned in orientations(shape):
            grid = alone(turned, size=32, at=(10, 11))
            (found,) = tessomat.objects(grid, LIFE)
            assert (found.code, found.kind, found.period, found.speed) == (code, "spaceship", 4,
                                                                             speed)
            assert moves_as_said(grid, found, reference.life(), 2)
            directions.add((found.dx, found.dy))
    assert len(directions) == 4  # each way it can fly


def test_a_glider_crossing_the_edge_of_the_torus_is_one_glider():
    grid = np.roll(alone(cells_of("bo$2bo$3o!"), size=20, at=(0, 0)), (-1, -1), axis=(0, 1))
    (found,) = tessomat.objects(grid, LIFE)
    assert found.code == "xq4_153"


@pytest.mark.parametrize("rle, codes", [
    ("2o2b2o$2o2b2o!", ["xs4_33", "xs4_33"]),                       # side by side, one gap
    ("3bo$2bobo$2bobo$3bob2o$4bo2bo$5b2o!", ["xs6_696", "xs6_696"]),  # touching corners
    ("2o5b3o$2o!", ["xp2_7", "xs4_33"]),
], ids=["bi-block", "beehives", "apart"])
def test_parts_stable_alone_are_separate_objects(rle, codes):
    found = tessomat.objects(alone(cells_of(rle)), LIFE)
    assert sorted(o.code for o in found) == sorted(codes)


def test_changing_the_cells_found_changes_no_later_result():
    """The parts of an object are remembered from grid to grid (two beehives
    touching corners): what a caller does with the cells it was given must
    not reach them."""
    grid = alone(cells_of("3bo$2bobo$2bobo$3bob2o$4bo2bo$5b2o!"))
    first = tessomat.objects(grid, LIFE)
    kept = [(o.code, o.left, o.top, o.cells.tolist()) for o in first]
    for found in first:
        found.cells[...] = 0
    assert [(o.code, o.left, o.top, o.cells.tolist())
            for o in tessomat.objects(grid, LIFE)] == kept


@pytest.mark.parametrize("torus, codes", [(False, ["xp2_7", "xp2_7"]), (True, None)])
def test_paths_near_across_the_edge_meet_only_on_the_torus(torus, codes):
    """Two upright blinkers three columns apart across the edge: their flat
    phases come within a cell of each other round the torus, not on the plane."""
    grid = np.zeros((12, 12), dtype=np.uint8)
    grid[4:7, 1] = grid[4:7, 10] = 1
    found = sorted(o.code for o in tessomat.objects(grid, LIFE, torus=torus))
    assert found == codes if codes else found != ["xp2_7", "xp2_7"]


PERIODIC = {"beacon": ("2o$2o$2b2o$2b2o!", "xp2_318c"), "toad": ("b3o$3o!", "xp2_7e")}
BESIDE = {"block": ("2o$2o!", "xs4_33"), "blinker": ("3o!", "xp2_7"),
          "beehive": ("b2o$o2bo$b2o!", "xs6_696")}


def placed(shapes, size=30):
    grids = []
    for cells, (x, y) in shapes:
        grid = np.zeros((size, size), dtype=np.uint8)
        grid[y:y + cells.shape[0], x:x + cells.shape[1]] = cells
        grids.append(grid)
    return grids


@pytest.mark.parametrize("oscillator, other", [(o, b) for o in PERIODIC for b in BESIDE])
def test_objects_that_never_interact_are_told_apart_in_every_phase(oscillator, other):
    """Every placement near each other where the two never touch (each runs
    together as it runs alone), read in both phases, gives the two codes: in
    the phase where the oscillator is two islands, too."""
    (rle_a, code_a), (rle_b, code_b) = PERIODIC[oscillator], BESIDE[other]
    a, b = cells_of(rle_a), cells_of(rle_b)
    life = reference.life()
    placements = 0
    for dx in range(-6, 7):
        for dy in range(-6, 7):
            first, second = placed([(a, (12, 12)), (b, (12 + dx, 12 + dy))])
            if (first & second).any():
                continue
            grid, runs = first | second, [first, second]
            apart = True
            for _ in range(2):
                grid = reference.step(grid, life, 2)
                runs = [reference.step(run, life, 2) for run in runs]
                apart &= np.array_equal(grid, runs[0] | runs[1]) and not (runs[0] & runs[1]).any()
            if not apart:
                continue
            placements += 1
            for _ in range(2):
                assert sorted(o.code for o in tessomat.objects(grid, LIFE)) == \
                    sorted([code_a, code_b]), (dx, dy)
                grid = reference.step(grid, life, 2).astype(np.uint8)
    assert placements > 20


def test_clusters_that_interact_are_one_object():
    # A blinker one empty row below a block reacts with it: no block and blinker.
    found = tessomat.objects(alone(cells_of("2o$2o2$3o!")), LIFE)
    assert len(found) == 1 and found[0].population == 7


@pytest.mark.parametrize("rule, cells, code", [
    (LIFE, "gun", "zz_LINEAR"),                                   # a lone Gosper gun
    ("B36/S23", "2b3o$bo2bo$o3bo$o2bo$3o!", "zz_REPLICATOR"),     # HighLife's replicator
    ("B2/S", "soup", "zz_EXPLOSIVE"),                              # Seeds
    ("B2/S/C3", "soup", "zz_LINEAR"),                              # ships making ships
], ids=["gun", "replicator", "seeds", "brians-brain"])
def test_growth_is_named_as_the_census_names_it(rule, cells, code):
    if cells == "gun":
        cells = tessomat.read_pattern(EXAMPLES / "gosper-glider-gun.rle").cells
    elif cells == "soup":
        cells = tessomat.soup(16, 16, tessomat.parse_rule(rule).states, 0.5, 1)
    else:
        cells = cells_of(cells)
    found = tessomat.objects(alone(cells, size=200, at=(90, 90)), rule)
    assert [(o.code, o.kind) for o in found] == [(code, "pattern")]
    assert found[0].reason in ("growing", "not settled")


def test_what_does_not_grow_is_not_named_growth():
    from tessomat.discovery.growth import growth_code
    stepper = Stepper(reference.life(), 2)
    # A pulsar never settles within a period of 2, and a soup's ash does not grow.
    assert growth_code(cells_of(PULSAR), stepper) is None
    assert growth_code(tessomat.soup(16, 16, 2, 0.5, 1), stepper) is None


def test_brians_brain_ship_moves_a_cell_per_generation():
    ship = decode("xq1_03_3")                       # a column dying behind a column firing
    assert ship.tolist() == [[2, 1], [2, 1]]
    for turned in orientations(ship):
        grid = alone(turned, size=24, at=(10, 10))
        (found,) = tessomat.objects(grid, "B2/S/C3")
        assert (found.code, found.kind, found.speed) == ("xq1_03_3", "spaceship",
                                                         "c orthogonal")
        assert moves_as_said(grid, found, reference.brians_brain(), 3)


@pytest.mark.parametrize("rule, rle, code", [
    ("B2/S345/C4", "2A$2B$2C!", "xq1_11_66_22"),     # StarWars' ship
    ("B2/S345/C4", "bA$3A$bA!", "xs5_272"),          # a still life: no empty layers
    ("B2/S/C3", "BA$BA!", "xq1_03_3"),               # Brian's Brain's ship
])
def test_generations_codes_are_the_communitys(rule, rle, code):
    cells = cells_of(rle)
    for turned in orientations(cells):
        (found,) = tessomat.objects(alone(turned, size=40), rule)
        assert found.code == code
    states = tessomat.parse_rule(rule).states
    assert any(np.array_equal(decode(code, states, "generations"), turned)
               for turned in orientations(cells))


@pytest.mark.parametrize("states", [4, 5, 9, 14])
def test_generations_codes_decode_to_their_cells(states):
    rng = np.random.default_rng(states)
    for _ in range(20):
        cells = rng.integers(0, states, (rng.integers(1, 12), rng.integers(1, 12)))
        cells[0, 0] = cells[-1, -1] = 1
        text = body(cells, states, "generations")
        assert np.array_equal(decode("xs0_" + text, states, "generations"), crop(cells)[0])


def test_other_multi_state_rules_keep_a_layer_per_state():
    grid = alone(np.array([[3, 3], [3, 3]], dtype=np.uint8))   # a block of conductor
    (found,) = tessomat.objects(grid, "WireWorld")
    assert found.code == "xs4_0_0_33"


def test_cyclic_waves_are_not_objects():
    soup = tessomat.soup(48, 48, 14, 13 / 14, 3)
    batch = tessomat.Batch(["cyclic:14:1"], soup)
    batch.advance(300)
    found = tessomat.objects(batch.cells[0], "cyclic:14:1")
    assert found and {o.kind for o in found} == {"pattern"}


@pytest.mark.parametrize("states", [3, 5, 14])
def test_multi_state_codes_keep_each_state_apart_and_decode(states):
    rng = np.random.default_rng(states)
    for _ in range(20):
        cells = rng.integers(0, states, (rng.integers(1, 12), rng.integers(1, 12)))
        cells[0, 0] = cells[-1, -1] = 1
        text = body(cells, states)
        assert text.count("_") == states - 2
        assert np.array_equal(decode("xs0_" + text), crop(cells)[0])
        swapped = np.where(cells == 1, 2, np.where(cells == 2, 1, cells))
        if (cells == 2).any() or states == 3:
            assert body(swapped, states) != text or np.array_equal(swapped, cells)


def test_two_state_codes_decode_to_their_cells():
    for _, rle, code, *_ in KNOWN:
        assert any(np.array_equal(decode(code), turned)
                   for phase in range(4)
                   for turned in orientations(crop(life_steps(alone(cells_of(rle)), phase))[0]))


@pytest.mark.parametrize("rule, states", [(reference.life(), 2), (reference.brians_brain(), 3),
                                          (reference.random_rule(5, 3), 5),
                                          (reference.random_rule(8, 4), 8)])
def test_cpu_stepper_equals_the_numpy_model(rule, states):
    rule = list(rule)
    rule[0] = 0  # an empty neighbourhood stays empty: the plane has a background
    stepper = Stepper(rule, states)
    grid = np.asarray(reference.random_grid(17, 13, states, states)).reshape(13, 17)
    stack = np.stack([grid, np.roll(grid, 3)]).astype(np.uint8)
    assert np.array_equal(stepper.torus(stack)[1], reference.step(stack[1].astype(np.int64), rule, states))
    small = np.zeros((9, 8), dtype=np.uint8)
    small[3:6, 2:6] = grid[:3, :4]
    after, left, top = stepper.plane(small[3:6, 2:6])
    expected = reference.step(small.astype(np.int64), rule, states)
    assert np.array_equal(crop(expected)[0], after)
    assert (crop(expected)[1], crop(expected)[2]) == (2 + left, 3 + top)


@pytest.mark.parametrize("rule, cells, options, error, message", [
    ("B0/S8", np.zeros((8, 8)), {}, ValueError, "empty background"),
    (LIFE, np.zeros(8), {}, ValueError, "2-D"),
    (LIFE, np.full((4, 4), 2), {}, ValueError, "hold state 2, but the rule has states 0 to 1"),
    (LIFE, np.full((4, 4), 0.5), {}, TypeError, "whole numbers"),
    (LIFE, np.full((4, 4), np.nan), {}, TypeError, "whole numbers"),
    (LIFE, np.zeros((4, 4), np.uint8), {"max_period": 0}, ValueError, "max_period"),
    (LIFE, np.zeros((4, 4), np.uint8), {"max_period": -3}, ValueError, "max_period"),
    (LIFE, np.zeros((4, 4), np.uint8), {"max_size": 0}, ValueError, "max_size"),
    (LIFE, np.zeros((4, 4), np.uint8), {"max_size": float("nan")}, ValueError, "max_size"),
])
def test_objects_refuses_what_it_cannot_separate(rule, cells, options, error, message):
    with pytest.raises(error, match=message):
        tessomat.objects(cells, rule, **options)


def test_a_ship_is_caught_in_memory_that_does_not_grow_with_the_period():
    """The longest period only bounds how long a group runs, not the array it
    runs in: 30000 and 60 catch the same ship, with megabytes to spare."""
    import tracemalloc
    from tessomat.discovery.escapes import escaped_ships
    grid = np.zeros((64, 64), np.uint8)
    grid[50:53, 50:53] = cells_of("bo$2bo$3o!")
    tracemalloc.start()
    try:
        caught = escaped_ships(grid, LIFE, radius=12, max_period=30000)
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 20 * 2**20
    assert [(s.code, s.left, s.top) for s, _ in caught] == \
        [(s.code, s.left, s.top) for s, _ in escaped_ships(grid, LIFE, radius=12)] == \
        [("xq4_153", 50, 50)]


def test_escaped_ships_caught_wherever_the_group_was_seen_before():
    """A glider flying away is caught with the mask of its cells, the same
    glider flying towards the centre and a block are not; each group is run
    once and known again at other places, with the same answers."""
    from tessomat.discovery.escapes import escaped_ships
    glider = cells_of("bo$2bo$3o!")  # flies right and down
    seen = {}
    for corner in (0, 8):
        grid = np.zeros((64, 64), np.uint8)
        grid[50 + corner:53 + corner, 50:53] = glider                  # away from the centre
        grid[8 + corner:11 + corner, 40:43] = glider                   # towards it
        grid[10:12, 8 + corner:10 + corner] = 1                        # a block
        caught = escaped_ships(grid, LIFE, radius=12, seen=seen)
        assert [(s.code, s.left, s.top) for s, _ in caught] == [("xq4_153", 50, 50 + corner)]
        mask = np.zeros(grid.shape, bool)
        mask[50 + corner:53 + corner, 50:53] = glider != 0
        assert np.array_equal(caught[0][1], mask)
    assert len(seen) == 2  # the glider and the block


def golly_rle(cells, rule):
    """Cells as an RLE with Golly's state letters (A is state 1)."""
    rows = ["".join("." if v == 0 else chr(64 + int(v)) for v in row) for row in cells]
    return f"x = {cells.shape[1]}, y = {cells.shape[0]}, rule = {rule}\n" + "$".join(rows) + "!"


@pytest.mark.parametrize("rule, theirs", [("B3/S23", "b3s23"), ("B2/S345/C4", "g4b2s345"),
                                          ("B2/S34/C6", "g6b2s34")])
def test_codes_of_a_census_are_the_community_librarys(rule, theirs):
    """Every object of a small census gets the code that python-lifelib (the
    community census's own library) gives its cells."""
    pytest.importorskip("lifelib")
    import lifelib_oracle
    census = tessomat.search(rule, 20, 1)
    rows = census.objects()
    assert len(rows) >= 5
    for row in rows:
        assert lifelib_oracle.apgcode(golly_rle(row.cells, theirs), theirs) == row.code
