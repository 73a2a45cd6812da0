"""Brian's Brain (rule B2/S/C3) from a random soup.

A ready cell (0) fires (1) when exactly two neighbours fire; a firing cell
becomes refractory (2), and a refractory cell ready again.

    python examples/brians_brain.py                    # window, until closed
    python examples/brians_brain.py --generations 200  # bounded run, summary
"""

import argparse

import tessomat

WIDTH, HEIGHT = 240, 180
NAMES = ("ready", "firing", "refractory")


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--generations", type=int, metavar="N",
                        help="compute N generations and print a summary instead of "
                             "showing the window until it is closed")
    parser.add_argument("--seed", type=int, default=2026, help="seed of the soup")
    args = parser.parse_args()

    # A soup of firing cells only (states=2 draws the non-zero cells from state 1).
    cells = tessomat.soup(WIDTH, HEIGHT, states=2, density=0.2, seed=args.seed)
    brain = tessomat.Simulation("B2/S/C3", cells)
    if args.generations is None:
        print("Brian's Brain: close the window or press Escape to stop.")
        brain.show()
        return
    brain.run(args.generations)
    print(f"Brian's Brain, {WIDTH} x {HEIGHT} cells, after {args.generations} generations:")
    for state, count in enumerate(brain.census()):
        print(f"  {NAMES[state]:>10}: {count}")


if __name__ == "__main__":
    try:
        main()
    except tessomat.EngineError as error:  # no display, or no OpenGL 3.3
        raise SystemExit(str(error)) from None
