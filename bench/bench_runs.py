"""Bounded runs in a window against the numpy implementation of the same
automaton: generations per second with the set-up taken out."""

import numpy as np

from common import BenchError, make_automaton, median, run_rate, timed_run
from numpy_model import NumpyAutomaton, numpy_rate

NUMBER = 1
TITLE = "bounded runs vs numpy (ratio = engine / numpy)"


def measure(bench):
    ca, cfg = bench.ca, bench.cfg
    results = []
    for states in cfg["states"]:
        for side in cfg["grids"]:
            seed = 1000 * states + side
            automaton, rule, grid = make_automaton(ca, states, side, side, seed)
            gens, k, samples = run_rate(automaton, cfg)
            setup = median([t1 for t1, _ in samples])
            bench.rates[(states, side)] = gens

            model = NumpyAutomaton(ca, rule.tolist(), states)
            start_grid = grid.reshape(side, side).astype(np.uint8)
            np_gens, np_count, np_rates = numpy_rate(model, start_grid, cfg["target"],
                                                     cfg["reps"])
            bench.numpy_rates[(states, side)] = np_gens

            timed_run(automaton, 3)  # two generations, checked against numpy
            same = np.array_equal(np.asarray(ca.vec_to_list(automaton.output), dtype=np.uint8),
                                  model.generations(start_grid, 2).ravel())
            if not same:
                raise BenchError(f"engine and numpy differ for {states} states on {side}²")
            cells = side * side
            bench.log(f"  {states} states {side}²: {gens:.1f} gens/s (run({k})), "
                      f"numpy {np_gens:.2f} gens/s")
            bench.row(NUMBER, f"bounded run, {states} states, {side}²",
                      f"{gens:.1f} gens/s = {gens * cells / 1e6:.1f} M cells/s",
                      f"numpy {np_gens:.2f} gens/s = {np_gens * cells / 1e6:.1f} M cells/s",
                      gens / np_gens, value_num=gens, comparison_num=np_gens,
                      unit="gens/s")
            results.append(dict(states=states, side=side, iterations=k,
                                samples=samples, gens_per_s=gens,
                                cell_updates_per_s=gens * cells, setup_s=setup,
                                numpy_gens_per_s=np_gens, numpy_generations=np_count,
                                numpy_samples=np_rates, identical_to_numpy=same))
    bench.details["bounded_runs"] = results
