"""Soup searches on the native engine: the soups of each rule run on a
thread per core (:class:`tessomat._engine.SoupRunner`), as if on the tori of
:mod:`.soup_runs` but on a plane, stepped only where something changes.
The engine looks at each soup every `STEP` generations itself and stops it
only when the search must look: ships that may be flying out (caught here by
:func:`.escapes.escaped_ships`, as on the other devices), a grid that
repeats, or the end of its run.

A settled grid comes cut into groups of cells that cannot interact over a
period, each in a canonical orientation: a group's objects are worked out
once (:func:`.objects.objects`) and kept by its cells, so that the same
blocks and blinkers, met again in soup after soup, cost a dictionary look-up.
A group with a cluster that alone is no object (it only holds together with
its neighbours) is not kept: its soup's whole grid is looked at instead.
"""

from __future__ import annotations

import os
import time
from typing import Callable, Dict, List, Optional

import numpy as np

from .. import _engine
from .census import Tally
from .escapes import MARGIN, flying_away, group_objects
from .growth import GENERATIONS, LARGEST_AREA, code_of_growth, growth_code
from .native_rules import native_rule
from .objects import Object, _clusters, _piece, objects
from .soup_limits import ASH_MARGIN, CROWDED, HISTORY, STEP, SWARM, TORUS_DOUBLINGS
from .soups import torus_side

#: Soups running or waiting on the engine at once, per thread.
IN_FLIGHT = 8
#: Groups of cells whose objects are kept per rule.
KEPT_GROUPS = 50000


def threads() -> int:
    """Threads the native engine runs soups on: one per core this process may use."""
    try:
        return max(1, len(os.sched_getaffinity(0)))
    except AttributeError:  # not on Linux
        return max(1, os.cpu_count() or 1)


def _oriented_back(cells: np.ndarray, orientation: int) -> np.ndarray:
    """Cells of a group's canonical orientation turned back into the grid's."""
    if orientation & 4:
        cells = cells.T
    if orientation & 2:
        cells = cells[:, ::-1]
    if orientation & 1:
        cells = cells[::-1]
    return np.ascontiguousarray(cells)


class _Groups:
    """The objects of groups of cells by their key, for one rule; None for a
    group whose objects depend on what lies around it."""

    def __init__(self, spec, max_period: int):
        self.spec, self.max_period = spec, max_period
        self.kept: Dict[bytes, Optional[List[Object]]] = {}

    def objects(self, key: bytes, rows: int, cols: int) -> Optional[List[Object]]:
        if key in self.kept:
            return self.kept[key]
        cells = np.frombuffer(key, dtype=np.uint8, offset=4).reshape(rows, cols)
        grid = np.pad(cells, 4)
        from .steppers import rule_stepper
        stepper = rule_stepper(self.spec)[0]
        alone = all(_piece(grid, cluster, stepper, self.max_period, 128).run.kind != "pattern"
                    for cluster in _clusters(grid != 0))
        found = objects(grid, self.spec, self.max_period, torus=False) if alone else None
        if len(self.kept) >= KEPT_GROUPS:
            self.kept.clear()
        self.kept[key] = found
        return found


class _Learnt:
    """What the searches of one rule (and longest period) in this process
    have worked out of the groups of cells they met, kept from search to
    search: the objects of settled groups, of groups flying out, and what the
    engine is told of the latter."""

    def __init__(self, spec, max_period: int):
        self.groups = _Groups(spec, max_period)
        self.seen: dict = {}  # :func:`.escapes.group_objects`'s memo
        #: The objects of the groups the engine catches as ships, by key.
        self.ship_objects: Dict[bytes, List[Object]] = {}
        #: What the engine is told of each group flying out: (ships, places).
        self.book: Dict[bytes, tuple] = {}

    def teach(self, runner) -> None:
        for key, (ships, places) in self.book.items():
            runner.learn(key, ships, places)


#: Rules whose learning is kept.
KEPT_RULES = 16
_learnt: Dict[tuple, _Learnt] = {}


def _learnt_of(spec, max_period: int) -> _Learnt:
    from .steppers import _key
    try:
        key = (_key(spec), max_period)
    except (TypeError, ValueError):
        return _Learnt(spec, max_period)
    found = _learnt.get(key)
    if found is None:
        if len(_learnt) >= KEPT_RULES:
            _learnt.clear()
        found = _learnt[key] = _Learnt(spec, max_period)
    if len(found.book) >= KEPT_GROUPS:
        found.book.clear()
    return found


class _Rule:
    def __init__(self, job, table: np.ndarray, states: int):
        self.job, self.table, self.states = job, table, states
        self.tally = Tally()
        learnt = _learnt_of(job.rule, job.max_period)
        self.learnt = learnt
        self.seen, self.groups, self.ship_objects = learnt.seen, learnt.groups, \
            learnt.ship_objects
        self.runner = None


class _Soup:
    def __init__(self, rule: _Rule, seed):
        self.rule, self.seed = rule, seed


#: Chunks a worker process may finish ahead of the first one not yet done.
AHEAD = 4


def run_in_processes(jobs, arrived: Callable) -> None:
    """Runs jobs (each a chunk of soups) in a worker process per core
    (:mod:`.native_worker`), each on one thread, calling `arrived(tally)` here
    for each in their order (a store then holds the soups of a search from
    its first, whenever it stops): the search's own looks at its soups, in
    Python, then share the cores too.  Ctrl-C, or an error, stops them all."""
    import subprocess
    import sys
    import threading
    from dataclasses import replace
    from .worker_pipe import receive, send

    jobs = iter(jobs)
    state = threading.Condition()
    taken = [0]  # chunks handed to workers
    delivered = [0]  # chunks given to `arrived`
    finished: Dict[int, tuple] = {}
    stopping = False
    workers = [subprocess.Popen([sys.executable, "-m", "tessomat.discovery.native_worker"],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
               for _ in range(threads())]

    def feed(worker) -> None:
        # One chunk at a time and only a few ahead, so that memory stays
        # bounded by the chunks, however many the search has.
        while True:
            with state:
                state.wait_for(lambda: taken[0] < delivered[0] + AHEAD * len(workers))
                job = next(jobs, None)
                if job is None:
                    finished.setdefault(-1, ("end", None))
                    state.notify_all()
                    return
                number = taken[0]
                taken[0] += 1
            try:
                send(worker.stdin, replace(job, threads=1))
                result = receive(worker.stdout)
            except (EOFError, OSError, ValueError) as error:
                if stopping:
                    return  # the search ended (Ctrl-C, an error): its workers are gone
                result = ("error", RuntimeError("a search worker process ended: "
                                                f"{error or 'no answer'}"))
            with state:
                finished[number] = result
                state.notify_all()

    feeders = [threading.Thread(target=feed, args=(worker,), daemon=True) for worker in workers]
    try:
        for feeder in feeders:
            feeder.start()
        while True:
            with state:
                state.wait_for(lambda: delivered[0] in finished or (
                    -1 in finished and delivered[0] >= taken[0]))
                if delivered[0] not in finished:
                    return
                kind, value = finished.pop(delivered[0])
            if kind == "error":
                raise value
            arrived(value)
            with state:
                delivered[0] += 1
                state.notify_all()
    finally:
        stopping = True
        for worker in workers:
            if worker.poll() is None:
                worker.kill()
            worker.wait()
            for stream in (worker.stdin, worker.stdout):
                try:
                    stream.close()
                except OSError:
                    pass


def native_growth_code(cells: np.ndarray, table: np.ndarray, states: int, stepper) -> Optional[str]:
    """:func:`.growth.growth_code` run on the native engine (on the CPU
    stepper when the pattern goes further than the engine's plane)."""
    from .apgcode import crop
    cells = np.ascontiguousarray(crop(np.asarray(cells, dtype=np.uint8))[0])
    populations, area, ended = _engine.soup_growth(table, states, cells, GENERATIONS,
                                                   LARGEST_AREA)
    if ended == "edge":
        return growth_code(cells, stepper)
    if ended == "died":
        return None
    return code_of_growth(populations, area)


def run_native(jobs, progress: Optional[Callable[[int], None]] = None) -> List[Tally]:
    """Runs the soups of jobs (:class:`.soup_runs.SearchJob`, each of its own
    rule, which :func:`.native_rules.native_rule` takes) on the native engine
    and returns each job's tally."""
    job = jobs[0]
    side = torus_side(job.soup_size)
    rules = []
    for one in jobs:
        table, states = native_rule(one.rule)
        rules.append(_Rule(one, table, states))
    count = job.threads or threads()
    waiting = [(rule, seed) for rule in rules for seed in rule.job.seeds]
    waiting.reverse()
    running: Dict[int, _Soup] = {}
    left = {id(rule): len(rule.job.seeds) for rule in rules}
    next_id = 0
    looking = stepping = 0.0  # seconds of the threads, and of looking at soups here
    try:
        while waiting or running:
            while waiting and len(running) < IN_FLIGHT * count:
                rule, seed = waiting.pop()
                if rule.runner is None:
                    # The looks of the other devices' searches (a grid is
                    # compared with those of the HISTORY + 1 looks before).
                    rule.runner = _engine.SoupRunner(
                        rule.table, rule.states, side, TORUS_DOUBLINGS, job.soup_size,
                        job.max_generations, job.max_period, count, STEP, HISTORY + 1,
                        ASH_MARGIN, CROWDED, SWARM)
                    rule.learnt.teach(rule.runner)
                running[next_id] = _Soup(rule, seed)
                rule.runner.submit(next_id, np.ascontiguousarray(job.soup(rule.states, seed)))
                next_id += 1
            reports = []
            for rule in {id(s.rule): s.rule for s in running.values()}.values():
                reports += rule.runner.wait(0 if reports else 20)
            began = time.perf_counter()
            for number, event, generation, at_side, restarts in reports:
                soup = running[number]
                if event == "reach":
                    _reach(soup, number, at_side)
                    continue
                _stopped(soup, number, event, at_side, side)
                soup.rule.runner.finish(number)
                del running[number]
                left[id(soup.rule)] -= 1
                if not left[id(soup.rule)]:
                    stepping += soup.rule.runner.seconds
                    soup.rule.runner = None
                if progress is not None:
                    progress(1)
            looking += time.perf_counter() - began
    finally:
        for rule in rules:
            rule.runner = None
    for one, rule in zip(jobs, rules):
        rule.tally.seconds = (stepping / len(rules), looking / len(rules))
        rule.tally.seeds = list(one.seeds)
    return [rule.tally for rule in rules]


def _escaped(soup: _Soup, number: int, side: int, radius: int, beyond: int):
    """[(group number, its ships)] of the groups of a stopped soup that are
    ships flying out, as :func:`.escapes.escaped_ships` finds them; what each
    group is, the engine learns, to catch such ships itself next time."""
    rule, job = soup.rule, soup.rule.job
    found = []
    for n, (key, left, top) in enumerate(rule.runner.escapes(number, radius, beyond)):
        rows, cols = key[0] << 8 | key[1], key[2] << 8 | key[3]
        group = np.frombuffer(key, dtype=np.uint8, offset=4).reshape(rows, cols)
        alone = group_objects(group, job.rule, job.max_period, rule.seen)
        ships = all(one.kind == "spaceship" for one in alone) and bool(alone)
        places = [(one.left - MARGIN, one.top - MARGIN, one.dx, one.dy)
                  for one in alone] if ships else []
        rule.runner.learn(key, ships, places)
        rule.learnt.book[key] = (ships, places)
        if ships:
            rule.ship_objects[key] = alone
        caught = flying_away(alone, left, top, (side, side))
        if caught:
            found.append((n, caught))
    return found


def _reach(soup: _Soup, number: int, side: int) -> None:
    """Catches the ships flying out of a soup, as the other devices do."""
    runner, job = soup.rule.runner, soup.rule.job
    radius = job.soup_size // 2 + ASH_MARGIN
    beyond = max(radius, side // 2 - STEP - 1)
    caught = _escaped(soup, number, side, radius, beyond)
    runner.take(number, [n for n, _ in caught])
    runner.resume(number, bool(caught), not caught or runner.outside(number, beyond) > 0)


def _last_ships(soup: _Soup, number: int) -> list:
    """The ships flying out of a soup given up, as :func:`.soup_runs.last_ships`
    finds them."""
    job = soup.rule.job
    grid = soup.rule.runner.window(number)
    rows, columns = np.flatnonzero(grid.any(axis=1)), np.flatnonzero(grid.any(axis=0))
    if not len(rows):
        return []
    radius = job.soup_size // 2 + ASH_MARGIN
    middle = grid.shape[0] // 2
    reach = int(max(middle - rows[0], rows[-1] - middle, middle - columns[0],
                    columns[-1] - middle))
    caught = _escaped(soup, number, grid.shape[0], max(radius, reach - 3 * STEP),
                      max(radius, reach - 2 * STEP))
    return [ship for _, ships in caught for ship in ships]


def _stopped(soup: _Soup, number: int, event: str, side: int, first_side: int) -> None:
    rule, job, seed = soup.rule, soup.rule.job, soup.seed
    tally, runner = rule.tally, rule.runner
    if event != "outgrown" and side != first_side:
        tally.sides[seed] = side
    if event == "settled":
        tally.settled(seed)
        found = _caught(soup, number)
        groups = runner.groups(number)
        parts = [rule.groups.objects(key, rows, cols) for key, _, rows, cols in groups]
        if any(part is None for part in parts):
            found += objects(runner.window(number), job.rule, job.max_period)
        else:
            for part, (_, orientation, _, _) in zip(parts, groups):
                found += [_turned(one, orientation) for one in part]
        for one in found:
            tally.add(one, seed)
        return
    reason = (f"grows beyond a torus of {side} cells" if event == "outgrown"
              else f"not settled in {job.max_generations} generations")
    cells = job.soup(rule.states, seed)
    from .steppers import rule_stepper
    stepper = rule_stepper(job.rule)[0]
    tally.add_unsettled(seed, reason, native_growth_code(cells, rule.table, rule.states, stepper),
                        cells)
    for ship in _caught(soup, number) + _last_ships(soup, number):
        tally.add_unsettled_ship(ship, seed)


def _caught(soup: _Soup, number: int) -> List[Object]:
    """The ships taken off a soup flying out since it last went on on a wider torus."""
    kept = soup.rule.ship_objects
    return [ship for key in soup.rule.runner.caught(number) for ship in kept[key]]


def _turned(found: Object, orientation: int) -> Object:
    turned = _oriented_back(found.cells, orientation)
    turned.flags.writeable = False
    return Object(found.code, found.kind, found.period, found.dx, found.dy, turned, 0, 0,
                  found.reason)

