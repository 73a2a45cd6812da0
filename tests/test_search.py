"""Soup searches and what explore says of objects: Life's census, Brian's
Brain and Seeds, the same census from the numpy stepping and from a real Dask
cluster; the moving class, and the measures of interest per rule."""

import numpy as np
import pytest

import tessomat
from tessomat.discovery.soups import place_soup, soup_cells, torus_side


@pytest.fixture(scope="module")
def life_census():
    return tessomat.search("B3/S23", soups=8, seed=1)


def test_life_soups_leave_the_commonest_objects(life_census):
    common = life_census.codes[:5]
    for code in ("xs4_33", "xp2_7", "xs6_696", "xq4_153"):   # block, blinker, beehive, glider
        assert code in common
    glider = life_census["xq4_153"]
    assert (glider.kind, glider.period, glider.dx, glider.dy, glider.speed) == (
        "spaceship", 4, 1, 1, "c/4 diagonal")
    counts = [row.count for row in life_census.rows]
    assert counts == sorted(counts, reverse=True)
    assert life_census.soups == 8 and life_census.unsettled == []


def test_a_census_row_names_a_soup_that_makes_it(life_census):
    row = life_census["xs6_696"]
    soup = soup_cells(2, row.first_soup)
    assert soup.shape == (16, 16)
    alone = tessomat.search("B3/S23", soups=1, seed=row.first_soup)
    assert "xs6_696" in alone
    assert alone["xs6_696"].first_soup == row.first_soup


def test_census_csv_has_a_row_per_code(life_census, tmp_path):
    path = tmp_path / "census.csv"
    life_census.write_csv(path)
    lines = path.read_text().splitlines()
    assert lines[0] == "code,kind,period,dx,dy,speed,population,count,first_soup"
    assert lines[1].startswith("xs4_33,still,1,0,0,,4,")
    assert len(lines) == 1 + len(life_census.rows)


def test_census_csv_is_written_whole_or_not_at_all(life_census, tmp_path, monkeypatch):
    from tessomat.discovery.census import CensusRow
    path = tmp_path / "census.csv"
    path.write_text("the census before\n")
    values = CensusRow.values

    def failing(row):
        if row is life_census.rows[2]:
            raise OSError(28, "No space left on device")
        return values(row)

    monkeypatch.setattr(CensusRow, "values", failing)
    with pytest.raises(OSError):
        life_census.write_csv(path)
    assert path.read_text() == "the census before\n"
    assert [p.name for p in tmp_path.iterdir()] == ["census.csv"]


def test_brians_brain_makes_ships_at_light_speed_and_no_still_lifes():
    census = tessomat.search("B2/S/C3", soups=4, seed=2, max_generations=1000)
    kinds = {row.kind for row in census.rows}
    assert "still" not in kinds and "oscillator" not in kinds
    assert any(row.kind == "spaceship" and row.speed == "c orthogonal" for row in census.rows)
    # Soups that did not settle are listed with their reason, not dropped.
    assert len(census.unsettled) + len({r.first_soup for r in census.rows}) >= 1
    for seed, reason in census.unsettled:
        assert 2 <= seed < 6 and reason


def test_seeds_makes_no_still_lifes():
    census = tessomat.search("B2/S", soups=2, seed=1, max_generations=200)
    assert all(row.kind != "still" for row in census.rows)
    assert sorted(seed for seed, _ in census.unsettled) == [1, 2]


@pytest.mark.parametrize("seed", [15, 26, 52])
def test_a_soup_census_equals_the_soup_run_where_nothing_comes_round(seed):
    """Soups whose gliders meet ash far from the centre: caught as soon as
    they were out of the ash, or clear of what lay near them, they were
    counted as gliders and what they would hit as well.  The
    census must equal the objects of the same soup run on a torus so large
    that nothing comes round within its generations."""
    census = tessomat.search("B3/S23", soups=1, seed=seed, max_generations=1600)
    assert census.unsettled == []
    sim = tessomat.Simulation("B3/S23", place_soup(soup_cells(2, seed), 1024))
    sim.advance(1700)  # gliders fly 425 cells: not round the torus
    alone = {}
    for found in tessomat.objects(sim.cells, "B3/S23"):
        alone[found.code] = alone.get(found.code, 0) + 1
    assert {row.code: row.count for row in census.rows} == alone


def test_numpy_stepping_gives_the_same_census():
    kwargs = dict(soups=2, seed=5, soup_size=8)
    gpu = tessomat.search("B3/S23", **kwargs)
    cpu = tessomat.search("B3/S23", engine="numpy", **kwargs)
    assert gpu.rows == cpu.rows and gpu.unsettled == cpu.unsettled


def test_soup_is_placed_in_the_middle_of_its_torus():
    grid = place_soup(soup_cells(3, 9), torus_side(16))
    assert grid.shape == (144, 144)
    assert np.array_equal(grid[64:80, 64:80], tessomat.soup(16, 16, 3, 0.5, 9))


@pytest.mark.parametrize("kwargs, message", [
    (dict(soups=-1), "soups"), (dict(density=2.0), "density"), (dict(engine="cuda"), "engine"),
    (dict(soup_size=0), "soup_size"),
    (dict(soups=0), "soups must be a whole number of at least 1, not 0"),
    (dict(chunk=-1), "chunk must be a whole number of at least 1, not -1"),
    (dict(chunk=1.5), "chunk must be"),
    (dict(density="0.5"), "density must be a number between 0 and 1, not '0.5'"),
    (dict(density=None), "density must be a number"),
    (dict(density=float("nan")), "density must be a number"),
    (dict(seed=2**32 - 1, soups=2), "seeds 4294967295 to 4294967296 go beyond the largest"),
    (dict(max_period=30000), "max_period must be a whole number from 1 to 10000, not 30000"),
    (dict(soup_size=257), "soup_size must be a whole number from 1 to 256, not 257"),
    (dict(client="tcp://x:8786"), "client must be a dask.distributed.Client, not str"),
])
def test_search_refuses_bad_values(kwargs, message):
    with pytest.raises((ValueError, TypeError), match=message):
        tessomat.search("B3/S23", **kwargs)


def test_search_refuses_a_rule_without_an_empty_background():
    with pytest.raises(ValueError, match="empty background"):
        tessomat.search("B0/S8", soups=1)


def test_search_on_a_local_cluster_equals_in_process():
    distributed = pytest.importorskip("distributed")
    kwargs = dict(soups=2, seed=5, soup_size=8)
    here = tessomat.search("B3/S23", **kwargs)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=40) as cluster, \
            distributed.Client(cluster) as client:
        there = tessomat.search("B3/S23", client=client, chunk=1, **kwargs)
    assert there.rows == here.rows and there.unsettled == here.unsettled
    assert [r.first_soup for r in there.rows] == [r.first_soup for r in here.rows]


@pytest.mark.parametrize("rle, period, shift", [
    ("bo$2bo$3o!", 4, (1, 1)),           # the glider flies down and to the right
    ("3o$o$bo!", 4, (-1, -1)),           # this one up and to the left
    ("bo2bo$o4b$o3bo$4o!", 4, (-2, 0)),  # the LWSS to the left
])
def test_a_lone_ship_on_a_torus_is_moving(rle, period, shift):
    cells = tessomat.parse_rle(f"x = 5, y = 4\n{rle}").cells
    grid = tessomat.place_array(cells, 40, 32)
    (row,) = tessomat.explore(["B3/S23"], (40, 32), 60, soup=grid)
    assert (row.class_, row.period, (row.dx, row.dy)) == ("moving", period, shift)


def test_measures_of_interest_order_dead_regular_and_chaotic_rules():
    rows = tessomat.explore(["B3/S23", "B/S", "random:3:7:0.5"], 48, 100, objects=True)
    life, dead, noise = rows
    assert dead.class_ == "died" and dead.entropy_var == pytest.approx(0.0)
    # A dead grid looks one entry up: zero bits; noise looks up many.
    assert dead.entropy == pytest.approx(0.0, abs=1e-9) or dead.entropy < life.entropy
    assert noise.entropy > life.entropy > 0
    assert dead.compress < life.compress < noise.compress
    assert dead.objects == 0
    assert life.objects is None or life.objects >= 1


def test_soups_on_wide_tori_run_in_smaller_batches(monkeypatch):
    """However many slots are asked for, a batch holds the cells of at most
    the budget; the census is the same."""
    from tessomat.discovery import soup_runs as searching
    whole = tessomat.search("B3/S23", soups=6, seed=1, slots=64)
    sizes = []
    made = searching._GpuRuns.__init__

    def recording(self, rules, grids):
        sizes.append(grids.shape)
        made(self, rules, grids)

    monkeypatch.setattr(searching._GpuRuns, "__init__", recording)
    monkeypatch.setattr(searching, "SEARCH_BATCH_CELLS", 2 * 144 * 144)
    split = tessomat.search("B3/S23", soups=6, seed=1, slots=64, device="gpu")
    assert sizes and all(shape[0] <= 2 for shape in sizes)
    assert [(r.code, r.count, r.first_soup) for r in split.rows] == \
        [(r.code, r.count, r.first_soup) for r in whole.rows]


def test_rle_files_of_codes_too_long_for_a_file_name(tmp_path):
    """A long code is cut in the file name, with a hash that keeps two codes
    of the same start apart; the #N line holds the whole code."""
    from tessomat.discovery.census import CensusRow
    from tessomat.discovery.gallery import write_rle_files
    codes = ["xs300_" + "y" * 300, "xs300_" + "y" * 299 + "1", "xs4_33"]
    rows = [CensusRow(code, "still", 1, 0, 0, 4, 1, 7, np.ones((2, 2), np.uint8))
            for code in codes]
    assert write_rle_files(tmp_path, rows, "B3/S23") == 3
    names = sorted(path.name for path in tmp_path.iterdir())
    assert len(names) == 3 and "xs4_33.rle" in names
    assert all(len(name) <= 130 for name in names)
    written = {tessomat.read_rle(tmp_path / name).comments[0] for name in names}
    assert written == {f"#N {code}" for code in codes}
def test_seed_strings_make_the_census_soups_named_root_then_number():
    from tessomat.discovery.soup_runs import SearchJob, run_search_job
    census = tessomat.search("B3/S23", soups=4, seed="k_abc", symmetry="D8_1")
    assert (census.seed, census.symmetry, census.soup_size) == ("k_abc", "D8_1", 31)
    assert {row.first_soup for row in census} <= {"k_abc0", "k_abc1", "k_abc2", "k_abc3"}
    assert [row for row in census] == census.rows and len(census) == len(census.rows)
    # The row's first soup, run alone, makes the row's object.
    row = census.rows[0]
    alone = run_search_job(SearchJob(tessomat.rules.rule_from_string("B3/S23"),
                                     [row.first_soup], soup_size=31, symmetry="D8_1"))
    assert row.code in alone.rows
    assert "--symmetry D8_1" in census.show_command()


@pytest.mark.parametrize("kwargs, message", [
    (dict(seed=3, symmetry="D8_1"), "needs a seed string"),
    (dict(seed="k_abc", symmetry="D9"), "unknown soup symmetry"),
    (dict(seed="  "), "seed string"),
])
def test_search_refuses_bad_seeds_and_symmetries(kwargs, message):
    with pytest.raises(ValueError, match=message):
        tessomat.search("B3/S23", soups=1, **kwargs)


def test_a_soup_that_outgrew_its_torus_is_shown_on_the_torus_it_settled_on():
    census = tessomat.search("B3/S23", soups=1, seed=9)
    assert census.unsettled == [] and census.sides == {9: 576}
    assert census.show_command(9) == "tessomat -r B3/S23 --soup 9 -s 576x576"


def test_soups_that_grow_for_ever_are_counted_by_how_they_grow(tmp_path):
    census = tessomat.search("B2/S", soups=2, seed=1, max_generations=200)
    assert [(row.code, row.count, row.kind) for row in census] == [("zz_EXPLOSIVE", 2,
                                                                    "pattern")]
    path = tmp_path / "census.csv"
    census.write_csv(path)
    assert "zz_UNSETTLED" not in path.read_text()


def test_a_move_puffer_soup_is_linear_growth_not_a_trail_of_objects():
    """Move's common puffer lays a 2 x 4 p2 oscillator every 13 cells: its
    soup grows for ever and is counted so, not as the objects of its trail."""
    census = tessomat.search("B368/S245", soups=1, seed=84)
    assert [(row.code, row.count) for row in census] == [("zz_LINEAR", 1)]
