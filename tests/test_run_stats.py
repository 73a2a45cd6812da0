"""Statistics of one run over time: Simulation.run(stats_every=N) samples the
census and the changed cells at every N-th generation of one run."""

import numpy as np
import pytest

import tessomat
from reference import generations, random_rule


def reference_grids(start, table, states, count):
    """The model's grids (top row first) at generations 0 .. count."""
    height, width = start.shape
    flat = tessomat.array_to_grid(start)
    grids = [start]
    for _ in range(count):
        flat = generations(flat, width, height, table, states, 1)
        grids.append(tessomat.grid_to_array(flat.tolist(), width, height))
    return grids


@pytest.mark.parametrize("states, width, height, count, every, chunk", [
    (3, 17, 11, 13, 4, None),   # samples at 0, 4, 8, 12; the run ends between samples
    (2, 9, 14, 10, 5, 3),       # pieces of 3 and samples of 5 interleave
    (5, 6, 5, 6, 1, None),
])
def test_samples_equal_the_reference_census(display, states, width, height, count, every,
                                            chunk):
    table = random_rule(states, count)
    start = np.random.default_rng(states).integers(0, states, (height, width)).astype(np.uint8)
    simulation = tessomat.Simulation((table, states), start)
    frames = []
    final = simulation.run(count, chunk, stats_every=every,
                           on_frame=lambda g, cells: frames.append(g), every=2)
    grids = reference_grids(start, table, states, count)
    assert np.array_equal(final, grids[count])
    assert frames == sorted(set(range(0, count + 1, 2)) | {count})
    expected = list(range(0, count + 1, every))
    assert [s.generation for s in simulation.stats] == expected
    for sample in simulation.stats:
        assert sample.census == tessomat.census(grids[sample.generation], states)
    assert simulation.stats[0].changed is None
    for before, sample in zip(simulation.stats, simulation.stats[1:]):
        assert sample.changed == np.count_nonzero(grids[sample.generation]
                                                  != grids[before.generation])


def test_samples_count_from_the_start_of_each_run(display):
    simulation = tessomat.Simulation("B3/S23", tessomat.soup(12, 12, 2, 0.4, 2))
    simulation.run(3)
    simulation.run(6, stats_every=3)
    assert [s.generation for s in simulation.stats] == [3, 6, 9]
    with pytest.raises(ValueError, match="at least one generation apart"):
        simulation.run(4, stats_every=0)
