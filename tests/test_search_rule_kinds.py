"""Soup searches and surveys of rules beyond neighbour counts on the Moore
neighbourhood: isotropic non-totalistic, MAP, von Neumann (and the hexagonal
neighbourhood, whose objects have no code)."""

import pytest

import tessomat
from tessomat.rules.extended import block_table_of
from tessomat.rules.maprule import map_text
from tessomat.rules.strings import parse_rule

LIFE_MAP = map_text(block_table_of(parse_rule("B3/S23")).table)


def _rows(census):
    return [(r.code, r.count, r.first_soup) for r in census.rows]


def test_life_as_a_map_rule_gives_lifes_census():
    """The program of the 3 x 3 block and the program of neighbour counts are
    independent: Life written as a MAP table must leave the same objects."""
    assert _rows(tessomat.search(LIFE_MAP, 24)) == _rows(tessomat.search("B3/S23", 24))


@pytest.mark.parametrize("rule", ["B2n3/S23-q", "B2n3/S23-q/C3", "B3/S23V", "B2/S/C3V"])
def test_the_gpu_search_equals_the_numpy_one(rule):
    gpu = tessomat.search(rule, 6)
    cpu = tessomat.search(rule, 6, engine="numpy")
    assert _rows(gpu) == _rows(cpu)
    assert gpu.unsettled == cpu.unsettled
    assert gpu.rule == tessomat.rules.parse_any_rule(rule).name


def test_a_survey_mixes_kinds_and_equals_each_search():
    rules = ["B3/S23", "B2n3/S23-q", "B3/S23V", LIFE_MAP]
    survey = tessomat.survey(rules, soups=8)
    for rule in rules:
        assert _rows(survey[rule]) == _rows(tessomat.search(rule, 8))
    assert _rows(survey[LIFE_MAP]) == _rows(survey["B3/S23"])


@pytest.mark.parametrize("rule, reason", [
    ("B3/S23H", "hexagonal neighbourhood"),
    ("MAP" + "A" * 80 + "BAAAAA", "unchanged only by"),  # one block of one orientation
    ("B0/S23V", "empty background"),
])
def test_rules_whose_soups_cannot_be_counted_are_refused_in_one_line(rule, reason):
    for run in (lambda: tessomat.search(rule, 2), lambda: tessomat.survey([rule], soups=2)):
        with pytest.raises(ValueError, match=reason) as refused:
            run()
        assert "\n" not in str(refused.value)


def test_explore_takes_soups_of_rules_of_every_kind():
    """Rules whose objects have a code get the object columns from their
    soups; the hexagonal rule's stay empty."""
    rows = tessomat.explore(["B3/S23", LIFE_MAP, "B3/S23V", "B3/S23H"], 64, 50, objects=True,
                            soups=4)
    assert "c/4d" in rows[0].ships and rows[1].ships == rows[0].ships
    assert rows[1].objects == rows[0].objects and rows[2].objects
    assert rows[3].objects is None


def test_a_search_of_an_isotropic_rule_finds_its_glider():
    census = tessomat.search("B3/S2-i34q", 40)
    ships = {r.code: r.speed for r in census.rows if r.kind == "spaceship"}
    assert ships.get("xq4_153") == "c/4 diagonal"


def test_the_survey_command_runs_a_range_and_a_list_of_isotropic_rules(tmp_path, capsys):
    from tessomat.cli.run import main
    csv = tmp_path / "rows.csv"
    assert main(["survey", "--min-rule", "B3/S2-i3", "--max-rule", "B3/S2-i34q", "--soups",
                 "40", "--csv", str(csv)]) == 0
    out = capsys.readouterr().out.splitlines()
    assert out[0] == "2 rules, 40 soups each from seed 1: 2 hold ships"
    assert sum("xq4_153 c/4 diagonal" in line for line in out) == 2
    assert [line.split(",")[0] for line in csv.read_text().splitlines()[1:]] == \
        ["B3/S2-i3", "B3/S2-i34q"]
    assert main(["survey", "--rules", "B3/S2-i34q,B3/S23H", "--soups", "2"]) == 2
    assert "hexagonal" in capsys.readouterr().err


def test_the_search_command_runs_an_isotropic_rule(capsys):
    from tessomat.cli.run import main
    assert main(["search", "--rule", "B3/S2-i34q", "--soups", "40", "-q"]) == 0
    out = capsys.readouterr().out
    assert out.startswith("40 soups of B3/S2-i34q from seed 1:") and "xq4_153" in out
