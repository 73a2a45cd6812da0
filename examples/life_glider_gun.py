"""Conway's Life with a Gosper glider gun, read from the pattern file that comes
with tessomat (tessomat.example_pattern), so that this runs wherever it is copied.

The gun sits near the top-left corner of a 160 x 120 torus and sends a glider
down and to the right every 30 generations.

    python examples/life_glider_gun.py                    # window, until closed
    python examples/life_glider_gun.py --generations 300  # bounded run, summary
"""

import argparse

import tessomat

PATTERN = tessomat.example_pattern("gosper-glider-gun.rle")
WIDTH, HEIGHT = 160, 120


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--generations", type=int, metavar="N",
                        help="compute N generations and print a summary instead of "
                             "showing the window until it is closed")
    args = parser.parse_args()

    gun = tessomat.read_rle(PATTERN)
    cells = tessomat.place_array(gun, WIDTH, HEIGHT, left=4, top=4)
    life = tessomat.Simulation(gun.rule, cells)
    if args.generations is None:
        print(f"{gun.name}: close the window or press Escape to stop.")
        life.show()
        return
    life.run(args.generations)
    dead, alive = life.census()
    print(f"{gun.name} ({gun.rule}), {WIDTH} x {HEIGHT} cells, "
          f"after {args.generations} generations: {alive} live cells, {dead} dead")


if __name__ == "__main__":
    try:
        main()
    except tessomat.EngineError as error:  # no display, or no OpenGL 3.3
        raise SystemExit(str(error)) from None
