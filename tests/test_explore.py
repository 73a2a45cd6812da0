"""Sweeps: the table of rows, its CSV file written chunk by chunk, filters
and sorting, and the same sweep on a real Dask cluster (with a worker killed
in the middle)."""

import csv
import io
import os
import re
import signal
import subprocess
import sys

import numpy as np
import pytest

import tessomat
from conftest import run_python
from tessomat.exploration.table import COLUMNS, parse_condition, select

try:
    from tessomat.exploration.distributed import ComputeContext
except ImportError:  # no Dask: the cluster tests are skipped
    ComputeContext = None

SIZE = (24, 20)


def rows_of_csv(path):
    with open(path, newline="", encoding="utf-8") as stream:
        return list(csv.reader(stream))


def test_rows_tell_what_each_rule_did_in_the_order_given(tmp_path):
    life_soup = tessomat.soup(*SIZE, 2, 0.5, 1)
    rules = tessomat.random_rules(3, 3, 40) + ["life", tessomat.life_like_rule([], [])]
    arrived = []
    path = tmp_path / "sweep.csv"

    def on_rows(rows):
        # Each chunk is in the file by the time it is handed on.
        arrived.append([row.index for row in rows])
        assert len(rows_of_csv(path)) == 1 + sum(map(len, arrived))

    rows = tessomat.explore(rules, SIZE, 30, every=10, chunk=2, csv=path, on_rows=on_rows)
    assert sorted(sum(arrived, [])) == [0, 1, 2, 3, 4] and len(arrived) == 3
    assert [(r.index, r.rule, r.seed, r.states) for r in rows] == [
        (0, "random:3:40", 40, 3), (1, "random:3:41", 41, 3), (2, "random:3:42", 42, 3),
        (3, "B3/S23", None, 2), (4, "table 4", None, 2)]

    # Each row is what a batch of that rule alone gives from the command's soup.
    for row, rule in zip(rows, rules):
        start = tessomat.soup(*SIZE, row.states,
                              0.5 if row.states == 2 else (row.states - 1) / row.states, 1)
        report = tessomat.Batch([rule], start[None]).run(30, every=10)
        alone = tessomat.Batch([rule], start[None])
        alone.advance(30)
        assert np.array_equal(row.final, alone.cells[0])
        assert (row.class_, row.period, row.census) == (report.classes[0], report.periods[0],
                                                      report.census[-1, 0].tolist())
        assert row.activity == report.activity[0]
    assert rows[4].class_ == "died" and rows[4].population == 0
    without_grids = tessomat.explore(rules, SIZE, 30, every=10, keep_grids=False)
    assert without_grids == rows and all(row.final is None for row in without_grids)
    assert np.array_equal(tessomat.soup(*SIZE, 2, 0.5, 1), life_soup)

    table = rows_of_csv(path)
    assert table[0] == list(COLUMNS)
    lines = sorted(table[1:], key=lambda line: int(line[0]))
    for line, r in zip(lines, rows):
        cells = dict(zip(COLUMNS, line))
        assert [cells[c] for c in ("index", "rule", "seed", "states", "class", "period",
                                   "activity", "population", "census")] == [
            str(r.index), r.rule, "" if r.seed is None else str(r.seed), str(r.states), r.class_,
            "" if r.period is None else str(r.period), f"{r.activity:.6f}", str(r.population),
            " ".join(map(str, r.census))]
        assert float(cells["entropy"]) == pytest.approx(r.entropy, abs=1e-6)
        assert cells["objects"] == ""  # filled only when objects are looked for
    assert len(lines) == len(rows)


def test_a_bad_rule_is_reported_before_anything_runs(tmp_path):
    with pytest.raises(ValueError, match="'9' in the birth part"):
        tessomat.explore(["life", "B9/S"], SIZE, 10, csv=tmp_path / "never.csv")
    assert not (tmp_path / "never.csv").exists()


def make_row(index, class_, period, activity, population):
    return tessomat.Row(index, f"random:2:{index}", index, 2, class_, period, activity,
                        [100 - population, population])


ROWS = [make_row(0, "active", None, 0.5, 40), make_row(1, "periodic", 2, 0.1, 30),
        make_row(2, "still", 1, 0.0, 60), make_row(3, "periodic", 4, 0.2, 10),
        make_row(4, "died", None, 0.0, 0)]


@pytest.mark.parametrize("conditions, sort, expected", [
    (["class=periodic"], None, [1, 3]),
    (["CLASS = Periodic"], "activity", [3, 1]),
    (["class!=periodic"], "population", [2, 0, 4]),
    (["activity>0.05"], "activity", [0, 3, 1]),
    (["activity>=0.1", "population<35"], None, [1, 3]),
    (["period<=2"], None, [1, 2]),          # rows without a period never match a number
    (["period=2.0"], None, [1]),
    ([], "period", [3, 1, 2, 0, 4]),         # largest first, empty cells last
    ([], "class", [0, 4, 1, 3, 2]),
    (["rule=random:2:3"], None, [3]),
])
def test_filters_and_sorting(conditions, sort, expected):
    chosen = select(ROWS, [parse_condition(c) for c in conditions], sort)
    assert [row.index for row in chosen] == expected


@pytest.mark.parametrize("text, message", [
    ("class", "is not COLUMN=VALUE or COLUMN>NUMBER"),
    ("class=", "is not COLUMN=VALUE"),
    ("__import__('os')=1", "is not COLUMN=VALUE"),
    ("colour=red", "no column 'colour'"),
    ("class>2", "class is not a number column"),
    ("activity>lots", "'lots' is not a number"),
    ("states=two", "'two' is not a number"),
    ("class=glider", "class is one of died, still, periodic, moving, active, not 'glider'"),
])
def test_malformed_filters_say_what_is_wrong(text, message):
    with pytest.raises(ValueError, match=message):
        parse_condition(text)


def test_a_row_calls_its_class_as_the_table_does():
    row = ROWS[1]
    assert row.class_ == row.values()["class"] == "periodic"
    with pytest.warns(DeprecationWarning, match="Row.class_"):
        assert row.kind == "periodic"  # the former name still reads


def test_a_sweep_without_a_client_never_imports_dask():
    result = run_python("""
        import sys, tessomat
        rows = tessomat.explore(["random:2:1", "life"], 16, 5)
        print(len(rows), sorted(m for m in sys.modules if m.split(".")[0] in ("dask", "distributed")))
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["2", "[]"]


# --------------------------------------------------------------------------------
# On a Dask cluster


@pytest.fixture(scope="module")
def cluster():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=40) as local:
        with distributed.Client(local) as client:
            yield client


SWEEP = dict(size=(40, 32), generations=60, every=20)


def sweep_rules():
    return tessomat.random_rules(3, 10, 500) + ["B3/S23", "B36/S23", "B2/S/C3"]


def same_tables(these, those):
    assert these == those
    assert all(np.array_equal(a.final, b.final) for a, b in zip(these, those))


def test_a_sweep_on_a_cluster_gives_the_same_table(cluster, tmp_path):
    here = tessomat.explore(sweep_rules(), **SWEEP)
    there = tessomat.explore(sweep_rules(), **SWEEP, client=cluster, chunk=3,
                             csv=tmp_path / "cluster.csv")
    same_tables(there, here)
    assert len(rows_of_csv(tmp_path / "cluster.csv")) == 1 + len(here)
    # Each worker made its context as it joined, and keeps it.
    joined = cluster.run(lambda dask_worker: ComputeContext.name in dask_worker.plugins)
    assert list(joined.values()) == [True, True]


def test_a_worker_killed_mid_sweep_loses_no_rows(cluster):
    here = tessomat.explore(sweep_rules(), **SWEEP)
    killed = []

    def kill_a_busy_worker(rows):
        if killed:
            return
        pids = cluster.run(os.getpid)
        busy = [address for address, keys in cluster.processing().items() if keys]
        victim = (busy or list(pids))[0]
        os.kill(pids[victim], signal.SIGKILL)
        killed.append(victim)

    there = tessomat.explore(sweep_rules(), **SWEEP, client=cluster, chunk=1,
                             on_rows=kill_a_busy_worker)
    assert killed
    same_tables(there, here)


def test_the_command_sends_a_sweep_to_a_scheduler(cluster, tmp_path):
    common = ["--rules", "random:3", "-n", 7, "--seed-from", 3, "-s", "20x20", "-g", 20,
              "--chunk", 2, "-q"]
    address = cluster.scheduler.address
    for name, extra in (("here.csv", []), ("there.csv", ["--scheduler", address])):
        result = subprocess.run([sys.executable, "-m", "tessomat", "explore", *map(str, common),
                                 "--csv", tmp_path / name, *extra],
                                capture_output=True, text=True, timeout=300)
        assert result.returncode == 0, result.stderr
    here, there = rows_of_csv(tmp_path / "here.csv"), rows_of_csv(tmp_path / "there.csv")
    assert here[0] == there[0] and sorted(here[1:]) == sorted(there[1:]) and len(here) == 8


@pytest.mark.parametrize("name, devices, device", [
    (0, [0, 1], 0),            # LocalCluster's names
    (3, [0, 1], 1),
    ("node-2", [4, 5, 6], 6),  # dask worker --name node --nworkers 3
    ("gpu12", [0, 1, 2], 0),
    ("tcp://127.0.0.1:40123", [0, 1], 1),  # a name that is an address ends in its port
    ("worker", [0, 1], None),  # no number: the engine chooses
    (1, [], None),             # nothing to pin to
])
def test_a_worker_is_given_the_device_its_name_ends_in(name, devices, device):
    pytest.importorskip("distributed")
    from tessomat.exploration.distributed import choose_device
    assert choose_device(name, devices) == device


def test_workers_pinned_to_a_device_compute_there():
    distributed = pytest.importorskip("distributed")
    from tessomat import engine
    from tessomat.exploration.distributed import pin_workers
    software = [d["index"] for d in engine.devices() if d["software"]]
    if not software:
        pytest.skip("no software EGL device to pin to here")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=40) as local:
        with distributed.Client(local) as client:
            pinned = pin_workers(client, devices=software)
            assert sorted(pinned.values()) == [software[0]] * 2
            platforms = client.run(lambda: engine.compute_context()["platform"])
            assert list(platforms.values()) == ["EGL device"] * 2
            there = tessomat.explore(sweep_rules()[:12], **SWEEP, client=client, chunk=3)
    same_tables(there, tessomat.explore(sweep_rules()[:12], **SWEEP))

def test_a_sweep_follows_the_generations_of_each_chunk(monkeypatch):
    monkeypatch.setattr("tessomat.exploration.batch.PROGRESS_SECONDS", 0.0)
    seen, done = [], []
    rows = tessomat.explore(tessomat.random_rules(2, 5, 1), 16, 12, chunk=3,
                            progress=lambda rules, total: done.append(rules),
                            on_generation=lambda *state: seen.append(state))
    assert len(rows) == 5 and done == [3, 5]
    # A chunk of three rules, then one of two, each through every generation.
    assert seen == [(3, g, 12) for g in range(13)] + [(2, g, 12) for g in range(13)]


def test_the_progress_line_and_an_interruption_tell_how_far_a_chunk_got():
    from tessomat.cli.common import Progress
    from tessomat.cli.explore import SweepProgress
    stream = io.StringIO()
    sweep = SweepProgress(Progress(stream, True, lambda d, t: f"explored {d} of {t} rules",
                                   unit="rules"),
                          3000, 300, interval=0.0)
    sweep.generation(256, 150, 300)
    assert stream.getvalue().startswith(
        "explored 0 of 3000 rules; the next 256 at generation 150 of 300 (4%), ")
    # 256 x 150 of 3000 x 300 generations, its rate in rules a second
    assert re.search(r"\(4%\), [\d.?]+ rules/s, [\d:?]+ left\n$", stream.getvalue())
    assert sweep.stopped() == ("after 0 of 3000 rules (rules 1 to 256 were at generation 150 "
                               "of 300)")
    sweep.rules(256, 3000)
    assert sweep.stopped() == "after 256 of 3000 rules"


def test_a_progress_line_on_a_terminal_is_ended_once():
    from tessomat.cli.common import Progress

    class Terminal(io.StringIO):
        def isatty(self):
            return True

    stream = Terminal()
    progress = Progress(stream, True)
    progress(1, 4)
    progress.finish()   # as an interrupted command does before its message
    progress.finish()   # and again on the way out
    shown = stream.getvalue()
    assert shown.startswith("\r") and "generation 1 of 4  25%|" in shown
    assert shown.endswith("\n") and shown.count("\n") == 1
