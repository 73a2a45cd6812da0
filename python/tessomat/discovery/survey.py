"""Surveys of rule families: a few soups of every rule, run in shared GPU
batches (any rule in any tile), and a census per rule, to tell which rules
hold spaceships, oscillators and replicators.

A survey's census of a rule is the census that :func:`tessomat.search`
gives for the same rule and seeds: each soup runs as it would alone.
Spaceships caught flying out of soups that then did not settle (rules
whose soups explode) are listed apart, marked as such.
"""

from __future__ import annotations

import csv
import os
from collections import Counter
from dataclasses import dataclass, field
from typing import Callable, Collection, Dict, List, Optional, Sequence, Union

from ..exploration.batch import rule_table
from ..extras import install_hint
from ..rules.families import rule_list
from ..rules.extended import parse_any_rule
from .census import Census, Tally
from .objects import DEFAULT_MAX_PERIOD
from .native_rules import checked_device, search_engine
from .search import check_client, check_search_values, soup_names
from ..words import counted, cut
from .steppers import search_rule
from .soup_runs import DEFAULT_MAX_GENERATIONS, DEFAULT_SLOTS, SearchJob, run_together
from .soups import DEFAULT_DENSITY, DEFAULT_SOUP_SIZE

#: The columns of a survey's CSV file.
SURVEY_COLUMNS = ("rule", "soups", "objects", "codes", "ships", "oscillators", "still_lifes",
                  "unsettled", "unsettled_reasons", "unsettled_ships")
#: Soups per task when a survey runs on a Dask cluster.
CLUSTER_SOUPS = 64
#: The widest line of a survey's summary, and the columns of a rule's name
#: and the widest code its lines show whole (the CSV keeps codes whole).
LINE_WIDTH = 100
RULE_WIDTH = 16
CODE_WIDTH = 24


@dataclass
class SurveyRow:
    """What the soups of one rule gave.  `ships` and `unsettled_ships` are
    (code, speed, count) commonest first, `oscillators` (code, period,
    count); `unsettled` counts the soups that did not settle by reason."""

    rule: str
    soups: int
    objects: int
    codes: int
    ships: List[tuple] = field(default_factory=list)
    oscillators: List[tuple] = field(default_factory=list)
    still_lifes: int = 0
    unsettled: Dict[str, int] = field(default_factory=dict)
    unsettled_ships: List[tuple] = field(default_factory=list)

    @property
    def holds_ships(self) -> bool:
        return bool(self.ships or self.unsettled_ships)

    def values(self) -> dict:
        """The row as the CSV's columns: lists as ``code speed xCOUNT`` items
        separated by ``; ``."""
        def items(triples):
            return "; ".join(f"{code} {what} x{count}" for code, what, count in triples)
        return {"rule": self.rule, "soups": self.soups, "objects": self.objects,
                "codes": self.codes, "ships": items(self.ships),
                "oscillators": "; ".join(f"{code} p{period} x{count}"
                                         for code, period, count in self.oscillators),
                "still_lifes": self.still_lifes, "unsettled": sum(self.unsettled.values()),
                "unsettled_reasons": "; ".join(f"{reason} x{count}"
                                               for reason, count in self.unsettled.items()),
                "unsettled_ships": items(self.unsettled_ships)}


def ship_items(row: SurveyRow) -> List[str]:
    """A rule's ships, one item per code: its speed and how many were found
    in all, and when some flew out of soups that did not settle, how many."""
    settled = {code: (speed, count) for code, speed, count in row.ships}
    loose = {code: (speed, count) for code, speed, count in row.unsettled_ships}
    items = []
    for code in dict.fromkeys(list(settled) + list(loose)):
        speed = (settled.get(code) or loose[code])[0]
        kept, flying = settled.get(code, ("", 0))[1], loose.get(code, ("", 0))[1]
        split = ("" if not flying else " (unsettled soups)" if not kept
                 else f" ({kept} settled, {flying} from unsettled soups)")
        items.append(f"{cut(code, CODE_WIDTH)} {speed} x{kept + flying}{split}")
    return items


def rule_lines(row: SurveyRow, width: int = LINE_WIDTH) -> List[str]:
    """A rule that holds ships as a survey prints it: the rule, then its
    ships, wrapped within `width` columns under the first (a rule too long
    for its column on a line of its own)."""
    lead = f"{row.rule:<{RULE_WIDTH}} "
    lines, has_items = [lead], False
    items = ship_items(row)
    for n, item in enumerate(items):
        piece = item + ("," if n < len(items) - 1 else "")
        if (has_items or len(lead) > RULE_WIDTH + 1) and \
                len(lines[-1]) + len(piece) + has_items > width:
            lines.append(" " * (RULE_WIDTH + 1))
            has_items = False
        lines[-1] += (" " if has_items else "") + piece
        has_items = True
    return [line.rstrip() for line in lines]


def _row(census: Census) -> SurveyRow:
    objects = census.objects()
    reasons = Counter(reason for _, reason in census.unsettled)
    return SurveyRow(
        census.rule, census.soups, sum(r.count for r in objects), len(objects),
        [(r.code, r.speed, r.count) for r in objects if r.kind == "spaceship"],
        [(r.code, r.period, r.count) for r in objects if r.kind == "oscillator"],
        sum(r.count for r in objects if r.kind == "still"), dict(reasons),
        [(r.code, r.speed, r.count) for r in census.unsettled_ships])


class Survey:
    """The censuses of the rules of a survey, in the order of its rules.

    ``survey[rule]`` is a rule's :class:`Census` (any spelling of the rule);
    :meth:`rows` says what each rule's soups gave, :meth:`summary` tells the
    rules that hold ships first."""

    def __init__(self, censuses: Sequence[Census], soups: int, seed: int):
        self.censuses = list(censuses)
        self.soups, self.seed = soups, seed
        self._by_rule = {census.rule: census for census in self.censuses}

    @property
    def rules(self) -> List[str]:
        return [census.rule for census in self.censuses]

    def __len__(self) -> int:
        return len(self.censuses)

    def headline(self) -> str:
        """What the survey ran and how many of its rules hold ships."""
        holding = len(self.with_ships())
        return (f"{counted(len(self), 'rule')}, {counted(self.soups, 'soup')} each from seed "
                f"{self.seed}: {holding} hold{'s' if holding == 1 else ''} ships")

    def _repr_html_(self) -> str:
        from .tables import rules_table_html
        return rules_table_html(self.censuses, self.headline())

    def __iter__(self):
        return iter(self.censuses)

    def __getitem__(self, rule: str) -> Census:
        found = self._by_rule.get(rule)
        if found is None and isinstance(rule, str):
            try:
                found = self._by_rule.get(parse_any_rule(rule).name)
            except ValueError:
                pass
        if found is None:
            raise KeyError(rule)
        return found

    def __contains__(self, rule) -> bool:
        try:
            self[rule]
        except KeyError:
            return False
        return True

    def rows(self) -> List[SurveyRow]:
        return [_row(census) for census in self.censuses]

    def with_ships(self, settled_only: bool = False) -> List[SurveyRow]:
        """The rows of the rules whose soups gave ships, most kinds of ship
        first (with `settled_only`, ships from settled soups only)."""
        rows = [row for row in self.rows()
                if row.ships or (row.unsettled_ships and not settled_only)]
        return sorted(rows, key=lambda r: (-len(r.ships), -len(r.unsettled_ships),
                                           -sum(c for *_, c in r.ships)))

    def to_dataframe(self):
        """The rows as a pandas DataFrame, a column per CSV column."""
        try:
            import pandas
        except ImportError:
            raise ImportError(f"tables need pandas: {install_hint('pandas')}") from None
        return pandas.DataFrame([row.values() for row in self.rows()],
                                columns=list(SURVEY_COLUMNS))

    def write_csv(self, path: Union[str, os.PathLike], ships_only: bool = False) -> None:
        """Writes a row per rule (with `ships_only`, only those that hold ships)."""
        rows = self.with_ships() if ships_only else self.rows()
        with open(path, "w", newline="", encoding="utf-8") as stream:
            writer = csv.writer(stream)
            writer.writerow(SURVEY_COLUMNS)
            for row in rows:
                values = row.values()
                writer.writerow([values[c] for c in SURVEY_COLUMNS])

    def summary(self, top: Optional[int] = None) -> str:
        """The rules that hold ships first, as ``tessomat survey`` prints them
        (:func:`rule_lines`, within 100 columns): each ship's code, speed and
        count, with how many flew out of soups that did not settle; then a
        line for the rest."""
        holding = self.with_ships()
        lines = [self.headline()]
        for row in holding[:top]:
            lines += ["  " + line for line in rule_lines(row, LINE_WIDTH - 2)]
        if top is not None and len(holding) > top:
            lines.append(f"  ({top} of {len(holding)} rules with ships shown)")
        rest = [row for row in self.rows() if not row.holds_ships]
        if rest:
            lines.append(f"{counted(len(rest), 'rule')} without ships: "
                         + ", ".join(row.rule for row in rest[:8])
                         + (" ..." if len(rest) > 8 else ""))
        return "\n".join(lines)

    def __repr__(self) -> str:
        return f"<Survey of {counted(len(self), 'rule')}, {counted(self.soups, 'soup')} each>"


def _names(rules) -> list:
    """(name, rule) of each rule: rule strings written canonically, tables as
    ``table N``."""
    if isinstance(rules, str):
        return [(name, name) for name in rule_list(rules)]
    named = []
    for n, rule in enumerate(rules):
        if isinstance(rule, str):
            name = parse_any_rule(rule).name
            named.append((name, name))
        else:
            named.append((f"table {n}", rule_table(rule)))
    if not named:
        raise ValueError("the survey has no rule")
    seen = set()
    unique = []
    for name, rule in named:
        if name not in seen:
            seen.add(name)
            unique.append((name, rule))
    return unique


def checked_rules(rules) -> list:
    """(name, what the soups run) of each rule of a survey, once each;
    refuses, in one line, a rule the survey cannot run."""
    named = []
    for name, rule in _names(rules):
        _, spec, quiescent = search_rule(rule)
        if not quiescent:
            raise ValueError(f"rule {name} turns empty cells with empty neighbourhoods on, so "
                             "its soups have no empty background to settle in: leave it out "
                             "of the survey (B0 rules)")
        named.append((name, spec))
    return named


def survey(rules, soups: int = 16, seed: Union[int, str] = 1, soup_size: int = DEFAULT_SOUP_SIZE,
           density: float = DEFAULT_DENSITY, symmetry: str = "C1", client=None, *,
           max_generations: int = DEFAULT_MAX_GENERATIONS,
           max_period: int = DEFAULT_MAX_PERIOD, slots: int = DEFAULT_SLOTS,
           chunk: Optional[int] = None,
           progress: Optional[Callable[[int, int], None]] = None,
           engine: str = "gpu",
           on_rule: Optional[Callable[[str, Tally], None]] = None,
           device: Optional[str] = None,
           skip: Optional[Callable[[str], Collection]] = None) -> Survey:
    """Runs `soups` soups (seeds `seed`, `seed` + 1, ...) of every rule of
    `rules` and returns a :class:`Survey` of their censuses.

    `rules` is a list of rule strings or ``(table, states)`` pairs, or one
    text of rules separated by commas; a family comes from
    :func:`tessomat.rule_range` and its kin.  The soups of all rules share
    the GPU's batches, `slots` soups in each, a rule per tile.  With
    `client` (a ``dask.distributed.Client``) groups of `chunk` rules (about
    64 soups by default) run on its workers; the survey is the same.  `progress(done, total)` counts soups.
    A seed string makes the community census's soups of `symmetry`, as
    :func:`tessomat.search` does.  `on_rule(name, tally)` is called in this
    process with each rule's `Tally` as it is done (a census store's hauls).
    `engine` and `device` are those of :func:`tessomat.search`, for each rule.
    `skip(name)` names the soups of a rule counted already (in a census
    store): they are not run, and the rule's census counts the others.
    """
    soup_size = check_search_values(soups=soups, seed=seed, soup_size=soup_size,
                                    max_generations=max_generations, max_period=max_period,
                                    slots=slots, density=density, engine=engine,
                                    symmetry=symmetry)
    device = checked_device(device)
    check_client(client)
    named = checked_rules(rules)
    seeds = soup_names(seed, soups)
    jobs = [SearchJob(rule, _unknown(seeds, skip, name), soup_size, density, max_generations,
                      max_period, slots, search_engine(engine, device, rule), symmetry)
            for name, rule in named]
    total = sum(len(job.seeds) for job in jobs)
    done = [0]

    def count(n: int) -> None:
        done[0] += n
        if progress is not None:
            progress(done[0], total)

    tallies: Dict[int, Tally] = {}

    def done_rules(pairs) -> None:
        for n, tally in pairs:
            tallies[n] = tally
            if on_rule is not None:
                on_rule(named[n][0], tally)

    if client is None:
        done_rules(enumerate(run_together(jobs, count)))
    else:
        from ..exploration.distributed import run_on_cluster
        per_task = chunk or max(1, CLUSTER_SOUPS // soups)
        groups = [list(range(at, min(at + per_task, len(jobs))))
                  for at in range(0, len(jobs), per_task)]
        tasks = [(group, [jobs[n] for n in group]) for group in groups]

        def arrived(result) -> None:
            group, parts = result
            done_rules(zip(group, parts))
            count(sum(len(jobs[n].seeds) for n in group))

        run_on_cluster(client, tasks, arrived, task=_cluster_task)
    censuses = []
    for n, (name, _) in enumerate(named):
        census = tallies[n].census(name, len(jobs[n].seeds))
        census.seconds_stepping, census.seconds_objects = tallies[n].seconds
        census.seed, census.symmetry, census.soup_size, census.density = (seed, symmetry,
                                                                          soup_size, density)
        census.device = jobs[n].engine
        censuses.append(census)
    return Survey(censuses, soups, seed)


def _unknown(seeds: list, skip, name: str) -> list:
    known = skip(name) if skip is not None else ()
    return [seed for seed in seeds if seed not in known] if known else seeds


def _cluster_task(task):
    group, jobs = task
    return group, run_together(jobs)
