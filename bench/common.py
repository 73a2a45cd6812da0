"""Shared pieces of the benchmark: configuration, timing helpers, engine cases
and the table of rows every section adds to."""

import hashlib
import statistics
import time
from pathlib import Path

import numpy as np

ROOT = Path(__file__).resolve().parent.parent
BENCH_DIR = ROOT / "bench"
DEFAULT_JSON = BENCH_DIR / "results.json"
WINDOW_SIZE = (800, 600)  # size of the engine's first window in a process

MODES = {
    "full": dict(
        reps=5, target=1.0, grids=[256, 512, 1024, 2048], states=[2, 3, 5, 8],
        setup_grid=64, frame_grid=8, cpu_cells=2048 * 2048, index_calls=20000,
        max_index_calls=100000, rule_states=list(range(2, 15)), memory_side=2048,
        literal_grids=[1024], literal_states=[2, 3, 5, 8, 14],
        compute_grids=[64, 256, 1024, 2048], compute_states=[2, 3, 5, 8],
        call_grid=64, call_count=20, rules_grid=128, rules_calls=100, rules_generations=100),
    "quick": dict(
        reps=3, target=0.3, grids=[64, 128], states=[2, 5],
        setup_grid=32, frame_grid=8, cpu_cells=512 * 512, index_calls=3000,
        max_index_calls=20000, rule_states=list(range(2, 8)), memory_side=512,
        literal_grids=[128], literal_states=[2, 5],
        compute_grids=[64, 128], compute_states=[2, 5],
        call_grid=64, call_count=5, rules_grid=128, rules_calls=5, rules_generations=100),
}


class BenchError(RuntimeError):
    pass


def median(values):
    return statistics.median(values)



class Bench:
    """What the sections share: the module, the mode's configuration, the rows
    of the table, the raw figures for the JSON file, and rates measured by one
    section that another reuses."""

    def __init__(self, ca, mode, log):
        self.ca = ca
        self.mode = mode
        self.cfg = MODES[mode]
        self.log = log
        self.rows = []
        self.details = {}
        self.rates = {}  # (states, side) -> run's gens/s, reused to size other runs
        self.numpy_rates = {}  # (states, side) -> numpy gens/s
        self.glfw = None  # the bare GLFW window (bare_glfw.BareGlfw), set by run.py

    def row(self, section, measure, value, comparison, ratio, **numbers):
        self.rows.append(dict(section=section, measure=measure, value=value,
                              comparison=comparison, ratio=ratio, **numbers))


# --------------------------------------------------------------------------------
# Test cases and the engine


def random_case(ca, states, width, height, seed):
    """Random rule table and initial grid, both as uint32 arrays."""
    rng = np.random.default_rng(seed)
    rule = rng.integers(0, states, states * ca.max_index(states), dtype=np.uint32)
    grid = rng.integers(0, states, width * height, dtype=np.uint32)
    return rule, grid


def make_automaton(ca, states, width, height, seed):
    rule, grid = random_case(ca, states, width, height, seed)
    automaton = ca.Automata(rule.tolist(), states, width, height)
    automaton.input = grid.tolist()
    return automaton, rule, grid


def timed_run(automaton, iterations):
    start = time.perf_counter()
    result = automaton.run(iterations)
    elapsed = time.perf_counter() - start
    if result != 0:
        raise BenchError(f"run({iterations}) returned {result}")
    return elapsed


def scaled_count(elapsed_of, first, cap, target):
    """(k, elapsed_of(k)) for the first k of first, 4 first, 16 first, ... (at
    most `cap`) whose elapsed time reaches a quarter of `target` seconds: long
    enough to stand out of the noise, short enough to scale from."""
    k = first
    while True:
        elapsed = elapsed_of(k)
        if elapsed >= target / 4 or k >= cap:
            return k, max(elapsed, 1e-4)
        k = min(k * 4, cap)


def choose_iterations(automaton, target):
    """run(k) whose generations take about `target` seconds (3 <= k <= 5000).
    k grows until the generations clearly outweigh the noise of the set-up."""
    setup = min(timed_run(automaton, 1) for _ in range(2))
    k, elapsed = scaled_count(lambda n: timed_run(automaton, n) - setup, 5, 5000, target)
    per_generation = elapsed / (k - 1)
    return int(min(max(round(target / per_generation) + 1, 3), 5000))


def run_rate(automaton, cfg):
    """(gens/s of bounded runs, k, the paired samples) with cfg's target time
    and repetitions."""
    k = choose_iterations(automaton, cfg["target"])
    samples = [engine_sample(automaton, k) for _ in range(cfg["reps"])]
    return rate_from_samples(samples, k), k, samples


def engine_sample(automaton, iterations):
    """One repetition: t(run(1)) and t(run(k)) back to back."""
    return timed_run(automaton, 1), timed_run(automaton, iterations)


def rate_from_samples(samples, iterations):
    """Median gens/s = (k-1) / (t(run(k)) - t(run(1))) over paired samples."""
    rates = [(iterations - 1) / (tk - t1) for t1, tk in samples if tk > t1]
    if not rates:
        raise BenchError("run(k) was never slower than run(1); raise the target time")
    return median(rates)


def output_digest(ca, automaton):
    cells = np.asarray(ca.vec_to_list(automaton.output), dtype=np.uint8)
    return hashlib.sha256(cells.tobytes()).hexdigest()



def format_time(seconds):
    if seconds < 1e-3:
        return f"{seconds * 1e6:.0f} µs"
    return f"{seconds * 1e3:.1f} ms" if seconds < 1 else f"{seconds:.2f} s"
