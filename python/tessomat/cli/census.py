"""``tessomat census``: read, merge, export and publish a census store that
``tessomat search --db`` fills."""

from __future__ import annotations

import argparse
import csv
import json
import os
import sys
from typing import List, Optional

from ..discovery.census_site import frequency_class, write_site, BLOCK
from ..discovery.store import DEFAULT_SYMMETRY, CensusStore, open_census, rule_name
from ..discovery.store_sql import StoreError, shown
from ..io.outputs import check_writable, replaced
from ..words import counted, cut
from .common import OneLineParser, PipeOutput, usage_line, whole
from .search import _print as table

DESCRIPTION = """\
Reads a census store: a file of SQLite, or a postgresql:// URL, that
'tessomat search --db STORE' fills with the soups it runs, each soup counted
once however often it is searched.

  show STORE           the rules with their soups, a line per rule and symmetry;
                       with -r, that rule's objects and sample soups
  merge STORE OTHER..  adds the soups of the other stores that STORE lacks
  export STORE FILE    the census as CSV or JSON (by FILE's suffix or --format),
                       a row per object, rule and symmetry, with the soups counted
  html STORE DIR       a static site: an index of rules and their ships, a page
                       per rule and symmetry with each object's picture, name,
                       count and sample soup, and the soups that did not settle

Symmetries are kept apart: each census, sample soup and total is that of one
rule and one symmetry.  A store written by an earlier tessomat is read as
it is, and upgraded in place when a search, a survey or a merge writes to it."""

EPILOG = """\
examples:
  tessomat search -r B3/S23 --soups 5000 --db census.sqlite
  tessomat census show census.sqlite -r B3/S23 --symmetry C1
  tessomat census merge census.sqlite other-machine.sqlite
  tessomat census html census.sqlite site/
  tessomat census export postgresql://census@db.example/census all.json

exit status: 0 on success, 2 for a bad option or store, 1 when the store
fails while in use.
"""

#: The columns of an exported census.
EXPORT_COLUMNS = ("rule", "code", "name", "kind", "period", "dx", "dy", "speed", "population",
                  "count", "frequency_class", "sample_soup", "symmetry", "soups")
#: The widest rule name a table shows whole.
RULE_WIDTH = 40


class UsageError(Exception):
    """A problem with what was asked for (exit status 2)."""


def build_parser() -> argparse.ArgumentParser:
    parser = OneLineParser(prog="tessomat census", description=DESCRIPTION, epilog=EPILOG,
                           formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", required=True,
                                     parser_class=OneLineParser)
    show = commands.add_parser("show", help="the rules, or one rule's objects")
    show.add_argument("store", metavar="STORE")
    show.add_argument("-r", "--rule", metavar="RULE", help="list this rule's objects")
    show.add_argument("--symmetry", metavar="S", help="the census of this symmetry only (default: each of the rule's "
                           "symmetries in turn)")
    show.add_argument("--top", type=whole(1, 10**6), default=30, metavar="N",
                      help="print at most N objects (default 30)")
    merge = commands.add_parser("merge", help="add other stores' soups to STORE")
    merge.add_argument("store", metavar="STORE")
    merge.add_argument("others", metavar="OTHER", nargs="+")
    export = commands.add_parser("export", help="write the census as CSV or JSON")
    export.add_argument("store", metavar="STORE")
    export.add_argument("file", metavar="FILE")
    export.add_argument("-r", "--rule", metavar="RULE", help="only this rule")
    export.add_argument("--format", choices=("csv", "json"),
                        help="the format (default: by FILE's suffix, else CSV)")
    html = commands.add_parser("html", help="write a static gallery site")
    html.add_argument("store", metavar="STORE")
    html.add_argument("directory", metavar="DIR")
    return parser


def _show(args, store: CensusStore, out) -> None:
    if args.rule is None:
        summaries = store.summary()
        rules = len(dict.fromkeys(s.rule for s in summaries))
        print(f"{store.target}: {counted(sum(s.soups for s in summaries), 'soup')} of "
              f"{counted(rules, 'rule')} in {counted(len(store.hauls()), 'haul')}", file=out)
        if summaries:
            width = min(RULE_WIDTH, max(len("rule"), *(len(s.rule) for s in summaries)))
            print(f"{'rule':<{width}}  {'symmetry':<8}  {'soups':>9}  {'kinds':>7}  "
                  f"{'ships':>5}", file=out)
            for s in summaries:
                print(f"{cut(s.rule, width):<{width}}  {s.symmetry:<8}  {s.soups:>9}  "
                      f"{s.kinds:>7}  {s.ships:>5}", file=out)
        return
    symmetries = [args.symmetry] if args.symmetry else store.symmetries(args.rule)
    for n, symmetry in enumerate(symmetries or [DEFAULT_SYMMETRY]):
        if n:
            print(file=out)
        census = store.census(args.rule, symmetry)
        found = census.objects()
        print(f"{counted(census.soups, 'soup')} of {census.rule} ({symmetry}): "
              f"{counted(sum(r.count for r in found), 'object')} of "
              f"{counted(len(found), 'kind')}", file=out)
        table(census, args.top, out, store.samples(args.rule, symmetry))
        unsettled = store.unsettled(args.rule, symmetry)
        if unsettled:
            print(f"{counted(len(unsettled), 'soup')} did not settle:", file=out)
            for soup, reason in unsettled[:args.top]:
                print(f"  {soup.seed}: {reason}; replay: {soup.command()}", file=out)
            if len(unsettled) > args.top:
                print(f"  ({args.top} of {len(unsettled)} shown)", file=out)


def export_rows(store: CensusStore, rule: Optional[str] = None) -> List[dict]:
    """One dict per object, rule and symmetry, in the columns of
    `EXPORT_COLUMNS`; `soups` is the number of soups of the rule and
    symmetry, so that each count can be read as a frequency."""
    found = []
    for name in [rule] if rule else store.rules():
        for symmetry in store.symmetries(name):
            census = store.census(name, symmetry)
            samples = store.samples(name, symmetry)
            reference = census[BLOCK].count if BLOCK in census else None
            for row in census.rows:
                soup = samples.get(row.code)
                found.append({"rule": census.rule, "code": row.code, "name": row.name,
                              "kind": row.kind, "period": row.period, "dx": row.dx,
                              "dy": row.dy, "speed": row.speed, "population": row.population,
                              "count": row.count,
                              "frequency_class": frequency_class(row.count, reference),
                              "sample_soup": soup.command() if soup else None,
                              "symmetry": symmetry, "soups": census.soups})
    return found


def _export(args, store: CensusStore, out) -> None:
    chosen = args.format or ("json" if args.file.lower().endswith(".json") else "csv")
    if store.is_file(args.file):
        raise UsageError(f"{args.file} is the store itself: export to another file")
    check_writable(args.file)
    rows = export_rows(store, args.rule)
    with replaced(args.file) as temporary, \
            open(temporary, "w", newline="", encoding="utf-8") as stream:
        if chosen == "json":
            censuses = [{"rule": s.rule, "symmetry": s.symmetry, "soups": s.soups,
                         "kinds": s.kinds, "ships": s.ships} for s in store.summary()
                        if args.rule is None or s.rule == rule_name(args.rule)]
            json.dump({"store": store.target, "censuses": censuses, "objects": rows}, stream,
                      indent=1)
            stream.write("\n")
        else:
            writer = csv.DictWriter(stream, EXPORT_COLUMNS)
            writer.writeheader()
            writer.writerows({k: "" if v is None else v for k, v in row.items()}
                             for row in rows)
    print(f"wrote {args.file} ({counted(len(rows), 'row')}, {chosen.upper()})", file=out)


def run(args, out, err=None) -> int:
    err = err or sys.stderr
    if args.command == "merge":
        # Every source is opened, and so checked, before anything is written.
        others = [_open(other, readonly=True) for other in args.others]
        try:
            with _open(args.store, create=True) as store:
                try:
                    for name, other in zip(args.others, others):
                        added = store.merge(other)
                        print(f"{shown(name)}: added {counted(added, 'soup')} to "
                              f"{store.target}", file=out)
                finally:
                    _report_skipped(store, err)
        finally:
            for other in others:
                other.close()
        return 0
    with _open(args.store, readonly=True) as store:
        try:
            if args.command == "show":
                _show(args, store, out)
            elif args.command == "export":
                _export(args, store, out)
            else:
                pages = write_site(store, args.directory)
                print(f"wrote {pages} pages to {args.directory} "
                      f"(open {os.path.join(args.directory, 'index.html')})", file=out)
        finally:
            _report_skipped(store, err)
    return 0


def _report_skipped(store: CensusStore, err) -> None:
    """Names the rows of the store that were skipped, one line each."""
    store.skipped.report(lambda line: print(f"tessomat census: {line}", file=err))


def _open(target: str, create: bool = False, readonly: bool = False) -> CensusStore:
    try:
        return open_census(target, create=create, readonly=readonly)
    except StoreError as error:
        raise UsageError(str(error)) from None


def main(argv: Optional[List[str]] = None) -> int:
    args = build_parser().parse_args(argv)
    out = PipeOutput(sys.stdout)
    try:
        return out.status(run(args, out))
    except UsageError as error:
        print(usage_line("tessomat census", error), file=sys.stderr)
        return 2
    except StoreError as error:
        print(f"tessomat census: error: {error}", file=sys.stderr)
        return 1
    except ValueError as error:
        print(usage_line("tessomat census", error), file=sys.stderr)
        return 2
    except OSError as error:
        print(f"tessomat census: error: {error.filename or ''}: {error.strerror or error}",
              file=sys.stderr)
        return 1

