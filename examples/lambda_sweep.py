"""Langton's lambda: random rules from ordered to chaotic.

``random:STATES:SEED:LAMBDA`` draws a rule table in which each entry is a
non-zero state with probability LAMBDA.  For each lambda this runs several
seeds' rules from the same soup and prints, after the given number of
generations, the share of non-zero cells and the share of cells that change
in one more generation (the activity), averaged over the seeds, and how many
of the rules died out, froze (no change) or stayed active.

    python examples/lambda_sweep.py                  # computed off-screen: no display needed
    python examples/lambda_sweep.py --states 6 --seeds 8
"""

import argparse

import numpy as np

import tessomat


def measure(rule, cells, generations):
    simulation = tessomat.Simulation(rule, cells)
    before = simulation.run(generations)
    after = simulation.run(1)
    return np.count_nonzero(before) / before.size, np.count_nonzero(before != after) / before.size


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--states", type=int, default=4, help="states of the rules (default 4)")
    parser.add_argument("--seeds", type=int, default=8, help="rules per lambda (default 8)")
    parser.add_argument("--size", type=int, default=128, help="grid side (default 128)")
    parser.add_argument("--generations", type=int, default=300,
                        help="generations before measuring (default 300)")
    args = parser.parse_args()

    cells = tessomat.soup(args.size, args.size, args.states, 0.5, seed=1)
    print(f"{args.states} states, {args.size} x {args.size} soup of density 0.5, "
          f"{args.seeds} rules per lambda, measured after {args.generations} generations")
    print("lambda  non-zero  activity  died  froze  active")
    for lambda_ in (0.1, 0.2, 0.3, 0.4, 0.5, 0.6):
        results = [measure(f"random:{args.states}:{seed}:{lambda_}", cells, args.generations)
                   for seed in range(1, args.seeds + 1)]
        alive = np.array([share for share, _ in results])
        active = np.array([change for _, change in results])
        died = int(np.sum(alive == 0))
        froze = int(np.sum((alive > 0) & (active == 0)))
        print(f"{lambda_:6.1f}  {alive.mean():8.3f}  {active.mean():8.3f}  {died:4d}  "
              f"{froze:5d}  {args.seeds - died - froze:6d}")


if __name__ == "__main__":
    main()
