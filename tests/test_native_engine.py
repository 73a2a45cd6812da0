"""The native engine (tessomat._engine.NativeBatch): every rule kind against
the numpy models of tests/reference.py and tests/reference_blocks.py, cell
for cell, on random rules and state counts and on awkward tori, with one
thread and two, a byte per cell and bit-packed, with the AVX2 kernels and the
baseline ones; refusals in one line, as the GL batches give them."""

import numpy as np
import pytest

import reference
import reference_blocks as blocks
from conftest import run_python
from tessomat import _engine

# Widths around a word's 64 cells and a lane's 256, a column, a row, and a
# torus of two rows whose upper and lower neighbours are one row.
SHAPES = [(37, 21), (1, 9), (9, 1), (263, 5), (62, 4), (64, 3), (254, 3), (2, 2)]
GENERATIONS = 4


@pytest.fixture(autouse=True)
def shared_rows(monkeypatch):
    """Rows of every grid shared out over the threads, however small: what a
    large grid does."""
    monkeypatch.setenv("TESSOMAT_NATIVE_SHARED_FROM", "0")


def size_of(kind):
    return 8 if kind == "Moore" else len(blocks.NEIGHBOURHOODS[kind])


def random_table(kind, states, rng):
    """A table of random next states, as the engine takes it for `kind`."""
    if kind == "block":
        return rng.integers(0, 2, 512).astype(np.uint8)
    columns = reference.max_index(states) if kind == "Moore" else \
        len(blocks.vectors(states, size_of(kind)))
    return rng.integers(0, states, states * columns).astype(np.uint8)


def generations_table(kind, states, rng):
    """A random Generations rule (Life-like with two states) of counts over
    `kind`'s neighbours, births on no live neighbour included: what the
    bit-packed kernels take on."""
    n = size_of(kind)
    born, stays = rng.integers(0, 2, n + 1), rng.integers(0, 2, n + 1)

    def next_state(state, live):
        if state == 0:
            return int(born[live])
        if state == 1:
            return 1 if stays[live] else (2 if states > 2 else 0)
        return (state + 1) % states

    if kind == "Moore":
        return np.array(reference.rule_from(states, lambda s, counts: next_state(s, counts[1])),
                        np.uint8)
    return np.array([next_state(s, vector[0] if vector else 0) for s in range(states)
                     for vector in blocks.vectors(states, n)], np.uint8)


def expected(kind, table, states, grid, generations):
    height, width = grid.shape
    if kind == "Moore":
        return reference.generations(grid.ravel(), width, height, table, states,
                                     generations).reshape(height, width)
    if kind == "block":
        return blocks.run(blocks.block_step, grid, generations, table, states)
    return blocks.run(blocks.count_step, grid, generations, table, states, kind)


def stepped(kind, tables, states, grids, threads, packed=True, generations=GENERATIONS):
    batch = _engine.NativeBatch(kind, np.ascontiguousarray(tables), states, grids.shape[2],
                                grids.shape[1], np.ascontiguousarray(grids), threads, packed)
    batch.compute(generations)
    assert batch.generation == generations
    return batch


# (kind, states): the byte kernels' keys and ranks, the block's index and its
# Generations decay.
BYTE_CASES = [("Moore", s) for s in (1, 2, 3, 5, 6, 7, 8, 14)] + \
    [("vonNeumann", s) for s in (2, 3, 7, 8, 9, 14)] + \
    [("hexagonal", s) for s in (2, 4, 6, 7, 14)] + [("block", s) for s in (2, 3, 9)]


@pytest.mark.parametrize("kind, states", BYTE_CASES)
def test_byte_kernels_equal_the_reference(kind, states):
    rng = np.random.default_rng(states * 31 + len(kind))
    for n, (width, height) in enumerate(SHAPES):
        if kind != "Moore" and states > 7 and width * height > 100:
            continue  # the model of counts ranks cell by cell in Python
        table = random_table(kind, states, rng)
        grid = rng.integers(0, states, (height, width)).astype(np.uint8)
        got = stepped(kind, table[None], states, grid[None], threads=1 + n % 2).read()[0]
        assert np.array_equal(got, expected(kind, table, states, grid, GENERATIONS)), \
            (width, height)


@pytest.mark.parametrize("kind", ["Moore", "vonNeumann", "hexagonal", "block"])
@pytest.mark.parametrize("states", [2, 3, 5, 14])
def test_bit_packed_kernels_equal_the_reference(kind, states):
    """Rules of live cells alone run bit-packed, Generations counters as
    planes; the same grids a byte per cell give the same generations."""
    rng = np.random.default_rng(states * 7 + len(kind))
    for n, (width, height) in enumerate(SHAPES):
        if kind == "block":
            table = rng.integers(0, 2, 512).astype(np.uint8)
            table[0] = n % 2  # rules that turn empty blocks on too, on a torus
        else:
            table = generations_table(kind, states, rng)
        grid = rng.integers(0, states, (height, width)).astype(np.uint8)
        want = expected(kind, table, states, grid, GENERATIONS)
        packed = stepped(kind, table[None], states, grid[None], threads=1 + n % 2)
        assert packed.kernel.startswith("packed/")
        assert np.array_equal(packed.read()[0], want), (width, height)
        unpacked = stepped(kind, table[None], states, grid[None], threads=2, packed=False)
        assert unpacked.kernel.startswith("bytes/")
        assert np.array_equal(unpacked.read()[0], want), (width, height)


def test_a_batch_steps_each_grid_with_its_own_rule_on_one_thread_or_two():
    """Grids shared out whole over the threads, and rows of fewer grids than
    threads, give each grid's own generations; a grid written in between
    goes on from there."""
    rng = np.random.default_rng(5)
    for kind, states in [("Moore", 2), ("Moore", 5), ("block", 2), ("hexagonal", 3)]:
        count, height, width = 5, 11, 70
        tables = np.stack([random_table(kind, states, rng) for _ in range(count)])
        if kind == "block":
            tables[:, 0] = 0
        grids = rng.integers(0, states, (count, height, width)).astype(np.uint8)
        for threads in (1, 2):
            batch = stepped(kind, tables, states, grids, threads, generations=3)
            fresh = rng.integers(0, states, (height, width)).astype(np.uint8)
            batch.write(2, fresh)
            batch.compute(2)
            got = batch.read()
            for n in range(count):
                start = expected(kind, tables[n], states, grids[n], 3) if n != 2 else fresh
                assert np.array_equal(got[n], expected(kind, tables[n], states, start, 2)), \
                    (kind, states, threads, n)


def test_the_baseline_kernels_give_the_same_grids():
    """TESSOMAT_NATIVE_ISA=baseline runs the kernels built for any x86-64."""
    code = """
        import numpy as np
        from tessomat import _engine
        rng = np.random.default_rng(3)
        out = [_engine.native_isa()]
        for kind, states, entries in [("Moore", 2, 18), ("Moore", 5, 2475),
                                      ("Moore", 9, 9 * 12870), ("block", 4, 512)]:
            table = rng.integers(0, 2 if kind == "block" else states, entries).astype(np.uint8)
            table[0] = 0
            grid = rng.integers(0, states, (1, 23, 301)).astype(np.uint8)
            batch = _engine.NativeBatch(kind, table[None], states, 301, 23, grid, 2)
            batch.compute(5)
            out.append(batch.kernel)
            out.append(int(np.packbits(batch.read()).astype(np.uint64).sum()))
        print(out)
    """
    runs = [run_python(code, env=env) for env in ({}, {"TESSOMAT_NATIVE_ISA": "baseline"})]
    for run in runs:
        assert run.returncode == 0, run.stderr
    chosen, baseline = (eval(run.stdout) for run in runs)
    assert baseline[0] == "baseline" and baseline[1] == "packed/baseline"
    assert baseline[3] == "bytes/baseline"
    assert chosen[2::2] == baseline[2::2]


@pytest.mark.parametrize("call, message", [
    (lambda: _engine.NativeBatch("Moore", np.zeros((1, 18), np.uint8), 15, 4, 4,
                                 np.zeros((1, 4, 4), np.uint8)),
     "Cannot compute the batch: states is 15, but it must be from 1 to 14"),
    (lambda: _engine.NativeBatch("block", np.zeros((1, 512), np.uint8), 1, 4, 4,
                                 np.zeros((1, 4, 4), np.uint8)),
     "Cannot compute the batch: states is 1, but it must be from 2 to 14"),
    (lambda: _engine.NativeBatch("Moore", np.full((1, 18), 2, np.uint8), 2, 4, 4,
                                 np.zeros((1, 4, 4), np.uint8)),
     "Cannot compute the batch: entry 0 of table 0 is 2, but it must be 0 to 1"),
    (lambda: _engine.NativeBatch("block", np.zeros((1, 512), np.uint8), 3, 4, 2,
                                 np.full((1, 2, 4), 3, np.uint8)),
     "Cannot compute the batch: cell 0 (x 0, y 0) of grid 0 is 3, but states are 0 to 2"),
    (lambda: _engine.NativeBatch("Moore", np.zeros((1, 17), np.uint8), 2, 4, 4,
                                 np.zeros((1, 4, 4), np.uint8)),
     "tables must have shape (1, 18)"),
    (lambda: _engine.NativeBatch("Moore", np.zeros((1, 18), np.uint8), 2, 5, 4,
                                 np.zeros((1, 4, 4), np.uint8)),
     "cells must have shape (N, 4, 5)"),
    (lambda: _engine.NativeBatch("square", np.zeros((1, 18), np.uint8), 2, 4, 4,
                                 np.zeros((1, 4, 4), np.uint8)),
     "kind must be block, Moore, vonNeumann or hexagonal, not square"),
    (lambda: _engine.NativeBatch("Moore", np.zeros((0, 18), np.uint8), 2, 4, 4,
                                 np.zeros((0, 4, 4), np.uint8)),
     "Cannot compute the batch: it has 0 grids of 4 x 4 cells, but needs at least one grid "
     "of at least one cell"),
])
def test_bad_batches_are_refused_in_one_line(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert str(raised.value) == message


def test_the_gl_batch_refuses_the_same_tables_and_cells_in_the_same_words():
    for kind, tables, states, cells in [
            ("block", np.full((1, 512), 2, np.uint8), 2, np.zeros((1, 3, 3), np.uint8)),
            ("vonNeumann", np.zeros((1, 30), np.uint8), 3, np.full((1, 3, 3), 5, np.uint8))]:
        messages = []
        for make in (_engine.NativeBatch, _engine.NeighbourhoodBatch):
            with pytest.raises(ValueError) as raised:
                make(kind, tables, states, 3, 3, cells)
            messages.append(str(raised.value))
        assert messages[0] == messages[1]
