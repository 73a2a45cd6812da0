"""``tessomat search``: run many random soups of a rule until they settle and
count the objects they leave, named by their apgcodes."""

from __future__ import annotations

import argparse
from typing import List, Optional

from ..extras import install_hint
from ..io.outputs import check_folder
from ..limits import LARGEST_PERIOD, LARGEST_SOUP_SIZE
from ..io.pictures import load_palette
from ..discovery.native_rules import DEVICES, checked_device
from ..discovery.gallery import save_gallery, write_rle_files
from ..discovery.store import open_census, rule_name
from ..discovery.store_sql import StoreError
from ..discovery.objects import DEFAULT_MAX_PERIOD
from ..discovery.search import (DEFAULT_DENSITY, DEFAULT_MAX_GENERATIONS, DEFAULT_SLOTS,
                                DEFAULT_SOUP_SIZE, check_search_values, checked_rule, search)
from ..discovery.soups import SYMMETRIES
from ..words import counted, cut
from .common import PROGRESS_SECONDS, OneLineParser, Progress, fraction, soup_seed, whole
from .explore import UsageError, _client
from .soup_commands import check_files, run_command, store_failed, stored_census

DESCRIPTION = """\
Runs random soups of a rule (SIZE x SIZE cells, each on with probability
--density) on the GPU until they settle, separates what is left into objects
-- still lifes, oscillators and spaceships -- and counts them by their
apgcode, the canonical name the Life community gives them (xs4_33 is the
block, xp2_7 the blinker, xq4_153 the glider).  Soups that do not settle are
counted and listed, those that grow for ever by how they grow (zz_LINEAR,
zz_QUADRATIC, zz_EXPLOSIVE, zz_REPLICATOR).  A seed string (--seed k_abc)
makes the community census's own soups, of --symmetry.  Each soup is
reproduced by its seed: the command printed at the end shows one."""

EPILOG = """\
examples:
  tessomat search -r B3/S23 --soups 1000 --csv census.csv --gallery objects.png
  tessomat search -r B2/S/C3 --soups 200 --rle-dir ships/
  tessomat search -r B3/S23 --soups 1000 --seed k_abc --symmetry D8_1
  tessomat search -r B36/S23 --soups 100000 --scheduler tcp://scheduler.example:8786

exit status: 0 on success, 2 for a bad option or rule, 1 when the soups could
not be run, 130 when interrupted, 141 when standard output was closed early
(the files are written all the same).
"""


def build_parser() -> argparse.ArgumentParser:
    parser = OneLineParser(prog="tessomat search", description=DESCRIPTION, epilog=EPILOG,
                            formatter_class=argparse.RawDescriptionHelpFormatter)
    add = parser.add_argument
    add("-r", "--rule", default="B3/S23", metavar="RULE",
        help="rule string, e.g. B3/S23 or B2/S/C3 (default B3/S23)")
    add("-n", "--soups", type=whole(1, 10**9), default=100, metavar="N",
        help="how many soups (default 100)")
    add("--seed", type=soup_seed, default=1, metavar="SEED",
        help="seed of the first soup; the others follow on (default 1); a seed string "
             "makes the community census's soups, named after it: --seed k_abc runs "
             "k_abc0, k_abc1, ...")
    add("--symmetry", default="C1", metavar="SYM",
        help="symmetry of the soups of a seed string: " + ", ".join(SYMMETRIES)
             + " (default C1)")
    add("--soup-size", type=whole(1, LARGEST_SOUP_SIZE), default=DEFAULT_SOUP_SIZE,
        metavar="N",
        help="side of each soup in cells (default %d)" % DEFAULT_SOUP_SIZE)
    add("--density", type=fraction, default=DEFAULT_DENSITY, metavar="D",
        help="fraction of non-zero cells in a soup (default %g)" % DEFAULT_DENSITY)
    add("--max-generations", type=whole(16, 10**7), default=DEFAULT_MAX_GENERATIONS,
        metavar="N", help="a soup not settled after N generations is listed as such "
                          "(default %d)" % DEFAULT_MAX_GENERATIONS)
    add("--max-period", type=whole(1, LARGEST_PERIOD), default=DEFAULT_MAX_PERIOD, metavar="P",
        help="longest period of an object (default %d)" % DEFAULT_MAX_PERIOD)
    add("--device", choices=DEVICES, default=None,
        help="what steps the soups: auto (the native engine on every core for the rules it "
             "runs, the GPU for the others), cpu or gpu (default: TESSOMAT_DEVICE, else auto)")
    add("--batch", type=whole(1, 4096), default=DEFAULT_SLOTS, metavar="N",
        help="soups computed together in one GPU batch (default %d)" % DEFAULT_SLOTS)
    add("--db", metavar="STORE",
        help="add the soups to this census store (an SQLite file, made if need be, or a "
             "postgresql:// URL); soups already there are not run again")
    add("--csv", metavar="FILE", help="write the census to this CSV file")
    add("--gallery", metavar="FILE", help="draw the objects, commonest first (PNG)")
    add("--rle-dir", metavar="DIR", help="write each object as DIR/CODE.rle")
    add("--scale", type=whole(1, 64), default=8, metavar="K",
        help="pixels per cell in the gallery (default 8)")
    add("--palette", metavar="NAME|FILE",
        help="colours of the gallery: window (default), bright, or a file")
    add("--top", type=whole(1, 10**6), default=30, metavar="N",
        help="print and draw at most N objects (default 30)")
    add("--scheduler", metavar="ADDRESS",
        help="run chunks of soups on the Dask cluster whose scheduler is at ADDRESS "
             f"(needs: {install_hint('distributed')})")
    add("-q", "--quiet", action="store_true", help="print no progress bar or lines")
    return parser


#: The widest code and name a table shows whole (CSV files keep them whole).
CODE_WIDTH = 24
NAME_WIDTH = 22


def _print(census, top: int, out, samples=None) -> None:
    """The objects, commonest first, with their names; the first soup of each
    (or its sample soup in `samples`, {code: Soup}).  The growth codes of
    soups that did not settle are rows too."""
    rows = census.rows[:top]
    width = min(CODE_WIDTH, max([len("code")] + [len(row.code) for row in rows]))
    names = min(NAME_WIDTH, max([len("name")] + [len(row.name or "") for row in rows]))
    print(f"{'count':>7}  {'code':<{width}}  {'name':<{names}}  {'kind':<10}  {'period':>6}  "
          f"{'speed':<16}  first soup", file=out)
    for row in rows:
        period = "" if row.period is None else str(row.period)
        soup = samples[row.code].seed if samples and row.code in samples else row.first_soup
        print(f"{row.count:>7}  {cut(row.code, width):<{width}}  "
              f"{cut(row.name or '', names):<{names}}  {row.kind:<10}  {period:>6}  "
              f"{row.speed:<16}  {soup}", file=out)
    if len(census.rows) > top:
        kinds = len(census.objects())
        growth = len(census.rows) - kinds
        print(f"({top} of {len(census.rows)} codes shown: {counted(kinds, 'kind')} of object"
              + (f" and {counted(growth, 'growth code')}" if growth else "") + ")", file=out)


def _check_outputs(args) -> None:
    """Refuses, before any soup runs, an output that could not be written."""
    check_files(args.csv, args.gallery, args.db)
    if args.rle_dir is not None:
        try:
            check_folder(args.rle_dir)
        except ValueError as error:
            raise UsageError(f"--rle-dir: {error}") from None


def run(args, out, err) -> int:
    _check_outputs(args)
    try:
        # Everything the search refuses is refused before a store is made.
        name, _ = checked_rule(args.rule)
        if args.db:
            rule_name(name)  # the store keys the rule: refused before a store is made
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
    store = recorder = None
    known = set()
    if args.db:
        try:
            store = open_census(args.db, create=True)
            recorder = store.recorder(name, args.soups, args.seed, args.soup_size, args.density,
                                      args.symmetry)
            # Soups the store holds are not run again: their counts are there.
            known = store.known(name, args.soups, args.seed, args.soup_size, args.density,
                                args.symmetry)
        except StoreError as error:
            if store is not None:
                store.close()
            raise UsageError(f"--db: {error}") from None
    client = _client(args.scheduler) if args.scheduler else None
    progress = Progress(err, not args.quiet, lambda done, total: f"{done} of {total} soups",
                        interval=PROGRESS_SECONDS, unit="soups")
    try:
        census = search(args.rule, args.soups, args.seed, args.soup_size, args.density,
                        max_generations=args.max_generations, max_period=args.max_period,
                        slots=args.batch, client=client, progress=progress,
                        symmetry=args.symmetry, on_chunk=recorder, device=args.device,
                        skip=known)
        if store is not None and recorder.error is None:
            census = stored_census(store, census, args)
    except StoreError as error:
        progress.finish()
        print(f"tessomat search: error: {error}", file=err)
        return 1
    except ValueError as error:
        raise UsageError(str(error)) from None
    except KeyboardInterrupt:
        progress.finish()
        print("tessomat search: interrupted", file=err)
        return 130
    finally:
        progress.finish()
        if client is not None:
            client.close()
        if store is not None:
            store.close()
    symmetry = f" ({args.symmetry})" if args.symmetry != "C1" else ""
    print(f"{counted(census.soups, 'soup')} of {name} from seed {args.seed}{symmetry}: "
          f"{counted(sum(r.count for r in census.objects()), 'object')} of "
          f"{counted(len(census.objects()), 'kind')}", file=out)
    _print(census, args.top, out)
    if census.unsettled:
        listed = ", ".join(f"{seed} ({reason})" for seed, reason in census.unsettled[:10])
        more = " ..." if len(census.unsettled) > 10 else ""
        print(f"{counted(len(census.unsettled), 'soup')} did not settle: {listed}{more}",
              file=out)
    if recorder is not None and recorder.error is None:
        print(f"added {counted(recorder.added, 'new soup')} to {store.target}"
              + (f"; {counted(len(known), 'soup')} {'was' if len(known) == 1 else 'were'} "
                 "there already, not run again" if known else ""), file=out)
    print(f"show a soup: {census.show_command()}", file=out)
    writing = None  # the output being written, named as given
    try:
        if args.csv:
            writing = args.csv
            census.write_csv(args.csv)
            print(f"wrote {args.csv} ({counted(len(census.rows), 'code')})", file=out)
        shown = [row for row in census.objects()[:args.top]]
        if args.gallery:
            if shown:
                writing = args.gallery
                save_gallery(args.gallery, shown, args.scale, palette=palette)
                print(f"wrote {args.gallery} ({counted(len(shown), 'object')})", file=out)
            else:
                print(f"no object to draw: {args.gallery} not written", file=out)
        if args.rle_dir:
            writing = args.rle_dir
            count = write_rle_files(args.rle_dir, census.objects(), name)
            print(f"wrote {counted(count, 'RLE file')} to {args.rle_dir}", file=out)
    except OSError as error:
        raise UsageError(f"cannot write {writing}: {error.strerror or error}") from None
    except ValueError as error:
        raise UsageError(str(error)) from None
    return store_failed(recorder, "tessomat search", err)


def main(argv: Optional[List[str]] = None) -> int:
    return run_command("tessomat search", run, build_parser().parse_args(argv))
