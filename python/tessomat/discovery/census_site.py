"""The gallery site of a census store: static pages that need no server, an
index of the rules and their ships, and one page per rule and symmetry
listing its objects commonest first, each with its picture, name, frequency
and a sample soup (its picture, the command that replays it, its RLE), then
the soups that did not settle.  The pages come from the Jinja2 templates in
``site_templates/``."""

from __future__ import annotations

import hashlib
import math
import os
import re
import shutil
from datetime import datetime, timezone
from pathlib import Path
from typing import Dict, List, Optional, Tuple, Union

import numpy as np

from ..exploration.batch import rule_table
from ..extras import install_hint
from ..io.outputs import replaced
from ..io.pictures import check_picture_size, save_png
from ..io.rle import write_rle
from .apgcode import is_code
from .census import Census
from .soups import soup_cells
from .store import DEFAULT_SYMMETRY, CensusStore, Soup
from .store_rows import BadRow, Skipped, shown_code

TEMPLATES = Path(__file__).with_name("site_templates")
#: Files copied into the site as they are.
STATIC = ("site.css", "filter.js")
#: Pixels per cell of the pictures, and the largest picture's side in pixels.
SCALE = 8
LARGEST_PICTURE = 192
#: A sample soup's picture is smaller: it shows where the soup came from.
LARGEST_SOUP_PICTURE = 96
#: The code the frequency class is measured against.
BLOCK = "xs4_33"
#: The soups that did not settle listed on a rule's page, at most.
LISTED_UNSETTLED = 500


def _environment():
    try:
        import jinja2
    except ImportError:
        raise ValueError(f"the census site needs Jinja2 ({install_hint('site')})") from None
    return jinja2.Environment(loader=jinja2.FileSystemLoader(str(TEMPLATES)),
                              autoescape=True, keep_trailing_newline=True)


def page_names(rules) -> Dict[str, str]:
    """A file name for each rule's page, unique even where two rules' names
    differ only in the characters a file name cannot hold."""
    pages: Dict[str, str] = {}
    taken = set()  # the names given, in lower case (some file systems ignore case)
    numbers: Dict[str, int] = {}  # the next number to try after each stem
    for rule in rules:
        stem = re.sub(r"[^A-Za-z0-9]+", "_", rule).strip("_")[:100] or "rule"
        n = numbers.get(stem.lower(), 1)
        name = stem if n == 1 else f"{stem}_{n}"
        while name.lower() in taken:
            n += 1
            name = f"{stem}_{n}"
        numbers[stem.lower()] = n + 1
        pages[rule] = name
        taken.add(name.lower())
    return pages


def frequency_class(count: int, reference: Optional[int]) -> Optional[float]:
    """log2 of the reference object's count over `count`, to one decimal."""
    if not reference or not count:
        return None
    return round(math.log2(reference / count), 1)


def sample_soup_cells(soup: Soup) -> np.ndarray:
    """The cells of a sample soup, as the search made them."""
    _, states = rule_table(soup.rule)
    return soup_cells(states, soup.name, soup.size, soup.density, soup.symmetry)


def _picture_scale(cells: np.ndarray, largest: int = LARGEST_PICTURE) -> int:
    return max(1, min(SCALE, largest // max(cells.shape)))


def write_site(store: CensusStore, directory: Union[str, os.PathLike]) -> int:
    """Writes the site of `store` into `directory` (made if need be); returns
    the number of pages: the index, and a page per rule and symmetry."""
    environment = _environment()
    folder = Path(directory)
    if folder.exists() and not folder.is_dir():
        raise ValueError(f"cannot write the site into {folder}: it is a file")
    _check_not_store(store, folder)
    folder.mkdir(parents=True, exist_ok=True)
    summaries = store.summary()
    pages = page_names([_page_key(s.rule, s.symmetry) for s in summaries])
    shared = {"version": _version(), "store": store.target,
              "written": datetime.now(timezone.utc).strftime("%Y-%m-%d %H:%M UTC")}
    rules = []
    for summary in summaries:
        page = pages[_page_key(summary.rule, summary.symmetry)]
        census = store.census(summary.rule, summary.symmetry)
        shown = _rule_page(census, store.samples(summary.rule, summary.symmetry),
                           store.unsettled(summary.rule, summary.symmetry), folder, page,
                           store.skipped)
        _write(folder / "rules" / f"{page}.html",
               environment.get_template("rule.html.j2").render(root="../", **shared, **shown))
        ships = [dict(code=row.code, name=row.name, speed=row.speed)
                 for row in census.objects() if row.kind == "spaceship"]
        rules.append(dict(rule=summary.rule, symmetry=summary.symmetry, soups=summary.soups,
                          kinds=summary.kinds, ships=ships, page=f"{page}.html",
                          search=" ".join([summary.rule, summary.symmetry] +
                                          [" ".join(filter(None, (ship["name"], ship["code"])))
                                           for ship in ships]).lower()))
    _write(folder / "index.html", environment.get_template("index.html.j2").render(
        root="", rules=rules, total_soups=sum(s.soups for s in summaries),
        rule_count=len({s.rule for s in summaries}), hauls=len(store.hauls()), **shared))
    for name in STATIC:
        shutil.copyfile(TEMPLATES / name, folder / name)
    return len(summaries) + 1


def _page_key(rule: str, symmetry: str) -> str:
    """What names a page: the rule, and its symmetry unless C1."""
    return rule if symmetry == DEFAULT_SYMMETRY else f"{rule} {symmetry}"


def _rule_page(census: Census, samples: Dict[str, Soup], unsettled: List[Tuple[Soup, str]],
               folder: Path, page: str, skipped: Skipped) -> dict:
    found = census.objects()
    reference = census[BLOCK].count if BLOCK in census else (found[0].count if found else None)
    shown = []
    # The objects, and the growth codes of the soups that did not settle.
    for row in census.rows:
        try:
            shown.append(_row_files(row, census.rule, reference, samples.get(row.code),
                                    folder, page))
        except (ValueError, MemoryError) as error:
            skipped.add(f"object {shown_code(row.code)} of {census.rule}",
                        BadRow(str(error) or type(error).__name__))
    listed = [dict(soup=soup.seed, growth=reason.split(":", 1)[0]
                   if reason.startswith("zz_") else "",
                   reason=reason.split(": ", 1)[1] if reason.startswith("zz_") and ": " in reason
                   else reason, command=soup.command())
              for soup, reason in unsettled[:LISTED_UNSETTLED]]
    return dict(rule=census.rule, symmetry=census.symmetry, soups=census.soups, rows=shown,
                kinds=len(found), unsettled=len(unsettled), listed=listed)


def _picture(path: Path, cells: np.ndarray, url: str, largest: int = LARGEST_PICTURE) -> dict:
    """Draws `cells` with a cell of background all round, so that the edge of
    an object or a soup shows; returns what an <img> needs."""
    framed = np.pad(cells, 1)
    scale = _picture_scale(framed, largest)
    check_picture_size(framed.shape[1], framed.shape[0], scale)
    path.parent.mkdir(parents=True, exist_ok=True)
    save_png(path, framed, scale)
    return dict(picture=f"{url}/{path.name}", width=framed.shape[1] * scale,
                height=framed.shape[0] * scale)


def _row_files(row, rule: str, reference, soup: Optional[Soup], folder: Path, page: str) -> dict:
    """A row of a rule's page, its picture and RLE files and its sample soup's
    written into the site."""
    pictures = folder / "pictures" / page
    soups = folder / "soups" / page
    item = dict(code=row.code, name=row.name, kind=row.kind, period=row.period,
                speed=row.speed, count=row.count,
                frequency=_shown(frequency_class(row.count, reference)),
                search=" ".join(filter(None, [row.code, row.name, row.kind,
                                              row.speed])).lower())
    file = _file_name(row.code)
    for place in (pictures, soups):
        _check_inside(folder, place / f"{file}.rle")
    if row.cells is not None:
        item.update(_picture(pictures / f"{file}.png", row.cells, f"../pictures/{page}"))
        write_rle(pictures / f"{file}.rle", row.cells, rule, [row.name or row.code])
        item["rle"] = f"../pictures/{page}/{file}.rle"
    if soup is not None:
        cells = sample_soup_cells(soup)
        item["soup"] = soup.command()
        item["soup_picture"] = _picture(soups / f"{file}.png", cells, f"../soups/{page}",
                                        LARGEST_SOUP_PICTURE)
        write_rle(soups / f"{file}.rle", cells, rule,
                  [f"A soup that makes {row.name or row.code}: {soup.command()}"])
        item["soup_rle"] = f"../soups/{page}/{file}.rle"
    return item


def _shown(value: Optional[float]) -> str:
    return "" if value is None else f"{value:.1f}"


def _file_name(code: str) -> str:
    # Codes are letters, digits and underscores; the longest are cut short
    # (with a digest to keep them apart) to stay within a file name's length.
    # Anything else (the store's rows are checked before) is named by its
    # digest alone, so that no text of it reaches a path.
    digest = hashlib.blake2b(str(code).encode("utf-8", "replace"), digest_size=8).hexdigest()
    if not is_code(code):
        return "code_" + digest
    if len(code) <= 100:
        return code
    return code[:80] + "_" + digest


#: The folders of a site's files, beside its index and STATIC files.
SITE_FOLDERS = ("rules", "pictures", "soups")


def _check_not_store(store: CensusStore, folder: Path) -> None:
    """Refuses a site that would write over its own store's file."""
    if store.path is None:
        return
    inside = os.path.relpath(os.path.realpath(store.path), os.path.realpath(folder))
    first = inside.split(os.sep)[0]
    if inside in ("index.html",) + STATIC or first in SITE_FOLDERS:
        raise ValueError(f"the site in {folder} would write over the store {store.path}")


def _check_inside(folder: Path, path: Path) -> None:
    if os.path.commonpath([os.path.realpath(folder), os.path.realpath(path)]) \
            != os.path.realpath(folder):
        raise ValueError(f"{path} is not inside {folder}")


def _write(path: Path, text: str) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    with replaced(path) as temporary, open(temporary, "w", encoding="utf-8") as stream:
        stream.write(text)


def _version() -> str:
    from .. import __version__
    return __version__
