"""The community's soup library, python-lifelib, as a peer of soup searches
and surveys (the `bench` extra).

Its script is the ten lines a person would write: hash a soup, advance it
6000 generations on the plane, cut it into components and name each with
oscar().  lifelib compiles each rule into a shared object on first use (tens
of seconds to minutes); the time a compile took is kept in a cache file, so
that a later run counts it without compiling again.
"""

from __future__ import annotations

import json
import os
import subprocess
import sys
import threading
import time
from collections import Counter
from pathlib import Path

GENERATIONS = 6000
#: Seconds the script may spend on the soups of one rule of a family before it
#: is stopped (an exploding soup advanced 6000 generations can take minutes).
BUDGET = 150
CACHE = Path(os.environ.get("XDG_CACHE_HOME", Path.home() / ".cache")) / \
    "tessomat-bench" / "lifelib-compiles.json"


def available() -> bool:
    try:
        import lifelib  # noqa: F401
    except ImportError:
        return False
    return True


def _census_name(rule: str) -> str:
    """lifelib's name of a Life-like, isotropic or Generations rule: B36/S23 ->
    b36s23, B2n3/S23-q -> b2n3s23-q, B2/S/C3 -> g3b2s."""
    from tessomat.rules.extended import parse_any_rule
    name = parse_any_rule(rule).name
    parts = name.split("/")
    if len(parts) == 3 and parts[2].startswith("C"):
        return f"g{parts[2][1:]}{parts[0]}{parts[1]}".lower()
    if len(parts) != 2 or not parts[0].startswith("B") or not parts[1].startswith("S"):
        raise ValueError(f"the lifelib peer runs Life-like, isotropic and Generations rules, "
                         f"not {rule}")
    return (parts[0] + parts[1]).lower()


def load(rule: str):
    """(lifetree, seconds of the compile) for a rule: compiled now, or once
    before with its time kept in the cache file."""
    import lifelib
    name = _census_name(rule)
    kept = json.loads(CACHE.read_text()) if CACHE.exists() else {}
    started = time.perf_counter()
    session = lifelib.load_rules(name, force_compile=name not in kept)
    took = time.perf_counter() - started
    if name not in kept:
        kept[name] = took
        CACHE.parent.mkdir(parents=True, exist_ok=True)
        CACHE.write_text(json.dumps(kept, indent=1))
    return session.lifetree(n_layers=1), kept[name]


def soups(lifetree, rule: str, count: int, first: int = 1, root: str = "k_tessomat_") -> Counter:
    """The script: `count` hashed soups of the rule, each advanced and its
    components named; the census of their codes."""
    name, census = _census_name(rule), Counter()
    for n in range(first, first + count):
        pattern = lifetree.hashsoup(name, "C1", f"{root}{n}").advance(GENERATIONS)
        for part in pattern.components():
            census[part.oscar(verbose=False, return_apgcode=True).get("apgcode", "?")] += 1
    return census


def codes_of(lifetree, rule: str, cells) -> Counter:
    """The script's census of one given soup (a 2-D array of 0 and 1)."""
    import tessomat
    pattern = lifetree.pattern(tessomat.to_rle(cells), _census_name(rule))
    census = Counter()
    for part in pattern.advance(GENERATIONS).components():
        census[part.oscar(verbose=False, return_apgcode=True).get("apgcode", "?")] += 1
    return census


def timed_soups(rule: str, count: int, budget: float = BUDGET):
    """(seconds for `count` soups of the rule, "" when measured whole, "about "
    when scaled, "at least " when bounded): the script runs in a child
    process, stopped after `budget` seconds; the time of the soups it
    finished is scaled to `count`, or, when it finished none, the budget is
    a lower bound."""
    code = ("import sys, time, lifelib_peer as p\n"
            "tree, _ = p.load(sys.argv[1])\n"
            "print('ready', flush=True)\n"
            "for n in range(1, int(sys.argv[2]) + 1):\n"
            "    p.soups(tree, sys.argv[1], 1, n)\n"
            "    print('soup', flush=True)\n")
    child = subprocess.Popen([sys.executable, "-c", code, rule, str(count)],
                             cwd=os.path.dirname(os.path.abspath(__file__)),
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    done, started = 0, None
    timer = threading.Timer(budget, child.kill)
    try:
        for line in child.stdout:
            if line.startswith("ready"):
                started = time.perf_counter()
                timer.start()
            elif line.startswith("soup"):
                done += 1
        child.wait()
    finally:
        timer.cancel()
        if child.poll() is None:
            child.kill()
    if started is None:
        raise RuntimeError(f"python-lifelib could not run {rule}")
    took = time.perf_counter() - started
    if done == count:
        return took, ""
    return (took * count / done, "about ") if done else (budget, "at least ")
