#!/usr/bin/env python3
"""Tessomat benchmark.

Measures the engine and the module from Python and sets every figure beside a
comparison measured in the same run, with the ratio of the two.  Each section
is one file of this directory, listed in SECTIONS below:

  1-2. bounded runs (generations and cell updates per second, set-up subtracted)
       against a vectorised numpy implementation of the same automaton;
  3.   run set-up and teardown, and the per-frame floor, against a bare GLFW
       window driven through ctypes in the same process;
  4.   the CPU side: get_index, max_index, vec_to_list, assigning `input`, and
       whole rule tables built with get_index;
  5.   peak resident memory of a big bounded run against the same process
       without the run, and what the run adds against the grid's own size;
  6.   the engine's generation program against a straightforward form of it
       (bench/step_literal.frag, built into a second copy of the module), with
       a check that both give bit-identical generations;
  7.   `compute` against bounded runs and numpy, the cost of one small call,
       and many calls with different rules;
  8.   sweeps over many rules: a tiled Batch against separate compute calls and
       a numpy explorer, the measures of one stop on the GPU against reading
       the grids back for numpy, and a local Dask cluster against in-process;
  9.   the notebook viewer's frames acknowledged per second in headless
       Chromium against the same frames made in the kernel alone;
 10.   soup searches: soups per second stepped in GPU batches against the same
       search stepped by numpy, and the share of time spent on the CPU
       looking at the soups (settling, ships, object separation); against
       python-lifelib's soup script (the `bench` extra, full mode only), a
       search and a survey of a 32-rule family, its compiles included; a
       survey against the same rules searched one at a time.
 11.   `compute` against the CPU programs a person who wants speed would pick
       (bench/peers.py: numba, JAX, CAX, numpy; the `bench` extra), each checked
       against the reference model first, and a Batch against numba over the
       same tiles; beside them the native CPU engine with one thread and two
       (bench/native_rows.py) against GL `compute` and the best peer, and its
       Batch against the GL Batch.  Peers that are not installed are left out.
 12.   isotropic non-totalistic rules: two INT rules against the two-state
       program of counts, a Batch of 256 INT rules against one call per rule,
       and `compute` against a numba kernel of 9-bit block indices
       (bench/peers.py; left out when numba is not installed).

Every figure is the median of several repetitions.  The Markdown table goes to
standard output and the same figures, with the raw samples, to a JSON file.

    python bench/run.py                  # full run
    python bench/run.py --quick          # small and fast
    python bench/run.py --json out.json
    python bench/run.py --section bench_compute   # one section (repeatable)

Without a DISPLAY the benchmark starts a private Xvfb for its own duration.
"""

import argparse
import contextlib
import importlib
import json
import os
import platform
import sys
import time
from pathlib import Path

from bare_glfw import BareGlfw, HeldConnection
from common import DEFAULT_JSON, Bench, BenchError
from worker import worker_main

# The sections in the order they run: a module bench/<name>.py with NUMBER,
# TITLE and measure(bench).  A later section may reuse rates an earlier one
# measured (bench.rates, bench.numpy_rates).
SECTIONS = [
    "bench_runs",
    "bench_setup",
    "bench_cpu",
    "bench_memory",
    "bench_literal",
    "bench_compute",
    "bench_explore",
    "bench_viewer",
    "bench_search",
    "bench_peers",
    "bench_neighbourhoods",
]


def format_ratio(ratio):
    return "" if ratio is None else f"{ratio:.2f}"


def markdown(rows, titles):
    lines = ["| # | Measure | Tessomat | Comparison | Ratio |", "|---|---|---|---|---|"]
    for r in rows:
        lines.append(f"| {r['section']} | {r['measure']} | {r['value']} | {r['comparison']} | "
                     f"{format_ratio(r['ratio'])} |")
    notes = [f"- {n}: {t}" for n, t in sorted(titles.items())
             if any(r["section"] == n for r in rows)]
    return "\n".join(lines + [""] + notes)


def machine_info(glfw):
    info = dict(python=platform.python_version(), platform=platform.platform(),
                cpus=os.cpu_count(), display=os.environ.get("DISPLAY"),
                load_average_at_start=os.getloadavg())
    try:
        for line in Path("/proc/cpuinfo").read_text().splitlines():
            if line.startswith("model name"):
                info["cpu"] = line.split(":", 1)[1].strip()
                break
    except OSError:
        pass
    try:
        info["gl"] = glfw.gl_strings()
    except BenchError as error:
        info["gl"] = str(error)
    return info


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="small grids, fewer repetitions")
    parser.add_argument("--json", type=Path, default=DEFAULT_JSON,
                        help="where to write the figures (default bench/results.json)")
    parser.add_argument("--section", action="append", choices=SECTIONS,
                        help="run only this section (repeatable)")
    parser.add_argument("--worker", help=argparse.SUPPRESS)
    parser.add_argument("--module-dir", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        worker_main(json.loads(args.worker), args.module_dir)
        return 0

    def log(message):
        print(message, file=sys.stderr, flush=True)

    started = time.perf_counter()
    stack = contextlib.ExitStack()
    if not os.environ.get("DISPLAY"):
        # Imported here: the toolkit imports the installed module, and a worker
        # must be free to import another copy of it.
        from tessomat.cli.headless import HeadlessError, virtual_display

        try:
            display = stack.enter_context(virtual_display())
        except HeadlessError as error:
            raise BenchError(str(error)) from None
        log(f"no DISPLAY: started Xvfb on {display}")
    connection = HeldConnection()
    try:
        import tessomat_ext as ca

        mode = "quick" if args.quick else "full"
        bench = Bench(ca, mode, log)
        bench.glfw = BareGlfw()
        machine = machine_info(bench.glfw)
        log(f"tessomat bench ({mode}) on {machine.get('cpu', '?')}, {machine['cpus']} CPUs, "
            f"GL {machine['gl']}")
        modules = [importlib.import_module(name) for name in args.section or SECTIONS]
        titles = {module.NUMBER: module.TITLE for module in modules}
        timings = {}
        for module in modules:
            log(f"[{module.NUMBER} {module.__name__}]")
            start = time.perf_counter()
            module.measure(bench)
            timings[module.__name__] = time.perf_counter() - start
        total = time.perf_counter() - started
        machine["load_average_at_end"] = os.getloadavg()
        table = markdown(bench.rows, titles)
        print(table)
        load = machine["load_average_at_start"][0], machine["load_average_at_end"][0]
        print(f"\n{mode} mode, {bench.cfg['reps']} repetitions per figure (medians), "
              f"total {total:.0f} s; load average {load[0]:.1f} at the start, "
              f"{load[1]:.1f} at the end")
        result = dict(mode=mode, config=bench.cfg, machine=machine, module=ca.__file__,
                      total_seconds=total, section_seconds=timings, rows=bench.rows,
                      details=bench.details, markdown=table)
        args.json.parent.mkdir(parents=True, exist_ok=True)
        args.json.write_text(json.dumps(result, indent=1))
        log(f"wrote {args.json}")
    finally:
        connection.close()
        stack.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
