"""A 14-state cyclic automaton (rule cyclic:14:1) from a random soup.

A cell in state s moves on to state (s + 1) mod 14 when at least one neighbour
is already there.  The soup organises itself into spirals that use all of the
engine's 14 colours.

    python examples/cyclic_14.py                    # window, until closed
    python examples/cyclic_14.py --generations 300  # bounded run, summary
"""

import argparse

import tessomat

WIDTH, HEIGHT = 200, 150
STATES = 14


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--generations", type=int, metavar="N",
                        help="compute N generations and print a summary instead of "
                             "showing the window until it is closed")
    parser.add_argument("--seed", type=int, default=14, help="seed of the soup")
    parser.add_argument("--png", metavar="FILE", help="save the final grid as a PNG picture")
    args = parser.parse_args()

    # Every state equally likely: non-zero with probability 13/14.
    cells = tessomat.soup(WIDTH, HEIGHT, STATES, density=(STATES - 1) / STATES,
                          seed=args.seed)
    cyclic = tessomat.Simulation(f"cyclic:{STATES}:1", cells)
    if args.generations is None:
        print("Cyclic automaton: close the window or press Escape to stop.")
        cyclic.show()
        return
    final = cyclic.run(args.generations)
    counts = cyclic.census()
    print(f"cyclic:{STATES}:1, {WIDTH} x {HEIGHT} cells, after {args.generations} "
          "generations, cells per state:")
    print("  " + " ".join(f"{state}:{count}" for state, count in enumerate(counts)))
    if args.png:
        tessomat.save_png(args.png, final, scale=4)
        print(f"wrote {args.png}")


if __name__ == "__main__":
    try:
        main()
    except tessomat.EngineError as error:  # no display, or no OpenGL 3.3
        raise SystemExit(str(error)) from None
