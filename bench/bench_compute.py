"""`compute` (no window, the off-screen context) against bounded runs in a
window and against numpy; the cost of one small call; and many calls with
different rules, as a rule search makes them."""

import time

import numpy as np

from common import (BenchError, format_time, make_automaton, median, random_case, run_rate,
                    scaled_count, timed_run)
from numpy_model import NumpyAutomaton, numpy_rate

NUMBER = 7
TITLE = ("compute without a window (rates: ratio = compute / comparison; "
         "times: ratio = comparison / compute)")


def timed_compute(automaton, generations):
    start = time.perf_counter()
    automaton.compute(generations)
    return time.perf_counter() - start


def compute_rate(automaton, target, reps):
    """Median gens/s = k / (t(compute(k)) - t(compute(0))) over paired samples:
    compute(0) is the upload and the read-back alone."""
    timed_compute(automaton, 1)  # the context and the program exist from here on
    base = min(timed_compute(automaton, 0) for _ in range(2))
    k, elapsed = scaled_count(lambda n: timed_compute(automaton, n) - base, 4, 200000, target)
    k = int(min(max(round(k * target / elapsed), 4), 200000))
    samples = [(timed_compute(automaton, 0), timed_compute(automaton, k)) for _ in range(reps)]
    rates = [k / (tk - t0) for t0, tk in samples if tk > t0]
    if not rates:
        raise BenchError("compute(k) was never slower than compute(0)")
    return median(rates), k, samples


def cached_run_rate(bench, automaton, states, side):
    """The bounded-run rate section 1 measured, or measured here."""
    rate = bench.rates.get((states, side))
    if rate is None:
        rate = bench.rates[(states, side)] = run_rate(automaton, bench.cfg)[0]
    return rate


def against_run_and_numpy(bench):
    ca, cfg = bench.ca, bench.cfg
    results = []
    for states in cfg["compute_states"]:
        for side in cfg["compute_grids"]:
            seed = 1000 * states + side
            automaton, rule, grid = make_automaton(ca, states, side, side, seed)
            start_grid = grid.reshape(side, side).astype(np.uint8)
            model = NumpyAutomaton(ca, rule.tolist(), states)
            automaton.compute(2)
            if not np.array_equal(np.asarray(ca.vec_to_list(automaton.output), dtype=np.uint8),
                                  model.generations(start_grid, 2).ravel()):
                raise BenchError(f"compute and numpy differ for {states} states on {side}²")
            gens, k, samples = compute_rate(automaton, cfg["target"], cfg["reps"])
            ran = cached_run_rate(bench, automaton, states, side)
            np_gens = bench.numpy_rates.get((states, side))
            if np_gens is None:
                np_gens = numpy_rate(model, start_grid, cfg["target"], cfg["reps"])[0]
                bench.numpy_rates[(states, side)] = np_gens
            cells = side * side
            bench.log(f"  {states} states {side}²: compute {gens:.1f} gens/s (compute({k})), "
                      f"run {ran:.1f}, numpy {np_gens:.2f} gens/s")
            label = f"{states} states, {side}²"
            value = f"{gens:.1f} gens/s = {gens * cells / 1e6:.1f} M cells/s"
            bench.row(NUMBER, f"compute vs numpy, {label}", value,
                      f"numpy {np_gens:.2f} gens/s = {np_gens * cells / 1e6:.1f} M cells/s",
                      gens / np_gens, value_num=gens, comparison_num=np_gens, unit="gens/s")
            bench.row(NUMBER, f"compute vs run, {label}", value,
                      f"run {ran:.1f} gens/s = {ran * cells / 1e6:.1f} M cells/s",
                      gens / ran, value_num=gens, comparison_num=ran, unit="gens/s")
            results.append(dict(states=states, side=side, generations=k, samples=samples,
                                gens_per_s=gens, run_gens_per_s=ran, numpy_gens_per_s=np_gens))
    bench.details["compute"] = results


def call_cost(bench):
    ca, cfg = bench.ca, bench.cfg
    side = cfg["call_grid"]
    automaton, _, _ = make_automaton(ca, 2, side, side, seed=11)
    automaton.compute(1)
    timed_run(automaton, 1)  # warm both paths once
    computes = [timed_compute(automaton, 1) for _ in range(cfg["call_count"])]
    runs = [timed_run(automaton, 1) for _ in range(cfg["call_count"])]
    ours, theirs = median(computes), median(runs)
    bench.row(NUMBER, f"one call: compute(1), 2 states, {side}²", format_time(ours),
              f"run(1) {format_time(theirs)}", theirs / ours,
              value_num=ours, comparison_num=theirs, unit="s")
    bench.details["call_cost"] = dict(side=side, compute_s=computes, run_s=runs)


def many_rules(bench):
    ca, cfg = bench.ca, bench.cfg
    side, calls, gens = cfg["rules_grid"], cfg["rules_calls"], cfg["rules_generations"]
    states = 2
    _, grid = random_case(ca, states, side, side, seed=12)
    rules = [random_case(ca, states, 1, 1, seed=100 + i)[0].tolist() for i in range(calls)]

    def sweep(call):
        outputs = []
        start = time.perf_counter()
        for rule in rules:
            automaton = ca.Automata(rule, states, side, side)
            automaton.input = grid.tolist()
            call(automaton)
            outputs.append(automaton.output)
        return time.perf_counter() - start, outputs

    computed, first = sweep(lambda a: a.compute(gens))
    ran, second = sweep(lambda a: timed_run(a, gens + 1))
    same = all(ca.vec_to_list(x) == ca.vec_to_list(y) for x, y in zip(first, second))
    if not same:
        raise BenchError("compute(n) and run(n + 1) differ in the rule sweep")
    bench.row(NUMBER, f"{calls} random rules: compute({gens}) each, 2 states, {side}²",
              format_time(computed), f"run({gens + 1}) each {format_time(ran)}", ran / computed,
              value_num=computed, comparison_num=ran, unit="s")
    bench.details["many_rules"] = dict(side=side, calls=calls, generations=gens,
                                       compute_s=computed, run_s=ran)


def measure(bench):
    against_run_and_numpy(bench)
    call_cost(bench)
    many_rules(bench)
