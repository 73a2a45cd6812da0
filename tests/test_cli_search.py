"""``tessomat search`` end to end in child processes: the printed census, its
CSV file, the gallery, RLE files named by code that read back as the same
objects, one-line errors; a search's soup shown again with ``--soup``; and
``tessomat explore --objects``."""

import csv
import re
import resource
import signal
import subprocess
import sys
import time

import numpy as np
import pytest
from PIL import Image

import tessomat
from tessomat.discovery.apgcode import crop
from tessomat.discovery.store import open_census
from tessomat.discovery.soups import place_soup, soup_cells, torus_side

from reference import saved_torus


def command(*args, cwd=None):
    return subprocess.run([sys.executable, "-m", "tessomat", *map(str, args)],
                          capture_output=True, text=True, timeout=600, cwd=cwd)


def test_search_prints_and_writes_its_census(tmp_path):
    result = command("search", "-r", "B3/S23", "--soups", 4, "--seed", 3, "--csv", "census.csv",
                     "--gallery", "objects.png", "--rle-dir", "objects", "-q", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stderr == ""
    census = tessomat.search("B3/S23", soups=4, seed=3)
    lines = result.stdout.splitlines()
    assert lines[0].startswith("4 soups of B3/S23 from seed 3: ")
    assert lines[1].split() == ["count", "code", "name", "kind", "period", "speed", "first",
                                "soup"]
    assert lines[2].split()[:3] == [str(census.rows[0].count), census.rows[0].code,
                                    tessomat.object_name(census.rows[0].code)]
    with open(tmp_path / "census.csv", newline="", encoding="utf-8") as stream:
        table = list(csv.DictReader(stream))
    assert [(r["code"], int(r["count"])) for r in table] == [(r.code, r.count)
                                                             for r in census.rows]
    picture = Image.open(tmp_path / "objects.png")
    assert picture.size[0] > 100 and picture.size[1] > 50
    for row in census.objects():
        pattern = tessomat.read_rle(tmp_path / "objects" / f"{row.code}.rle")
        assert pattern.rule == "B3/S23"
        grid = np.zeros((40, 40), dtype=np.uint8)
        grid[10:10 + pattern.cells.shape[0], 10:10 + pattern.cells.shape[1]] = pattern.cells
        assert [o.code for o in tessomat.objects(grid, "B3/S23")] == [row.code]


@pytest.mark.parametrize("args, message", [
    (["--soups", "0"], "--soups: 0 is out of range"),
    (["-r", "B0/S8"], "empty background"),
    (["-r", "B9/S"], "'9' in the birth part"),
    (["--density", "2"], "--density"),
    (["--seed", "4294967295", "--soups", "2"], "go beyond the largest seed, 4294967295"),
])
def test_search_mistakes_are_one_line(args, message):
    result = command("search", *args)
    assert result.returncode == 2
    assert len(result.stderr.strip().splitlines()) == 1 and message in result.stderr


def test_a_soup_is_shown_again_by_its_seed(tmp_path):
    result = command("-r", "B3/S23", "--soup", 42, "-g", 0, "--rle", "soup.rle", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    pattern = tessomat.read_rle(tmp_path / "soup.rle")
    expected = place_soup(soup_cells(2, 42), torus_side(16))
    assert pattern.rule == "B3/S23:T144,144"
    assert np.array_equal(crop(pattern.cells)[0], crop(expected)[0])


@pytest.mark.parametrize("search_args, expected", [
    (["--seed", 9], lambda: place_soup(soup_cells(2, 9), 576)),          # settled on 576 x 576
    (["--seed", 5, "--soup-size", 8, "--density", 0.3],
     lambda: place_soup(soup_cells(2, 5, 8, 0.3), torus_side(8))),
    (["--seed", "k_abc", "--symmetry", "D8_1"], None),
], ids=["wider-torus", "size-and-density", "seed-string"])
def test_a_soup_replayed_from_the_hint_is_the_census_soup(tmp_path, search_args, expected):
    result = command("search", "-r", "B3/S23", "-n", 1, *search_args, "-q")
    assert result.returncode == 0, result.stderr
    (hint,) = [line for line in result.stdout.splitlines() if line.startswith("show a soup: ")]
    words = hint[len("show a soup: "):].split()
    assert words[0] == "tessomat"
    shown = command(*words[1:], "-g", 0, "--rle", "soup.rle", cwd=tmp_path)
    assert shown.returncode == 0, shown.stderr
    cells = saved_torus(tessomat.read_rle(tmp_path / "soup.rle"))
    if expected is None:
        assert "--symmetry D8_1" in hint and "--soup k_abc0" in hint
        expected = lambda: place_soup(tessomat.hashsoup("k_abc0", "D8_1"), torus_side(31))
    assert np.array_equal(cells, expected())


@pytest.mark.parametrize("args, message", [
    (["--soup", 3, "--symmetry", "D8_1"], "--symmetry needs a seed string"),
    (["--soup", "k_abc1", "--symmetry", "E4"], "unknown soup symmetry"),
    (["--soup", "k_abc1", "--soup-size", 8], "--soup-size sizes the soups of whole-number"),
    (["--symmetry", "C1"], "describe a --soup"),
])
def test_soup_option_mistakes_are_one_line(args, message):
    result = command("-r", "B3/S23", *args, "-g", 0)
    assert result.returncode == 2
    assert len(result.stderr.strip().splitlines()) == 1 and message in result.stderr


def test_search_progress_on_a_log_is_a_line_every_few_seconds():
    import io
    from tessomat.cli.common import Progress
    from tessomat.cli.search import PROGRESS_SECONDS
    stream = io.StringIO()
    progress = Progress(stream, True, lambda done, total: f"{done} of {total} soups",
                        interval=PROGRESS_SECONDS)
    for done in range(1, 101):
        progress(done, 100)
    # The first report, then none until a few seconds have passed, and the last.
    assert [line.split(", ")[0] for line in stream.getvalue().splitlines()] == \
        ["1 of 100 soups (1%)", "100 of 100 soups (100%)"]


def test_the_help_names_the_search_command():
    result = command("--help")
    assert result.returncode == 0 and "tessomat search" in result.stdout


def test_explore_objects_fills_the_object_columns(tmp_path):
    result = command("explore", "--rules", "B3/S23,B36/S23,B/S", "-s", "32x32", "-g", 40,
                     "--density", 0.05, "--objects", "--csv", "rows.csv",
                     "--where", "objects>=0", "-q", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    with open(tmp_path / "rows.csv", newline="", encoding="utf-8") as stream:
        rows = list(csv.DictReader(stream))
    dead = rows[2]
    assert (dead["class"], dead["objects"], dead["velocities"]) == ("died", "0", "0")
    assert all(row["entropy"] and row["compress"] for row in rows)
    lines = result.stdout.splitlines()
    end = lines[1].index("objects") + len("objects")
    # Each row's object count ends under its heading.
    assert [line[end - 1] for line in lines[2:5]] == [row["objects"][-1] for row in rows]


@pytest.mark.parametrize("args, message", [
    (["--csv", "nodir/x.csv"], "--csv: cannot write nodir/x.csv: there is no folder nodir"),
    (["--csv", "folder"], "--csv: cannot write folder: it is a folder"),
    (["--gallery", "folder"], "--gallery: cannot write folder: it is a folder"),
    (["--gallery", "nodir/g.png"], "--gallery: cannot write nodir/g.png: there is no folder"),
    (["--rle-dir", "file"], "--rle-dir: cannot write in file: it is a file"),
    (["--rle-dir", "file/sub"], "--rle-dir: cannot make the folder file/sub: file is a file"),
    (["--csv", "same", "--gallery", "./same"], "--csv and --gallery name the same file ./same"),
])
def test_search_checks_its_outputs_before_any_soup(tmp_path, args, message):
    (tmp_path / "folder").mkdir()
    (tmp_path / "file").write_text("")
    result = command("search", "--soups", 2, "-q", *args, cwd=tmp_path)
    assert result.returncode == 2
    assert result.stdout == ""  # no census: nothing ran
    assert len(result.stderr.strip().splitlines()) == 1 and message in result.stderr


def test_search_into_a_closed_pipe_still_writes_its_files(tmp_path):
    child = subprocess.Popen([sys.executable, "-m", "tessomat", "search", "--soups", "3",
                              "--csv", "census.csv", "-q"], cwd=tmp_path,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    child.stdout.close()  # as `| head -1` does, before the census is printed
    errors = child.stderr.read()
    assert child.wait(timeout=600) == 141
    assert errors == b""
    assert (tmp_path / "census.csv").read_text().startswith("code,")


def test_search_out_of_memory_is_one_line(monkeypatch, capsys):
    from tessomat.cli import search as command_module

    def exhausted(*args, **kwargs):
        raise MemoryError

    monkeypatch.setattr(command_module, "search", exhausted)
    assert command_module.main(["--soups", "2", "-q"]) == 1
    assert capsys.readouterr().err == ("tessomat search: error: not enough memory (see --batch "
                                       "and --soup-size)\n")


def _peak_memory(pid: int) -> int:
    """The most resident memory the process has held so far, in bytes."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmHWM line")


def test_a_billion_soups_run_in_bounded_memory_and_stop_at_ctrl_c(tmp_path):
    # Soups are made chunk by chunk: memory does not grow with --soups, and
    # the first soups' progress is reported at once.
    store = tmp_path / "census.sqlite"

    def limit():
        # A search that listed its soups first fails here instead of taking
        # the machine's memory.
        resource.setrlimit(resource.RLIMIT_AS, (8 * 2**30, 8 * 2**30))

    child = subprocess.Popen([sys.executable, "-m", "tessomat", "search", "--soups",
                              str(10**9), "--db", str(store)], cwd=tmp_path, text=True,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limit)
    try:
        first = child.stderr.readline()
        assert re.fullmatch(rf"\d+ of {10**9} soups \(0%\), [\d.]+ soups/s, [\d:]+ left\n",
                            first), first
        # The store is written every few seconds of soups, not at the end.
        recorded = 0
        for _ in range(600):
            assert child.poll() is None
            if store.exists():
                with open_census(store) as census:
                    recorded = census.census("B3/S23").soups
            if recorded:
                break
            time.sleep(0.2)
        assert recorded > 0
        peak = _peak_memory(child.pid)
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert child.returncode == 130, err
    assert err.splitlines()[-1] == "tessomat search: interrupted"
    assert peak < 1024 * 2**20, f"{peak / 2**20:.0f} MiB"
    assert out == ""
    with open_census(store) as census:
        assert census.census("B3/S23").soups >= recorded
