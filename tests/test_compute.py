"""Automata.compute: generations on the off-screen context, compared cell for
cell with the numpy model in reference.py and with the windowed run; refusals,
Ctrl-C, resources over many calls, and a process with no display at all."""

import json
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest

import tessomat_ext as ca
from conftest import interrupt_when_ready, run_python, without_display
from reference import generations, life, random_grid, random_rule

SHAPES = [(1, 1), (2, 9), (9, 1), (33, 17), (40, 27), (512, 512)]


def computed(automata, count):
    automata.compute(count)
    return np.array(ca.vec_to_list(automata.output))


# One case per state count, each on one of the shapes in turn; every case is
# checked after 0, 1 and several generations.
CASES = [pytest.param(states, *SHAPES[states % len(SHAPES)],
                      id=f"{states}-states-{SHAPES[states % len(SHAPES)][0]}x"
                         f"{SHAPES[states % len(SHAPES)][1]}")
         for states in range(1, 15)]


@pytest.mark.parametrize("states, width, height", CASES)
def test_compute_equals_the_reference_and_the_windowed_run(display, states, width, height):
    rule = random_rule(states, seed=states)
    cells = random_grid(width, height, states, seed=width + height)
    automata = ca.Automata(rule, states, width, height)
    automata.input = cells
    several = 3 if width * height > 10000 else 13
    for count in (0, 1, several):
        expected = generations(cells, width, height, rule, states, count)
        assert np.array_equal(computed(automata, count), expected), count
    assert automata.generation == several
    assert automata.run(several + 1) == 0
    assert np.array_equal(np.array(ca.vec_to_list(automata.output)), expected)
    assert ca.vec_to_list(automata.input) == cells


@pytest.mark.parametrize("states", [2, 4])
def test_random_starts_within_one_second_are_the_same_grid(display, states):
    # With no fitting input, every computation and every run seeds the C
    # library's generator with the clock in whole seconds: grids drawn within
    # one second, by either path, are one grid.
    automata = ca.Automata(random_rule(states, seed=2), states, 30, 20)
    for _ in range(10):
        second = int(time.time())
        grids = []
        for _ in range(2):
            automata.compute(0)
            grids.append(tuple(ca.vec_to_list(automata.output)))
        for _ in range(2):
            assert automata.run(1) == 0
            grids.append(tuple(ca.vec_to_list(automata.output)))
        if int(time.time()) == second:
            break
    assert int(time.time()) == second, "no four grids were drawn within one second"
    assert len(set(grids)) == 1
    assert set(grids[0]) == set(range(states))


def test_random_starts_of_other_seconds_differ(display):
    automata = ca.Automata(random_rule(2, seed=2), 2, 30, 20)
    automata.compute(0)
    first = ca.vec_to_list(automata.output)
    second = int(time.time())
    while int(time.time()) == second:
        time.sleep(0.05)
    automata.compute(0)
    assert ca.vec_to_list(automata.output) != first


@pytest.mark.parametrize("change, message", [
    (lambda a: setattr(a, "states", 15), "states is 15, but it must be from 1 to 14"),
    (lambda a: setattr(a, "sim_width", 0), "the grid is 0 x 8 cells"),
    (lambda a: setattr(a, "input", [5] * 64), "input cell 0 (x 0, y 0) is 5"),
    (lambda a: setattr(a, "sim_width", 20000), "allows at most"),
], ids=["states", "width", "input", "too-wide"])
def test_refused_records_raise_with_the_message_and_keep_output(change, message):
    automata = ca.Automata(life(), 2, 8, 8)
    automata.input = [1, 1, 1] + [0] * 61
    automata.compute(1)
    before = ca.vec_to_list(automata.output)
    change(automata)
    with pytest.raises(ValueError, match="^Cannot run the automaton: ") as refused:
        automata.compute(1)
    assert message in str(refused.value)
    assert ca.vec_to_list(automata.output) == before
    good = ca.Automata(life(), 2, 8, 8)
    good.input = [1, 1, 1] + [0] * 61
    good.compute(2)
    assert ca.vec_to_list(good.output) == ca.vec_to_list(good.input)  # a blinker


def test_negative_generations_are_refused():
    with pytest.raises(ValueError, match="generations must be at least 0"):
        ca.Automata(life(), 2, 4, 4).compute(-1)


def test_computes_with_no_display_server():
    code = """
        import json
        import tessomat_ext as ca
        from tessomat import _engine
        context = _engine.compute_context()
        a = ca.Automata([0, 0, 0, 1] + [0] * 14, 2, 8, 8)
        a.input = [1] * 3 + [0] * 61
        a.compute(1)
        print(json.dumps([context, sum(ca.vec_to_list(a.output))]))
    """
    result = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                            text=True, timeout=120, env=without_display())
    assert result.returncode == 0, result.stderr
    context, live = json.loads(result.stdout)
    assert context["platform"] in ("EGL device", "EGL surfaceless")
    assert sorted(context) == ["device", "platform", "renderer", "vendor", "version"]
    assert live == 2  # B3/S: the two cells beside the middle of the row are born


def test_many_calls_hold_memory_and_descriptors_steady():
    code = """
        import os, resource
        import tessomat_ext as ca
        def rss():
            with open("/proc/self/statm") as f:
                return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")
        a = ca.Automata([0, 0, 0, 1] + [0] * 14, 2, 64, 64)
        a.input = [1, 1, 1] + [0] * (64 * 64 - 3)
        for _ in range(50):
            a.compute(3)
        memory, descriptors = rss(), len(os.listdir("/proc/self/fd"))
        for _ in range(500):
            a.compute(3)
        print(rss() / memory, len(os.listdir("/proc/self/fd")) - descriptors)
    """
    result = run_python(code, env=without_display(), timeout=300)
    growth, descriptors = result.stdout.split()
    assert float(growth) < 1.05 and int(descriptors) <= 0, result.stdout + result.stderr


def test_ctrl_c_interrupts_a_long_computation_and_keeps_output():
    code = """
        import tessomat_ext as ca
        a = ca.Automata([0, 0, 0, 1] + [0] * 14, 2, 256, 256)
        a.input = [1, 1, 1] + [0] * (256 * 256 - 3)
        a.compute(2)
        before = ca.vec_to_list(a.output)
        print("ready", flush=True)
        try:
            a.compute(10**12)
        except KeyboardInterrupt:
            print("interrupted", ca.vec_to_list(a.output) == before, flush=True)
    """
    out, err = interrupt_when_ready(code)
    assert out == "interrupted True\n", err


def test_other_threads_run_while_the_gpu_computes():
    code = """
        import threading, time
        import tessomat_ext as ca
        a = ca.Automata([0, 0, 0, 1] + [0] * 14, 2, 512, 512)
        a.compute(1)
        ticks = []
        done = threading.Event()
        def tick():
            while not done.is_set():
                ticks.append(1)
                time.sleep(0.01)
        thread = threading.Thread(target=tick)
        thread.start()
        a.compute(300)
        done.set()
        thread.join()
        print(len(ticks) > 3)
    """
    result = run_python(code, env=without_display(), timeout=300)
    assert result.stdout.split() == ["True"], result.stdout + result.stderr
