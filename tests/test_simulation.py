"""Simulation: bounded runs without a window, their schedule of pieces, frames
and progress, and use from several threads."""

import subprocess
import sys
import threading
from pathlib import Path

import numpy as np
import pytest

import tessomat
from conftest import interrupt_when_ready, without_display
from reference import generations, life


def reference_cells(cells, rule, states, count):
    height, width = cells.shape
    flat = tessomat.array_to_grid(cells)
    return tessomat.grid_to_array(generations(flat, width, height, rule, states, count).tolist(),
                                  width, height)


@pytest.mark.parametrize("generations_, chunk, every", [
    (10, None, None), (10, 3, None), (10, None, 4), (10, 4, 3), (0, None, 2), (7, 7, 7),
])
def test_pieces_frames_and_progress_follow_the_schedule(generations_, chunk, every):
    start = tessomat.soup(23, 17, seed=5)
    simulation = tessomat.Simulation("B3/S23", start)
    frames, progress = [], []
    final = simulation.run(generations_, chunk, lambda done, total: progress.append(done),
                           every=every, on_frame=lambda g, cells: frames.append((g, cells)))
    expected_frames = sorted({0, generations_} | set(range(0, generations_, every or 10**9)))
    assert [g for g, _ in frames] == expected_frames
    for g, cells in frames:
        assert np.array_equal(cells, reference_cells(start, life(), 2, g)), g
    assert np.array_equal(final, frames[-1][1]) and simulation.generation == generations_
    pieces = chunk or max(generations_, 1)
    assert progress == sorted({min(k, generations_) for k in range(pieces, generations_ + pieces,
                                                                     pieces)} - {0})


def test_two_threads_each_advance_their_own_simulation(capfd):
    starts = [tessomat.soup(32, 32, seed=seed) for seed in (1, 2)]
    simulations = [tessomat.Simulation("B3/S23", cells) for cells in starts]
    errors = []

    def advance(simulation):
        try:
            for _ in range(25):
                simulation.advance(1)
        except Exception as error:  # reported below, not lost with the thread
            errors.append(error)

    threads = [threading.Thread(target=advance, args=(s,)) for s in simulations]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    assert errors == []
    for simulation, start in zip(simulations, starts):
        assert np.array_equal(simulation.cells, reference_cells(start, life(), 2, 25))
    print("standard output still works")
    sys.stdout.flush()
    assert capfd.readouterr().out == "standard output still works\n"


def test_refusals_are_engine_errors_with_the_engines_message():
    huge = tessomat.Simulation("B3/S23", np.zeros((1, 20000), np.uint8))
    with pytest.raises(tessomat.EngineError, match="allows at most"):
        huge.advance(1)
    assert huge.generation == 0


def test_an_interrupted_advance_keeps_the_last_finished_generation():
    # Ctrl-C during a long bounded run stops it between two batches of
    # generations; the simulation keeps the grid and count of the last run
    # that finished, never a partial one.
    code = """
        import numpy as np, tessomat
        life = tessomat.Simulation("B3/S23", tessomat.soup(64, 64, seed=3))
        life.advance(1)
        before = life.cells
        print("first run done", flush=True)
        try:
            life.advance(10**9)
        except KeyboardInterrupt:
            print("interrupted", life.generation, np.array_equal(life.cells, before), flush=True)
    """
    out, err = interrupt_when_ready(code, ready="first run done")
    assert out == "interrupted 1 True\n", err


@pytest.mark.parametrize("command", [
    ["-c", "import tessomat; tessomat.Simulation('B3/S23', tessomat.soup(8, 8, 2, 0.5, 1)).show()"],
    ["examples/brians_brain.py"],
])
def test_without_a_display_one_line_says_what_works(command):
    root = Path(__file__).resolve().parent.parent
    result = subprocess.run([sys.executable] + command, capture_output=True, text=True,
                            timeout=120, cwd=root, env=without_display())
    assert result.returncode != 0
    hint = [line for line in result.stderr.splitlines() if "without a display" in line]
    assert len(hint) == 1, result.stderr
    assert all(words in hint[0] for words in ("tessomat.Viewer", "--generations", "pictures"))
    assert "see the message above" not in result.stderr

TRICOLOUR = """@RULE Tricolour
@TABLE
n_states:3
neighborhood:Moore
symmetries:permute
@COLORS
1 255 255 0
"""


@pytest.mark.parametrize("rule, name, states", [
    ("g3b2s", "B2/S/C3", 3),                              # a rule string: its canonical name
    (tessomat.parse_rule("b36s23:T8,8"), "B36/S23", 2),
    (tessomat.parse_rule_file(TRICOLOUR), "Tricolour", 3),
    (tessomat.rule_from_string("Life"), None, 2),          # a bare table has no name
])
def test_a_simulation_names_its_rule(rule, name, states):
    simulation = tessomat.Simulation(rule, np.zeros((4, 6), dtype=np.uint8))
    simulation.advance(3)
    assert (simulation.rule, simulation.states) == (name, states)
    assert repr(simulation) == (f"<Simulation of {name or 'a rule table'} ({states} states) "
                                "on 6 x 4 cells at generation 3>")


def test_a_rule_files_colours_become_the_simulations_palette():
    cells = np.zeros((4, 6), dtype=np.uint8)
    coloured = tessomat.Simulation(tessomat.parse_rule_file(TRICOLOUR), cells)
    assert coloured.palette[1] == (255, 255, 0)
    assert coloured.palette[2] == tessomat.PALETTE[2] and len(coloured.palette) == 14
    chosen = tessomat.Simulation(tessomat.parse_rule_file(TRICOLOUR), cells,
                                 palette=tessomat.BRIGHT)
    assert chosen.palette == tessomat.BRIGHT
    assert tessomat.Simulation("life", cells).palette is None   # the window's own
