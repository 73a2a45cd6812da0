"""The census store: hauls written chunk by chunk into SQLite or a PostgreSQL
server the tests start, each soup counted once; what a killed writer leaves,
two writers at once, merges, exports, and the stores it refuses."""

import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import time
import warnings
from contextlib import closing

import numpy as np
import pytest

import tessomat
from tessomat.discovery.search import search
from tessomat.discovery.store import open_census
from tessomat.discovery.store_sql import SCHEMA_VERSION, StoreError

import postgres_server
from census_hauls import RULE, expected_counts, made_up_tally, write_haul

HERE = os.path.dirname(os.path.abspath(__file__))
#: A store as the first layout of its tables kept it (schema 1): B3/S23's
#: soups 1-10 and D8_1 soups k_t0-k_t5, and B2/S's soups 1-2 (grown, given up
#: after 200 generations).
SCHEMA_1_STORE = os.path.join(HERE, "data", "census-schema1.sqlite")
# Child processes import the installed package, and the tests' own helpers.
PYTHONPATH = os.pathsep.join([HERE, os.environ.get("PYTHONPATH", "")])

def counts(census) -> dict:
    return {row.code: row.count for row in census.rows}


@pytest.fixture(scope="module")
def postgres():
    if postgres_server.binaries() is None and not os.environ.get("CI"):
        pytest.skip("PostgreSQL's programs are missing (Debian's postgresql package)")
    pytest.importorskip("psycopg")
    server = postgres_server.PostgresServer()
    yield server
    server.stop()


@pytest.fixture(params=["sqlite", "postgresql"])
def target(request, tmp_path):
    """A place for a new store: a file, or a new database on the test server."""
    if request.param == "sqlite":
        return str(tmp_path / "census.sqlite")
    server = request.getfixturevalue("postgres")
    return server.database(request.node.name.replace("[", "_").replace("]", "").lower())


def test_hauls_add_up_to_one_search_and_an_overlapping_haul_adds_nothing(tmp_path):
    whole = search(RULE, 48, 1)
    with open_census(tmp_path / "c.sqlite", create=True) as store:
        for first, count in ((1, 30), (31, 18)):
            recorder = store.recorder(RULE, count, first)
            search(RULE, count, first, chunk=8, on_chunk=recorder)
            assert recorder.added == count
        census = store.census(RULE)
        assert census.soups == 48
        assert counts(census) == counts(whole)
        assert census.unsettled == whole.unsettled
        # Seeds 20 to 59: the 29 already there add nothing.
        recorder = store.recorder(RULE, 40, 20)
        search(RULE, 40, 20, chunk=8, on_chunk=recorder)
        assert recorder.added == 11
        assert counts(store.census(RULE)) == counts(search(RULE, 59, 1))
        assert [h.added for h in store.hauls()] == [30, 18, 11]
        # The sample of each code is a soup that made it.
        for code, soup in store.samples(RULE).items():
            alone = search(RULE, 1, soup.number)
            assert code in alone, code


@pytest.mark.parametrize("rule, options", [
    ("B3/S23", dict(seed="k_abc", symmetry="D8_1")),        # the census's own soups
    ("B2/S", dict(seed=1, max_generations=200)),           # soups that grow for ever
])
def test_seed_strings_and_growth_are_kept_as_the_search_counts_them(tmp_path, rule, options):
    soups = 3
    whole = search(rule, soups, **options)
    with open_census(tmp_path / "c.sqlite", create=True) as store:
        census, added = store.search(rule, soups, **options)
        assert added == soups and counts(census) == counts(whole)
        assert counts(store.census(rule)) == counts(whole)
        # Ships caught flying out of soups that did not settle, kept apart.
        assert {row.code: row.count for row in store.census(rule).unsettled_ships} == \
            {row.code: row.count for row in whole.unsettled_ships}
        assert store.search(rule, soups, **options)[1] == 0
        for code, soup in store.samples(rule).items():
            assert soup.seed in {str(row.first_soup) for row in whole.rows if row.code == code}
            if "symmetry" in options:
                assert f"--soup {soup.seed} --symmetry D8_1" in soup.command()


def test_the_same_hauls_give_the_same_store_on_sqlite_and_postgresql(tmp_path, postgres):
    stores = [open_census(tmp_path / "c.sqlite", create=True),
              open_census(postgres.database("same_hauls"), create=True)]
    try:
        for store in stores:
            assert [write_haul(store, *haul) for haul in ((1, 100), (51, 100), (300, 7))] == \
                [100, 50, 7]
            store.recorder("B36/S23", 1, 5)(made_up_tally([5]))
        lite, pg = stores
        assert lite.rules() == pg.rules() == [RULE, "B36/S23"]
        assert lite.summary() == pg.summary()
        for rule in lite.rules():
            a, b = lite.census(rule), pg.census(rule)
            assert (a.soups, a.rows, a.unsettled) == (b.soups, b.rows, b.unsettled)
            assert all(np.array_equal(x.cells, y.cells) for x, y in zip(a.rows, b.rows))
            assert lite.samples(rule) == pg.samples(rule)
        strip = lambda hauls: [h.__dict__ | {"started": None} for h in hauls]  # noqa: E731
        assert strip(lite.hauls()) == strip(pg.hauls())
        assert counts(lite.census(RULE)) == expected_counts(list(range(1, 151)) +
                                                           list(range(300, 307)))
    finally:
        for store in stores:
            store.close()


WRITER = """
import sys
from tessomat.discovery.store import open_census
from census_hauls import made_up_tally, RULE
target, first, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
store = open_census(target, create=True)
recorder = store.recorder(RULE, count, first)
for at in range(first, first + count, 5):
    recorder(made_up_tally(range(at, at + 5)))
print(recorder.added)
"""


def test_two_writers_at_once_both_succeed_and_lose_nothing(target):
    # Both make the tables of the new store, then write 5 soups a chunk,
    # over 300 soups of which 100 both write.
    environment = dict(os.environ, PYTHONPATH=PYTHONPATH)
    writers = [subprocess.Popen([sys.executable, "-c", WRITER, target, str(first), "200"],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                env=environment)
               for first in (1, 101)]
    results = [writer.communicate(timeout=300) for writer in writers]
    assert [writer.returncode for writer in writers] == [0, 0], results
    added = [int(out) for out, _ in results]
    assert sum(added) == 300 and min(added) >= 100
    with open_census(target) as store:
        census = store.census(RULE)
        assert census.soups == 300
        assert counts(census) == expected_counts(range(1, 301))
        assert sorted(h.added for h in store.hauls()) == sorted(added)


KILLED = """
import sys
from tessomat.discovery.search import search
from tessomat.discovery.store import open_census
store = open_census(sys.argv[1], create=True)
search("B3/S23", 100000, 1, chunk=8, on_chunk=store.recorder("B3/S23", 100000, 1))
"""


def test_a_search_killed_mid_haul_leaves_a_sound_store_of_whole_chunks(tmp_path):
    path = tmp_path / "c.sqlite"
    writer = subprocess.Popen([sys.executable, "-c", KILLED, str(path)],
                              env=dict(os.environ, PYTHONPATH=PYTHONPATH),
                              stderr=subprocess.PIPE, text=True)
    try:
        written = 0
        for _ in range(600):
            if writer.poll() is not None:
                pytest.fail(f"the search ended: {writer.stderr.read()}")
            if path.exists():
                try:
                    with closing(sqlite3.connect(path, timeout=30)) as connection:
                        written = connection.execute(
                            "SELECT COALESCE(SUM(added), 0) FROM census_hauls").fetchone()[0]
                except sqlite3.OperationalError:
                    written = 0  # the tables are not there yet
            if written >= 16:
                break
            time.sleep(0.2)
        writer.send_signal(signal.SIGKILL)
    finally:
        writer.kill()
        writer.wait()
    connection = sqlite3.connect(path)
    assert connection.execute("PRAGMA integrity_check").fetchall() == [("ok",)]
    connection.close()
    with open_census(path) as store:
        soups = store.census(RULE).soups
        assert soups >= 16 and soups % 8 == 0
        # The next haul carries on where the killed one stopped.
        recorder = store.recorder(RULE, 8, soups + 1)
        search(RULE, 8, soups + 1, on_chunk=recorder)
        assert recorder.added == 8
        assert counts(store.census(RULE)) == counts(search(RULE, soups + 8, 1))


def test_merge_counts_each_soup_once(tmp_path):
    with open_census(tmp_path / "a.sqlite", create=True) as a, \
            open_census(tmp_path / "b.sqlite", create=True) as b, \
            open_census(tmp_path / "all.sqlite", create=True) as everything:
        write_haul(a, 1, 60)
        write_haul(b, 41, 60)
        b.recorder("B36/S23", 3, 1)(made_up_tally([1, 2, 3]))
        assert a.merge(b) == 43
        assert a.merge(b) == 0
        write_haul(everything, 1, 100)
        assert counts(a.census(RULE)) == counts(everything.census(RULE)) == \
            expected_counts(range(1, 101))
        assert a.census(RULE).unsettled == everything.census(RULE).unsettled
        assert a.census("B36/S23").soups == 3
        assert set(a.samples("B36/S23")) == set(b.samples("B36/S23"))


def cli(*arguments):
    return subprocess.run([sys.executable, "-m", "tessomat", *map(str, arguments)],
                          capture_output=True, text=True, timeout=300,
                          env=dict(os.environ, PYTHONPATH=PYTHONPATH))


def test_the_command_line_shows_merges_and_exports_with_names(tmp_path):
    a, b = tmp_path / "a.sqlite", tmp_path / "b.sqlite"
    assert cli("search", "-r", RULE, "-n", "20", "--db", a, "-q").returncode == 0
    searched = cli("search", "-r", RULE, "-n", "20", "--seed", "11", "--db", b, "-q")
    assert "added 20 new soups" in searched.stdout
    merged = cli("census", "merge", a, b)
    assert merged.returncode == 0 and "added 10 soups" in merged.stdout
    shown = cli("census", "show", a, "-r", RULE)
    assert shown.stdout.startswith("30 soups of B3/S23")
    assert any(line.split()[1:3] == ["xs4_33", "block"] for line in shown.stdout.splitlines())
    whole = search(RULE, 30, 1)
    assert cli("census", "export", a, tmp_path / "c.json").returncode == 0
    exported = json.loads((tmp_path / "c.json").read_text())["objects"]
    assert {row["code"]: row["count"] for row in exported} == counts(whole)
    glider = next(row for row in exported if row["code"] == "xq4_153")
    assert glider["name"] == "glider" and glider["speed"] == "c/4 diagonal"
    assert cli("census", "export", a, tmp_path / "c.csv").returncode == 0
    lines = (tmp_path / "c.csv").read_text().splitlines()
    assert lines[0].startswith("rule,code,name,") and len(lines) == len(exported) + 1


def _newer(path):
    with open_census(path, create=True):
        pass
    with closing(sqlite3.connect(path)) as connection, connection:
        connection.execute("UPDATE census_meta SET value = '99' WHERE key = 'schema'")


def _other_tables(path):
    with closing(sqlite3.connect(path)) as connection, connection:
        connection.execute("CREATE TABLE people (name TEXT)")


@pytest.mark.parametrize("make, message", [
    (lambda path: path.write_text("code,count\nxs4_33,3\n" * 100), "is not a census store"),
    (_other_tables, "is not a census store (it holds other tables)"),
    (_newer, f"was written by a newer tessomat (store schema 99; this one reads up to "
             f"{SCHEMA_VERSION})"),
])
@pytest.mark.parametrize("command", [["census", "show", "{}"], ["census", "html", "{}", "site"],
                                     ["search", "-n", "1", "--db", "{}"],
                                     ["census", "merge", "{}", "{}"]])
def test_bad_stores_are_refused_in_one_line_and_left_as_they_were(tmp_path, make, message,
                                                                   command):
    path = tmp_path / "bad.sqlite"
    make(path)
    before = sorted((p.name, p.read_bytes()) for p in tmp_path.iterdir())
    result = cli(*[part.replace("{}", str(path)) for part in command])
    assert result.returncode == 2
    assert result.stderr.count("\n") == 1 and message in result.stderr, result.stderr
    assert sorted((p.name, p.read_bytes()) for p in tmp_path.iterdir()) == before


@pytest.mark.parametrize("target, message", [
    ("postgresql://census@127.0.0.1:1/census", "cannot reach the census store at "
                                               "postgresql://census@127.0.0.1:1/census"),
    ("postgresql://census:secret@127.0.0.1:1/census", "postgresql://census@127.0.0.1:1"),
    ("{}/none.sqlite", "no census store at"),
    ("{}", "is a folder, not a census store"),
])
def test_stores_that_cannot_be_opened_are_refused_in_one_line(tmp_path, target, message):
    pytest.importorskip("psycopg")
    result = cli("census", "show", target.replace("{}", str(tmp_path)))
    assert result.returncode == 2
    assert result.stderr.count("\n") == 1 and message in result.stderr, result.stderr
    assert "secret" not in result.stderr
    assert list(tmp_path.iterdir()) == []
    with pytest.raises(StoreError, match=message.replace("(", r"\(").split(" at ")[0]):
        open_census(target.replace("{}", str(tmp_path)))


@pytest.mark.parametrize("arguments, message", [
    (["search", "--rule", "B0/S23"], "no empty background"),
    (["search", "--rule", "B3/S23H"], "hexagonal"),
    (["search", "--seed", "7", "--symmetry", "D8_1"], "needs a seed string"),
    (["survey", "--rules", "B3/S23,B0/S23"], "no empty background"),
    (["survey", "--rules", "B3/S23", "--seed", "7", "--symmetry", "D8_1"], "needs a seed string"),
])
def test_a_refused_search_or_survey_makes_no_store(tmp_path, arguments, message):
    result = cli(*arguments, "--soups", 2, "-q", "--db", tmp_path / "census.sqlite")
    assert result.returncode == 2 and message in result.stderr, result.stderr
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("rle, code, name", [
    ("2o$2o!", "xs4_33", "block"),
    ("3o!", "xp2_7", "blinker"),
    ("b2o$o2bo$b2o!", "xs6_696", "beehive"),
    ("bo$2bo$3o!", "xq4_153", "glider"),
    ("bo2bo$o$o3bo$4o!", "xq4_6frc", "lightweight spaceship"),
    ("3bo$bo3bo$o$o4bo$5o!", "xq4_27dee6", "middleweight spaceship"),
    ("3b2o$bo4bo$o$o5bo$6o!", "xq4_27deee6", "heavyweight spaceship"),
    ("2bo4bo$2ob4ob2o$2bo4bo!", "xp15_4r4z4r4", "pentadecathlon"),
    ("2b3o3b3o2$o4bobo4bo$o4bobo4bo$o4bobo4bo$2b3o3b3o2$2b3o3b3o$o4bobo4bo$o4bobo4bo$"
     "o4bobo4bo2$2b3o3b3o!", "xp3_co9nas0san9oczgoldlo0oldlogz1047210127401", "pulsar"),
])
def test_objects_are_named_as_the_community_names_them(rle, code, name):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tessomat.RleWarning)  # the header's size is left 0
        cells = tessomat.parse_rle(f"x = 0, y = 0\n{rle}").cells
    grid = np.zeros((cells.shape[0] + 40, cells.shape[1] + 40), np.uint8)
    grid[20:20 + cells.shape[0], 20:20 + cells.shape[1]] = cells
    (found,) = tessomat.objects(grid, RULE)
    assert found.code == code
    assert tessomat.object_name(found.code) == name


def test_every_named_code_is_one_name_and_unnamed_codes_have_none():
    from tessomat.discovery.names import names
    named = names()
    assert len(named) >= 60
    assert len(set(named.values())) == len(named)
    assert all(code.startswith(("xs", "xp", "xq")) for code in named)
    assert tessomat.object_name("xs4_33") == "block"
    assert tessomat.object_name("xs40_unknown") is None


def test_with_a_cluster_the_client_writes_what_the_workers_return(tmp_path):
    distributed = pytest.importorskip("distributed")
    kwargs = dict(soups=6, seed=5, soup_size=8)
    here = search(RULE, **kwargs)
    with open_census(tmp_path / "c.sqlite", create=True) as store, \
            distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                     dashboard_address=None, silence_logs=40) as cluster, \
            distributed.Client(cluster) as client:
        there, added = store.search(RULE, client=client, chunk=2, **kwargs)
        assert added == 6 and counts(there) == counts(here)
        census = store.census(RULE)
        assert counts(census) == counts(here) and census.soups == 6
        assert all(soup.size == 8 for soup in store.samples(RULE).values())


def test_a_census_shows_in_a_notebook_as_a_table_with_pictures_and_names(tmp_path):
    from html.parser import HTMLParser

    class Cells(HTMLParser):
        def __init__(self):
            super().__init__()
            self.rows, self.images = [], 0

        def handle_starttag(self, tag, attributes):
            if tag == "tr":
                self.rows.append([])
            elif tag == "img":
                self.images += 1
                assert dict(attributes)["src"].startswith("data:image/png;base64,")

        def handle_data(self, data):
            if self.rows and data.strip():
                self.rows[-1].append(data.strip())

    with open_census(tmp_path / "c.sqlite", create=True) as store:
        write_haul(store, 1, 50)
        census = store.census(RULE)
    page = Cells()
    page.feed(census._repr_html_())
    header, *rows = page.rows
    assert header[:3] == ["picture", "code", "name"]
    assert [(r[0], r[1]) for r in rows] == [(row.code, row.name) for row in census.rows]
    assert page.images == len(rows)
    assert "50 soups" in census._repr_html_()


def test_the_censuses_of_many_rules_show_as_one_table(tmp_path):
    from tessomat.discovery.tables import rules_table_html
    with open_census(tmp_path / "c.sqlite", create=True) as store:
        write_haul(store, 1, 30)
        store.recorder("B36/S23", 2, 1)(made_up_tally([1, 2]))
        censuses = [store.census(rule) for rule in store.rules()]
    text = rules_table_html(censuses, "2 rules")
    assert text.count("<tr>") == 3  # the header and a row per rule
    assert "B3/S23" in text and "B36/S23" in text and "glider ×" in text
    assert text.count("<img") == sum(min(len(c.objects()), 6) for c in censuses)


def test_seed_strings_and_symmetries_are_soups_of_their_own(tmp_path):
    with open_census(tmp_path / "c.sqlite", create=True) as store:
        symmetric, added = store.search(RULE, 12, "k_t", symmetry="D8_1", chunk=4)
        assert added == 12
        assert store.search(RULE, 8, "k_t", symmetry="D8_1")[1] == 0     # k_t0 ... k_t7 again
        assert store.search(RULE, 12, "k_t", chunk=6)[1] == 12            # C1: other soups
        store.search(RULE, 5, 1)
        assert store.census(RULE).soups == 29
        kept = store.census(RULE, "D8_1")
        assert counts(kept) == counts(symmetric) and kept.unsettled == symmetric.unsettled
        assert [r.first_soup for r in kept.rows] == [r.first_soup for r in symmetric.rows]
        soup = store.samples(RULE)[symmetric.rows[0].code]
        assert soup.root in ("k_t", "") and soup.command().startswith(f"tessomat -r {RULE} --soup")
        assert store.census(RULE, "C1").soups == 17


#: A rule of each kind a search runs: isotropic non-totalistic, MAP, von
#: Neumann, Generations.
RULE_KINDS = ["B2n3/S23", "MAPARYXfhZofugWaH7oaIDogBZofuhogOiAaIDogIAAgAAWaH7oaIDogGiA6ICAAIAA"
              "aIDogIAAgACAAIAAAAAAAA", "B3/S23V", "B2/S345/C4"]


def test_every_rule_kind_a_search_runs_is_kept_by_search_and_survey(tmp_path):
    store = tmp_path / "census.sqlite"
    for rule in RULE_KINDS:
        searched = cli("search", "-r", rule, "-n", 4, "-q", "--db", store)
        assert searched.returncode == 0 and "added 4 new soups" in searched.stdout, \
            searched.stderr
    surveyed = cli("survey", "--rules", ",".join(RULE_KINDS), "-n", 6, "-q", "--db", store)
    assert surveyed.returncode == 0, surveyed.stderr
    assert f"added {2 * len(RULE_KINDS)} new soups" in surveyed.stdout
    with open_census(store) as census:
        assert sorted(census.rules()) == sorted(RULE_KINDS)
        for rule in RULE_KINDS:
            assert counts(census.census(rule)) == counts(search(rule, 6, 1))


def test_a_survey_of_a_rule_no_store_keys_stops_before_any_soup(tmp_path, monkeypatch):
    from tessomat.cli import survey as command
    from tessomat.discovery import store as store_module
    ran = []
    monkeypatch.setattr(command, "survey", lambda *a, **k: ran.append(1))

    def refuse(rule):
        raise StoreError(f"cannot key {rule}")

    monkeypatch.setattr(store_module, "rule_name", refuse)
    status = command.main(["--rules", "B3/S23", "-n", "2", "-q", "--db",
                           str(tmp_path / "c.sqlite")])
    assert status == 2 and ran == []


@pytest.mark.parametrize("command, soups", [
    (["search", "-r", RULE, "-n", 600], "census_soups"),
    # A survey records its rules at the end: lost while its soups run.
    (["survey", "--rules", "B35/S23,B36/S23,B3/S23", "-n", 100], "census_meta"),
])
def test_a_server_lost_between_chunks_is_one_line_and_the_census_is_printed(command, soups):
    if postgres_server.binaries() is None and not os.environ.get("CI"):
        pytest.skip("PostgreSQL's programs are missing (Debian's postgresql package)")
    psycopg = pytest.importorskip("psycopg")
    server = postgres_server.PostgresServer()
    try:
        url = server.database("lost")
        child = subprocess.Popen([sys.executable, "-m", "tessomat", *map(str, command), "-q",
                                  "--db", url], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                 text=True, env=dict(os.environ, PYTHONPATH=PYTHONPATH))
        try:
            # Stopped once the first chunk (or rule) is in, and before the last.
            for _ in range(1200):
                assert child.poll() is None, child.communicate()
                with psycopg.connect(url) as connection:
                    try:
                        written = connection.execute(
                            f"SELECT COUNT(*) FROM {soups}").fetchone()[0]
                    except psycopg.errors.UndefinedTable:
                        written = 0
                if written:
                    break
                time.sleep(0.1)
            server.halt()
            out, err = child.communicate(timeout=600)
        finally:
            if child.poll() is None:
                child.kill()
                child.wait()
    finally:
        server.stop()
    assert child.returncode == 1, err
    assert err.count("\n") == 1 and err.startswith(f"tessomat {command[0]}: error: "), err
    assert "were not recorded" in err
    if command[0] == "search":
        assert out.startswith(f"600 soups of {RULE} from seed 1: ")
    else:
        assert out.startswith("3 rules, 100 soups each from seed 1")
    assert "added" not in out


def test_no_password_of_a_url_is_printed_stored_or_published(tmp_path, postgres):
    url = postgres.database("secrets").replace("census@", "census:hunter%402@") \
        + "&password=hunter2"
    local = tmp_path / "local.sqlite"
    runs = [cli("search", "-r", RULE, "-n", 3, "-q", "--db", url),
            cli("census", "show", url), cli("census", "merge", local, url),
            cli("census", "html", url, tmp_path / "site"),
            cli("census", "html", local, tmp_path / "local-site")]
    for result in runs:
        assert result.returncode == 0, result.stderr
        assert "hunter" not in result.stdout + result.stderr
    for result in runs[:3]:
        assert "postgresql://census@" in result.stdout
    with closing(sqlite3.connect(local)) as connection:
        stored = " ".join(str(row) for row in connection.execute("SELECT * FROM census_hauls"))
    assert "postgresql://census@" in stored and "hunter" not in stored
    pages = [p for p in tmp_path.rglob("*.html")]
    assert len(pages) >= 4
    for page in pages:
        assert "hunter" not in page.read_text()


@pytest.mark.parametrize("url, shown", [
    ("postgresql://census:p@ss@db.example/c", "postgresql://census@db.example/c"),
    ("postgresql://census@db.example/c?password=x&sslmode=require&PASSWORD=y",
     "postgresql://census@db.example/c?sslmode=require"),
    ("postgresql://census@/c?host=/run/pg&sslpassword=x", "postgresql://census@/c?host=/run/pg"),
])
def test_a_url_is_shown_without_its_credentials(url, shown):
    from tessomat.discovery.store_sql import shown as shown_url
    assert shown_url(url) == shown


def test_symmetries_are_censuses_of_their_own_with_sample_soups_that_replay(tmp_path):
    with open_census(tmp_path / "c.sqlite", create=True) as store:
        plain, _ = store.search(RULE, 8, 1)
        symmetric, _ = store.search(RULE, 6, "k_t", symmetry="D8_1")
        assert [(s.rule, s.symmetry, s.soups) for s in store.summary()] == \
            [(RULE, "C1", 8), (RULE, "D8_1", 6)]
        assert store.symmetries(RULE) == ["C1", "D8_1"]
        for symmetry, alone in (("C1", plain), ("D8_1", symmetric)):
            kept = store.census(RULE, symmetry)
            assert kept.soups == alone.soups and counts(kept) == counts(alone)
            samples = store.samples(RULE, symmetry)
            # Each code's sample is the first soup of this symmetry that made
            # it, and its command shows that soup as the search ran it.
            assert {code: soup.name for code, soup in samples.items()} == \
                {row.code: row.first_soup for row in alone.rows}
            assert {soup.command() for soup in samples.values()} == \
                {alone.show_command(row.first_soup) for row in alone.rows}


def test_a_soup_that_outgrew_its_torus_is_replayed_on_the_same_torus(tmp_path):
    tally = made_up_tally([1, 2, 3])
    tally.sides[1] = 400
    with open_census(tmp_path / "c.sqlite", create=True) as store:
        store.recorder(RULE, 3, 1)(tally)
        (code,) = [code for code, soup in store.samples(RULE).items() if soup.number == 1]
        assert store.samples(RULE)[code].command() == f"tessomat -r {RULE} --soup 1 -s 400x400"
        assert store.census(RULE).show_command(1).endswith("--soup 1 -s 400x400")


def test_a_store_of_the_first_schema_is_upgraded_in_place_and_loses_nothing(tmp_path):
    path = tmp_path / "old.sqlite"
    shutil.copyfile(SCHEMA_1_STORE, path)
    tables = ("census_hauls", "census_soups", "census_soup_objects", "census_objects")

    def rows():
        with closing(sqlite3.connect(path)) as connection:
            return {table: sorted(connection.execute(f"SELECT * FROM {table}").fetchall(),
                                  key=repr) for table in tables}

    before = rows()
    with open_census(path) as store:
        assert [(s.rule, s.symmetry, s.soups) for s in store.summary()] == \
            [(RULE, "C1", 10), (RULE, "D8_1", 6), ("B2/S", "C1", 2)]
        for rule, symmetry, options in (
                (RULE, "C1", dict(soups=10, seed=1)),
                (RULE, "D8_1", dict(soups=6, seed="k_t", symmetry="D8_1")),
                ("B2/S", "C1", dict(soups=2, seed=1, max_generations=200))):
            alone, kept = search(rule, **options), store.census(rule, symmetry)
            assert (kept.soups, counts(kept), kept.unsettled) == \
                (alone.soups, counts(alone), alone.unsettled)
            # The first schema kept one sample per code, of whichever
            # symmetry came first; the samples are each symmetry's own now.
            assert {code: soup.name for code, soup in store.samples(rule, symmetry).items()} \
                == {row.code: row.first_soup for row in alone.rows}
        # Its soups are not run again.
        ran = []
        census, added = store.search(RULE, 10, 1, progress=lambda done, total: ran.append(done))
        assert (added, ran, census.soups) == (0, [], 10)
    after = rows()
    assert after["census_soups"] == [row + (None,) for row in before["census_soups"]]
    assert all(after[table] == before[table] for table in tables if table != "census_soups")
    with closing(sqlite3.connect(path)) as connection:
        assert connection.execute("SELECT value FROM census_meta WHERE key = 'schema'"
                                  ).fetchone() == (str(SCHEMA_VERSION),)


def test_soups_the_store_holds_are_not_run_again(tmp_path, monkeypatch):
    from tessomat.discovery import search as searching, survey as surveying
    stepped = []  # every soup handed to the engines to be stepped
    one, together = searching.run_search_job, surveying.run_together
    monkeypatch.setattr(searching, "run_search_job", lambda job, *rest: stepped.extend(
        job.seeds) or one(job, *rest))
    monkeypatch.setattr(surveying, "run_together", lambda jobs, *rest: stepped.extend(
        seed for job in jobs for seed in job.seeds) or together(jobs, *rest))
    with open_census(tmp_path / "c.sqlite", create=True) as store:
        store.search(RULE, 12, 1)
        assert stepped == list(range(1, 13))
        del stepped[:]
        census, added = store.search(RULE, 12, 7)
        assert stepped == list(range(13, 19)) and added == 6
        assert counts(census) == counts(search(RULE, 12, 7)) and census.soups == 12
        # A survey asks the store as well, rule by rule.
        del stepped[:]
        skip = {name: store.known(name, 4, 17) for name in (RULE, "B36/S23")}
        found = tessomat.survey([RULE, "B36/S23"], soups=4, seed=17, skip=skip.get)
        assert sorted(stepped) == [17, 18, 19, 19, 20, 20]  # B3/S23 held 17 and 18
        assert found[RULE].soups == 2


def test_search_and_survey_with_a_store_run_only_the_soups_it_lacks(tmp_path):
    path = tmp_path / "c.sqlite"
    assert cli("search", "-n", 10, "--db", path, "-q").returncode == 0
    again = cli("search", "-n", 10, "--seed", 6, "--db", path, "-q")
    assert again.returncode == 0, again.stderr
    assert f"added 5 new soups to {path}; 5 soups were there already, not run again" \
        in again.stdout
    whole = search(RULE, 10, 6)
    found = whole.objects()
    assert again.stdout.startswith(f"10 soups of {RULE} from seed 6: "
                                   f"{sum(r.count for r in found)} objects of "
                                   f"{len(found)} kinds\n")
    surveyed = cli("survey", "--rules", f"{RULE},B36/S23", "-n", 4, "--seed", 13, "--db", path,
                   "-q")
    assert surveyed.returncode == 0, surveyed.stderr
    assert "added 5 new soups" in surveyed.stdout
    assert "3 soups were there already, not run again" in surveyed.stdout


def test_census_show_counts_kinds_and_soups_in_the_singular_and_lists_unsettled_soups(tmp_path):
    path = tmp_path / "c.sqlite"
    with open_census(path, create=True) as store:
        store.recorder(RULE, 2, 13)(made_up_tally([13, 1]))   # 13 does not settle
    shown = cli("census", "show", path).stdout.splitlines()
    assert shown[0] == f"{path}: 2 soups of 1 rule in 1 haul"
    assert shown[1].split() == ["rule", "symmetry", "soups", "kinds", "ships"]
    assert shown[2].split() == [RULE, "C1", "2", "1", "0"]
    shown = cli("census", "show", path, "-r", RULE).stdout.splitlines()
    assert shown[0] == f"2 soups of {RULE} (C1): 2 objects of 1 kind"
    assert shown[-2:] == ["1 soup did not settle:",
                          f"  13: not settled in 8000 generations; replay: tessomat -r {RULE} "
                          "--soup 13"]


def test_tables_cut_long_codes_and_say_what_the_codes_shown_are():
    import io
    from tessomat.cli.search import _print
    from tessomat.discovery.census import Census, CensusRow
    code = "xp2_" + "a" * 60
    census = Census(RULE, 3, [CensusRow(code, "oscillator", 2, 0, 0, 30, 3, 1),
                              CensusRow("xs4_33", "still", 1, 0, 0, 4, 2, 1),
                              CensusRow("zz_LINEAR", "pattern", None, 0, 0, 0, 1, 2)])
    out = io.StringIO()
    _print(census, 2, out)
    lines = out.getvalue().splitlines()
    assert lines[1].split()[:2] == ["3", code[:23] + "…"]
    assert len(lines[1]) < 100
    assert lines[-1] == "(2 of 3 codes shown: 2 kinds of object and 1 growth code)"


def test_export_keeps_symmetries_apart_with_their_soups(tmp_path):
    path = tmp_path / "old.sqlite"
    shutil.copyfile(SCHEMA_1_STORE, path)
    assert cli("census", "export", path, tmp_path / "c.json").returncode == 0
    # Read as it is: exporting writes nothing into the store.
    assert path.read_bytes() == open(SCHEMA_1_STORE, "rb").read()
    exported = json.loads((tmp_path / "c.json").read_text())
    assert [(c["rule"], c["symmetry"], c["soups"]) for c in exported["censuses"]] == \
        [(RULE, "C1", 10), (RULE, "D8_1", 6), ("B2/S", "C1", 2)]
    rows = exported["objects"]
    with open_census(path) as store:
        for rule, symmetry, soups in ((RULE, "C1", 10), (RULE, "D8_1", 6)):
            mine = {row["code"]: row for row in rows
                    if (row["rule"], row["symmetry"]) == (rule, symmetry)}
            assert {code: row["count"] for code, row in mine.items()} == \
                counts(store.census(rule, symmetry))
            assert all(row["soups"] == soups for row in mine.values())
            assert {row["sample_soup"] for row in mine.values()} == \
                {soup.command() for soup in store.samples(rule, symmetry).values()}
    assert cli("census", "export", path, tmp_path / "c.csv").returncode == 0
    lines = (tmp_path / "c.csv").read_text().splitlines()
    assert lines[0].endswith(",sample_soup,symmetry,soups") and len(lines) == len(rows) + 1


def test_a_store_of_the_first_layout_is_upgraded_on_either_database(target):
    with open_census(target, create=True) as store:
        write_haul(store, 1, 30)
    # The first layout: no side of the torus a soup settled on.
    with open_census(target) as store:
        store._db.execute("ALTER TABLE census_soups DROP COLUMN side")
        store._db.execute("UPDATE census_meta SET value = '1' WHERE key = 'schema'")
    with open_census(target) as store:
        assert counts(store.census(RULE)) == expected_counts(range(1, 31))
        tally = made_up_tally([31])
        tally.sides[31] = 400
        store.recorder(RULE, 1, 31)(tally)
        assert store.census(RULE).sides == {31: 400}
        assert [h.added for h in store.hauls()] == [30, 1]
