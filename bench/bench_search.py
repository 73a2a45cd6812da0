#!/usr/bin/env python3
"""Benchmark section: soup searches.

The same search -- Life soups of 16 x 16 cells run until they settle, their
escaped ships caught, their objects separated and named -- with the soups
stepped two ways: in GPU batches (``search(engine="gpu")``) and by numpy on
the CPU (``engine="numpy"``), which run the same pipeline and must give the
same census.  A third row says what share of the GPU search's time goes to
looking at the soups on the CPU (settling checks, catching ships, separating
objects): the next thing to make faster.  A fourth, what writing the soups
into a census store costs (bench_store.py).

Then the community's library, python-lifelib (the `bench` extra; left out,
with a line that says so, when it is missing and in the quick mode): its
ten-line script's soups per second against a search of the same number of
Life soups, after its codes are checked against ours on a few soups; and a
survey of the 32 rules from B3/S23 to B3678/S2378 against the script run
rule by rule, its compiles included (estimated from a sample of the rules:
a compile takes about a minute).  Last, a survey's soups per second against
the same soups searched one rule at a time, and against a Life search.
The section runs with the others from bench/run.py, or alone:

    python bench/bench_search.py            # 64 soups, the 32-rule survey
    python bench/bench_search.py --quick    # 8 soups, a survey of 4 rules
"""

from __future__ import annotations

import argparse
import sys
import time

from collections import Counter

import tessomat
import lifelib_peer
from bench_explore import _Alone
from bench_store import store_row
from tessomat.discovery.soups import soup_cells

NUMBER = 10
TITLE = ("soup searches and surveys (ratio = the comparison's time / Tessomat's time: numpy "
         "stepping, python-lifelib's script, the rules searched one at a time, a Life search "
         "of as many soups)")
MODES = {"full": dict(soups=64, reps=1, peer_soups=1000, family=("B3/S23", "B3678/S2378"),
                     family_soups=16, peer_rules=2, checked=5),
         "quick": dict(soups=8, reps=1, family=("B3/S23", "B38/S238"), family_soups=4)}


def measure(bench):
    """Adds the section's rows to `bench` (bench/common.py's Bench)."""
    cfg = MODES["quick" if bench.mode == "quick" else "full"]
    soups = cfg["soups"]
    tessomat.search("B3/S23", soups=1, seed=10**6, device="gpu")  # the context and programs

    def timed(engine):
        start = time.perf_counter()
        census = tessomat.search("B3/S23", soups=soups, seed=1, engine=engine, device="gpu")
        return time.perf_counter() - start, census

    bench.log(f"search: {soups} Life soups in GPU batches")
    gpu_time, gpu = timed("gpu")
    bench.log(f"search: {soups} Life soups stepped by numpy")
    numpy_time, cpu = timed("numpy")
    same = gpu.rows == cpu.rows and gpu.unsettled == cpu.unsettled
    bench.row(NUMBER, f"search, {soups} Life soups 16²: soups per second, GPU vs numpy",
              f"{soups / gpu_time:.2f}", f"{soups / numpy_time:.2f}", numpy_time / gpu_time,
              gpu_seconds=gpu_time, numpy_seconds=numpy_time, same=same,
              objects=sum(r.count for r in gpu.rows))
    share = gpu.seconds_objects / max(gpu.seconds_objects + gpu.seconds_stepping, 1e-9)
    bench.row(NUMBER, "search on the GPU: share of time looking at soups on the CPU "
                      "(settling, ships, objects) vs stepping them",
              f"{100 * share:.0f} %", f"{100 * (1 - share):.0f} %", None,
              objects_seconds=gpu.seconds_objects, stepping_seconds=gpu.seconds_stepping,
              same=True)
    _native_rows(bench, soups)
    store_row(bench, NUMBER, soups)
    if bench.mode == "quick":
        bench.log("search: python-lifelib is left out of the quick mode (a compile takes "
                  "about a minute)")
    elif not lifelib_peer.available():
        bench.log("search: python-lifelib is not installed (pip install '.[bench]'): its rows "
                  "are left out")
    else:
        _against_lifelib(bench, cfg)
    _survey_rows(bench, cfg)


#: The root of the seed strings both searches run: soups k_tessomat_0, k_tessomat_1, ...
ROOT = "k_tessomat_"


def _against_lifelib(bench, cfg):
    soups = cfg["peer_soups"]
    bench.log("search: python-lifelib compiles B3/S23 (or takes its compile time from the "
              "cache)")
    lifetree, compile_seconds = lifelib_peer.load("B3/S23")
    checked = cfg["checked"]
    ours = tessomat.search("B3/S23", soups=checked, seed=ROOT)
    theirs = lifelib_peer.soups(lifetree, "B3/S23", checked, first=0, root=ROOT)
    same = checked if Counter({row.code: row.count for row in ours.rows}) == theirs else 0
    bench.log(f"search: {soups} Life soups, Tessomat and the python-lifelib script, in turn")
    ours_times, their_times = [], []
    for _ in range(2):  # interleaved, so that the machine's drift falls on both
        start = time.perf_counter()
        ours = tessomat.search("B3/S23", soups=soups, seed=ROOT)
        ours_times.append(time.perf_counter() - start)
        start = time.perf_counter()
        theirs = lifelib_peer.soups(lifetree, "B3/S23", soups, first=0, root=ROOT)
        their_times.append(time.perf_counter() - start)
    our_time, their_time = min(ours_times), min(their_times)
    bench.row(NUMBER, f"search, {soups} Life soups: soups per second, Tessomat ({ours.device}) "
                      "vs the python-lifelib script (one core)",
              f"{soups / our_time:.1f}", f"{soups / their_time:.1f}", their_time / our_time,
              seconds=our_time, lifelib_seconds=their_time, same=same >= checked - 1,
              soups_checked=checked, soups_with_the_same_codes=same,
              lifelib_compile_seconds=compile_seconds,
              gliders=(ours["xq4_153"].count if "xq4_153" in ours else 0,
                       theirs["xq4_153"]))
    for rule, count in (("B2n3/S23-q", cfg["peer_soups"] // 2), ("B2/S/C3", cfg["family_soups"])):
        bench.log(f"search: python-lifelib compiles {rule} (or takes its compile time from the "
                  f"cache) and runs {count} soups of it, for at most {lifelib_peer.BUDGET} s")
        lifelib_peer.load(rule)
        their_time, how = lifelib_peer.timed_soups(rule, count)
        start = time.perf_counter()
        ours = tessomat.search(rule, soups=count, seed=ROOT)
        our_time = time.perf_counter() - start
        bench.row(NUMBER, f"search, {count} soups of {rule}: soups per second, Tessomat "
                          f"({ours.device}) vs the python-lifelib script",
                  f"{count / our_time:.1f}", how + f"{count / their_time:.1f}",
                  their_time / our_time, seconds=our_time, lifelib_seconds=their_time,
                  lifelib_measured=how.strip() or "whole", same=True)
    # The survey against the script rule by rule: a sample of the family's
    # rules compiled and run, scaled to the whole family.
    family = tessomat.rule_range(*cfg["family"])
    sample = tessomat.sample_rules(family[1:], cfg["peer_rules"], seed=1)
    per_rule, how = [], set()
    for rule in sample:
        bench.log(f"search: python-lifelib compiles {rule} (or takes its compile time from the "
                  f"cache) and runs {cfg['family_soups']} soups of it, for at most "
                  f"{lifelib_peer.BUDGET} s")
        _, compile_seconds = lifelib_peer.load(rule)
        seconds, measured = lifelib_peer.timed_soups(rule, cfg["family_soups"])
        how.add(measured)
        per_rule.append(compile_seconds + seconds)
    bench.lifelib_family_seconds = len(family) * sum(per_rule) / len(per_rule)
    bench.lifelib_family_sample = dict(zip(sample, per_rule))
    bench.lifelib_family_how = "at least " if "at least " in how else \
        "about " if "about " in how else ""


def _native_rows(bench, soups):
    """The native engine against the GPU, and on one thread against two."""
    from tessomat.discovery import native_runs, search as search_module
    soups *= 4
    times, censuses = {}, {}
    for device in ("cpu", "gpu", "cpu", "gpu"):  # in turn
        start = time.perf_counter()
        censuses[device] = tessomat.search("B3/S23", soups=soups, seed=ROOT, device=device)
        times[device] = min(times.get(device, 1e9), time.perf_counter() - start)
    facts = [[(r.code, r.count, r.first_soup) for r in c.rows] + sorted(c.unsettled, key=str)
             for c in censuses.values()]
    bench.row(NUMBER, f"search, {soups} Life soups: soups per second, the native engine vs "
                      "the GPU device", f"{soups / times['cpu']:.1f}",
              f"{soups / times['gpu']:.1f}", times["gpu"] / times["cpu"], same=facts[0] == facts[1],
              seconds=times["cpu"], gpu_seconds=times["gpu"])
    # In this process, so that only the engine's threads differ.
    kept_chunk, kept_threads = search_module.PROCESS_CHUNK, native_runs.threads
    search_module.PROCESS_CHUNK = 10**9
    try:
        timed = {}
        for count in (1, 2, 1, 2):
            native_runs.threads = (lambda n: (lambda: n))(count)
            start = time.perf_counter()
            tessomat.search("B3/S23", soups=soups, seed=ROOT, device="cpu")
            timed[count] = min(timed.get(count, 1e9), time.perf_counter() - start)
    finally:
        search_module.PROCESS_CHUNK, native_runs.threads = kept_chunk, kept_threads
    bench.row(NUMBER, f"search, {soups} Life soups in one process: soups per second, the "
                      "native engine on two threads vs one", f"{soups / timed[2]:.1f}",
              f"{soups / timed[1]:.1f}", timed[1] / timed[2], same=True,
              seconds=timed[2], one_thread_seconds=timed[1])


def _survey_rows(bench, cfg):
    family = tessomat.rule_range(*cfg["family"])
    soups = cfg["family_soups"]
    total = len(family) * soups
    bench.log(f"search: a survey of {len(family)} rules, {soups} soups each")
    start = time.perf_counter()
    survey = tessomat.survey(family, soups=soups)
    survey_time = time.perf_counter() - start
    bench.log("search: the same survey on the GPU device")
    start = time.perf_counter()
    on_gpu = tessomat.survey(family, soups=soups, device="gpu")
    gpu_time = time.perf_counter() - start
    same = all((a.rows, a.unsettled) == (b.rows, b.unsettled) for a, b in zip(survey, on_gpu))
    bench.row(NUMBER, f"survey of {len(family)} rules x {soups} soups: seconds, the native "
                      "engine (auto) vs the GPU device", f"{survey_time:.1f}", f"{gpu_time:.1f}",
              gpu_time / survey_time, seconds=survey_time, gpu_seconds=gpu_time, same=same)
    peer = getattr(bench, "lifelib_family_seconds", None)
    if peer is not None:
        bench.row(NUMBER, f"survey of {len(family)} rules x {soups} soups: seconds, Tessomat "
                          "vs the python-lifelib script rule by rule, compiles included "
                          f"(from {len(bench.lifelib_family_sample)} rules)",
                  f"{survey_time:.1f}",
                  bench.lifelib_family_how + f"{peer:.0f}",
                  peer / survey_time, seconds=survey_time, lifelib_seconds=peer,
                  lifelib_sample=bench.lifelib_family_sample,
                  lifelib_measured=bench.lifelib_family_how.strip() or "whole", same=True)
    bench.log(f"search: the same {len(family)} rules searched one at a time")
    start = time.perf_counter()
    alone = [tessomat.search(rule, soups=soups) for rule in family]
    alone_time = time.perf_counter() - start
    same = all((a.rows, a.unsettled) == (b.rows, b.unsettled) for a, b in zip(survey, alone))
    bench.row(NUMBER, f"survey of {len(family)} rules x {soups} soups: soups per second, in "
                      "shared batches vs the rules searched one at a time",
              f"{total / survey_time:.2f}", f"{total / alone_time:.2f}",
              alone_time / survey_time, seconds=survey_time, alone_seconds=alone_time,
              same=same, rules_with_ships=len(survey.with_ships()))
    start = time.perf_counter()
    life = tessomat.search("B3/S23", soups=total, seed=1)
    life_time = time.perf_counter() - start
    bench.row(NUMBER, f"survey's soups per second vs a Life search of as many soups "
                      f"({total})", f"{total / survey_time:.2f}", f"{total / life_time:.2f}",
              life_time / survey_time, seconds=survey_time, life_seconds=life_time,
              same=True, life_objects=sum(r.count for r in life.rows))


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="a small search")
    alone = _Alone("quick" if parser.parse_args().quick else "full")
    measure(alone)
    print("| Measure | Tessomat | Comparison | Ratio | Same census |")
    print("|---|---|---|---|---|")
    for r in alone.rows:
        ratio = "" if r["ratio"] is None else f"{r['ratio']:.2f}"
        print(f"| {r['measure']} | {r['value']} | {r['comparison']} | {ratio} | "
              f"{'yes' if r['same'] else 'NO'} |")
    return 0 if all(r["same"] for r in alone.rows) else 1


if __name__ == "__main__":
    sys.exit(main())
