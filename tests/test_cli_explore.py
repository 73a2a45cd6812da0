"""``tessomat explore`` end to end in child processes: the CSV file, the
contact sheet, filters and sorting, reproducible seeds, one-line errors, and
rows shown again with ``tessomat -r``."""

import csv
import re
import resource
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image

import tessomat
from conftest import interrupt_when_ready
from tessomat.exploration.table import COLUMNS

COLOURS = np.array(tessomat.PALETTE, np.uint8)


def explore_command(*args, cwd=None):
    return subprocess.run([sys.executable, "-m", "tessomat", "explore", *map(str, args)],
                          capture_output=True, text=True, timeout=300, cwd=cwd)


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as stream:
        return list(csv.DictReader(stream))


def printed_rows(stdout):
    lines = stdout.splitlines()
    start = next(n for n, line in enumerate(lines) if line.startswith("rule "))
    rows = []
    for line in lines[start + 1:]:
        if line.startswith(("(", "show one", "wrote")):
            break
        rows.append(line.split())
    return rows


def test_sweep_writes_csv_and_a_readable_contact_sheet(tmp_path):
    result = explore_command("--rules", "random:3", "--count", 6, "--seed-from", 11,
                             "-s", "30x20", "-g", 40, "--csv", "rules.csv", "--sheet", "sheet.png",
                             "--scale", 2, "--sort", "activity", "--top", 4, cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert "Traceback" not in result.stderr
    assert "explored 6 of 6 rules (100%)" in result.stderr

    table = read_csv(tmp_path / "rules.csv")
    assert list(table[0]) == list(COLUMNS)
    assert sorted(int(row["seed"]) for row in table) == list(range(11, 17))
    assert all(row["rule"] == f"random:3:{row['seed']}" for row in table)

    # The same sweep from Python gives the same rows; the command prints the four
    # most active, most active first, and draws them in that order.
    rows = tessomat.explore(tessomat.random_rules(3, 6, 11), (30, 20), 40)
    chosen = sorted(rows, key=lambda row: row.activity, reverse=True)[:4]
    by_rule = {row["rule"]: row for row in table}
    for row in rows:
        assert by_rule[row.rule]["census"] == " ".join(map(str, row.census))
        assert by_rule[row.rule]["class"] == row.class_
    assert [line[0] for line in printed_rows(result.stdout)] == [row.rule for row in chosen]
    assert "(4 of 6 rows shown)" in result.stdout
    # How to show a row is the last line, after the files written.
    assert result.stdout.splitlines()[-1] == \
        f"show one: tessomat -r {chosen[0].rule} -s 30x20 --seed 1 -g 40"

    with Image.open(tmp_path / "sheet.png") as sheet:
        assert sheet.format == "PNG"
        pixels = np.asarray(sheet.convert("RGB"))
    expected = np.asarray(tessomat.contact_sheet([row.final for row in chosen],
                                                 [row.rule for row in chosen], 2))
    assert np.array_equal(pixels, expected)
    assert np.array_equal(pixels[6:46:2, 6:66:2], COLOURS[chosen[0].final])


def test_filters_choose_the_rows_printed(tmp_path):
    result = explore_command("--rules", "B3/S23,B/S,B3/S012345678", "--rules", "B2/S/C3",
                             "-s", "40x40", "-g", 50, "--seed", 3, "--where", "class!=active",
                             "--csv", "all.csv", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    assert printed_rows(result.stdout) == [["B/S", "died", "0.0000", "0"],
                                           ["B3/S012345678", "still", "1", "0.0000", "1021"]]
    assert [row["rule"] for row in read_csv(tmp_path / "all.csv")] == [
        "B3/S23", "B/S", "B3/S012345678", "B2/S/C3"]  # the file holds every row


def test_seeds_drawn_at_random_are_printed_and_make_the_sweep_again(tmp_path):
    first = explore_command("--rules", "random:2", "-n", 3, "-s", "16x16", "-g", 5,
                            "--csv", "a.csv", "-q", cwd=tmp_path)
    assert first.returncode == 0 and first.stderr == ""
    seed = int(re.search(r"--seed-from (\d+)", first.stdout).group(1))
    again = explore_command("--rules", "random:2", "-n", 3, "-s", "16x16", "-g", 5,
                            "--csv", "b.csv", "--seed-from", seed, "-q", cwd=tmp_path)
    assert again.returncode == 0
    assert (tmp_path / "a.csv").read_text() == (tmp_path / "b.csv").read_text()


@pytest.mark.parametrize("args, message", [
    (["--rules", "B3/S23,B9/S"], "rule 'B9/S': '9' in the birth part is not a neighbour count"),
    (["--rules", "random:x"], "rule 'random:x': expected random:STATES:SEED"),
    (["--rules", "colour:3"], "unknown rule family 'colour'"),
    (["--rules", "life", "--where", "class~periodic"], "--where 'class~periodic' is not "
                                                       "COLUMN=VALUE"),
    (["--rules", "life", "--where", "speed>1"], "no column 'speed'"),
    (["--rules", "life", "--where", "class=glider"], "class is one of died, still, periodic, moving, "
                                                     "active, not 'glider'"),
    (["--rules", "life", "--sort", "speed"], "--sort 'speed'"),
    (["--rules", "life", "-s", "0x4"], "width and height must be"),
])
def test_a_malformed_rule_or_filter_is_reported_in_one_line(tmp_path, args, message):
    result = explore_command(*args, "-g", 3, "--csv", "never.csv", cwd=tmp_path)
    assert result.returncode == 2
    assert result.stdout == ""
    assert len(result.stderr.splitlines()) == 1 and message in result.stderr, result.stderr
    assert result.stderr.endswith(" (see tessomat explore --help)\n")
    assert not (tmp_path / "never.csv").exists()


def test_a_grid_that_cannot_fit_a_texture_is_refused_before_its_soup_is_made(tmp_path):
    # Two gigabytes of address space hold the GL driver and the toolkit, but
    # not the soup of a 16384 x 16384 grid, whose drawing alone takes more.
    # (Two-state grids of that size fit, 32 cells to a word; three states
    # need a border column beside each tile.)
    def limited():
        resource.setrlimit(resource.RLIMIT_AS, (2 << 30, 2 << 30))
    result = subprocess.run([sys.executable, "-m", "tessomat", "explore", "--rules", "B2/S/C3",
                             "-s", "16384x16384", "-g", "3"], capture_output=True, text=True,
                            timeout=300, cwd=tmp_path, preexec_fn=limited)
    assert result.returncode == 1
    assert result.stderr.splitlines() == [
        "tessomat explore: error: Cannot compute the batch: a grid of 16384 x 16384 cells "
        "with its 3-state rule does not fit in a texture of 16384 x 16384"], result.stderr


def test_a_row_is_shown_again_by_the_rule_command(display, tmp_path):
    result = explore_command("--rules", "random:4", "-n", 2, "--seed-from", 77, "-s", "24x18",
                             "-g", 30, "--seed", 5, "--density", "0.3", "--csv", "rules.csv",
                             cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    rows = read_csv(tmp_path / "rules.csv")
    hint = result.stdout.splitlines()[-1]
    assert hint == (f"show one: tessomat -r {printed_rows(result.stdout)[0][0]} -s 24x18 "
                    "--seed 5 --density 0.3 -g 30")
    for row in rows:
        again = subprocess.run([sys.executable, "-m", "tessomat", "-r", row["rule"],
                                "-s", "24x18", "--seed", "5", "--density", "0.3", "-g", "30"],
                               capture_output=True, text=True, timeout=300)
        assert again.returncode == 0, again.stderr
        census = [int(line.split(": ")[1]) for line in again.stdout.splitlines()
                  if line.startswith("state ")]
        assert " ".join(map(str, census)) == row["census"]


def test_lambda_and_palette_shape_the_sweep_and_the_sheet(tmp_path):
    result = explore_command("--rules", "random:3", "--lambda", "0.2", "-n", 4, "--seed-from", 9,
                             "-s", "20x16", "-g", 30, "--csv", "rules.csv", "--sheet", "s.png",
                             "--palette", "bright", "-q", cwd=tmp_path)
    assert result.returncode == 0, result.stderr
    rules = [row["rule"] for row in read_csv(tmp_path / "rules.csv")]
    assert rules == [f"random:3:{seed}:0.2" for seed in range(9, 13)]
    rows = tessomat.explore(rules, (20, 16), 30)
    expected = tessomat.contact_sheet([row.final for row in rows], rules,
                                      palette=tessomat.BRIGHT)
    with Image.open(tmp_path / "s.png") as sheet:
        assert np.array_equal(np.asarray(sheet.convert("RGB")), np.asarray(expected))


def test_an_interrupted_sweep_keeps_the_rows_it_wrote(tmp_path):
    path = tmp_path / "rules.csv"
    output, errors = interrupt_when_ready(f"""
        import contextlib, io, sys, threading, time
        import tessomat.cli.explore

        def watch():
            # Ready once the file holds its header and a first chunk of rows.
            while True:
                try:
                    with open({str(path)!r}) as stream:
                        if len(stream.readlines()) > 1:
                            print("ready", file=sys.__stdout__, flush=True)
                            return
                except OSError:
                    pass
                time.sleep(0.02)

        threading.Thread(target=watch, daemon=True).start()
        with contextlib.redirect_stdout(io.StringIO()):  # the command's own lines
            status = tessomat.cli.explore.main("--rules random:3 -n 400 --seed-from 1 "
                                               "-s 64x64 -g 400 --chunk 4 -q "
                                               "--csv {path}".split())
        print("status", status, flush=True)
    """, delay=0.2)
    assert output.split() == ["status", "130"], errors
    kept = read_csv(path)
    assert re.search(rf"interrupted after {len(kept)} of 400 rules( \(rules {len(kept) + 1} to "
                     rf"{len(kept) + 4} were at generation \d+ of 400\))?; {path} holds them",
                     errors), errors
    assert 4 <= len(kept) < 400 and len(kept) % 4 == 0
    assert [int(row["seed"]) for row in kept] == list(range(1, 1 + len(kept)))
    assert all(row["class"] and row["census"].count(" ") == 2 for row in kept)


def test_explore_into_a_closed_pipe_still_writes_its_files(tmp_path):
    child = subprocess.Popen([sys.executable, "-m", "tessomat", "explore", "--rules", "random:3",
                              "-n", "300", "-s", "32x32", "-g", "4", "-q", "--csv", "rows.csv"],
                             cwd=tmp_path, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    child.stdout.close()  # as `| head -1` does
    errors = child.stderr.read()
    assert child.wait(timeout=600) == 141
    assert errors == b""
    assert len((tmp_path / "rows.csv").read_text().splitlines()) == 301
