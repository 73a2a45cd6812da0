"""The gallery site of a census store: static pages that need no server, an
index of the rules and one page per rule listing its objects commonest first,
each with its picture, name, frequency and a sample soup to download.  The
pages come from the Jinja2 templates in ``site_templates/``."""

from __future__ import annotations

import hashlib
import math
import os
import re
import shutil
from datetime import datetime, timezone
from pathlib import Path
from typing import Dict, Optional, Union

import numpy as np

from ..exploration.batch import rule_table
from ..extras import install_hint
from ..io.outputs import replaced
from ..io.pictures import check_picture_size, save_png
from ..io.rle import write_rle
from .apgcode import is_code
from .census import Census
from .soups import soup_cells
from .store import CensusStore, Soup
from .store_rows import BadRow, Skipped, shown_code

TEMPLATES = Path(__file__).with_name("site_templates")
#: Files copied into the site as they are.
STATIC = ("site.css", "filter.js")
#: Pixels per cell of the pictures, and the largest picture's side in pixels.
SCALE = 8
LARGEST_PICTURE = 192
#: The code the frequency class is measured against.
BLOCK = "xs4_33"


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


def _picture_scale(cells: np.ndarray) -> int:
    return max(1, min(SCALE, LARGEST_PICTURE // max(cells.shape)))


def write_site(store: CensusStore, directory: Union[str, os.PathLike]) -> int:
    """Writes the site of `store` into `directory` (made if need be); returns
    the number of pages."""
    environment = _environment()
    folder = Path(directory)
    if folder.exists() and not folder.is_dir():
        raise ValueError(f"cannot write the site into {folder}: it is a file")
    _check_not_store(store, folder)
    folder.mkdir(parents=True, exist_ok=True)
    summaries = store.summary()
    pages = page_names([s.rule for s in summaries])
    shared = {"version": _version(), "store": store.target,
              "written": datetime.now(timezone.utc).strftime("%Y-%m-%d %H:%M UTC")}
    for summary in summaries:
        census = store.census(summary.rule)
        _write(folder / "rules" / f"{pages[summary.rule]}.html",
               environment.get_template("rule.html.j2").render(
                   root="../", **shared,
                   **_rule_page(census, store.samples(summary.rule), folder,
                                pages[summary.rule], store.skipped)))
    rules = [dict(rule=s.rule, soups=s.soups, objects=s.objects, ships=s.ships,
                  page=f"{pages[s.rule]}.html") for s in summaries]
    _write(folder / "index.html", environment.get_template("index.html.j2").render(
        root="", rules=rules, total_soups=sum(s.soups for s in summaries),
        hauls=len(store.hauls()), **shared))
    for name in STATIC:
        shutil.copyfile(TEMPLATES / name, folder / name)
    return len(summaries) + 1


def _rule_page(census: Census, samples: Dict[str, Soup], folder: Path, page: str,
               skipped: Skipped) -> dict:
    rows = census.objects()
    reference = census[BLOCK].count if BLOCK in census else (rows[0].count if rows else None)
    shown = []
    for row in rows:
        try:
            shown.append(_row_files(row, census.rule, reference, samples.get(row.code),
                                    folder, page))
        except (ValueError, MemoryError) as error:
            skipped.add(f"object {shown_code(row.code)} of {census.rule}",
                        BadRow(str(error) or type(error).__name__))
    return dict(rule=census.rule, soups=census.soups, rows=shown,
                unsettled=len(census.unsettled))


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
        # A cell of background all round, so that an object's edge shows.
        framed = np.pad(row.cells, 1)
        scale = _picture_scale(framed)
        check_picture_size(framed.shape[1], framed.shape[0], scale)
        pictures.mkdir(parents=True, exist_ok=True)
        save_png(pictures / f"{file}.png", framed, scale)
        write_rle(pictures / f"{file}.rle", row.cells, rule, [row.name or row.code])
        item.update(picture=f"../pictures/{page}/{file}.png",
                    rle=f"../pictures/{page}/{file}.rle",
                    width=framed.shape[1] * scale, height=framed.shape[0] * scale)
    if soup is not None:
        item["soup"] = soup.command()
        soups.mkdir(parents=True, exist_ok=True)
        write_rle(soups / f"{file}.rle", sample_soup_cells(soup), rule,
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
