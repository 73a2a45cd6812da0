"""``tessomat explore``: run many rules from one soup and tell what each did."""

from __future__ import annotations

import argparse
import os
import sys
import time
from typing import List, Optional

from ..extras import install_hint
from ..words import counted
from .common import (LARGEST_GENERATIONS, LARGEST_SEED, OneLineParser, PipeOutput, Progress,
                     fraction, grid_size, usage_line, whole)
from ..io.pictures import load_palette
from ..exploration.sheet import save_contact_sheet
from ..exploration.stats import DEFAULT_MAX_PERIOD
from ..exploration.sweep import explore, random_rules
from ..exploration.table import COLUMNS, parse_condition, select

DEFAULT_SIZE = (128, 128)
#: Rules in one sweep from random:STATES; and checkpoints, periods and chunks.
LARGEST_COUNT = 10**9
LARGEST_SPAN = 2**31 - 2

DESCRIPTION = """\
Runs many rules on the GPU, each from the same seeded random soup on a torus,
and tells what each one did: its census at the end, its activity (the fraction
of cells that changed between the last two checkpoints), its class: died
(no cell left on), still, periodic (with its period), moving (the grid comes
back shifted: period and displacement dx, dy) or active, and measures of
interest: the input entropy of its table lookups and the compressibility of
its final grid; with --objects, the objects left in its final grid.  The whole
table goes to --csv as it is computed; --where, --sort and --top pick the rows
printed and drawn on the --sheet."""

EPILOG = """\
rules (--rules):
  random:4          random 4-state rules random:4:SEED, --count of them with
                    consecutive seeds from --seed-from (printed when drawn);
                    with --lambda L the rules random:4:SEED:L
  B3/S23,B36/S23    a list of rule strings (any that 'tessomat -r' takes)

filters (--where, all must hold; parsed, never evaluated):
  class=periodic    COLUMN=VALUE or COLUMN!=VALUE
  activity>0.05     COLUMN>NUMBER, also <, >= and <=
  columns: %s

Every row can be shown again, from the same soup:
  tessomat -r random:4:SEED -s WxH --seed N -g GENERATIONS

examples:
  tessomat explore --rules random:4 --count 500 --size 128x128 -g 500 \\
      --csv rules.csv --sheet sheet.png --where class=periodic --sort activity
  tessomat explore --rules B3/S23,B36/S23,B2/S/C3 -s 64x64 -g 200
  tessomat explore --rules random:3 --count 100000 --scheduler tcp://scheduler.example:8786 --csv big.csv

exit status: 0 on success, 2 for a bad option or rule, 1 when the rules could
not be run, 130 when interrupted (the CSV keeps the rows computed so far).
""" % ", ".join(COLUMNS)


class UsageError(Exception):
    """A problem with what was asked for (exit status 2)."""


def build_parser() -> argparse.ArgumentParser:
    parser = OneLineParser(prog="tessomat explore", description=DESCRIPTION, epilog=EPILOG,
                            formatter_class=argparse.RawDescriptionHelpFormatter)
    add = parser.add_argument
    add("--rules", required=True, action="append", metavar="RULES",
        help="random:STATES for random rules, or rule strings separated by commas, "
             "e.g. --rules random:4 or --rules B3/S23,B36/S23 (may be given again)")
    add("-n", "--count", type=whole(1, LARGEST_COUNT), default=100, metavar="N",
        help="how many random rules a random:STATES sweep runs (default 100)")
    add("--seed-from", type=whole(0, LARGEST_SEED), metavar="N",
        help="seed of the first random rule; the others follow on (default: drawn at "
             "random and printed, so that the sweep can be made again)")
    add("--lambda", type=fraction, dest="lambda_", metavar="L",
        help="Langton's lambda of the random rules: the share of their entries that are "
             "not state 0, e.g. --lambda 0.3 (default: every state equally likely)")
    add("-s", "--size", type=grid_size, default=DEFAULT_SIZE, metavar="WxH",
        help="grid width and height in cells (default %dx%d)" % DEFAULT_SIZE)
    add("-g", "--generations", type=whole(0, LARGEST_GENERATIONS), default=500, metavar="N",
        help="generations each rule runs (default 500)")
    add("--every", type=whole(1, LARGEST_SPAN), metavar="N",
        help="generations between checkpoints (default: a tenth of the run)")
    add("--max-period", type=whole(1, LARGEST_SPAN), default=DEFAULT_MAX_PERIOD, metavar="P",
        help="longest period told apart from 'active' (default %d)" % DEFAULT_MAX_PERIOD)
    add("--density", type=fraction, metavar="D",
        help="fraction of non-zero cells in the soup (default as 'tessomat': every state "
             "equally likely for random and cyclic rules, else 0.5)")
    add("--seed", type=whole(0, LARGEST_SEED), default=1, metavar="N",
        help="seed of the soup, as in 'tessomat --seed' (default 1)")
    add("--csv", metavar="FILE", help="write every row to this CSV file as it is computed")
    add("--sheet", metavar="FILE",
        help="draw the final grids of the chosen rows as a labelled contact sheet (PNG)")
    add("--scale", type=whole(1, 256), default=1, metavar="K",
        help="pixels per cell side on the contact sheet (default 1)")
    add("--palette", metavar="NAME|FILE",
        help="colours of the contact sheet: window (default), bright, or a file as "
             "'tessomat --palette' takes")
    add("--where", action="append", default=[], metavar="COND",
        help="print only rows that meet COND, e.g. class=periodic or activity>0.05 "
             "(may be given again; all must hold)")
    add("--sort", metavar="COLUMN",
        help="print rows sorted by COLUMN, e.g. activity (largest first)")
    add("--top", type=whole(1, LARGEST_COUNT), default=20, metavar="N",
        help="print and draw at most N rows (default 20)")
    add("--chunk", type=whole(1, LARGEST_COUNT), metavar="N",
        help="rules per chunk: one GPU pass computes a chunk (default: 256 here, a few "
             "per worker with --scheduler)")
    add("--scheduler", metavar="ADDRESS",
        help="run the chunks on the Dask cluster whose scheduler is at ADDRESS, e.g. "
             f"tcp://127.0.0.1:8786 (needs: {install_hint('distributed')})")
    add("--objects", action="store_true",
        help="look for objects in each final grid (tessomat.objects): fills the columns "
             "objects, ships, velocities and osc_period, e.g. --objects --where velocities>0")
    add("--soups", type=whole(1, 10**6), metavar="N",
        help="with --objects: fill the object columns from N soups of each rule run until "
             "they settle, as 'tessomat search' runs them (seeds from --seed), instead of "
             "from the one final grid")
    add("--device", choices=("auto", "cpu", "gpu"), default=None,
        help="where the batches compute: the processor's native engine (cpu), the OpenGL "
             "programs (gpu), or auto: the cpu when OpenGL is a software renderer or "
             "missing (default: $TESSOMAT_DEVICE, else auto)")
    add("-q", "--quiet", action="store_true", help="print no progress bar or lines")
    return parser


def _rules(args) -> List[str]:
    rules: List[str] = []
    for text in args.rules:
        family, _, rest = text.strip().lower().partition(":")
        if family == "random" and rest.isdigit():
            if args.seed_from is None:
                args.seed_from = int.from_bytes(os.urandom(4), "little")
            rules += random_rules(int(rest), args.count, args.seed_from, args.lambda_)
        else:
            rules += [part.strip() for part in text.split(",") if part.strip()]
    if not rules:
        raise UsageError("--rules names no rule")
    return rules


def _print_rows(rows, total: int, out, objects: bool = False) -> None:
    width = max([len("rule")] + [len(row.rule) for row in rows])
    extra = "  objects  ships" if objects else ""
    print(f"{'rule':<{width}}  {'class':<8}  {'period':>6}  {'activity':>8}  population"
          f"{extra}", file=out)
    for row in rows:
        period = "" if row.period is None else str(row.period)
        population, extra = str(row.population), ""
        if objects:
            # Padded to its heading, so that the object columns line up.
            population = f"{population:<10}"
            extra = f"  {'' if row.objects is None else row.objects:>7}  {row.ships or ''}"
        line = (f"{row.rule:<{width}}  {row.class_:<8}  {period:>6}  {row.activity:>8.4f}  "
                f"{population}{extra}")
        print(line.rstrip(), file=out)
    if len(rows) < total:
        print(f"({len(rows)} of {total} rows shown)", file=out)


class SweepProgress:
    """How far a sweep is: the rules done, counted after each chunk, and the
    generation the chunk under way has reached (shown at most every
    `interval` seconds), on the progress line `line`."""

    def __init__(self, line: Progress, total: int, generations: int, interval: float = 0.5):
        self.line, self.total, self.generations = line, total, generations
        self.interval = interval
        self.done = 0
        self.under_way = None  # (rules, generation) of the chunk being computed
        self._shown_at = None

    def rules(self, done: int, total: int) -> None:
        self.done, self.under_way = done, None
        self.line(done, total)
        self._shown_at = time.monotonic()

    def generation(self, rules: int, generation: int, generations: int) -> None:
        self.under_way = (rules, generation)
        now = time.monotonic()
        if self._shown_at is not None and now - self._shown_at < self.interval:
            return
        self._shown_at = now
        # Counted in rules, the chunk's by the share of its generations done.
        self.line.report(f"explored {self.done} of {self.total} rules; the next {rules} at "
                         f"generation {generation} of {generations}",
                         self.done + rules * generation / max(generations, 1), self.total)

    def stopped(self) -> str:
        """Where an interrupted sweep stopped."""
        text = f"after {self.done} of {self.total} rules"
        if self.under_way is not None:
            rules, generation = self.under_way
            text += (f" (rules {self.done + 1} to {self.done + rules} were at generation "
                     f"{generation} of {self.generations})")
        return text


def _client(address: str):
    try:
        from distributed import Client
    except ImportError:
        raise UsageError(f"--scheduler needs Dask: {install_hint('distributed')}") from None
    try:
        return Client(address, timeout="20s")
    except (OSError, TimeoutError) as error:
        raise UsageError(f"cannot reach the Dask scheduler at {address}: {error}") from None


def run(args, out, err) -> int:
    try:
        conditions = [parse_condition(text) for text in args.where]
    except ValueError as error:
        raise UsageError(f"--where {error}") from None
    if args.sort is not None and args.sort.lower() not in COLUMNS:
        raise UsageError(f"--sort {args.sort!r}: the columns are " + ", ".join(COLUMNS))
    if args.soups is not None and not args.objects:
        raise UsageError("--soups fills the object columns: give --objects with it")
    rules = _rules(args)
    palette = None
    if args.palette is not None:
        try:
            palette = load_palette(args.palette)
        except OSError as error:
            raise UsageError(f"--palette: cannot read {args.palette}: "
                             f"{error.strerror or error}") from None
        except ValueError as error:
            raise UsageError(f"--palette: {error}") from None
    width, height = args.size
    if args.seed_from is not None and any(r.startswith("random:") for r in rules):
        print(f"seeds from {args.seed_from} (--seed-from {args.seed_from} makes this sweep "
              "again)", file=out, flush=True)
    client = _client(args.scheduler) if args.scheduler else None
    progress = Progress(err, not args.quiet,
                        lambda done, total: f"explored {done} of {total} rules", unit="rules")
    sweep_progress = SweepProgress(progress, len(rules), args.generations)
    rows = []
    sweep = dict(size=(width, height), generations=args.generations, soup=args.density,
                 every=args.every, soup_seed=args.seed, max_period=args.max_period,
                 client=client, objects=args.objects, soups=args.soups, device=args.device)
    try:
        # The rows keep no grid: only the chosen ones are drawn, and those are
        # computed again at the end, exactly as they were.
        rows = explore(rules, **sweep, chunk=args.chunk, csv=args.csv, keep_grids=False,
                       on_rows=rows.extend, progress=sweep_progress.rules,
                       on_generation=sweep_progress.generation)
        chosen = select(rows, conditions, args.sort, args.top)
        if args.sheet and chosen:
            finals = explore([rules[row.index] for row in chosen],
                             **dict(sweep, objects=False, soups=None))
            for row, again in zip(chosen, finals):
                row.final = again.final
    except ValueError as error:
        raise UsageError(str(error)) from None
    except OSError as error:
        raise UsageError(f"cannot write {error.filename}: {error.strerror or error}") from None
    except KeyboardInterrupt:
        progress.finish()
        kept = f"; {args.csv} holds them" if args.csv else ""
        print(f"tessomat explore: interrupted {sweep_progress.stopped()}{kept}", file=err)
        return 130
    finally:
        progress.finish()
        if client is not None:
            client.close()

    print(f"{counted(len(rows), 'rule')} on {width} x {height} cells, "
          f"{counted(args.generations, 'generation')} "
          f"each, from the soup of --seed {args.seed}", file=out)
    _print_rows(chosen, len([r for r in rows if all(c(r) for c in conditions)]), out,
                args.objects)
    if args.csv:
        print(f"wrote {args.csv} ({counted(len(rows), 'row')})", file=out)
    if args.sheet:
        if not chosen:
            print(f"no row to draw: {args.sheet} not written", file=out)
        else:
            try:
                save_contact_sheet(args.sheet, [row.final for row in chosen],
                                   [row.rule for row in chosen], args.scale, palette=palette)
            except OSError as error:
                raise UsageError(f"cannot write {args.sheet}: "
                                 f"{error.strerror or error}") from None
            except ValueError as error:
                raise UsageError(f"--sheet: {error}") from None
            print(f"wrote {args.sheet} ({counted(len(chosen), 'grid')})", file=out)
    if chosen:  # last, where the eye lands
        density = "" if args.density is None else f" --density {args.density:g}"
        print(f"show one: tessomat -r {chosen[0].rule} -s {width}x{height} --seed {args.seed}"
              f"{density} -g {args.generations}", file=out)
    return 0


def main(argv: Optional[List[str]] = None) -> int:
    args = build_parser().parse_args(argv)
    out, err = PipeOutput(sys.stdout), sys.stderr
    try:
        return out.status(run(args, out, err))
    except UsageError as error:
        print(usage_line("tessomat explore", error), file=err)
        return 2
    except RuntimeError as error:
        print(f"tessomat explore: error: {error}", file=err)
        return 1
    except MemoryError:
        print("tessomat explore: error: not enough memory (see --size and --count)", file=err)
        return 1


if __name__ == "__main__":
    sys.exit(main())
