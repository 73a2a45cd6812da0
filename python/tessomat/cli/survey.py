"""``tessomat survey``: run a few soups of every rule of a family and tell
which rules hold spaceships."""

from __future__ import annotations

import argparse
from typing import List, Optional

from ..discovery.native_rules import DEVICES, checked_device
from ..discovery.gallery import save_gallery
from ..discovery.objects import DEFAULT_MAX_PERIOD
from ..discovery.search import DEFAULT_MAX_GENERATIONS, DEFAULT_SLOTS, check_search_values
from ..discovery.soups import DEFAULT_DENSITY, DEFAULT_SOUP_SIZE, SYMMETRIES
from ..discovery.store import open_census
from ..discovery.store_sql import StoreError
from ..discovery.survey import RULE_WIDTH, Survey, checked_rules, rule_lines, survey
from ..extras import install_hint
from ..io.pictures import load_palette
from ..limits import LARGEST_SOUP_SIZE
from ..rules.families import DEFAULT_LIMIT, read_rules_file, rule_list, rule_range, sample_rules
from ..words import counted
from .common import LARGEST_SEED, OneLineParser, Progress, fraction, soup_seed, whole
from .explore import UsageError, _client
from .soup_commands import (Unrecorded, check_files, run_command, store_failed,
                            stored_census)

DESCRIPTION = """\
Runs a few random soups of every rule of a family on the GPU, the soups of
all rules sharing batches, until they settle, and tells which rules hold
spaceships (with their apgcodes and speeds), oscillators and still lifes.
Ships caught flying out of soups that never settled (rules whose soups
explode) are counted too, marked as such.  A family is a range of rules
(--min-rule/--max-rule: every rule whose birth and survival counts, or
arrangements in Hensel notation, contain the min rule's and lie within the
max rule's), a list (--rules) or a file of one rule per line (--rules-file);
--sample takes a random sample of it, drawn without listing the range."""

EPILOG = """\
examples:
  tessomat survey --min-rule B3/S23 --max-rule B3678/S2378 --soups 16
  tessomat survey --min-rule B2/S --max-rule B2345678/S012345678 --sample 200
  tessomat survey --min-rule random:4:1 --max-rule random:4:200 --ships-only
  tessomat survey --min-rule B2n3/S23 --max-rule B23/S23 --soups 16
  tessomat survey --min-rule B2a/S --max-rule B2-n34/S1e23 --sample 100
  tessomat survey --rules B3/S23,B36/S23,B34/S34,B2/S --csv family.csv --gallery ships.png
  tessomat survey --rules-file rules.txt --scheduler tcp://scheduler.example:8786

A rule's census is that of 'tessomat search -r RULE --soups N --seed S'; each
soup is shown by 'tessomat -r RULE --soup SEED'.

exit status: 0 on success, 2 for a bad option, rule or family, 1 when the
soups could not be run, 130 when interrupted, 141 when standard output was
closed early (the files are written all the same).
"""


def build_parser() -> argparse.ArgumentParser:
    parser = OneLineParser(prog="tessomat survey", description=DESCRIPTION, epilog=EPILOG,
                            formatter_class=argparse.RawDescriptionHelpFormatter)
    add = parser.add_argument
    add("--min-rule", metavar="RULE", help="the smallest rule of a range, e.g. B3/S23 or B2n3/S23")
    add("--max-rule", metavar="RULE", help="the largest rule of a range, e.g. B3678/S2378")
    add("--rules", metavar="LIST", help="rules separated by commas, e.g. B3/S23,B36/S23")
    add("--rules-file", metavar="FILE", help="a file of one rule per line ('#' comments)")
    add("--sample", type=whole(1, 10**6), metavar="N",
        help="survey N rules of the family drawn at random")
    add("--sample-seed", type=whole(0, LARGEST_SEED), default=0, metavar="S",
        help="seed of the random sample (default 0)")
    add("--limit", type=whole(1, 10**6), default=DEFAULT_LIMIT, metavar="N",
        help="refuse a family of more than N rules (default %d)" % DEFAULT_LIMIT)
    add("-n", "--soups", type=whole(1, 10**6), default=16, metavar="N",
        help="soups per rule (default 16)")
    add("--seed", type=soup_seed, default=1, metavar="SEED",
        help="seed of each rule's first soup; the others follow on (default 1); a seed "
             "string (e.g. k_abc) makes the community census's soups, k_abc0, k_abc1...")
    add("--symmetry", default="C1", metavar="SYM",
        help="symmetry of the soups of a seed string: " + ", ".join(SYMMETRIES)
             + " (default C1)")
    add("--soup-size", type=whole(1, LARGEST_SOUP_SIZE), default=DEFAULT_SOUP_SIZE,
        metavar="N",
        help="side of each soup in cells (default %d)" % DEFAULT_SOUP_SIZE)
    add("--density", type=fraction, default=DEFAULT_DENSITY, metavar="D",
        help="fraction of non-zero cells in a soup (default %g)" % DEFAULT_DENSITY)
    add("--max-generations", type=whole(16, 10**7), default=DEFAULT_MAX_GENERATIONS,
        metavar="N", help="a soup not settled after N generations is given up "
                          "(default %d)" % DEFAULT_MAX_GENERATIONS)
    add("--max-period", type=whole(1, 10**4), default=DEFAULT_MAX_PERIOD, metavar="P",
        help="longest period of an object (default %d)" % DEFAULT_MAX_PERIOD)
    add("--device", choices=DEVICES, default=None,
        help="what steps the soups: auto (the native engine on every core for the rules it "
             "runs, the GPU for the others), cpu or gpu (default: TESSOMAT_DEVICE, else auto)")
    add("--batch", type=whole(1, 4096), default=DEFAULT_SLOTS, metavar="N",
        help="soups computed together in one GPU batch (default %d)" % DEFAULT_SLOTS)
    add("--ships-only", action="store_true",
        help="print and write only the rules that hold ships")
    add("--db", metavar="STORE",
        help="add each rule's soups to this census store (an SQLite file, made if need be, "
             "or a postgresql:// URL); soups already there are not run again")
    add("--csv", metavar="FILE", help="write a row per rule to this CSV file")
    add("--gallery", metavar="FILE", help="draw the ships found, one of each code (PNG)")
    add("--scale", type=whole(1, 64), default=8, metavar="K",
        help="pixels per cell in the gallery (default 8)")
    add("--palette", metavar="NAME|FILE",
        help="colours of the gallery: window (default), bright, or a file")
    add("--top", type=whole(1, 10**6), default=50, metavar="N",
        help="print at most N rules that hold ships (default 50)")
    add("--scheduler", metavar="ADDRESS",
        help="run groups of rules on the Dask cluster whose scheduler is at ADDRESS "
             f"(needs: {install_hint('distributed')})")
    add("-q", "--quiet", action="store_true", help="print no progress bar or lines")
    return parser


def family(args) -> List[str]:
    """The rules that the options name (ValueError for a bad family)."""
    ranged = args.min_rule is not None or args.max_rule is not None
    given = [name for name, on in (("--min-rule/--max-rule", ranged), ("--rules", args.rules),
                                   ("--rules-file", args.rules_file)) if on]
    if len(given) != 1:
        raise ValueError("name the family with one of --min-rule and --max-rule, --rules or "
                         "--rules-file" + (f", not {' and '.join(given)}" if given else ""))
    if ranged:
        if args.min_rule is None or args.max_rule is None:
            raise ValueError("a range needs both --min-rule and --max-rule")
        return rule_range(args.min_rule, args.max_rule, sample=args.sample,
                          sample_seed=args.sample_seed, limit=args.limit)
    if args.rules is not None:
        rules = rule_list(args.rules, limit=max(args.limit, 10**6))
    else:
        try:
            rules = read_rules_file(args.rules_file, limit=max(args.limit, 10**6))
        except OSError as error:
            raise ValueError(f"cannot read {args.rules_file}: "
                             f"{error.strerror or error}") from None
    if args.sample is not None:
        rules = sample_rules(rules, args.sample, args.sample_seed)
    if len(rules) > args.limit:
        raise ValueError(f"the family holds {len(rules)} rules, more than the limit of "
                         f"{args.limit}: take a --sample of it, or raise --limit")
    return rules


def _print(result, args, out) -> None:
    holding = result.with_ships()
    print(result.headline(), file=out)
    for row in holding[:args.top]:
        census = result[row.rule]
        for line in rule_lines(row):
            print(line, file=out)
        first = [r for r in census.objects() if r.kind == "spaceship"] or census.unsettled_ships
        print(f"{'':<{RULE_WIDTH}} show: {census.show_command(first[0].first_soup)}", file=out)
    if len(holding) > args.top:
        print(f"({args.top} of {len(holding)} rules with ships shown)", file=out)
    if args.ships_only:
        return
    rest = [row for row in result.rows() if not row.holds_ships]
    if rest:
        print(f"without ships ({len(rest)}):", file=out)
        for row in rest[:args.top]:
            unsettled = sum(row.unsettled.values())
            print(f"{row.rule:<{RULE_WIDTH}} {counted(row.objects, 'object')} of "
                  f"{counted(row.codes, 'kind')}"
                  + (f", {counted(unsettled, 'soup')} did not settle" if unsettled else ""),
                  file=out)
        if len(rest) > args.top:
            print(f"({args.top} of {len(rest)} rules without ships shown)", file=out)


def _check_outputs(args) -> None:
    """Refuses, before any soup runs, an output that could not be written."""
    check_files(args.csv, args.gallery, args.db)


def _store(args):
    """The census store of --db, opened (made if need be) before any soup runs."""
    if not args.db:
        return None
    try:
        return open_census(args.db, create=True)
    except StoreError as error:
        raise UsageError(f"--db: {error}") from None


def run(args, out, err) -> int:
    _check_outputs(args)
    try:
        rules = family(args)
        # Everything the survey refuses is refused before a store is made.
        named = checked_rules(rules)
        check_search_values(soups=args.soups, seed=args.seed, soup_size=args.soup_size,
                            density=args.density, max_generations=args.max_generations,
                            max_period=args.max_period, slots=args.batch,
                            symmetry=args.symmetry)
        checked_device(args.device)
        palette = load_palette(args.palette) if args.palette else None
    except OSError as error:
        raise UsageError(f"--palette: cannot read {args.palette}: "
                         f"{error.strerror or error}") from None
    except ValueError as error:
        raise UsageError(str(error)) from None
    store = _store(args)
    added = [0]
    recorders = {}
    known = {}
    if store is not None:
        # Every rule the store will key is keyed before the first soup runs,
        # and the soups it holds are not run again: their counts are there.
        try:
            recorders = {name: store.recorder(name, args.soups, args.seed, args.soup_size,
                                              args.density, args.symmetry)
                         for name, _ in named}
            known = {name: store.known(name, args.soups, args.seed, args.soup_size,
                                       args.density, args.symmetry) for name, _ in named}
        except (StoreError, ValueError) as error:
            store.close()
            raise UsageError(f"--db: {error}") from None

    failed = Unrecorded()

    def record(name, tally) -> None:
        # A haul per rule, each written in one transaction as the rule is done;
        # once the store fails, the rules after it are run but not recorded.
        recorder = recorders[name]
        if failed.error is not None:
            recorder.error = failed.error
        recorder(tally)
        added[0] += recorder.added
        failed.error, failed.lost = recorder.error, failed.lost + recorder.lost

    client = _client(args.scheduler) if args.scheduler else None
    progress = Progress(err, not args.quiet, lambda done, total: f"{done} of {total} soups",
                        unit="soups")
    try:
        result = survey(rules, args.soups, args.seed, args.soup_size, args.density,
                        args.symmetry, client=client, max_generations=args.max_generations,
                        max_period=args.max_period, slots=args.batch, progress=progress,
                        on_rule=record if store is not None else None, device=args.device,
                        skip=known.get)
        if store is not None and failed.error is None:
            result = Survey([stored_census(store, census, args) for census in result],
                            result.soups, result.seed)
    except StoreError as error:
        progress.finish()
        print(f"tessomat survey: error: {error}", file=err)
        return 1
    except ValueError as error:
        raise UsageError(str(error)) from None
    except KeyboardInterrupt:
        progress.finish()
        print("tessomat survey: interrupted", file=err)
        return 130
    finally:
        progress.finish()
        if client is not None:
            client.close()
        if store is not None:
            store.close()
    _print(result, args, out)
    if store is not None and failed.error is None:
        held = sum(len(soups) for soups in known.values())
        print(f"added {counted(added[0], 'new soup')} to {store.target}"
              + (f"; {counted(held, 'soup')} {'was' if held == 1 else 'were'} there already, "
                 "not run again" if held else ""), file=out)
    try:
        if args.csv:
            result.write_csv(args.csv, ships_only=args.ships_only)
            written = len(result.with_ships()) if args.ships_only else len(result)
            print(f"wrote {args.csv} ({counted(written, 'rule')})", file=out)
        if args.gallery:
            ships = {}
            for census in result:
                for row in [r for r in census.objects() if r.kind == "spaceship"] \
                        + census.unsettled_ships:
                    ships.setdefault(row.code, row)
            if ships:
                save_gallery(args.gallery, list(ships.values()), args.scale, palette=palette)
                print(f"wrote {args.gallery} ({counted(len(ships), 'ship')})", file=out)
            else:
                print(f"no ship to draw: {args.gallery} not written", file=out)
    except OSError as error:
        raise UsageError(f"cannot write {error.filename}: {error.strerror or error}") from None
    except ValueError as error:
        raise UsageError(str(error)) from None
    return store_failed(failed, "tessomat survey", err)


def main(argv: Optional[List[str]] = None) -> int:
    return run_command("tessomat survey", run, build_parser().parse_args(argv))
