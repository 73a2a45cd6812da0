"""The numpy implementation of the automaton that the engine is compared with."""

import itertools
import time

import numpy as np

from common import median


def count_vectors(states):
    """Neighbour counts (14 entries) of every multiset of 8 neighbours."""
    for combo in itertools.combinations_with_replacement(range(states), 8):
        counts = [0] * 14
        for s in combo:
            counts[s] += 1
        yield counts


class NumpyAutomaton:
    """One generation per step() on a height x width uint8 grid (a torus).

    Per state: a 0/1 mask, its 3 x 3 box sum from np.roll, minus the cell itself.
    The counts of states 1 .. S-1 form a base-9 key, a lookup table built once
    turns the key into the neighbourhood index, and fancy indexing reads the rule.
    """

    def __init__(self, ca, rule, states):
        if not 1 <= states <= 8:
            raise ValueError("the base-9 lookup table is for at most 8 states")
        columns = ca.max_index(states)
        self.states = states
        self.rule = np.asarray(rule[: states * columns], dtype=np.uint8).reshape(states, columns)
        self.weights = [np.int32(9 ** (s - 1)) for s in range(1, states)]
        self.lut = np.zeros(9 ** (states - 1), dtype=np.uint16)
        for counts in count_vectors(states):
            key = sum(counts[s] * 9 ** (s - 1) for s in range(1, states))
            self.lut[key] = ca.get_index(counts, states)

    def step(self, grid):
        key = np.zeros(grid.shape, dtype=np.int32)
        for s, weight in zip(range(1, self.states), self.weights):
            here = (grid == s).view(np.uint8)
            rows = here + np.roll(here, 1, axis=0) + np.roll(here, -1, axis=0)
            count = rows + np.roll(rows, 1, axis=1) + np.roll(rows, -1, axis=1) - here
            key += count * weight
        return self.rule[grid, self.lut[key]]

    def generations(self, grid, count):
        for _ in range(count):
            grid = self.step(grid)
        return grid


def numpy_rate(model, grid, target, reps):
    """Median generations per second of the numpy implementation."""
    start = time.perf_counter()
    model.generations(grid, 2)
    per_generation = max((time.perf_counter() - start) / 2, 1e-6)
    count = int(min(max(round(target / per_generation), 2), 5000))
    rates = []
    for _ in range(reps):
        start = time.perf_counter()
        model.generations(grid, count)
        rates.append(count / (time.perf_counter() - start))
    return median(rates), count, rates

