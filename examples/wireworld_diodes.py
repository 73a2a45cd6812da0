"""A Wireworld circuit: a clock, a wire that splits in two, and two diodes.

The loop on the left is a clock: its electron goes round every 16 generations
and sends one electron down the wire each time.  The wire splits; the upper
branch has a diode pointing along the wire, so electrons pass, and the lower
branch a diode pointing against it, so they stop there.

States: 0 empty ('.'), 1 electron head ('H'), 2 electron tail ('t'),
3 conductor ('#').

    python examples/wireworld_diodes.py                    # window, until closed
    python examples/wireworld_diodes.py --generations 100  # bounded run, summary
"""

import argparse

import numpy as np

import tessomat

CIRCUIT = """
.........................................................
......................................##.................
....................###################.#############....
...................#..................##.................
..tH#####.........#......................................
.#.......#.......#.......................................
..#######.#######........................................
.................#.......................................
..................#...................##.................
...................###################.##############....
......................................##.................
.........................................................
"""
STATE_OF = {".": 0, "H": 1, "t": 2, "#": 3}
WIDTH, HEIGHT = 64, 16
LEFT, TOP = 3, 2          # where the drawing's top-left corner goes
DIODE_COLUMN = 40         # columns of the drawing right of both diodes


def drawing():
    rows = CIRCUIT.strip("\n").splitlines()
    return np.array([[STATE_OF[char] for char in row] for row in rows], dtype=np.uint8)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--generations", type=int, metavar="N",
                        help="compute N generations and print a summary instead of "
                             "showing the window until it is closed")
    args = parser.parse_args()

    circuit = drawing()
    # The bright palette shows the conductor (state 3), which the window's own
    # palette draws nearly black.
    wires = tessomat.Simulation("wireworld", tessomat.place_array(
        circuit, WIDTH, HEIGHT, left=LEFT, top=TOP), palette=tessomat.BRIGHT)
    if args.generations is None:
        print("Wireworld: close the window or press Escape to stop.")
        wires.show()
        return
    final = wires.run(args.generations)
    past = final[TOP:TOP + len(circuit), LEFT + DIODE_COLUMN:]
    upper, lower = past[:6], past[6:]
    empty, heads, tails, conductor = wires.census()
    print(f"Wireworld, {WIDTH} x {HEIGHT} cells, after {args.generations} generations: "
          f"{heads} electron heads, {tails} tails, {conductor} conductor cells")
    print(f"  electrons past the forward diode: {int(np.count_nonzero(upper == 1))}")
    print(f"  electrons past the reverse diode: {int(np.count_nonzero(lower == 1))}")


if __name__ == "__main__":
    try:
        main()
    except tessomat.EngineError as error:  # no display, or no OpenGL 3.3
        raise SystemExit(str(error)) from None
