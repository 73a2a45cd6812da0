#!/usr/bin/env python3
"""Benchmark section: isotropic non-totalistic (INT) rules.

  * two INT rules' generations per second at 1024² and 2048² against the
    two-state program of counts (Life) on the same grid;
  * a Batch of 256 INT rules at 128² against one engine call per rule;
  * `compute` of an INT rule against a numba kernel that slides each cell's
    3 x 3 block along the rows as a 9-bit index and looks it up
    (bench/peers.py; left out when numba is not installed: the `bench` extra).

Each figure is the median of a few timings.  The section runs with the
others from bench/run.py, or alone:

    python bench/bench_neighbourhoods.py [--quick]
"""

from __future__ import annotations

import argparse
import statistics
import sys
import time

import numpy as np

import tessomat
from tessomat import engine
from tessomat.rules.extended import engine_rule

from peers import NumbaBlockPeer, PeerMissing

NUMBER = 12
TITLE = "isotropic non-totalistic rules (ratio = comparison's time / Tessomat's time)"
MODES = {
    "full": dict(sides=(1024, 2048), generations=400, peer_generations=40, rules=256,
                 batch_side=128, batch_generations=100, reps=3),
    "quick": dict(sides=(256,), generations=40, peer_generations=10, rules=32, batch_side=64,
                  batch_generations=20, reps=1),
}
RULES = ("B2-a/S12", "B2n3/S23-q")
RULE = RULES[0]  # against numba


def timed(call, reps):
    times = []
    for _ in range(reps):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def int_rules(count, seed):
    """`count` random INT rules: each arrangement of 1 to 7 neighbours is in
    the birth (survival) conditions with probability one half."""
    rng = np.random.RandomState(seed)
    letters = {1: "ce", 2: "cekain", 3: "cekainyqjr", 4: "cekainyqjrtwz", 5: "cekainyqjr",
               6: "cekain", 7: "ce"}
    rules = []
    for _ in range(count):
        parts = []
        for _ in "BS":
            text = ""
            for n, allowed in letters.items():
                chosen = "".join(c for c in allowed if rng.rand() < 0.5)
                text += f"{n}{chosen}" if chosen else ""
            parts.append(text)
        rules.append(f"B{parts[0]}/S{parts[1]}")
    return rules


def measure(bench):
    cfg = MODES["quick" if bench.mode == "quick" else "full"]
    log, reps = bench.log, cfg["reps"]

    def row(text, value, comparison, ratio, **numbers):
        bench.row(NUMBER, text, value, comparison, ratio, **numbers)

    for rule, side in [(rule, side) for rule in RULES for side in cfg["sides"]]:
        kind, table, states = engine_rule(rule)
        grid = tessomat.soup(side, side, 2, 0.5, 1)
        gens = cfg["generations"]
        ours = engine.neighbourhood_batch(kind, table[None], states, grid[None].copy())
        life = tessomat.Batch(["B3/S23"], grid)
        # Warmed up: a long run of one rule goes on by the rule's circuit.
        engine.compute(ours, gens)
        life.advance(gens)

        def step_ours():
            engine.compute(ours, gens)
            ours.read()

        def step_life():
            life.advance(gens)
            life.cells  # pylint: disable=pointless-statement

        # The same generations and one read each: the read is a part of the
        # time at these rates.
        ours_time = timed(step_ours, reps) / gens
        life_time = timed(step_life, reps) / gens
        log(f"{rule} at {side}²: {1 / ours_time:.1f} gens/s, Life {1 / life_time:.1f} gens/s")
        row(f"{rule} at {side}²: gens/s vs the two-state program of counts (B3/S23)",
            f"{1 / ours_time:.1f}", f"{1 / life_time:.1f}", life_time / ours_time)

    rules = int_rules(cfg["rules"], 1)
    side = cfg["batch_side"]
    soup = tessomat.soup(side, side, 2, 0.5, 2)
    gens = cfg["batch_generations"]
    timings = {}
    for how in ("tiled", "separate"):
        batch = tessomat.Batch(rules, soup, engine=how)
        batch.advance(1)
        timings[how] = timed(lambda: (batch.advance(gens), batch.cells), reps)
    log(f"{len(rules)} INT rules at {side}²: tiled {timings['tiled']:.3f} s, separate "
        f"{timings['separate']:.3f} s")
    row(f"Batch of {len(rules)} INT rules at {side}², {gens} generations: tiled vs one call "
        "per rule", f"{timings['tiled']:.3f} s", f"{timings['separate']:.3f} s",
        timings["separate"] / timings["tiled"])

    kind, table, states = engine_rule(RULE)
    side = cfg["sides"][0]
    grid = np.ascontiguousarray(tessomat.soup(side, side, 2, 0.5, 3), dtype=np.uint8)
    gens = cfg["peer_generations"]
    expected = tessomat.run_cells(RULE, grid, gens)
    theirs = {}
    for parallel in (True, False):
        try:
            peer = NumbaBlockPeer(table, parallel)
            first = peer.generations(grid, gens)  # compiled (or loaded) outside the timing
        except PeerMissing as error:
            log(f"  numba left out: {error}")
            return
        if not np.array_equal(first, expected):
            raise RuntimeError(f"the numba kernel ({peer.how}) differs from the engine")
        theirs[peer.how] = timed(lambda peer=peer: peer.generations(grid, gens), reps) / gens
    log("numba: " + ", ".join(f"{how} {1 / t:.1f} gens/s" for how, t in theirs.items()))
    # The peer at its best: a busy machine can make its threads the slower.
    how, theirs = min(theirs.items(), key=lambda item: item[1])
    batch = engine.neighbourhood_batch(kind, table[None], states, grid[None].copy())
    engine.compute(batch, cfg["generations"])
    ours = timed(lambda: (engine.compute(batch, gens), batch.read()), reps) / gens
    row(f"{RULE} at {side}²: compute vs numba (9-bit index slid along rows, table lookup, "
        f"{how})",
        f"{1 / ours:.1f} gens/s", f"{1 / theirs:.1f} gens/s", theirs / ours)


if __name__ == "__main__":
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()

    class _Bench:
        mode = "quick" if args.quick else "full"
        rows = []

        @staticmethod
        def log(text):
            print(text, file=sys.stderr)

        def row(self, *values, **numbers):
            self.rows.append(values)
            print(" | ".join(str(v) for v in values[1:]))

    measure(_Bench())
