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

Symmetries are kept apart: a census, its sample soups and its totals are
those of one rule and one symmetry.  A store written by an earlier version
is upgraded in place when it is opened to be written, keeping every soup, and
read as it is when opened read-only.
"""

from __future__ import annotations

import os
import shlex
from dataclasses import dataclass, field
from datetime import datetime, timezone
from typing import Dict, List, Optional, Set, Tuple, Union

from ..io.rle import to_rle
from ..rules.extended import parse_any_rule
from .census import Census, CensusRow, Tally, soup_order
from .census import Soup as SoupName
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
    #: The side of the torus the soup settled on, when it outgrew the first
    #: one (None: the first); not part of what the soup is.
    side: Optional[int] = field(default=None, compare=False)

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
        if self.side is not None:
            words += ["-s", f"{self.side}x{self.side}"]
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
    """A rule's line in the index, for one symmetry: its soups, the kinds of
    object its settled soups left (distinct codes) and how many of those
    kinds are ships."""

    rule: str
    symmetry: str
    soups: int
    kinds: int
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
        #: Whether the soups keep their torus's side (a store of the first
        #: layout read without being upgraded does not).
        self._sides = True
        try:
            self._check(create, readonly)
        except BaseException:
            self._db.close()
            raise
        self.target = self._db.target
        #: The rows read back that no search writes, skipped (see store_rows).
        self.skipped = Skipped()

    def _check(self, create: bool, readonly: bool) -> None:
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
        if int(version) < SCHEMA_VERSION:
            if readonly:
                # Read as it is, changing nothing: its soups have no side.
                self._sides = False
            else:
                db.upgrade(int(version))

    def _side(self, table: str = "s.") -> str:
        return f"{table}side" if self._sides else "NULL"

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
        first = soup_range(rule, seed, size, density, symmetry)
        return Recorder(self, dict(source="search", rule=first.rule, soups=soups,
                                   symmetry=symmetry, root=first.root, first=first.number,
                                   size=first.size, density=first.density), first)

    def known(self, rule, soups: int, seed=1, size: int = DEFAULT_SOUP_SIZE,
              density: float = DEFAULT_DENSITY,
              symmetry: str = DEFAULT_SYMMETRY) -> Set[SoupName]:
        """The soups of a search of `soups` soups from `seed` (as
        :meth:`recorder` takes them) that this store holds already, as the
        search names them."""
        first = soup_range(rule, seed, size, density, symmetry)
        return {_soup_name(first.root, number) for (number,) in self._db.execute(
            "SELECT number FROM census_soups WHERE rule = ? AND symmetry = ? AND root = ? "
            "AND size = ? AND density = ? AND number >= ? AND number < ?",
            (first.rule, symmetry, first.root, first.size, first.density, first.number,
             first.number + soups)).fetchall()}

    def search(self, rule, soups: int = 1000, seed=1, soup_size: int = DEFAULT_SOUP_SIZE,
               density: float = DEFAULT_DENSITY, symmetry: str = DEFAULT_SYMMETRY,
               **options) -> Tuple[Census, int]:
        """Runs :func:`~tessomat.search` (`options` as it takes them), writing
        each chunk of soups into this store as it is done; returns the census
        of the search and how many of its soups were new to the store.  Soups
        the store holds already are not run again: the census is the store's
        census of the search's soups.  A store that fails meanwhile raises
        :class:`StoreError` once the search is done, with the census of the
        soups run in its `census`."""
        from .search import search
        recorder = self.recorder(rule, soups, seed, soup_size, density, symmetry)
        known = self.known(rule, soups, seed, soup_size, density, symmetry)
        ran = search(rule, soups, seed, soup_size, density, symmetry=symmetry,
                     on_chunk=recorder, skip=known, **options)
        if recorder.error is not None:
            recorder.error.census = ran
            recorder.check()
        census = self.census(rule, symmetry, seed=seed, soups=soups, soup_size=soup_size,
                             density=density)
        census.seconds_stepping, census.seconds_objects = (ran.seconds_stepping,
                                                           ran.seconds_objects)
        census.device = ran.device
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
                               soup.density, haul, unsettled, soup.side]
                ids = db.execute(
                    "INSERT INTO census_soups (rule, symmetry, root, number, size, density, "
                    "haul, unsettled, side) VALUES " + values_rows(len(part), 9) +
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
                "SELECT id, rule, symmetry, root, number, size, density, unsettled, "
                f"{other._side('')} FROM census_soups WHERE id > ? ORDER BY id LIMIT ?",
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
                batch.append((Soup(*row[1:7], side=row[8]), codes[row[0]], row[7]))
            added += self.write_soups(haul, batch, {})
        # The facts and samples last: a merge cut short adds no sample of a
        # soup it did not add.
        self.write_soups(haul, [], objects)
        return added

    # Reading

    def rules(self) -> List[str]:
        """The rules with soups, most searched first."""
        return list(dict.fromkeys(summary.rule for summary in self.summary()))

    def symmetries(self, rule) -> List[str]:
        """The symmetries of `rule`'s soups, most searched first."""
        name = rule_name(rule)
        return [s.symmetry for s in self.summary() if s.rule == name]

    def summary(self) -> List[RuleSummary]:
        """A line per rule and symmetry, most searched first; the soups of a
        rule that no search writes are skipped (see store_rows)."""
        soups = self._db.execute("SELECT rule, symmetry, COUNT(*) FROM census_soups "
                                 "GROUP BY rule, symmetry").fetchall()
        # Kinds left by settled soups: ships caught flying out of soups that
        # did not settle are kept apart, as a search keeps them.
        kinds = {(rule, symmetry): (int(found), int(ships or 0))
                 for rule, symmetry, found, ships in self._db.execute(
            "SELECT s.rule, s.symmetry, COUNT(DISTINCT o.code), "
            "COUNT(DISTINCT CASE WHEN c.kind = 'spaceship' THEN o.code END) "
            "FROM census_soup_objects o JOIN census_soups s ON s.id = o.soup "
            "JOIN census_objects c ON c.rule = s.rule AND c.code = o.code "
            "WHERE s.unsettled IS NULL AND c.kind <> 'pattern' "
            "GROUP BY s.rule, s.symmetry").fetchall()}
        found = []
        for rule, symmetry, count in soups:
            problem = rule_problem(rule)
            if problem is None and parse_any_rule(rule).name != rule:
                problem = "a rule not written as a search writes it"
            if problem is None:
                try:
                    check_symmetry(symmetry)
                except ValueError as error:
                    problem = str(error)
            if problem is not None:
                self.skipped.add(f"the soups of rule {shown_code(rule)}", BadRow(problem))
                continue
            found.append(RuleSummary(rule, symmetry, int(count),
                                     *kinds.get((rule, symmetry), (0, 0))))
        return sorted(found, key=lambda s: (-s.soups, s.rule, s.symmetry))

    def census(self, rule, symmetry: Optional[str] = None, *, seed=None,
               soups: Optional[int] = None, soup_size: int = DEFAULT_SOUP_SIZE,
               density: float = DEFAULT_DENSITY) -> Census:
        """The census of `rule`'s soups of one `symmetry` (None: of every
        symmetry together), or with `seed` and `soups`, of the soups of that
        search (those the store holds).  Each row's `first_soup` is its sample
        soup, the first soup of the census that made it (:meth:`samples`
        says how to show it); ships caught flying out of soups that did not
        settle are the census's `unsettled_ships`."""
        name = rule_name(rule)
        if seed is not None and symmetry is None:
            symmetry = DEFAULT_SYMMETRY
        if symmetry is not None:
            check_symmetry(symmetry)
        where, parameters = _where(name, symmetry, seed, soups, soup_size, density)
        total = int(first_value(self._db.execute(
            f"SELECT COUNT(*) FROM census_soups s WHERE {where}", parameters)))
        samples = self._samples(where, parameters)
        facts = {row[0]: row for row in self._db.execute(
            "SELECT code, kind, period, dx, dy, population, cells "
            "FROM census_objects WHERE rule = ?", (name,)).fetchall()}
        found: Dict[bool, List[CensusRow]] = {False: [], True: []}
        for (code, loose), (count, sample) in samples.items():
            fact = facts.get(code) or (code, "pattern", None, 0, 0, 0, None)
            try:
                if code in facts:
                    check_object(*fact[1:7])
                found[loose].append(CensusRow(code, fact[1], fact[2], fact[3], fact[4],
                                              fact[5], count, sample.name, cells_of(fact[6])))
            except BadRow as error:
                self.skipped.add(f"object {shown_code(code)} of {name}", error)
        for rows in found.values():
            rows.sort(key=lambda r: (-r.count, r.code))
        unsettled = [(soup.name, reason) for soup, reason in self._unsettled(where, parameters)]
        unsettled.sort(key=lambda u: (soup_order(u[0]), u[1]))
        sides = {_soup_name(root, number): int(side) for root, number, side in self._db.execute(
            f"SELECT s.root, s.number, {self._side()} FROM census_soups s WHERE {where} "
            f"AND {self._side()} IS NOT NULL", parameters).fetchall() if _whole_side(side)}
        census = Census(name, total, found[False], unsettled, found[True],
                        symmetry=symmetry or DEFAULT_SYMMETRY, sides=sides)
        if seed is not None:
            first = soup_range(name, seed, soup_size, density, census.symmetry)
            census.seed, census.soup_size, census.density = seed, first.size, first.density
        return census

    def samples(self, rule, symmetry: Optional[str] = None) -> Dict[str, Soup]:
        """The sample soup of each code of the census of `rule`'s soups of
        `symmetry` (None: of every symmetry): the first soup that made it, as
        :meth:`census` names it, with the command that shows it."""
        if symmetry is not None:
            check_symmetry(symmetry)
        where, parameters = _where(rule_name(rule), symmetry)
        return {code: sample for (code, loose), (_, sample)
                in self._samples(where, parameters).items() if not loose}

    def unsettled(self, rule, symmetry: Optional[str] = None) -> List[Tuple[Soup, str]]:
        """The soups of `rule` (of `symmetry`) that did not settle, in the
        order they run, with why (their growth code first, when they have
        one): each Soup with the command that replays it."""
        if symmetry is not None:
            check_symmetry(symmetry)
        where, parameters = _where(rule_name(rule), symmetry)
        return sorted(self._unsettled(where, parameters),
                      key=lambda item: (_soup_key(item[0]), item[1]))

    def _unsettled(self, where: str, parameters: list) -> List[Tuple[Soup, str]]:
        found = []
        for row in self._db.execute(
                "SELECT s.symmetry, s.root, s.number, s.size, s.density, s.unsettled, "
                f"{self._side()} FROM census_soups s WHERE {where} AND s.unsettled IS NOT NULL",
                parameters).fetchall():
            try:
                check_soup(parameters[0], *row[:5])
                check_reason(row[5])
            except BadRow as error:
                self.skipped.add(f"an unsettled soup of {parameters[0]}", error)
                continue
            found.append((Soup(parameters[0], *row[:5],
                               side=row[6] if _whole_side(row[6]) else None), row[5]))
        return found

    def _samples(self, where: str, parameters: list) -> Dict[Tuple[str, bool],
                                                              Tuple[int, Soup]]:
        """(count, sample soup) of each code, by (code, whether it came from
        soups that did not settle: ships caught flying out of them)."""
        loose = "CASE WHEN s.unsettled IS NULL OR SUBSTR(o.code, 1, 3) = 'zz_' THEN 0 ELSE 1 END"
        groups = self._db.execute(
            f"SELECT o.code, {loose}, s.symmetry, s.root, s.size, s.density, SUM(o.count), "
            "MIN(s.number) FROM census_soup_objects o JOIN census_soups s ON s.id = o.soup "
            f"WHERE {where} GROUP BY o.code, {loose}, s.symmetry, s.root, s.size, s.density",
            parameters).fetchall()
        found: Dict[Tuple[str, bool], Tuple[int, Soup]] = {}
        for code, is_loose, symmetry, root, size, density, count, number in groups:
            try:
                check_code(code)
                check_count(count)
                check_soup(parameters[0], symmetry, root, number, size, density)
            except BadRow as error:
                self.skipped.add(f"object {shown_code(code)} of {parameters[0]}", error)
                continue
            key = (code, bool(is_loose))
            soup = Soup(parameters[0], symmetry, root, int(number), int(size), float(density))
            kept = found.get(key)
            if kept is None:
                found[key] = (int(count), soup)
            else:
                first = min(kept[1], soup, key=_soup_key)
                found[key] = (kept[0] + int(count), first)
        # The torus of each sample soup that outgrew its first one.
        sides = {}
        for symmetry, root, number, size, density, side in self._db.execute(
                f"SELECT s.symmetry, s.root, s.number, s.size, s.density, {self._side()} "
                f"FROM census_soups s WHERE {where} AND {self._side()} IS NOT NULL",
                parameters).fetchall():
            if _whole_side(side):
                sides[(symmetry, root, number, size, density)] = int(side)
        return {key: (count, Soup(*_fields(soup), side=sides.get(_fields(soup)[1:])))
                for key, (count, soup) in found.items()}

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

    def _soup(self, name, sides: Optional[Dict] = None) -> Soup:
        s = self.soup
        number = int(name[len(s.root):]) if s.root else int(name)
        return Soup(s.rule, s.symmetry, s.root, number, s.size, s.density,
                    side=(sides or {}).get(name))

    def __call__(self, tally: Tally) -> None:
        unsettled = dict(tally.unsettled)
        names = set(tally.soups) | set(unsettled)
        if self.error is not None:
            self.lost += len(names)
            return
        soups = [(self._soup(n, tally.sides), tally.soups.get(n, {}), unsettled.get(n))
                 for n in names]
        # The facts of ships caught flying out of soups that did not settle
        # too, kept for when no settled soup leaves one.
        objects = {(self.soup.rule, code): (row, self._soup(row.first_soup))
                   for code, row in {**tally.unsettled_ships, **tally.rows}.items()}
        try:
            if self.haul is None:
                self.haul = self.store.begin_haul(**self._haul)
            self.added += self.store.write_soups(self.haul, soups, objects)
        except StoreError as error:
            self.error = error
            self.lost += len(names)


def soup_range(rule, seed, size: int = DEFAULT_SOUP_SIZE, density: float = DEFAULT_DENSITY,
               symmetry: str = DEFAULT_SYMMETRY) -> Soup:
    """The first soup of a search from `seed`: a whole number, or a seed
    string whose soups are the root followed by 0, 1, ..."""
    name = rule_name(rule)
    if isinstance(seed, str):
        # The census's own soups: their size is their symmetry's, and they
        # have no density of their own.
        return Soup(name, symmetry, seed, 0, max(hashsoup(seed, symmetry).shape),
                    DEFAULT_DENSITY)
    return Soup(name, symmetry, INTEGER_ROOT, int(seed), size, float(density))


def _where(rule: str, symmetry: Optional[str] = None, seed=None, soups: Optional[int] = None,
           size: int = DEFAULT_SOUP_SIZE, density: float = DEFAULT_DENSITY):
    """The condition on soups ``s`` of a rule (and a symmetry, or a search's
    soups), with its parameters, the rule's name first."""
    where, parameters = "s.rule = ?", [rule]
    if symmetry is not None:
        where, parameters = where + " AND s.symmetry = ?", parameters + [symmetry]
    if seed is not None:
        first = soup_range(rule, seed, size, density, symmetry or DEFAULT_SYMMETRY)
        where += (" AND s.root = ? AND s.size = ? AND s.density = ? AND s.number >= ? "
                  "AND s.number < ?")
        parameters += [first.root, first.size, first.density, first.number,
                       first.number + (soups or 1)]
    return where, parameters


def _whole_side(side) -> bool:
    """Whether a soup's torus side read back is one a search writes."""
    return isinstance(side, int) and not isinstance(side, bool) and 0 < side <= 1 << 20


def _soup_key(soup: Soup):
    return (soup_order(soup.name), soup.symmetry, soup.size, soup.density)


def _fields(soup: Soup) -> tuple:
    return (soup.rule, soup.symmetry, soup.root, soup.number, soup.size, soup.density)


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
