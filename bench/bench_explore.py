#!/usr/bin/env python3
"""Benchmark section: sweeps over many random rules.

The same sweep -- random 4-state rules from one soup, with checkpoints, census,
changed cells and the class of every rule -- computed four ways, each beside
its comparison:

  * a tiled Batch (one pass per generation for all rules) against one
    ``compute`` call per rule and checkpoint (``Batch(engine="separate")``);
  * the tiled Batch against a numpy explorer written here, which steps the
    whole stack of grids at once and takes the same statistics;
  * the measures of one stop, taken on the GPU, against reading the grids
    back and measuring them in numpy;
  * the sweep on a local Dask cluster of two worker processes against the
    same sweep in this process.

Every way must give the same table; a row says so in its `same` field.  Each
time is the median of a few sweeps (one in quick mode).  The
section runs with the others from bench/run.py, or alone:

    python bench/bench_explore.py            # 256 rules on 128 x 128, 200 generations
    python bench/bench_explore.py --quick    # 32 rules on 48 x 48, 40 generations
"""

from __future__ import annotations

import argparse
import json
import statistics
import sys
import time

import numpy as np

import tessomat
from tessomat.rules import count_vectors
from tessomat.exploration.stats import (censuses, changed_cells, classify, find_motion,
                                        grid_hashes, profiles)

NUMBER = 8
TITLE = "sweeps over many rules (ratio = comparison's time / Tessomat's time)"
MODES = {
    "full": dict(rules=256, side=128, generations=200, every=20, max_period=16, states=4, reps=3),
    "quick": dict(rules=32, side=48, generations=40, every=10, max_period=8, states=4, reps=1),
}


class NumpyExplorer:
    """The automata of a sweep stepped together in numpy: grids (N, H, W), row
    order as the engine's (it does not matter to a torus)."""

    BASE = 9  # a neighbour count is 0..8

    def __init__(self, tables: np.ndarray, states: int):
        self.states = states
        self.columns = tables.shape[1] // states
        self.tables = tables.astype(np.uint8).ravel()
        # A cell's neighbourhood key is the sum over its neighbours of the
        # weight of their state: the counts of states 1.. as digits in base 9.
        self.weights = np.array([0] + [self.BASE ** (states - 1 - s) for s in range(1, states)],
                                dtype=np.int32)
        counts = count_vectors(states)[:, 1:].astype(np.int64)
        keys = counts @ (self.BASE ** np.arange(states - 2, -1, -1, dtype=np.int64))
        self.index_of_key = np.zeros(int(keys.max()) + 1, dtype=np.int32)
        self.index_of_key[keys] = np.arange(len(keys), dtype=np.int32)

    def step(self, grids: np.ndarray) -> np.ndarray:
        count = grids.shape[0]
        weight = self.weights[grids]
        key = np.zeros(grids.shape, dtype=np.int32)
        for dy in (-1, 0, 1):
            for dx in (-1, 0, 1):
                if dy or dx:
                    key += np.roll(weight, (dy, dx), axis=(1, 2))
        index = self.index_of_key[key]
        base = (np.arange(count, dtype=np.int64) * self.states)[:, None, None]
        return self.tables[((base + grids) * self.columns + index)]

    def explore(self, grids: np.ndarray, generations: int, every: int, max_period: int):
        """((class, period) per rule, census at the end, activity, final
        grids): what tessomat.explore measures, from the same checkpoints,
        hashes and row and column profiles."""
        checkpoints = set(range(every, generations, every)) | {generations}
        window = set(range(max(0, generations - max_period), generations + 1))
        hashes, rows, columns = [], [], []
        previous, census, activity = grids, None, None
        for generation in range(1, generations + 1):
            grids = self.step(grids)
            if generation in window:
                hashes.append(grid_hashes(grids))
                row, column = profiles(grids)
                rows.append(row)
                columns.append(column)
            if generation in checkpoints:
                census = censuses(grids, self.states)
                activity = changed_cells(previous, grids) / grids[0].size
                previous = grids
        population = grids[0].size - census[:, 0]
        kinds = []
        for n, history in enumerate(zip(*hashes)):
            kind = classify(history, int(population[n]), max_period)
            if kind[0] == "active":
                # A grid that comes back shifted moves, with the shift's period.
                motion = find_motion(grids[n], history, [r[n] for r in rows],
                                     [c[n] for c in columns], max_period)
                kind = kind if motion is None else ("moving", motion[0])
            kinds.append(kind)
        return kinds, census, activity, grids


def timed(function, reps=1):
    """(median time of `reps` calls, the last call's result)."""
    times = []
    for _ in range(reps):
        start = time.perf_counter()
        result = function()
        times.append(time.perf_counter() - start)
    return statistics.median(times), result


def table_of(rows):
    return [(r.rule, r.class_, r.period, r.census, round(r.activity, 9)) for r in rows]


def rate(cfg, seconds):
    return cfg["rules"] * cfg["side"] ** 2 * cfg["generations"] / seconds / 1e6


def measure(bench):
    """Adds the section's rows to `bench` (bench/common.py's Bench: its mode,
    log and row)."""
    cfg = MODES["quick" if bench.mode == "quick" else "full"]
    log = bench.log
    rules = tessomat.random_rules(cfg["states"], cfg["rules"], 1)
    size = (cfg["side"], cfg["side"])
    sweep = dict(every=cfg["every"], max_period=cfg["max_period"])
    what = (f"{cfg['rules']} random {cfg['states']}-state rules on {cfg['side']}², "
            f"{cfg['generations']} generations each")

    def row(measure_text, value, comparison, ratio, **numbers):
        bench.row(NUMBER, measure_text, value, comparison, ratio, **numbers)

    tessomat.explore(rules[:2], (8, 8), 2)  # the context and programs, made once
    log(f"tiled batch: {what}")
    reps = cfg["reps"]
    tiled_time, tiled = timed(lambda: tessomat.explore(rules, size, cfg["generations"], **sweep),
                              reps)
    log("separate compute calls")
    separate_time, separate = timed(lambda: tessomat.explore(
        rules, size, cfg["generations"], **sweep, engine="separate"), reps)
    row(f"sweep, {what}: Batch vs separate compute calls", f"{tiled_time:.2f} s",
        f"{separate_time:.2f} s", separate_time / tiled_time,
        batch_mcells=rate(cfg, tiled_time), separate_mcells=rate(cfg, separate_time),
        same=table_of(tiled) == table_of(separate))

    log("numpy explorer")
    tables = np.stack([tessomat.rules.rule_from_string(r).table for r in rules]).astype(np.uint8)
    start = tessomat.soup(*size, cfg["states"], (cfg["states"] - 1) / cfg["states"], 1)
    grids = np.broadcast_to(start[::-1], (len(rules),) + start.shape).copy()
    explorer = NumpyExplorer(tables, cfg["states"])
    numpy_time, (kinds, census, activity, final) = timed(lambda: explorer.explore(
        grids, cfg["generations"], cfg["every"], cfg["max_period"]), reps)
    same = (all((r.class_, r.period) == k for r, k in zip(tiled, kinds))
            and np.array_equal(np.stack([r.final for r in tiled]), final[:, ::-1])
            and all(r.census == c.tolist() for r, c in zip(tiled, census))
            and np.allclose([r.activity for r in tiled], activity))
    row(f"sweep, {what}: Batch vs numpy explorer", f"{tiled_time:.2f} s", f"{numpy_time:.2f} s",
        numpy_time / tiled_time, numpy_mcells=rate(cfg, numpy_time), same=same)

    measure_one_stop(cfg, tables, grids, row)

    try:
        from distributed import Client, LocalCluster
    except ImportError:
        log("no Dask: the cluster row is left out")
        return
    log("local Dask cluster of 2 workers")
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None, silence_logs=40) as cluster, Client(cluster) as client:
        tessomat.explore(rules[:4], (8, 8), 2, client=client, chunk=1)  # each worker's context
        cluster_time, there = timed(lambda: tessomat.explore(
            rules, size, cfg["generations"], **sweep, client=client), reps)
    row(f"sweep, {what}: 2 Dask workers vs in-process", f"{cluster_time:.2f} s",
        f"{tiled_time:.2f} s", tiled_time / cluster_time, same=table_of(there) == table_of(tiled))


def measure_one_stop(cfg, tables, grids, row):
    """The measures a sweep takes of every grid at a stop (census, changed
    cells, row and column profiles, digests): on the GPU where the batch is,
    against reading the grids back and measuring them in numpy."""
    states, side = cfg["states"], cfg["side"]
    batch = tessomat.engine.TiledBatch(tables, states, side, side, grids)
    batch.compute(3)
    batch.mark()
    marked = batch.read()
    batch.compute(1)
    batch.statistics()  # the programs, made once

    def on_cpu():
        now = batch.read()
        return (censuses(now, states), changed_cells(marked, now)) + profiles(now) + \
            (grid_hashes(now),)

    gpu_time, (rows, columns, census, changed) = timed(batch.statistics, 10)
    cpu_time, (census_cpu, changed_cpu, rows_cpu, columns_cpu, _) = timed(on_cpu, 10)
    same = (np.array_equal(census, census_cpu) and np.array_equal(changed, changed_cpu)
            and np.array_equal(rows[:, :, 2], rows_cpu) and np.array_equal(columns, columns_cpu))
    row(f"measures of one stop, {cfg['rules']} grids of {side}²: on the GPU vs read back and "
        f"measured in numpy", f"{gpu_time * 1e3:.1f} ms", f"{cpu_time * 1e3:.1f} ms",
        cpu_time / gpu_time, same=same)


class _Alone:
    """What measure() needs of bench/common.py's Bench, for a run of this
    section by itself."""

    def __init__(self, mode):
        self.mode = mode
        self.rows = []

    @staticmethod
    def log(text):
        print(text, file=sys.stderr, flush=True)

    def row(self, section, measure_text, value, comparison, ratio, **numbers):
        self.rows.append(dict(section=section, measure=measure_text, value=value,
                              comparison=comparison, ratio=ratio, **numbers))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="a small sweep")
    parser.add_argument("--json", help="also write the rows to this JSON file")
    args = parser.parse_args()
    alone = _Alone("quick" if args.quick else "full")
    measure(alone)
    rows = alone.rows
    print("| Measure | Tessomat | Comparison | Ratio | Same table |")
    print("|---|---|---|---|---|")
    for r in rows:
        print(f"| {r['measure']} | {r['value']} | {r['comparison']} | {r['ratio']:.2f} | "
              f"{'yes' if r['same'] else 'NO'} |")
    if args.json:
        with open(args.json, "w", encoding="utf-8") as stream:
            json.dump(rows, stream, indent=1)
    return 0 if all(r["same"] for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
