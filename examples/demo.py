"""Tessomat demo: Brian's Brain (3 states) on a 256 x 192 torus.

With a display it first opens a window that animates the automaton until you
close it or press Escape; then (and without a display, always) it computes 200
generations without a window and prints how many cells ended in each state.

    python examples/demo.py                 # window, then the bounded run
    python examples/demo.py --no-window     # only the bounded run
"""

import argparse
import random
import time

import tessomat_ext as ca
from tessomat import engine

STATES = 3  # 0 ready, 1 firing, 2 refractory
NAMES = ("ready", "firing", "refractory")


def brians_brain():
    """Rule table: a ready cell fires with exactly two firing neighbours; a firing
    cell becomes refractory; a refractory cell becomes ready."""
    columns = ca.max_index(STATES)
    rule = [0] * (STATES * columns)
    for firing in range(9):
        for refractory in range(9 - firing):
            counts = [8 - firing - refractory, firing, refractory] + [0] * 11
            index = ca.get_index(counts, STATES)
            rule[0 * columns + index] = 1 if firing == 2 else 0
            rule[1 * columns + index] = 2
            rule[2 * columns + index] = 0
    return rule


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--no-window", action="store_true",
                        help="skip the interactive window, only do the bounded run")
    parser.add_argument("--generations", type=int, default=200,
                        help="generations of the bounded run (default 200)")
    parser.add_argument("--seed", type=int, default=2026, help="seed of the initial soup")
    args = parser.parse_args()

    width, height = 256, 192
    automaton = ca.Automata(brians_brain(), STATES, width, height)
    rng = random.Random(args.seed)
    automaton.input = [1 if rng.random() < 0.3 else 0 for _ in range(width * height)]
    automaton.status_in_title = True  # generation, speed, pause, paint state, zoom

    if not args.no_window:
        print("Showing Brian's Brain: close the window or press Escape to go on.")
        if automaton.run() != 0:
            print("No window could be opened; continuing with the bounded run.")

    start = time.perf_counter()
    try:
        automaton.compute(args.generations)  # = run(generations + 1), with no window
    except (ValueError, RuntimeError) as error:
        raise SystemExit(f"The bounded run failed: {error}")
    seconds = time.perf_counter() - start
    context = engine.compute_context()

    cells = ca.vec_to_list(automaton.output)
    print(f"Brian's Brain, {width} x {height} cells, after {args.generations} generations "
          f"({seconds:.2f} s on {context['renderer']}, {context['platform']}):")
    for state, name in enumerate(NAMES):
        print(f"  state {state} ({name}): {cells.count(state)} cells")


if __name__ == "__main__":
    main()
