"""The native CPU engine's rows of the peers section: its whole-grid
kernels (tessomat._engine.NativeBatch) with one thread and two, beside
today's GL `compute` and the CPU peers on the same grids, and a Batch of
256 rules on the CPU beside the same Batch on the GL programs.

Each grid is checked against the reference model on a small torus before it
is timed, as the peers are."""

import os
import time

import numpy as np

from common import BenchError, format_time, median

THREADS = (1, 2)


def native_rate(native_batch, rule, states, grid, threads, target, reps):
    """Median generations per second of the native engine on `grid`."""
    height, width = grid.shape
    batch = native_batch("Moore", np.asarray(rule, np.uint8)[None], states, width, height,
                         np.ascontiguousarray(grid[None], np.uint8), threads)
    batch.compute(1)
    count, elapsed = 1, 0.0
    while elapsed < target / 4 and count < 1 << 20:
        count *= 2
        start = time.perf_counter()
        batch.compute(count)
        elapsed = time.perf_counter() - start
    count = max(2, int(count * target / max(elapsed, 1e-6)))
    rates = []
    for _ in range(reps):
        start = time.perf_counter()
        batch.compute(count)
        rates.append(count / (time.perf_counter() - start))
    return median(rates)


def native_checked(native_batch, reference, rule, states, size, generations):
    width, height = size
    start = np.asarray(reference.random_grid(width, height, states, seed=states), np.uint8)
    want = reference.generations(start, width, height, rule, states, generations)
    for threads in THREADS:
        batch = native_batch("Moore", np.asarray(rule, np.uint8)[None], states, width, height,
                             start.reshape(1, height, width), threads)
        batch.compute(generations)
        if not np.array_equal(batch.read().ravel(), want):
            raise BenchError(f"the native engine differs from the reference for {states} "
                             f"states")


def native_rows(bench, number, states, side, rule, grid, gl_rate, peers, check):
    """Rows of the native engine against GL compute and the best peer
    (rates in cells per second); returns its rates by thread count."""
    from tessomat import _engine

    native_checked(_engine.NativeBatch, check[0], rule.tolist(), states, check[1], check[2])
    cells = side * side
    rates = {}
    for threads in THREADS:
        rates[threads] = native_rate(_engine.NativeBatch, rule, states, grid, threads,
                                     bench.cfg["target"], bench.cfg["reps"]) * cells
        label = f"{threads} thread{'s' if threads > 1 else ''}"
        bench.row(number, f"native CPU engine vs GL compute, {states} states, {side}², {label}",
                  f"{rates[threads]:.2e} cells/s", f"GL compute {gl_rate:.2e} cells/s",
                  rates[threads] / gl_rate, value_num=rates[threads], comparison_num=gl_rate,
                  unit="cells/s")
        if peers:
            best = max(peers, key=peers.get)
            bench.row(number, f"native CPU engine vs best peer, {states} states, {side}², "
                      f"{label}", f"{rates[threads]:.2e} cells/s",
                      f"{best} {peers[best]:.2e} cells/s", rates[threads] / peers[best],
                      value_num=rates[threads], comparison_num=peers[best], unit="cells/s",
                      peers=peers)
    bench.log(f"  native engine {states} states {side}²: " +
              ", ".join(f"{t} thread(s) {r:.2e} cells/s" for t, r in rates.items()))
    return rates


def native_batch_rows(bench, number, what, rules, states, grids, gens, gl_time, want, timed):
    """A Batch on the CPU device, with one thread and two, against the GL
    tiled Batch of the same rules and grids, which took `gl_time` and left
    `want`."""
    import tessomat

    for threads in THREADS:
        previous = os.environ.get("TESSOMAT_NATIVE_THREADS")
        os.environ["TESSOMAT_NATIVE_THREADS"] = str(threads)
        try:
            def run():
                batch = tessomat.Batch([(r, states) for r in rules], grids, device="cpu")
                batch.advance(gens)
                return batch.cells
            run()
            samples = [timed(run) for _ in range(bench.cfg["reps"])]
        finally:
            if previous is None:
                del os.environ["TESSOMAT_NATIVE_THREADS"]
            else:
                os.environ["TESSOMAT_NATIVE_THREADS"] = previous
        ours = median([t for t, _ in samples])
        label = f"{threads} thread{'s' if threads > 1 else ''}"
        bench.log(f"  {what}: native CPU Batch {format_time(ours)} with {label}")
        if not np.array_equal(samples[0][1], want):
            raise BenchError(f"the native Batch differs from the GL Batch for {states} states")
        bench.row(number, f"{what}: native CPU Batch vs GL Batch, {label}", format_time(ours),
                  f"GL Batch {format_time(gl_time)}", gl_time / ours, value_num=ours,
                  comparison_num=gl_time, unit="s")
