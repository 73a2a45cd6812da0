"""Census stores that no search wrote: rows made with sqlite3 to hold what a
hostile or broken store may hold, read by every census command.  Nothing is
written outside the site's folder, nothing large is made, and each bad row
is skipped and named in one line."""

import os
import resource
import shutil
import sqlite3
import subprocess
import sys
from contextlib import closing

import pytest

from tessomat.discovery.store import open_census

from census_hauls import RULE, write_haul

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHONPATH = os.pathsep.join([HERE, os.environ.get("PYTHONPATH", "")])
#: Address space a command may take: far above what a census command needs,
#: far below what the hostile rows asked for before they were checked.
MEMORY_LIMIT = 3 * 2**30


def cli(*arguments, cwd=None):
    def limit():
        resource.setrlimit(resource.RLIMIT_AS, (MEMORY_LIMIT, MEMORY_LIMIT))
    return subprocess.run([sys.executable, "-m", "tessomat", *map(str, arguments)],
                          capture_output=True, text=True, timeout=300, preexec_fn=limit,
                          cwd=cwd, env=dict(os.environ, PYTHONPATH=PYTHONPATH))


@pytest.fixture(scope="module")
def good_store(tmp_path_factory):
    path = tmp_path_factory.mktemp("good") / "census.sqlite"
    with open_census(path, create=True) as store:
        write_haul(store, 1, 60)
    return path


def sql(*statements):
    def change(path, folder):
        with closing(sqlite3.connect(path)) as connection, connection:
            for statement in statements:
                connection.execute(statement.replace("{folder}", str(folder)))
    return change


def set_code(code):
    return sql(f"UPDATE census_objects SET code = '{code}' WHERE code = 'xs4_33'",
               f"UPDATE census_soup_objects SET code = '{code}' WHERE code = 'xs4_33'")


# (what the store holds, how it is made, what the skipped line says)
HOSTILE = [
    ("relative-path-code", set_code("../../../../victim/gun"), "not an object's code"),
    ("absolute-path-code", set_code("{folder}/victim/gun"), "not an object's code"),
    ("nul-in-code", sql("UPDATE census_objects SET code = 'xs4_33' || char(0) || 'x' "
                        "WHERE code = 'xs4_33'",
                        "UPDATE census_soup_objects SET code = 'xs4_33' || char(0) || 'x' "
                        "WHERE code = 'xs4_33'"), "not an object's code"),
    ("upper-case-code", set_code("XS4_33"), "not an object's code"),
    ("sample-of-size-1e9", sql("UPDATE census_objects SET size = 1000000000"),
     "a soup size '1000000000' that is not from 1 to 256"),
    ("sample-of-size-16384", sql("UPDATE census_objects SET size = 16384"),
     "a soup size '16384'"),
    # Named by its soup where merge copies it, by its total where it is counted.
    ("negative-count", sql("UPDATE census_soup_objects SET count = -5 WHERE code = 'xp2_7'"),
     "a count '-"),
    ("text-count", sql("UPDATE census_soup_objects SET count = 'many' WHERE code = 'xp2_7'"),
     "that is not a whole number"),
    ("text-density", sql("UPDATE census_objects SET density = 'thick'"),
     "a density 'thick' that is not from 0 to 1"),
    ("huge-seed", sql("UPDATE census_objects SET number = 4611686018427387904"),
     "a seed '4611686018427387904'"),
    ("unknown-symmetry", sql("UPDATE census_objects SET symmetry = 'Z9_1'"),
     "an unknown symmetry 'Z9_1'"),
    ("unparsable-rule", sql("UPDATE census_soups SET rule = 'B3/S23/Q' WHERE id % 2 = 0"),
     "a rule that does not parse"),
    ("huge-cells", sql("UPDATE census_objects SET cells = 'x = 16384, y = 16384' || char(10) "
                       "|| '16384o$16384o$16384o!' WHERE code = 'xq4_153'"), "cells"),
    ("unknown-kind", sql("UPDATE census_objects SET kind = '<script>' WHERE code = 'xp2_7'"),
     "an unknown kind"),
]


def outside(tmp_path, site):
    """Every file under tmp_path but the site's own files and the stores' logs."""
    return sorted(str(p) for p in tmp_path.rglob("*")
                  if p.is_file() and site not in p.parents
                  and not p.name.endswith((".sqlite-wal", ".sqlite-shm")))


#: Rows of the sample soups kept with the objects, which only merge copies: the
#: other commands take a code's sample soup from the soups themselves.
MERGED_ONLY = {"sample-of-size-1e9", "sample-of-size-16384", "text-density", "huge-seed",
               "unknown-symmetry"}


@pytest.mark.parametrize("case, make, message", HOSTILE, ids=[case[0] for case in HOSTILE])
def test_hostile_rows_are_skipped_and_named_by_every_command(tmp_path, good_store, case, make,
                                                             message):
    store = tmp_path / "hostile.sqlite"
    shutil.copyfile(good_store, store)
    (tmp_path / "victim").mkdir()
    make(store, tmp_path)
    site = tmp_path / "deep" / "er" / "still" / "site"
    merged = tmp_path / "merged.sqlite"
    before = outside(tmp_path, site)
    runs = {
        "show": cli("census", "show", store),
        "show rule": cli("census", "show", store, "-r", RULE),
        "export": cli("census", "export", store, tmp_path / "all.json"),
        "html": cli("census", "html", store, site),
        "merge": cli("census", "merge", merged, store),
    }
    # The merged store holds only what was sound: its own site skips nothing.
    runs["merged html"] = cli("census", "html", merged, tmp_path / "merged-site")
    for name, result in runs.items():
        assert result.returncode == 0, (name, result.stderr)
        lines = result.stderr.splitlines()
        assert all(line.startswith("tessomat census: skipped ") for line in lines), \
            (name, result.stderr)
        assert len(lines) <= 11, (name, result.stderr)
    readers = ("merge",) if case in MERGED_ONLY else ("export", "html", "merge")
    for name in readers:
        assert message in runs[name].stderr, (name, runs[name].stderr)
    if case not in MERGED_ONLY:
        assert message in runs["show"].stderr + runs["show rule"].stderr
    assert runs["merged html"].stderr == ""
    made = set(outside(tmp_path, site)) - set(before)
    assert made <= {str(tmp_path / "all.json"), str(merged)} | {
        str(p) for p in (tmp_path / "merged-site").rglob("*")}, made
    assert list((tmp_path / "victim").iterdir()) == []
    assert (site / "index.html").exists()
    # The site's files are named by codes alone.
    for path in site.rglob("*"):
        assert path.name.isascii() and ".." not in path.name


def test_a_store_of_a_5000_digit_schema_is_refused_in_one_line(tmp_path, good_store):
    store = tmp_path / "hostile.sqlite"
    shutil.copyfile(good_store, store)
    sql("UPDATE census_meta SET value = '" + "9" * 5000 + "' WHERE key = 'schema'")(
        store, tmp_path)
    result = cli("census", "show", store)
    assert result.returncode == 2 and result.stderr.count("\n") == 1, result.stderr
    assert "is not a census store (no schema version)" in result.stderr


@pytest.mark.parametrize("arguments, message", [
    (["census", "export", "{store}", "{store}"], "is the store itself"),
    (["census", "html", "{store}", "{folder}"], "would write over the store"),
    (["search", "-n", "2", "-q", "--db", "{store}", "--csv", "{store}"],
     "would write over the store"),
    (["search", "-n", "2", "-q", "--db", "{store}", "--gallery", "{store}"],
     "would write over the store"),
    (["survey", "--rules", "B3/S23", "-n", "2", "-q", "--db", "{store}", "--csv", "{store}"],
     "would write over the store"),
    (["survey", "--rules", "B3/S23", "-n", "2", "-q", "--db", "{store}", "--gallery",
      "{store}"], "would write over the store"),
])
def test_an_output_that_is_the_store_is_refused(tmp_path, good_store, arguments, message):
    folder = tmp_path / "site"
    folder.mkdir()
    store = folder / "index.html"
    shutil.copyfile(good_store, store)
    before = store.read_bytes()
    # The same file by another name: a link in another folder.
    link = tmp_path / "link.sqlite"
    link.symlink_to(store)
    result = cli(*[a.replace("{store}", str(store if n % 2 else link)).replace(
        "{folder}", str(folder)) for n, a in enumerate(arguments)])
    assert result.returncode == 2, result.stderr
    assert result.stderr.count("\n") == 1 and message in result.stderr, result.stderr
    assert store.read_bytes() == before


def test_a_path_with_percent_signs_opens_that_file(tmp_path, good_store):
    shutil.copyfile(good_store, tmp_path / "a%41.sqlite")
    (tmp_path / "aA.sqlite").write_text("not this one")
    result = cli("census", "show", tmp_path / "a%41.sqlite")
    assert result.returncode == 0 and "60 soups of 1 rule " in result.stdout, result.stderr


def test_a_closed_pipe_ends_census_show_quietly(tmp_path, good_store):
    # The reader is gone before the command has started: its first line meets
    # a closed pipe.
    shown = subprocess.run(f"{sys.executable} -m tessomat census show {good_store} -r {RULE} "
                           "| true; echo \"${PIPESTATUS[0]}\"",
                           shell=True, executable="/bin/bash", capture_output=True, text=True,
                           env=dict(os.environ, PYTHONPATH=PYTHONPATH), timeout=120)
    assert shown.stdout.splitlines()[-1] == "141", shown
    assert shown.stderr == ""


@pytest.mark.skipif(os.geteuid() != 0 or shutil.which("setpriv") is None,
                    reason="needs root to hand the store to another user, and setpriv")
def test_a_store_in_a_read_only_folder_is_read_by_a_user_who_cannot_write_it(tmp_path,
                                                                                good_store):
    """The store and its folder belong to another user and are read-only: the
    commands run without the right to override that (as any unprivileged
    user), with no log files beside the store."""
    folder = tmp_path / "theirs"
    folder.mkdir()
    store = folder / "census.sqlite"
    shutil.copyfile(good_store, store)
    with closing(sqlite3.connect(store)) as connection:
        assert connection.execute("PRAGMA journal_mode").fetchone() == ("wal",)
    os.chmod(store, 0o444)
    os.chown(folder, 65534, 65534)
    os.chown(store, 65534, 65534)
    os.chmod(folder, 0o555)
    unprivileged = ["setpriv", "--bounding-set=-dac_override,-dac_read_search,-fowner",
                    sys.executable, "-m", "tessomat", "census"]

    def run(*arguments):
        return subprocess.run(unprivileged + [str(a) for a in arguments], capture_output=True,
                              text=True, timeout=300, env=dict(os.environ, PYTHONPATH=PYTHONPATH))

    try:
        probe = subprocess.run([*unprivileged[:2], "touch", str(folder / "probe")],
                               capture_output=True)
        assert probe.returncode != 0, "the folder is writable after all"
        shown = run("show", store, "-r", RULE)
        assert shown.returncode == 0 and shown.stdout.startswith("60 soups of B3/S23"), shown
        exported = run("export", store, tmp_path / "all.csv")
        assert exported.returncode == 0, exported.stderr
        site = run("html", store, tmp_path / "site")
        assert site.returncode == 0 and (tmp_path / "site" / "index.html").exists(), site.stderr
        merged = run("merge", tmp_path / "mine.sqlite", store)
        assert merged.returncode == 0 and "added 60 soups" in merged.stdout, merged.stderr
        assert sorted(p.name for p in folder.iterdir()) == ["census.sqlite"]
    finally:
        os.chmod(folder, 0o755)


def test_an_unknown_symmetry_is_refused_not_counted_as_no_soups(good_store):
    result = cli("census", "show", good_store, "-r", RULE, "--symmetry", "bogus")
    assert result.returncode == 2 and result.stdout == ""
    assert result.stderr.count("\n") == 1 and "unknown soup symmetry 'bogus'" in result.stderr


def test_pages_of_rules_that_spell_alike_get_names_of_their_own():
    from tessomat.discovery.census_site import page_names
    rules = ["B3/S23", "B3_S23", "B3/S23_2", "b3/s23"] + [f"B3/S23{'/' * n}" for n in range(1, 3000)]
    pages = page_names(rules)
    assert len({name.lower() for name in pages.values()}) == len(rules)
    assert pages["B3/S23"] == "B3_S23"
    assert all(name.replace("_", "").isalnum() for name in pages.values())
