"""The database under a census store: one file of SQLite (the standard
library's ``sqlite3``, nothing to install or start) or a PostgreSQL server
(``psycopg``), spoken to in the same SQL.

Statements are written once, with ``?`` for their parameters; for PostgreSQL
they become ``%s``.  The few words the two spell differently (an
auto-numbered key, taking the lock under which the tables are made) are
filled in here and nowhere else."""

from __future__ import annotations

import os
import sqlite3
import urllib.parse
from contextlib import contextmanager
from typing import Iterable, Optional, Sequence

from ..extras import install_hint

#: The layout of the tables this version writes; a store of a later layout is
#: refused rather than misread, one of an earlier layout upgraded in place
#: (:data:`UPGRADES`).
SCHEMA_VERSION = 2
#: Seconds a writer waits for another to finish its chunk before giving up.
WAIT_SECONDS = 120
#: Seconds spent trying to reach a PostgreSQL server.
CONNECT_SECONDS = 10

TABLES = """
CREATE TABLE IF NOT EXISTS census_meta (
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS census_hauls (
    id {id},
    started TEXT NOT NULL,
    source TEXT NOT NULL,
    rule TEXT NOT NULL,
    symmetry TEXT NOT NULL,
    root TEXT NOT NULL,
    first BIGINT,
    soups BIGINT NOT NULL,
    size INTEGER,
    density DOUBLE PRECISION,
    added BIGINT NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS census_soups (
    id {id},
    rule TEXT NOT NULL,
    symmetry TEXT NOT NULL,
    root TEXT NOT NULL,
    number BIGINT NOT NULL,
    size INTEGER NOT NULL,
    density DOUBLE PRECISION NOT NULL,
    haul BIGINT NOT NULL REFERENCES census_hauls (id),
    unsettled TEXT,
    side INTEGER,
    UNIQUE (rule, symmetry, root, number, size, density));
CREATE TABLE IF NOT EXISTS census_soup_objects (
    soup BIGINT NOT NULL REFERENCES census_soups (id),
    code TEXT NOT NULL,
    count INTEGER NOT NULL,
    PRIMARY KEY (soup, code));
CREATE TABLE IF NOT EXISTS census_objects (
    rule TEXT NOT NULL,
    code TEXT NOT NULL,
    kind TEXT NOT NULL,
    period INTEGER,
    dx INTEGER NOT NULL,
    dy INTEGER NOT NULL,
    population INTEGER NOT NULL,
    cells TEXT,
    symmetry TEXT NOT NULL,
    root TEXT NOT NULL,
    number BIGINT NOT NULL,
    size INTEGER NOT NULL,
    density DOUBLE PRECISION NOT NULL,
    PRIMARY KEY (rule, code))
"""

#: The statements that bring a store of each earlier layout to the next one:
#: 1 to 2 keeps the side of the torus of a soup that outgrew its first one,
#: so that the command that replays it runs it on the same torus (the
#: soups written before have none, as they had then).
UPGRADES = {
    1: ["ALTER TABLE census_soups ADD COLUMN side INTEGER"],
}


class StoreError(ValueError):
    """A store that cannot be opened or used, in one line."""


def is_url(target: str) -> bool:
    return str(target).startswith(("postgresql://", "postgres://"))


#: Parameters of a connection URL's query that hold a secret.
SECRETS = ("password", "sslpassword", "passfile")


def shown(target) -> str:
    """`target` as a message, a store or a page names it: a URL without its
    password, in its user part or its query."""
    text = str(target)
    if not is_url(text):
        return text
    try:
        parts = urllib.parse.urlsplit(text)
        user, at, host = parts.netloc.rpartition("@")
        netloc = f"{user.split(':', 1)[0]}@{host}" if at else host
        query = urllib.parse.urlencode(
            [(key, value) for key, value in urllib.parse.parse_qsl(parts.query,
                                                                   keep_blank_values=True)
             if key.lower() not in SECRETS], safe="/:")
        return urllib.parse.urlunsplit((parts.scheme, netloc, parts.path, query, ""))
    except ValueError:
        return text.split("//", 1)[0] + "//(a URL that does not parse)"


class Database:
    """One connection, autocommitting outside :meth:`transaction`.  A reader
    (`readonly`) opens a file of SQLite read-only, so that it reads a store
    it may not write: in a read-only folder, on a read-only mount."""

    def __init__(self, target, create: bool, readonly: bool = False):
        self.target = shown(target)
        if is_url(str(target)):
            self.postgres = True
            self._connection = _connect_postgres(str(target), self.target)
        else:
            self.postgres = False
            path = os.fspath(target)
            if sqlite3.sqlite_version_info < (3, 35):
                # INSERT ... RETURNING, by which a chunk learns which soups were new.
                raise StoreError(f"a census store needs SQLite 3.35 or newer; Python here "
                                 f"has {sqlite3.sqlite_version}")
            if not create and not os.path.exists(path):
                raise StoreError(f"no census store at {path}")
            if os.path.isdir(path):
                raise StoreError(f"{path} is a folder, not a census store")
            # Every character of the path stands for itself ('%', '?', '#' too).
            uri = "file:" + urllib.parse.quote(os.path.abspath(path), safe="/")
            # A reader that could write the store's folder opens it as a writer
            # would, yet changes nothing, so that the log's files beside it
            # are tidied away when it closes, as a writer's are.
            writable = os.access(path, os.W_OK) and \
                os.access(os.path.dirname(os.path.abspath(path)), os.W_OK)
            mode = "" if create else "?mode=rw" if writable or not readonly else "?mode=ro"
            self._connection = _connect_sqlite(uri + mode, path)
            if readonly and writable:
                self._connection.execute("PRAGMA query_only = ON")
            if readonly and not writable and not _readable(self._connection):
                # A store in the log's mode needs its -shm file beside it,
                # which a read-only folder cannot hold: read the file as it
                # stands, as nobody can be writing it there.
                self._connection.close()
                self._connection = _connect_sqlite(uri + "?immutable=1", path)
            # A process killed mid-chunk still leaves the store sound; only a
            # machine losing power may lose the last chunks written.
            self.execute("PRAGMA synchronous = NORMAL")
        self.in_transaction = False

    def sql(self, text: str) -> str:
        return text.replace("?", "%s") if self.postgres else text

    def execute(self, text: str, parameters: Sequence = ()):
        try:
            return self._connection.execute(self.sql(text), tuple(parameters))
        except Exception as error:
            raise self._error(error) from None

    def executemany(self, text: str, rows: Iterable[Sequence]) -> None:
        rows = list(rows)
        if not rows:
            return
        try:
            if self.postgres:
                with self._connection.cursor() as cursor:
                    cursor.executemany(self.sql(text), rows)
            else:
                self._connection.executemany(text, rows)
        except Exception as error:
            raise self._error(error) from None

    def _error(self, error: Exception) -> Exception:
        if isinstance(error, StoreError):
            return error
        if isinstance(error, sqlite3.DatabaseError) and "not a database" in str(error):
            return StoreError(f"{self.target} is not a census store (not an SQLite file)")
        first = str(error).strip().splitlines()[0] if str(error).strip() else type(error).__name__
        return StoreError(f"{self.target}: {first}")

    @contextmanager
    def transaction(self):
        """All or nothing: a writer killed inside leaves the store as it was
        before.  A second writer waits here for the first to commit."""
        if self.postgres:
            try:
                with self._connection.transaction():
                    self.in_transaction = True
                    try:
                        yield
                    finally:
                        self.in_transaction = False
            except Exception as error:
                # A server lost before or at the commit says so in one line.
                if not _database_error(error):
                    raise
                raise self._error(error) from None
            return
        # IMMEDIATE takes the write lock at once, so that two writers queue up
        # rather than both reading and then failing to upgrade their locks.
        self.execute("BEGIN IMMEDIATE")
        self.in_transaction = True
        try:
            yield
        except BaseException:
            self._connection.execute("ROLLBACK")
            raise
        else:
            self.execute("COMMIT")
        finally:
            self.in_transaction = False

    def create_tables(self) -> None:
        """Makes the tables a new store needs (inside a transaction)."""
        if self.postgres:
            # Two processes making the tables of one new database at once
            # would collide in the catalogue: the second waits for the first.
            self.execute("SELECT pg_advisory_xact_lock(7243119)")
            key = "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"
        else:
            key = "INTEGER PRIMARY KEY"
        for statement in TABLES.format(id=key).split(";"):
            self.execute(statement)

    def upgrade(self, version: int) -> None:
        """Brings the tables of layout `version` to :data:`SCHEMA_VERSION`, in
        one transaction: a store is upgraded whole or left as it was."""
        with self.transaction():
            if self.postgres:
                self.execute("SELECT pg_advisory_xact_lock(7243119)")
            # Another process may have upgraded it while this one waited.
            found = int(first_value(self.execute(
                "SELECT value FROM census_meta WHERE key = 'schema'")))
            for step in range(found, SCHEMA_VERSION):
                for statement in UPGRADES[step]:
                    self.execute(statement)
            self.execute("UPDATE census_meta SET value = ? WHERE key = 'schema'",
                         (str(SCHEMA_VERSION),))

    def tables(self) -> set:
        if self.postgres:
            query = ("SELECT table_name FROM information_schema.tables "
                     "WHERE table_schema = current_schema()")
        else:
            query = "SELECT name FROM sqlite_master WHERE type = 'table'"
        return {name for (name,) in self.execute(query).fetchall()}

    def close(self) -> None:
        try:
            self._connection.close()
        except Exception as error:
            if not _database_error(error):
                raise


def _database_error(error: Exception) -> bool:
    return isinstance(error, sqlite3.Error) or type(error).__module__.startswith("psycopg")


def _connect_sqlite(uri: str, path: str):
    try:
        return sqlite3.connect(uri, uri=True, timeout=WAIT_SECONDS, isolation_level=None)
    except sqlite3.Error as error:
        raise StoreError(f"cannot open {path}: {error}") from None


def _readable(connection) -> bool:
    try:
        connection.execute("SELECT COUNT(*) FROM sqlite_master").fetchone()
    except sqlite3.OperationalError:
        return False
    except sqlite3.DatabaseError:
        return True  # not a database at all: said when the store is checked
    return True


def _connect_postgres(url: str, target: str):
    try:
        import psycopg
    except ImportError:
        raise StoreError(f"a census store on PostgreSQL needs psycopg "
                         f"({install_hint('postgres')})") from None
    try:
        return psycopg.connect(url, autocommit=True, connect_timeout=CONNECT_SECONDS)
    except psycopg.Error as error:
        lines = [line.strip() for line in str(error).splitlines() if line.strip()]
        reason = lines[-1] if lines else type(error).__name__
        raise StoreError(f"cannot reach the census store at {target}: {reason}") from None


def values_rows(count: int, width: int) -> str:
    """``(?, ?), (?, ?)`` for `count` rows of `width` values."""
    row = "(" + ", ".join("?" * width) + ")"
    return ", ".join([row] * count)


def first_value(cursor) -> Optional[object]:
    row = cursor.fetchone()
    return None if row is None else row[0]
