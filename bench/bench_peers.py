"""`compute` against the CPU programs a person who wants speed would pick
instead (bench/peers.py): a numba kernel, a jitted JAX step, CAX's own Life
and numpy, in cell updates per second on the same two cores; and a tiled Batch
against a numba kernel over the same tiles and against separate compute calls.
Beside them, the native CPU engine (bench/native_rows.py) with one thread and
two, against GL `compute` and the best peer, and its Batch against GL's.

Every peer is checked against the reference model (tests/reference.py) on a
small grid before it is timed, so that a wrong peer cannot look fast.  Peers
whose package is missing (the `bench` extra) are left out, and the log says
so.  Two states run Conway's Life (the one rule CAX has); other counts a
random rule.
"""

import os
import sys
import time

import numpy as np

from bench_compute import compute_rate
from common import ROOT, BenchError, format_time, median, random_case
from native_rows import native_batch_rows, native_rows
from peers import PEERS, NumbaBatch, PeerMissing, make_peer

sys.path.insert(0, str(ROOT / "tests"))
import reference  # noqa: E402  (the independent model of the tests)

NUMBER = 11
TITLE = ("compute and the native CPU engine against CPU peers (cell updates per second; "
         "ratio = Tessomat / comparison; batch rows: ratio = comparison's time / Batch's time)")
MODES = {
    "full": dict(sides=[1024, 2048], states=[2, 3, 5, 8, 14], batch_rules=256, batch_side=128,
                 batch_states=[2, 5], batch_generations=100),
    "quick": dict(sides=[128], states=[2, 5], batch_rules=16, batch_side=32, batch_states=[2],
                  batch_generations=20),
}
CHECK_SIZE = (37, 21)  # width, height: odd and unequal, so that no transposition passes
CHECK_GENERATIONS = 3


def case(ca, states, side, seed):
    """(rule, grid as side x side uint8)."""
    rule, grid = random_case(ca, states, side, side, seed)
    if states == 2:
        rule = np.asarray(reference.life(), dtype=np.uint32)
    return rule, grid.reshape(side, side).astype(np.uint8)


def checked(peer, rule, states):
    """Raises BenchError unless `peer` gives the reference's generations."""
    width, height = CHECK_SIZE
    start = np.asarray(reference.random_grid(width, height, states, seed=states), np.uint8)
    want = reference.generations(start, width, height, rule, states, CHECK_GENERATIONS)
    got = peer.generations(start.reshape(height, width), CHECK_GENERATIONS)
    if not np.array_equal(np.asarray(got).ravel(), want):
        raise BenchError(f"{peer.name} differs from the reference for {states} states")


def peer_rate(peer, grid, target, reps):
    """Median generations per second of `peer` on `grid`, with a count that
    takes about `target` seconds; compilation happens before the timing."""
    peer.generations(grid, 1)
    start = time.perf_counter()
    peer.generations(grid, 2)
    per_generation = max((time.perf_counter() - start) / 2, 1e-6)
    count = int(min(max(round(target / per_generation), 2), 20000))
    peer.generations(grid, count)  # the loop of this count, compiled where that applies
    rates = []
    for _ in range(reps):
        start = time.perf_counter()
        peer.generations(grid, count)
        rates.append(count / (time.perf_counter() - start))
    return median(rates)


def engine_checked(ca, rule, states):
    width, height = CHECK_SIZE
    start = reference.random_grid(width, height, states, seed=states)
    automaton = ca.Automata(rule.tolist(), states, width, height)
    automaton.input = start
    automaton.compute(CHECK_GENERATIONS)
    want = reference.generations(start, width, height, rule, states, CHECK_GENERATIONS)
    if not np.array_equal(np.asarray(ca.vec_to_list(automaton.output)), want):
        raise BenchError(f"compute differs from the reference for {states} states")


def peers_for(ca, rule, states, missing, log):
    """The peers of `states` states that are installed and correct."""
    found = []
    for name in PEERS:
        if name == "CAX Life" and states != 2:
            continue
        try:
            peer = make_peer(name, ca, rule, states)
        except PeerMissing as error:
            if name not in missing:
                log(f"  {name} left out: {error}")
                missing.add(name)
            continue
        checked(peer, rule.tolist(), states)
        found.append(peer)
    return found


def against_peers(bench, cfg):
    # The programs that compile a rule of 3 to 5 states into their text are
    # used for every computation here, and compiled before the timing, as the
    # peers' own compilations are; `compute` alone compiles them only for
    # computations large enough to pay for it (docs/engine.md).
    previous = os.environ.get("TESSOMAT_SLICED_FROM")
    os.environ["TESSOMAT_SLICED_FROM"] = "0"
    try:
        measure_against_peers(bench, cfg)
    finally:
        if previous is None:
            del os.environ["TESSOMAT_SLICED_FROM"]
        else:
            os.environ["TESSOMAT_SLICED_FROM"] = previous


def measure_against_peers(bench, cfg):
    ca = bench.ca
    missing, results = set(), []
    for states in cfg["states"]:
        for side in cfg["sides"]:
            rule, grid = case(ca, states, side, seed=3000 + 10 * states + side)
            peers = peers_for(ca, rule, states, missing, bench.log)
            engine_checked(ca, rule, states)
            automaton = ca.Automata(rule.tolist(), states, side, side)
            automaton.input = grid.ravel().tolist()
            ours = compute_rate(automaton, bench.cfg["target"], bench.cfg["reps"])[0]
            cells = side * side
            theirs = {p.name: peer_rate(p, grid, bench.cfg["target"], bench.cfg["reps"]) * cells
                      for p in peers}
            ours *= cells
            text = ", ".join(f"{n} {r:.2e}" for n, r in theirs.items())
            bench.log(f"  {states} states {side}²: Tessomat {ours:.2e} cells/s; {text}")
            if theirs:
                best = max(theirs, key=theirs.get)
                bench.row(NUMBER, f"compute vs best peer, {states} states, {side}²",
                          f"{ours:.2e} cells/s", f"{best} {theirs[best]:.2e} cells/s",
                          ours / theirs[best], value_num=ours, comparison_num=theirs[best],
                          unit="cells/s", peers=theirs)
            native = native_rows(bench, NUMBER, states, side, rule, grid, ours, theirs,
                                 (reference, CHECK_SIZE, CHECK_GENERATIONS))
            results.append(dict(states=states, side=side, tessomat=ours, peers=theirs,
                                native=native, how={p.name: p.how for p in peers}))
    bench.details["peers"] = results


def timed(function):
    start = time.perf_counter()
    result = function()
    return time.perf_counter() - start, result


def batch_rows(bench, cfg):
    import tessomat

    ca = bench.ca
    count, side, gens = cfg["batch_rules"], cfg["batch_side"], cfg["batch_generations"]
    for states in cfg["batch_states"]:
        rules = [random_case(ca, states, 1, 1, seed=500 + n)[0] for n in range(count)]
        grids = np.stack([random_case(ca, states, side, side, seed=900 + n)[1]
                          .reshape(side, side).astype(np.uint8) for n in range(count)])
        what = f"Batch of {count} {states}-state rules on {side}², {gens} generations"

        def tessomat_batch(engine):
            batch = tessomat.Batch([(r, states) for r in rules], grids, engine=engine,
                                   device="gpu")
            batch.advance(gens)
            return batch.cells

        tessomat_batch("tiled")  # programs and context made once
        runs = {engine: [timed(lambda: tessomat_batch(engine)) for _ in range(bench.cfg["reps"])]
                for engine in ("tiled", "separate")}
        tiled = median([t for t, _ in runs["tiled"]])
        separate = median([t for t, _ in runs["separate"]])
        if not np.array_equal(runs["tiled"][0][1], runs["separate"][0][1]):
            raise BenchError(f"tiled and separate batches differ for {states} states")
        bench.row(NUMBER, f"{what}: vs separate compute calls", format_time(tiled),
                  f"separate {format_time(separate)}", separate / tiled,
                  value_num=tiled, comparison_num=separate, unit="s")
        native_batch_rows(bench, NUMBER, what, rules, states, grids, gens, tiled,
                          runs["tiled"][0][1], timed)
        try:
            loop = NumbaBatch(ca, rules, states)
        except PeerMissing as error:
            bench.log(f"  numba batch left out: {error}")
            continue
        # Grids are top row first for Batch; the torus does not mind.
        want = runs["tiled"][0][1]
        loop.generations(grids[:2], 1)  # compiled
        numba_times = [timed(lambda: loop.generations(grids, gens))
                       for _ in range(bench.cfg["reps"])]
        if not np.array_equal(numba_times[0][1], want):
            raise BenchError(f"the numba batch differs from Batch for {states} states")
        theirs = median([t for t, _ in numba_times])
        bench.log(f"  {what}: Batch {format_time(tiled)}, separate {format_time(separate)}, "
                  f"numba {format_time(theirs)}")
        bench.row(NUMBER, f"{what}: vs numba over the same tiles", format_time(tiled),
                  f"numba {format_time(theirs)}", theirs / tiled,
                  value_num=tiled, comparison_num=theirs, unit="s")


def measure(bench):
    cfg = MODES[bench.mode]
    against_peers(bench, cfg)
    batch_rows(bench, cfg)
