"""Known behaviour of Life, Generations and Wireworld patterns run on the GPU
through the toolkit: RLE in, a run under the tests' X server, RLE or arrays out."""

from pathlib import Path

import numpy as np
import pytest

import tessomat
from reference import brians_brain, rule_from, step, wireworld

GUN = Path(__file__).resolve().parents[1] / "examples" / "patterns" / "gosper-glider-gun.rle"

GLIDER = "x = 3, y = 3, rule = B3/S23\nbo$2bo$3o!\n"        # heads down and right
BLINKER = "x = 3, y = 3, rule = B3/S23\n$3o!\n"
BLINKER_UPRIGHT = "x = 3, y = 3, rule = B3/S23\nbo$bo$bo!\n"

WIDTH, HEIGHT = 16, 12
LEFT, TOP = 2, 3


@pytest.mark.parametrize("start, generations, expected, shift", [
    (GLIDER, 4, GLIDER, 1),      # one cell down and right every 4 generations
    (GLIDER, 8, GLIDER, 2),
    (GLIDER, 48, GLIDER, 12),    # across the bottom edge of the torus and back
    (BLINKER, 1, BLINKER_UPRIGHT, 0),
    (BLINKER, 2, BLINKER, 0),    # period 2
    (BLINKER, 9, BLINKER_UPRIGHT, 0),
])
def test_life_patterns_from_rle_to_rle(display, start, generations, expected, shift):
    pattern = tessomat.parse_rle(start)
    life = tessomat.Simulation(pattern.rule, tessomat.place_array(
        pattern, WIDTH, HEIGHT, left=LEFT, top=TOP))
    life.run(generations)
    wanted = tessomat.place_array(tessomat.parse_rle(expected), WIDTH, HEIGHT,
                                  left=LEFT + shift, top=TOP + shift, wrap=True)
    assert tessomat.to_rle(life.cells, rule=pattern.rule) == \
        tessomat.to_rle(wanted, rule=pattern.rule)


def test_gosper_gun_repeats_every_30_generations_and_adds_a_glider(display):
    gun = tessomat.read_rle(GUN)
    life = tessomat.Simulation(gun.rule, tessomat.place_array(gun, 64, 48, left=1, top=1))
    phases = (0, 7, 13, 22)
    population = {0: 36}
    cells = {0: life.cells}
    assert tessomat.census(cells[0], 2) == [64 * 48 - 36, 36]
    for generation in sorted({phase + 30 * k for phase in phases for k in range(4)} - {0}):
        life.advance(generation - life.generation)
        population[generation] = life.census()[1]
        if generation % 30 == 0:
            cells[generation] = life.cells
    for phase in phases:
        assert [population[phase + 30 * k] - population[phase] for k in range(4)] == \
            [0, 5, 10, 15], phase
    # The gun itself, and the glider it has just made, come back every 30
    # generations; the earlier gliders have left its rows.
    rows = slice(0, 13)
    for generation in (60, 90):
        assert np.array_equal(cells[generation][rows], cells[30][rows])
        assert np.count_nonzero(cells[generation][13:]) == 5 * (generation // 30 - 1)
    new = (cells[30] != 0) & (cells[0] == 0)
    assert np.array_equal(cells[30] * ~new, cells[0]) and np.count_nonzero(new) == 5


def generations_definition(birth, survival, states):
    """A Generations rule written out plainly for the reference model."""
    def next_state(state, counts):
        if state == 0:
            return int(counts[1] in birth)
        if state == 1:
            return 1 if counts[1] in survival else 2 % states
        return (state + 1) % states
    return rule_from(states, next_state)


@pytest.mark.parametrize("rule, reference_rule, states, density", [
    ("B2/S/C3", brians_brain(), 3, 0.3),
    ("brians-brain", brians_brain(), 3, 0.6),
    ("B2/S345/C4", generations_definition({2}, {3, 4, 5}, 4), 4, 0.4),
    ("345/2/6", generations_definition({2}, {3, 4, 5}, 6), 6, 0.5),
    ("wireworld", wireworld(), 4, 0.7),
])
def test_gpu_generations_agree_with_the_reference_step(display, rule, reference_rule, states,
                                                       density):
    cells = tessomat.soup(40, 30, states, density, seed=states)
    automaton = tessomat.Simulation(rule, cells)
    expected = cells.astype(np.int64)
    done = 0
    for checkpoint in (1, 2, 5, 17):
        automaton.advance(checkpoint - done)
        for _ in range(checkpoint - done):
            expected = step(expected, reference_rule, states)
        done = checkpoint
        assert np.array_equal(automaton.cells, expected), (rule, checkpoint)
