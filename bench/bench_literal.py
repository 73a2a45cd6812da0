"""The engine's generation program against a straightforward form of it
(bench/step_literal.frag, built into a second copy of the module), with a
check that both give bit-identical generations."""

import hashlib

import numpy as np

from common import (BenchError, choose_iterations, make_automaton, random_case,
                    rate_from_samples)
from literal_module import build_literal_module, embeds_current_program
from numpy_model import NumpyAutomaton
from worker import run_worker

# Small odd-sized grids on which every variant must give the same generations:
# (states, width, height, generations).
IDENTITY_CASES = [(2, 37, 23, 30), (3, 61, 17, 25), (5, 97, 61, 20), (8, 64, 48, 20),
                  (14, 50, 70, 12)]

NUMBER = 6
TITLE = "optimised vs literal generation program (ratio = optimised / literal)"


def measure(bench):
    cfg = bench.cfg
    if not embeds_current_program(bench.ca.__file__):
        bench.log("  note: the installed module does not embed the current "
                  "src/engine/shaders/step.frag; it is measured as installed")
    build_dir, reason = build_literal_module(bench.log)
    if build_dir is None:
        bench.log(f"  skipped the literal generation program: {reason}")
        bench.row(NUMBER, "literal generation program", f"skipped: {reason}", "", None)
        bench.details["literal"] = dict(skipped=reason)
        return
    cases = []
    for states in cfg["literal_states"]:
        for side in cfg["literal_grids"]:
            rate = bench.rates.get((states, side))
            if rate is None:
                automaton, _, _ = make_automaton(bench.ca, states, side, side, seed=9)
                k = choose_iterations(automaton, cfg["target"])
            else:
                k = int(min(max(round(cfg["target"] * rate) + 1, 3), 5000))
            cases.append(dict(states=states, side=side, iterations=k, seed=9 + states + side))
    variants = {"optimised": None, "literal": str(build_dir)}
    timings = {name: [] for name in variants}
    digests = {}
    identity = [c for c in IDENTITY_CASES]
    for rep in range(cfg["reps"]):
        order = list(variants) if rep % 2 == 0 else list(reversed(variants))
        for name in order:
            task = dict(kind="engine", timings=cases, identity=identity if rep == 0 else [])
            result = run_worker(task, variants[name])
            timings[name].append(result["timings"])
            if rep == 0:
                digests[name] = result["digests"]

    # The same small cases through numpy, where its lookup table allows.
    numpy_digests = []
    for states, width, height, generations in identity:
        if states > 8:
            numpy_digests.append(None)
            continue
        rule, grid = random_case(bench.ca, states, width, height, seed=states)
        model = NumpyAutomaton(bench.ca, rule.tolist(), states)
        final = model.generations(grid.reshape(height, width).astype(np.uint8), generations)
        numpy_digests.append(hashlib.sha256(final.tobytes()).hexdigest())
    identical = digests["optimised"] == digests["literal"]
    numpy_agrees = all(n is None or n == o for n, o in zip(numpy_digests, digests["optimised"]))
    if not identical:
        raise BenchError("the literal and the optimised generation programs differ")
    if not numpy_agrees:
        raise BenchError("numpy and the engine differ on the identity cases")
    bench.log(f"  identical generations on {len(identity)} grids: optimised = literal"
              f" = numpy (up to 8 states)")

    results = []
    for i, case in enumerate(cases):
        k = case["iterations"]
        rate = {name: rate_from_samples([(s[i]["t1"], s[i]["tk"]) for s in timings[name]], k)
                for name in variants}
        cells = case["side"] ** 2
        bench.row(NUMBER, f"generation program, {case['states']} states, {case['side']}²",
                  f"optimised {rate['optimised']:.1f} gens/s",
                  f"literal {rate['literal']:.1f} gens/s",
                  rate["optimised"] / rate["literal"], value_num=rate["optimised"],
                  comparison_num=rate["literal"], unit="gens/s")
        bench.log(f"  {case['states']} states {case['side']}²: optimised "
                  f"{rate['optimised']:.1f}, literal {rate['literal']:.1f} gens/s")
        results.append(dict(case, gens_per_s=rate, cell_updates_per_s={
            n: r * cells for n, r in rate.items()},
            samples={n: [s[i] for s in timings[n]] for n in variants}))
    bench.row(NUMBER, f"bit-identical generations on {len(identity)} odd-sized grids",
              "optimised = literal" if identical else "DIFFERENT",
              "numpy agrees (up to 8 states)" if numpy_agrees else "numpy DIFFERS", None)
    bench.details["literal"] = dict(build_dir=str(build_dir), cases=results,
                                    identity_cases=identity, identical=identical,
                                    numpy_agrees=numpy_agrees)
