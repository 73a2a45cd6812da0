"""Checks an installed Tessomat as a user would run it: off-screen computations
equal the numpy reference for 2, 3 and 14 states, the command line's bounded
run and a small explore finish and print what they should.  Run from a folder
holding reference.py, with the `tessomat` command on PATH.
Usage: python wheel-check.py [--no-glfw | --window | --refused TEXT]

With --no-glfw, for a machine whose GLFW is hidden and that has no glfw
package: a run must say so in its two lines and return -1, and computing
still works.  With --window, once the glfw package is installed: a run opens
its window on DISPLAY and reads back what the reference computes.  With
--refused, where no off-screen context can be made (a bad TESSOMAT_CONTEXT or
TESSOMAT_EGL_DEVICE, libEGL hidden): the context, a Batch and a search raise
EngineError saying TEXT, and `tessomat search` and `tessomat explore` say it
in one line and exit 1.

Every check also makes sure that an error raised in one of the wheel's
shared objects reaches Python as its own exception (ValueError,
RuntimeError), never as an untranslated SystemError.
"""

import os
import subprocess
import sys

import numpy as np

import tessomat_ext as ca
from reference import generations, random_grid, random_rule


def check_compute():
    from tessomat import _engine  # loads the shared engine library beside it
    print("compute context:", _engine.compute_context()["renderer"])
    for states, width, height in ((2, 64, 48), (3, 33, 17), (14, 40, 27)):
        rule = random_rule(states, seed=states)
        cells = random_grid(width, height, states, seed=width + height)
        automata = ca.Automata(rule, states, width, height)
        automata.input = cells
        automata.compute(7)
        expected = generations(cells, width, height, rule, states, 7)
        assert np.array_equal(np.array(ca.vec_to_list(automata.output)), expected), states
        print(f"compute equals the reference: {states} states, {width}x{height}, 7 generations")


def check_errors_cross():
    """Errors raised in the engine library and in each module reach Python
    as what they are."""
    import tessomat
    counts = [0] * 14
    counts[3] = 1  # a count of state 3 for a two-state rule: thrown in the engine library
    try:
        ca.get_index(counts, 2)
    except ValueError as error:
        assert str(error) == "vector too long", error
    else:
        raise AssertionError("get_index took a count above its states")
    from tessomat import _engine
    tables = np.zeros((1, 18), np.uint8)
    for cells in (np.full((1, 8, 8), 257, np.int64), np.full((1, 8, 8), 1.7)):
        try:
            _engine.Batch(tables, 2, 8, 8, cells)
        except TypeError as error:
            assert "uint8" in str(error), error
        else:
            raise AssertionError(f"the engine's Batch took {cells.dtype} cells")
    # A child forked from a process that used the GPU is refused in one line.
    tessomat.Batch(["B3/S23"], np.zeros((1, 8, 8), np.uint8), device="gpu").advance(1)
    read, write = os.pipe()
    child = os.fork()
    if child == 0:
        os.close(read)
        try:
            tessomat.Batch(["B3/S23"], np.zeros((1, 8, 8), np.uint8), device="gpu")
            said = "no error"
        except BaseException as error:
            said = f"{type(error).__name__}: {error}"
        os.write(write, said.encode())
        os._exit(0)
    os.close(write)
    said = os.fdopen(read).read()
    os.waitpid(child, 0)
    assert said.startswith("EngineError: This process was forked"), said
    print("errors reach Python as themselves: ValueError, TypeError, and in a forked child",
          said.split(";")[0])


def check_refused(text):
    """No context: every way to the GPU raises the engine's one-line reason, and
    the processor's native engine computes and searches all the same."""
    import tessomat
    from tessomat.engine import EngineError, compute_context
    grid = np.zeros((1, 8, 8), np.uint8)
    attempts = {"compute_context()": compute_context,
                "Batch on the GPU": lambda: tessomat.Batch(["B3/S23"], grid, device="gpu"),
                "search on the GPU": lambda: tessomat.search("B3/S23", soups=2, device="gpu")}
    for name, attempt in attempts.items():
        try:
            attempt()
        except EngineError as error:
            assert text in str(error), (name, error)
        else:
            raise AssertionError(f"{name} ran without a context")
    for arguments in (["search", "--soups", "2", "-q", "--device", "gpu"],
                      ["explore", "--rules", "B3/S23", "--size", "16x16", "-g", "5", "-q",
                       "--device", "gpu"]):
        done = subprocess.run(["tessomat", *arguments], capture_output=True, text=True,
                              timeout=600)
        lines = done.stderr.splitlines()
        assert done.returncode == 1 and len(lines) == 1 and text in lines[0], \
            (arguments, done.returncode, done.stderr)
    print(f"without a context, compute_context(), and Batch, search(), tessomat search and "
          f"tessomat explore on the GPU say: {lines[0]}")
    # The blinker's two phases on the processor, whatever OpenGL there is.
    grid[0, 3, 2:5] = 1
    batch = tessomat.Batch(["B3/S23"], grid)
    batch.advance(1)
    assert np.array_equal(batch.cells[0, 2:5, 3], [1, 1, 1]) and batch.cells.sum() == 3
    census = tessomat.search("B3/S23", soups=4)
    assert census.device == "cpu" and census.rows, census
    for arguments in (["search", "--soups", "2", "-q"],
                      ["explore", "--rules", "B3/S23", "--size", "16x16", "-g", "5", "-q"]):
        done = subprocess.run(["tessomat", *arguments], capture_output=True, text=True,
                              timeout=600)
        assert done.returncode == 0, (arguments, done.stderr)
    print("without a context, the native engine computes a Batch, search() and the commands")


def command(*arguments):
    done = subprocess.run(["tessomat", *arguments], capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, (arguments, done.stdout, done.stderr)
    return done.stdout


def check_command_line():
    out = command("-r", "B3/S23", "-s", "64x48", "--seed", "1", "-g", "100", "-o", "life.rle")
    assert "100" in out and open("life.rle").read().startswith("#"), out
    print("bounded run:", " ".join(out.split()))
    out = command("explore", "--rules", "random:3", "--count", "6", "--seed-from", "1",
                  "--size", "24x24", "-g", "40", "--csv", "rules.csv", "-q")
    assert len(open("rules.csv").read().splitlines()) == 7, out
    print(f"explore: {len(out.splitlines())} lines printed, 6 rows in rules.csv")


def check_without_glfw():
    automata = ca.Automata(random_rule(2, seed=1), 2, 8, 8)
    automata.input = random_grid(8, 8, 2, seed=1)
    read, write = os.pipe()
    saved = os.dup(1)
    sys.stdout.flush()
    os.dup2(write, 1)
    try:
        code = automata.run(3)
    finally:
        sys.stdout.flush()
        os.dup2(saved, 1)
        os.close(write)
    lines = os.fdopen(read).read().splitlines()
    assert code == -1 and lines[0] == "Failed to create GLFW window", (code, lines)
    assert len(lines) == 2 and lines[1].startswith("libglfw.so.3 not found"), lines
    print("without GLFW, run() returns -1 and prints:", *lines, sep="\n    ")
    check_compute()


def check_window():
    cells = random_grid(16, 12, 3, seed=5)
    rule = random_rule(3, seed=5)
    automata = ca.Automata(rule, 3, 16, 12)
    automata.input = cells
    assert automata.run(6) == 0  # the sixth pass reads back: five generations
    expected = generations(cells, 16, 12, rule, 3, 5)
    assert np.array_equal(np.array(ca.vec_to_list(automata.output)), expected)
    print("a window through the glfw package's GLFW: run() equals the reference")


if __name__ == "__main__":
    if sys.argv[1:] == ["--no-glfw"]:
        check_without_glfw()
    elif sys.argv[1:] == ["--window"]:
        check_window()
    elif sys.argv[1:2] == ["--refused"] and len(sys.argv) == 3:
        check_refused(sys.argv[2])
    else:
        check_compute()
        check_errors_cross()
        check_command_line()
