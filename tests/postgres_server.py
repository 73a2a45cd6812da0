"""A PostgreSQL server of the tests' own, from Debian's binaries: a fresh
cluster in a temporary folder, listening only on a Unix socket there, run by
an unprivileged user (PostgreSQL refuses to run as root), stopped and
removed after."""

import glob
import os
import pwd
import shutil
import subprocess
import tempfile
from typing import Optional

#: The user the server runs as when the tests run as root.
UNPRIVILEGED = "nobody"


def binaries() -> Optional[str]:
    """The folder of the newest installed PostgreSQL's programs, or None."""
    found = sorted(glob.glob("/usr/lib/postgresql/*/bin/pg_ctl"),
                   key=lambda path: int(path.split("/")[-3]))
    return os.path.dirname(found[-1]) if found else None


class PostgresServer:
    def __init__(self):
        self.bin = binaries()
        if self.bin is None:
            raise RuntimeError("PostgreSQL is not installed (Debian's postgresql package)")
        self.folder = tempfile.mkdtemp(prefix="tessomat-pg-")
        self.data = os.path.join(self.folder, "data")
        self.user = None
        if os.geteuid() == 0:
            self.user = UNPRIVILEGED
            entry = pwd.getpwnam(UNPRIVILEGED)
            os.chown(self.folder, entry.pw_uid, entry.pw_gid)
        self._run("initdb", "-D", self.data, "-U", "census", "--auth=trust", "-E", "UTF8",
                  "--no-sync")
        options = f"-k {self.folder} -c listen_addresses='' -c fsync=off"
        self._run("pg_ctl", "-D", self.data, "-o", options, "-l",
                  os.path.join(self.folder, "log"), "-w", "-t", "60", "start")
        self.url = f"postgresql://census@/postgres?host={self.folder}"

    def _run(self, program: str, *arguments: str) -> None:
        result = subprocess.run([os.path.join(self.bin, program), *arguments],
                                user=self.user, cwd=self.folder, capture_output=True,
                                text=True, timeout=120)
        if result.returncode:
            raise RuntimeError(f"{program} failed: {result.stderr.strip() or result.stdout}")

    def database(self, name: str) -> str:
        """The URL of a new, empty database on this server."""
        import psycopg
        with psycopg.connect(self.url, autocommit=True) as connection:
            connection.execute(f'CREATE DATABASE "{name}"')
        return f"postgresql://census@/{name}?host={self.folder}"

    def halt(self) -> None:
        """Stops the server at once, as a crash would, keeping its files."""
        self._run("pg_ctl", "-D", self.data, "-m", "immediate", "-w", "stop")

    def stop(self) -> None:
        try:
            if os.path.exists(os.path.join(self.data, "postmaster.pid")):
                self._run("pg_ctl", "-D", self.data, "-m", "fast", "-w", "stop")
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)
