"""A census that lasts: the soups of many searches in one database (a file of
SQLite, or PostgreSQL for a census that a team shares), each soup counted
once however often it is searched.

A soup is known by its rule, symmetry, seed root and number (and its size
and density, which make another soup of the same seed): the soups of seed N
that ``tessomat search`` runs have the root ``""`` and symmetry ``C1``.
Each soup keeps the objects it left, by code, so that a haul overlapping
an earlier one adds nothing, and two stores merge without counting a soup
twice.  A search writes its soups chunk by chunk, each chunk in one
transaction: a process killed at any moment leaves whole chunks only.
"""

from __future__ import annotations

import os
import shlex
from dataclasses import dataclass
from datetime import datetime, timezone
from typing import Dict, List, Optional, Tuple, Union

from ..io.rle import to_rle
from ..rules.extended import parse_any_rule
from .census import Census, CensusRow, Tally, soup_order
from .soups import DEFAULT_DENSITY, DEFAULT_SOUP_SIZE, check_symmetry, hashsoup
from .store_rows import (BadRow, Skipped, cells_of, check_code, check_count, check_object,
                         check_reason, check_soup, rule_problem, shown_code)
from .store_sql import (SCHEMA_VERSION, Database, StoreError, first_value, values_rows)

#: The symmetry and seed root of the soups that seeds N give.
DEFAULT_SYMMETRY = "C1"
INTEGER_ROOT = ""
#: Soups written by one statement (SQLite takes at most 32766 values).
ROWS_PER_STATEMENT = 400
#: Soups read and written per transaction when merging stores.
MERGE_CHUNK = 2000


@dataclass(frozen=True)
class Soup:
    """Where a soup comes from: enough to make it again."""

    rule: str
    symmetry: str = DEFAULT_SYMMETRY
    root: str = INTEGER_ROOT
    number: int = 1
    size: int = DEFAULT_SOUP_SIZE
    density: float = DEFAULT_DENSITY

    @property
    def name(self):
        """The soup as a search names it: the whole number N, or the seed
        string of its root followed by its number."""
        return f"{self.root}{self.number}" if self.root else self.number

    @property
    def seed(self) -> str:
        """The seed as ``--soup`` takes it."""
        return str(self.name)

    def command(self) -> str:
        """The command line that shows this soup."""
        words = ["tessomat", "-r", self.rule, "--soup", self.seed]
        if self.root:
            if self.symmetry != DEFAULT_SYMMETRY:
                words += ["--symmetry", self.symmetry]
        else:
            if self.size != DEFAULT_SOUP_SIZE:
                words += ["--soup-size", str(self.size)]
            if self.density != DEFAULT_DENSITY:
                words += ["--density", f"{self.density:g}"]
        return " ".join(shlex.quote(word) for word in words)


@dataclass(frozen=True)
class Haul:
    """One search (or merge) written into the store: `soups` offered, of
    which `added` were new."""

    id: int
    started: str
    source: str
    rule: str
    symmetry: str
    root: str
    first: Optional[int]
    soups: int
    size: Optional[int]
    density: Optional[float]
    added: int


@dataclass(frozen=True)
class RuleSummary:
    """A rule's line in the index: soups, distinct objects, distinct ships."""

    rule: str
    soups: int
    objects: int
    ships: int


def rule_name(rule) -> str:
    """The name a store keeps a rule's soups by: its canonical rule string,
    of any kind of rule a search runs."""
    if not isinstance(rule, str):
        raise StoreError("a census store keeps soups by their rule string, not a rule table")
    return parse_any_rule(rule).name


class CensusStore:
    """An open store; see :func:`open_census`."""

    def __init__(self, target, create: bool = False, readonly: bool = False):
        self._db = Database(target, create, readonly)
        try:
            self._check(create)
        except BaseException:
            self._db.close()
            raise
        self.target = self._db.target
        #: The rows read back that no search writes, skipped (see store_rows).
        self.skipped = Skipped()

    def _check(self, create: bool) -> None:
        db = self._db
        tables = db.tables()
        if "census_meta" not in tables:
            if tables - {"sqlite_sequence"} and not db.postgres:
                raise StoreError(f"{db.target} is not a census store (it holds other tables)")
            if not create:
                raise StoreError(f"{db.target} is not a census store (it is empty)")
            if not db.postgres:
                # Readers and a writer at once, and a commit that costs no
                # more than a write to the log.
                db.execute("PRAGMA journal_mode = WAL")
            with db.transaction():
                db.create_tables()
                db.execute("INSERT INTO census_meta (key, value) VALUES (?, ?) "
                           "ON CONFLICT DO NOTHING", ("schema", str(SCHEMA_VERSION)))
        version = first_value(db.execute("SELECT value FROM census_meta WHERE key = ?",
                                         ("schema",)))
        if version is None or not str(version).isascii() or not str(version).isdigit() \
                or len(str(version)) > 9:
            raise StoreError(f"{db.target} is not a census store (no schema version)")
        if int(version) > SCHEMA_VERSION:
            raise StoreError(f"{db.target} was written by a newer tessomat (store schema "
                             f"{version}; this one reads up to {SCHEMA_VERSION})")

    @property
    def path(self) -> Optional[str]:
        """The file of a store of SQLite (None on PostgreSQL)."""
        return None if self._db.postgres else self.target

    def is_file(self, path) -> bool:
        """Whether writing `path` would write over this store's file."""
        return self.path is not None and os.path.realpath(path) == os.path.realpath(self.path)

    # Writing

    def begin_haul(self, source: str, rule: str, soups: int, *, symmetry: str = DEFAULT_SYMMETRY,
                   root: str = INTEGER_ROOT, first: Optional[int] = None,
                   size: Optional[int] = None, density: Optional[float] = None) -> int:
        started = datetime.now(timezone.utc).isoformat(timespec="seconds")
        return int(first_value(self._db.execute(
            "INSERT INTO census_hauls (started, source, rule, symmetry, root, first, soups, "
            "size, density) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id",
            (started, source, rule, symmetry, root, first, soups, size, density))))

    def recorder(self, rule, soups: int, seed=1, size: int = DEFAULT_SOUP_SIZE,
                 density: float = DEFAULT_DENSITY,
                 symmetry: str = DEFAULT_SYMMETRY) -> "Recorder":
        """The `on_chunk` of a search of `soups` soups from `seed` (a whole
        number, or a seed string whose soups are the root followed by 0, 1,
        ...), writing each chunk into this store as a new haul."""
        name = rule_name(rule)
        if isinstance(seed, str):
            # The census's own soups: their size is their symmetry's, and
            # they have no density of their own.
            root, first = seed, 0
            size, density = max(hashsoup(seed, symmetry).shape), DEFAULT_DENSITY
        else:
            root, first = INTEGER_ROOT, int(seed)
        return Recorder(self, dict(source="search", rule=name, soups=soups, symmetry=symmetry,
                                   root=root, first=first, size=size, density=float(density)),
                        Soup(name, symmetry, root, 0, size, float(density)))

    def search(self, rule, soups: int = 1000, seed=1, soup_size: int = DEFAULT_SOUP_SIZE,
               density: float = DEFAULT_DENSITY, symmetry: str = DEFAULT_SYMMETRY,
               **options) -> Tuple[Census, int]:
        """Runs :func:`~tessomat.search` (`options` as it takes them), writing
        each chunk of soups into this store as it is done; returns the census
        of the search and how many of its soups were new to the store.  A
        store that fails meanwhile raises :class:`StoreError` once the search
        is done, with the whole census in its `census`."""
        from .search import search
        recorder = self.recorder(rule, soups, seed, soup_size, density, symmetry)
        census = search(rule, soups, seed, soup_size, density, symmetry=symmetry,
                        on_chunk=recorder, **options)
        if recorder.error is not None:
            recorder.error.census = census
            recorder.check()
        return census, recorder.added

    def write_soups(self, haul: int, soups: List[Tuple[Soup, Dict[str, int], Optional[str]]],
                    objects: Dict[Tuple[str, str], Tuple[CensusRow, Soup]]) -> int:
        """Adds (soup, its objects by code, why it did not settle or None)
        in one transaction, skipping soups already there, and the facts and a
        sample soup of each code not yet known (`objects` by (rule, code));
        returns how many soups were new."""
        db = self._db
        added = 0
        # One order for every writer, so that two writing the same soups at
        # once wait for each other rather than deadlock.
        soups = sorted(soups, key=lambda item: (item[0].rule, item[0].symmetry, item[0].root,
                                                item[0].number, item[0].size,
                                                item[0].density))
        with db.transaction():
            for at in range(0, len(soups), ROWS_PER_STATEMENT):
                part = soups[at:at + ROWS_PER_STATEMENT]
                values = []
                for soup, _, unsettled in part:
                    values += [soup.rule, soup.symmetry, soup.root, soup.number, soup.size,
                               soup.density, haul, unsettled]
                ids = db.execute(
                    "INSERT INTO census_soups (rule, symmetry, root, number, size, density, "
                    "haul, unsettled) VALUES " + values_rows(len(part), 8) +
                    " ON CONFLICT DO NOTHING "
                    "RETURNING id, rule, symmetry, root, number, size, density",
                    values).fetchall()
                new = {Soup(*row[1:]): row[0] for row in ids}
                rows = []
                for soup, codes, _ in part:
                    soup_id = new.get(soup)
                    if soup_id is not None:
                        rows += [(soup_id, code, count) for code, count in sorted(codes.items())]
                db.executemany("INSERT INTO census_soup_objects (soup, code, count) "
                               "VALUES (?, ?, ?)", rows)
                added += len(new)
            db.executemany(
                "INSERT INTO census_objects (rule, code, kind, period, dx, dy, population, "
                "cells, symmetry, root, number, size, density) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING",
                [(rule, code, row.kind, row.period, row.dx, row.dy, row.population,
                  None if row.cells is None else to_rle(row.cells), sample.symmetry,
                  sample.root, sample.number, sample.size, sample.density)
                 for (rule, code), (row, sample) in sorted(objects.items())])
            db.execute("UPDATE census_hauls SET added = added + ? WHERE id = ?", (added, haul))
        return added

    def merge(self, other: "CensusStore") -> int:
        """Adds the soups of `other` that this store lacks, each counted once;
        returns how many were added."""
        soups = first_value(other._db.execute("SELECT COUNT(*) FROM census_soups"))
        haul = self.begin_haul(f"merge {other.target}", "", int(soups), symmetry="", root="")
        objects = {}
        for row in other._db.execute(
                "SELECT rule, code, kind, period, dx, dy, population, cells, symmetry, root, "
                "number, size, density FROM census_objects").fetchall():
            try:
                check_code(row[1])
                check_object(*row[2:8])
                check_soup(row[0], *row[8:13])
                census_row = CensusRow(row[1], row[2], row[3], row[4], row[5], row[6], 0,
                                       row[10], cells_of(row[7]))
            except BadRow as error:
                self.skipped.add(f"object {shown_code(row[1])} of {other.target}", error)
                continue
            objects[(row[0], row[1])] = (census_row, Soup(row[0], *row[8:13]))
        added = last = 0
        while True:
            page = other._db.execute(
                "SELECT id, rule, symmetry, root, number, size, density, unsettled "
                "FROM census_soups WHERE id > ? ORDER BY id LIMIT ?",
                (last, MERGE_CHUNK)).fetchall()
            if not page:
                break
            last = page[-1][0]
            codes: Dict[int, Dict[str, int]] = {row[0]: {} for row in page}
            bad: Dict[int, BadRow] = {}
            for soup_id, code, count in other._db.execute(
                    "SELECT soup, code, count FROM census_soup_objects "
                    "WHERE soup >= ? AND soup <= ?", (page[0][0], last)).fetchall():
                if soup_id in codes:
                    try:
                        check_code(code)
                        check_count(count)
                    except BadRow as error:
                        bad[soup_id] = BadRow(f"object {shown_code(code)}: {error}")
                    codes[soup_id][code] = count
            batch = []
            for row in page:
                try:
                    check_soup(*row[1:7])
                    check_reason(row[7])
                    if row[0] in bad:
                        raise bad[row[0]]
                except BadRow as error:
                    self.skipped.add(f"a soup of {other.target}", error)
                    continue
                batch.append((Soup(*row[1:7]), codes[row[0]], row[7]))
            added += self.write_soups(haul, batch, {})
        # The facts and samples last: a merge cut short adds no sample of a
        # soup it did not add.
        self.write_soups(haul, [], objects)
        return added

    # Reading

    def rules(self) -> List[str]:
        """The rules with soups, most searched first."""
        return [summary.rule for summary in self.summary()]

    def summary(self) -> List[RuleSummary]:
        soups = self._db.execute("SELECT rule, COUNT(*) FROM census_soups GROUP BY rule")
        kinds = dict((rule, (objects, ships)) for rule, objects, ships in self._db.execute(
            "SELECT rule, COUNT(*), SUM(CASE WHEN kind = 'spaceship' THEN 1 ELSE 0 END) "
            "FROM census_objects WHERE kind <> 'pattern' GROUP BY rule").fetchall())
        found = []
        for rule, count in soups.fetchall():
            problem = rule_problem(rule)
            if problem is None and parse_any_rule(rule).name != rule:
                problem = "a rule not written as a search writes it"
            if problem is not None:
                self.skipped.add(f"the soups of rule {shown_code(rule)}", BadRow(problem))
                continue
            found.append(RuleSummary(rule, int(count),
                                     *(int(k or 0) for k in kinds.get(rule, (0, 0)))))
        return sorted(found, key=lambda s: (-s.soups, s.rule))

    def census(self, rule, symmetry: Optional[str] = None) -> Census:
        """The census of `rule`'s soups (of one `symmetry`, or all).  Each row's
        `first_soup` is the number of its sample soup (:meth:`samples`)."""
        name = rule_name(rule)
        where, parameters = "s.rule = ?", [name]
        if symmetry is not None:
            check_symmetry(symmetry)
            where, parameters = where + " AND s.symmetry = ?", parameters + [symmetry]
        soups = int(first_value(self._db.execute(
            f"SELECT COUNT(*) FROM census_soups s WHERE {where}", parameters)))
        counts = self._db.execute(
            "SELECT o.code, SUM(o.count), MIN(o.count), MAX(o.count) FROM census_soup_objects o "
            f"JOIN census_soups s ON s.id = o.soup WHERE {where} GROUP BY o.code",
            parameters).fetchall()
        facts = {row[0]: row for row in self._db.execute(
            "SELECT code, kind, period, dx, dy, population, cells, root, number "
            "FROM census_objects WHERE rule = ?", (name,)).fetchall()}
        rows = []
        for code, count, least, most in counts:
            fact = facts.get(code)
            try:
                check_code(code)
                for value in (least, most, count):
                    check_count(value)
                if fact is None:
                    rows.append(CensusRow(code, "pattern", None, 0, 0, 0, count, 0))
                    continue
                check_object(*fact[1:7])
                check_soup(name, DEFAULT_SYMMETRY, fact[7], fact[8], DEFAULT_SOUP_SIZE,
                           DEFAULT_DENSITY)
                rows.append(CensusRow(code, fact[1], fact[2], fact[3], fact[4], fact[5],
                                      count, _soup_name(fact[7], fact[8]), cells_of(fact[6])))
            except BadRow as error:
                self.skipped.add(f"object {shown_code(code)} of {name}", error)
        rows.sort(key=lambda r: (-r.count, r.code))
        unsettled = []
        for root, number, reason in self._db.execute(
                f"SELECT s.root, s.number, s.unsettled FROM census_soups s WHERE {where} "
                "AND s.unsettled IS NOT NULL", parameters).fetchall():
            try:
                check_soup(name, DEFAULT_SYMMETRY, root, number, DEFAULT_SOUP_SIZE,
                           DEFAULT_DENSITY)
                check_reason(reason)
            except BadRow as error:
                self.skipped.add(f"an unsettled soup of {name}", error)
                continue
            unsettled.append((_soup_name(root, number), reason))
        unsettled.sort(key=lambda u: (soup_order(u[0]), u[1]))
        return Census(name, soups, rows, unsettled, symmetry=symmetry or DEFAULT_SYMMETRY)

    def samples(self, rule) -> Dict[str, Soup]:
        """A soup that made each code of `rule`."""
        name = rule_name(rule)
        found = {}
        for code, *rest in self._db.execute(
                "SELECT code, symmetry, root, number, size, density FROM census_objects "
                "WHERE rule = ?", (name,)).fetchall():
            try:
                check_code(code)
                check_soup(name, *rest)
            except BadRow as error:
                self.skipped.add(f"the sample soup of {shown_code(code)} of {name}", error)
                continue
            found[code] = Soup(name, *rest)
        return found

    def hauls(self) -> List[Haul]:
        return [Haul(*row) for row in self._db.execute(
            "SELECT id, started, source, rule, symmetry, root, first, soups, size, density, "
            "added FROM census_hauls ORDER BY id").fetchall()]

    def close(self) -> None:
        self._db.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __repr__(self):
        return f"<CensusStore {self.target}>"


class Recorder:
    """Writes each finished chunk of a search into a store (its `on_chunk`),
    as one haul, begun with the first chunk: a search refused before it
    runs leaves no trace.  A store that fails stops the recording, not the
    search: the error is kept in `error` (and raised by :meth:`check`), and
    the chunks after it are counted in `lost`."""

    def __init__(self, store: CensusStore, haul: dict, soup: Soup):
        self.store, self.soup = store, soup
        self._haul = haul
        self.haul: Optional[int] = None
        #: Soups that were new to the store.
        self.added = 0
        self.error: Optional[StoreError] = None
        #: Soups run but not recorded, after the store failed.
        self.lost = 0

    def check(self) -> None:
        if self.error is not None:
            raise self.error

    def _soup(self, name) -> Soup:
        s = self.soup
        number = int(name[len(s.root):]) if s.root else int(name)
        return Soup(s.rule, s.symmetry, s.root, number, s.size, s.density)

    def __call__(self, tally: Tally) -> None:
        unsettled = dict(tally.unsettled)
        names = set(tally.soups) | set(unsettled)
        if self.error is not None:
            self.lost += len(names)
            return
        soups = [(self._soup(n), tally.soups.get(n, {}), unsettled.get(n)) for n in names]
        objects = {(self.soup.rule, code): (row, self._soup(row.first_soup))
                   for code, row in tally.rows.items()}
        try:
            if self.haul is None:
                self.haul = self.store.begin_haul(**self._haul)
            self.added += self.store.write_soups(self.haul, soups, objects)
        except StoreError as error:
            self.error = error
            self.lost += len(names)


def _soup_name(root: str, number: int):
    return f"{root}{number}" if root else int(number)


def open_census(target: Union[str, os.PathLike], create: bool = False,
                readonly: bool = False) -> CensusStore:
    """Opens the census store at a file path (SQLite) or a ``postgresql://``
    URL.  A store that does not exist is made only when `create`; a file
    that is not a store, or one written by a newer version, is refused.
    With `readonly` a file is only read (it may lie where it cannot be
    written)."""
    return CensusStore(target, create, readonly)
