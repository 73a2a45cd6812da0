"""Rule families and surveys of them: ranges, lists, files and samples with
their refusals; a survey's census of a rule against the rule's own search,
on a family of Life-like rules and on rules of several numbers of states;
ships from soups that never settle; the survey command, explore --soups, and
a survey on a real Dask cluster."""

import csv
import subprocess
import sys

import numpy as np
import pytest

import tessomat
from tessomat.cli import main
from tessomat.rules.extended import BlockRule, NeighbourhoodRule, block_table_of, parse_any_rule


@pytest.mark.parametrize("low, high, count, first, last", [
    ("B3/S23", "B3678/S2378", 32, "B3/S23", "B3678/S2378"),
    ("b3s23", "B36/S23", 2, "B3/S23", "B36/S23"),              # the census's spelling
    ("Life", "Life", 1, "B3/S23", "B3/S23"),                   # a name; a range of one
    ("B2/S/C3", "B23/S1/C3", 4, "B2/S/C3", "B23/S1/C3"),       # Generations: C in both
    ("random:4:7", "random:4:11", 5, "random:4:7", "random:4:11"),
    ("random:3:1:0.3", "random:3:2:0.3", 2, "random:3:1:0.3", "random:3:2:0.3"),
])
def test_a_range_holds_every_rule_between_its_ends(low, high, count, first, last):
    rules = tessomat.rule_range(low, high)
    assert len(rules) == count == len(set(rules))
    assert (rules[0], rules[-1]) == (first, last)


def test_the_life_family_holds_each_rule_within_its_ends():
    rules = tessomat.rule_range("B3/S23", "B3678/S2378")
    assert {"B36/S23", "B38/S23", "B3/S2378", "B368/S237"} <= set(rules)
    for rule in rules:
        spec = tessomat.parse_rule(rule)
        assert {3} <= spec.birth <= {3, 6, 7, 8} and {2, 3} <= spec.survival <= {2, 3, 7, 8}


_BLANK_MAP = "MAP" + "A" * 86
_TWO_CELLS_MAP = "MAPD" + "A" * 85      # 'D' is 000011: two entries of the table live


def _rule_cells(rule):
    """What a rule turns on, read back from its string: (states, the live
    entries of its 3 x 3 block table, or its counts for V and H)."""
    parsed = parse_any_rule(rule)
    if isinstance(parsed, NeighbourhoodRule):
        cells = {("B", c) for c in parsed.birth} | {("S", c) for c in parsed.survival}
        return parsed.states, frozenset(cells)
    table = parsed.array if isinstance(parsed, BlockRule) else block_table_of(parsed).table
    return parsed.states, frozenset(np.flatnonzero(table).tolist())


def _check_within(rules, low, high):
    states, floor = _rule_cells(low)
    ceiling = _rule_cells(high)[1]
    for rule in rules:
        assert parse_any_rule(rule).name == rule            # written canonically
        rule_states, cells = _rule_cells(rule)
        assert rule_states == states and floor <= cells <= ceiling, rule


@pytest.mark.parametrize("low, high, free", [
    ("B2n3/S23", "B23/S23", 5),                 # the other five arrangements of 2
    ("B3/S23-q", "B3/S23", 1),
    ("B3/S23", "B34z/S23", 1),                  # an end of counts is every arrangement
    ("B2ce/S", "B2/S1", 6),                     # 2k, 2a, 2i, 2n; 1c, 1e
    ("B2a/S", "B02a/S8", 2),                    # 0 and 8 have one arrangement each
    ("B2n3/S23-q/C3", "B23/S23/C3", 6),         # Generations in Hensel notation
    ("b2ns23", "B2-a/S23", 4),                  # the census's spelling
    ("B2/S/C3V", "B23/S1/C3V", 2),
    ("B2/SH", "B2/S12H", 2),
    (_BLANK_MAP, _TWO_CELLS_MAP, 2),
])
def test_a_range_of_arrangements_holds_each_choice_of_its_free_ones(low, high, free):
    rules = tessomat.rule_range(low, high)
    assert len(rules) == 2 ** free == len(set(rules))
    assert (rules[0], rules[-1]) == (parse_any_rule(low).name, parse_any_rule(high).name)
    assert len({_rule_cells(rule) for rule in rules}) == len(rules)
    _check_within(rules, low, high)


@pytest.mark.parametrize("low, high", [
    ("B2a/S", "B012345678/S012345678"),         # 2 ** 101 rules
    ("B/S", "B2ce3/S012345678"),                # 2 ** 63, just past a machine integer
    (_BLANK_MAP, "MAP" + "/" * 86),             # every MAP rule
])
def test_a_sample_of_a_vast_range_is_drawn_by_number(low, high):
    sample = tessomat.rule_range(low, high, sample=40, sample_seed=3)
    assert len(set(sample)) == 40
    assert sample == tessomat.rule_range(low, high, sample=40, sample_seed=3)
    assert sample != tessomat.rule_range(low, high, sample=40, sample_seed=4)
    _check_within(sample, low, high)


def test_a_sample_of_a_range_of_arrangements_keeps_its_order():
    family = tessomat.rule_range("B2n3/S23-q", "B23/S23")
    sample = tessomat.rule_range("B2n3/S23-q", "B23/S23", sample=10, sample_seed=2)
    assert len(sample) == 10 and sample == [rule for rule in family if rule in sample]
    assert tessomat.rule_range("B2n3/S23-q", "B23/S23", sample=64) == family


@pytest.mark.parametrize("low, high, message", [
    ("B3/S23", "B2/S23", "not within"),
    ("B36/S23", "B3/S238", "not within"),
    ("B2/S/C3", "B2/S/C4", "different numbers of states"),
    ("B3/S23", "random:2:5", "different families"),
    ("random:4:9", "random:4:3", "not within"),
    ("random:4:1", "random:5:3", "same number of states"),
    ("WireWorld", "WireWorld", "neither"),
    ("B/S", "B012345678/S012345678", "262144 rules, more than the limit"),
    ("B3/S23:T64,64", "B36/S23", "grid suffix"),
    ("B2n3/S23", "B2/S23", "not within the max rule B2/S23: its arrangements B3 are not"),
    ("B2n3/S1e23", "B23/S23", "its arrangements S1e are not among"),
    ("B3/S23", "B3/S23-q", "its arrangements S3q are not among"),
    (_TWO_CELLS_MAP, _BLANK_MAP, "live on 2 of the 512 blocks"),
    ("B2n3/S23", _BLANK_MAP, "different families"),
    ("B2n3/S23", "B23/S23V", "different families"),
    ("B2/S/C3V", "B2/S/C3H", "different families"),
    ("B2n3/S23", "B23/S23/C3", "different numbers of states"),
    ("B2a/S", "B012345678/S012345678",
     "2535301200456458802993406410752 rules, more than the limit of 4096"),
    ("B2n3/S23:T64,64", "B23/S23", "grid suffix"),
])
def test_a_range_that_is_no_family_or_too_large_is_refused(low, high, message):
    with pytest.raises(ValueError, match=message):
        tessomat.rule_range(low, high)


def test_a_sample_of_a_range_is_drawn_without_listing_it():
    whole = "B/S", "B012345678/S012345678"
    sample = tessomat.rule_range(*whole, sample=50, sample_seed=3)
    assert len(set(sample)) == 50
    assert sample == tessomat.rule_range(*whole, sample=50, sample_seed=3)
    assert sample != tessomat.rule_range(*whole, sample=50, sample_seed=4)
    with pytest.raises(ValueError, match="5000 rules"):
        tessomat.rule_range(*whole, sample=5000)
    family = tessomat.rule_range("B3/S23", "B3678/S2378")
    assert tessomat.rule_range("B3/S23", "B3678/S2378", sample=100) == family
    picked = tessomat.sample_rules(family, 5, seed=1)
    assert len(picked) == 5 and picked == [r for r in family if r in picked]


@pytest.mark.parametrize("rules, expected", [
    ("B3/S23, 23/3 ,B36/S23", ["B3/S23", "B36/S23"]),    # the same rule twice, kept once
    (["Seeds", "B2/S/C3"], ["B2/S", "B2/S/C3"]),
])
def test_a_list_of_rules_is_written_canonically(rules, expected):
    assert tessomat.rule_list(rules) == expected


@pytest.mark.parametrize("rules, message", [
    (" , ", "no rule"), ([], "no rule"), ("B3/S23,B9/S", "not a neighbour count"),
])
def test_a_bad_list_is_refused(rules, message):
    with pytest.raises(ValueError, match=message):
        tessomat.rule_list(rules)


def test_a_rules_file_skips_comments_and_names_a_bad_line(tmp_path):
    path = tmp_path / "rules.txt"
    path.write_text("# ships\nB3/S23\n\nB36/S23   # HighLife\n")
    assert tessomat.read_rules_file(path) == ["B3/S23", "B36/S23"]
    path.write_text("B3/S23\nB3/S23/X\n")
    with pytest.raises(ValueError, match="line 2"):
        tessomat.read_rules_file(path)
    path.write_text("# nothing\n")
    with pytest.raises(ValueError, match="names no rule"):
        tessomat.read_rules_file(path)


@pytest.fixture(scope="module")
def life_family():
    # Few generations: the family's explosive rules are given up sooner.
    return tessomat.survey(tessomat.rule_range("B3/S23", "B3678/S2378"), soups=4,
                           max_generations=1000)


def test_a_family_survey_finds_the_glider_where_it_flies(life_family):
    assert len(life_family) == 32
    for rule in ("B3/S23", "B36/S23", "B38/S23"):
        assert "xq4_153" in life_family[rule]
        row = next(r for r in life_family.rows() if r.rule == rule)
        assert ("xq4_153", "c/4 diagonal") in [(code, speed) for code, speed, _ in row.ships]
    holding = [row.rule for row in life_family.with_ships()]
    assert {"B3/S23", "B36/S23", "B38/S23"} <= set(holding)
    frame = life_family.to_dataframe()
    assert len(frame) == 32 and frame.loc[frame["rule"] == "B3/S23", "ships"].item().startswith(
        "xq4_153 c/4 diagonal x")
    summary = life_family.summary().splitlines()
    assert summary[0].startswith("32 rules, 4 soups each") and "hold ships" in summary[0]
    # A line per rule with ships, those with many ships wrapped under the first.
    ruled = [line for line in summary[1:] if not line.startswith(" " * 19)]
    assert all(line.startswith("  B") for line in ruled[:len(holding)])
    assert [line.split()[0] for line in ruled[:len(holding)]] == holding


@pytest.mark.parametrize("rule", ["B3/S23", "B38/S23", "B368/S2378"])
def test_a_rule_of_a_survey_has_the_census_of_its_own_search(life_family, rule):
    alone = tessomat.search(rule, soups=4, max_generations=1000)
    mine = life_family[rule]
    assert (mine.rule, mine.soups, mine.rows, mine.unsettled, mine.unsettled_ships) == \
        (alone.rule, alone.soups, alone.rows, alone.unsettled, alone.unsettled_ships)


def test_rules_of_several_numbers_of_states_share_a_survey():
    rules = ["B36/S23", "B2/S/C3", tessomat.rule_from_string("B3/S23"), "B2/S345/C4"]
    kwargs = dict(soups=3, seed=4, max_generations=400)
    result = tessomat.survey(rules, **kwargs)
    assert result.rules == ["B36/S23", "B2/S/C3", "table 2", "B2/S345/C4"]
    for name, rule in zip(result.rules, rules):
        alone = tessomat.search(rule, **kwargs)
        assert (result[name].rows, result[name].unsettled) == (alone.rows, alone.unsettled)
    assert result["Brian's Brain"] is result["B2/S/C3"]


def test_a_survey_of_seed_strings_makes_the_census_soups_of_each_rule():
    kwargs = dict(soups=2, seed="k_abc", symmetry="C2_4")
    result = tessomat.survey(["B3/S23", "B36/S23"], **kwargs)
    for name in result.rules:
        alone = tessomat.search(name, **kwargs)
        assert (result[name].rows, result[name].unsettled) == (alone.rows, alone.unsettled)
        assert result[name].show_command() == alone.show_command()


def test_ships_flying_out_of_soups_that_never_settle_are_kept_apart():
    census = tessomat.search("B2/S", soups=2, seed=1)
    assert len(census.unsettled) == 2 and census.objects() == []
    assert census.unsettled_ships
    assert all(row.kind == "spaceship" and row.speed == "c orthogonal"
               for row in census.unsettled_ships)
    row = tessomat.survey("B2/S", soups=2).rows()[0]
    assert row.holds_ships and not row.ships and row.unsettled_ships
    assert "unsettled soups" in tessomat.survey("B2/S", soups=2).summary()


@pytest.mark.parametrize("kwargs, message", [
    (dict(rules=["B0/S8"]), "B0/S8 turns empty cells"),
    (dict(rules=[]), "no rule"),
    (dict(rules="B3/S23", symmetry="D8_1"), "symmetry"),
    (dict(rules="B3/S23", soups=0), "soups"),
    (dict(rules=[None]), r"a rule is a rule string or a \(table, states\) pair, not NoneType"),
    (dict(rules=["B3/S23", 3]), "a rule is a rule string .* not int"),
    (dict(rules="B3/S23", client="x"), "client must be a dask.distributed.Client, not str"),
])
def test_a_survey_refuses_what_it_cannot_run(kwargs, message):
    with pytest.raises((ValueError, TypeError), match=message):
        tessomat.survey(**kwargs)


def test_the_survey_command_prints_ships_first_and_writes_a_row_per_rule(tmp_path, capsys):
    path = tmp_path / "family.csv"
    status = main(["survey", "--rules", "B3678/S34678,B3/S23,B2/S", "--soups", "3",
                   "--max-generations", "600", "--csv", str(path), "-q"])
    out = capsys.readouterr().out.splitlines()
    assert status == 0
    assert out[0] == "3 rules, 3 soups each from seed 1: 2 hold ships"
    assert out[1].startswith("B3/S23") and "xq4_153 c/4 diagonal" in out[1]
    assert out[2].split() == ["show:", "tessomat", "-r", "B3/S23", "--soup", "1"]
    assert out[3].startswith("B2/S") and "(unsettled soups)" in out[3]
    assert "without ships (1):" in out and any(line.startswith("B3678/S34678") for line in out)
    with open(path, newline="") as stream:
        rows = list(csv.DictReader(stream))
    assert [row["rule"] for row in rows] == ["B3678/S34678", "B3/S23", "B2/S"]
    assert "xq4_153 c/4 diagonal" in rows[1]["ships"] and rows[1]["unsettled"] == "0"
    assert rows[2]["ships"] == "" and "c orthogonal" in rows[2]["unsettled_ships"]


@pytest.mark.parametrize("argv, message", [
    (["--min-rule", "B3/S23", "--max-rule", "B2/S23"], "not within"),
    (["--min-rule", "B2n3/S23", "--max-rule", "B2/S23"], "its arrangements B3 are not among"),
    (["--min-rule", "B2a/S", "--max-rule", "B012345678/S012345678"],
     "2535301200456458802993406410752 rules"),
    (["--min-rule", "B3/S23"], "needs both"),
    (["--rules", "B3/S23", "--rules-file", "x"], "not --rules and --rules-file"),
    ([], "name the family"),
    (["--min-rule", "B/S", "--max-rule", "B012345678/S012345678"], "262144 rules"),
    (["--rules", "B3/S23,B36/S23", "--limit", "1"], "2 rules, more than the limit of 1"),
    # Files of no size read up to the bound, not on for ever.
    (["--rules-file", "/dev/zero"], "/dev/zero is larger than 268435456 bytes"),
])
def test_the_survey_command_refuses_a_bad_family_in_one_line(argv, message, capsys):
    assert main(["survey"] + argv) == 2
    err = capsys.readouterr().err
    assert message in err and len(err.strip().splitlines()) == 1


def test_explore_takes_soups_of_each_rule_to_find_ships(capsys):
    rows = tessomat.explore(["B3/S23", "B36/S23", "B3678/S34678"], 64, 50, objects=True,
                            soups=4)
    assert "c/4d" in rows[0].ships and "c/4d" in rows[1].ships
    assert rows[2].ships == ""
    assert main(["explore", "--rules", "B38/S23", "-s", "64x64", "-g", "50", "--objects",
                 "--soups", "4", "-q"]) == 0
    assert "c/4d" in capsys.readouterr().out
    assert main(["explore", "--rules", "B3/S23", "--soups", "4"]) == 2


def test_a_survey_on_a_local_cluster_equals_in_process():
    distributed = pytest.importorskip("distributed")
    rules = ["B3/S23", "B36/S23", "B2/S/C3"]
    kwargs = dict(soups=2, seed=5, soup_size=8, max_generations=400)
    here = tessomat.survey(rules, **kwargs)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=40) as cluster, \
            distributed.Client(cluster) as client:
        there = tessomat.survey(rules, client=client, chunk=1, **kwargs)
    assert there.rules == here.rules
    for a, b in zip(here, there):
        assert (a.rows, a.unsettled, a.unsettled_ships) == (b.rows, b.unsettled,
                                                            b.unsettled_ships)


def test_the_survey_command_adds_each_rules_soups_to_a_census_store(tmp_path, capsys):
    store = tmp_path / "census.sqlite"
    argv = ["survey", "--rules", "B3/S23,B36/S23", "--soups", "3", "--db", str(store), "-q"]
    assert main(argv) == 0
    assert "added 6 new soups to" in capsys.readouterr().out
    assert main(argv) == 0
    assert "added 0 new soups to" in capsys.readouterr().out
    with tessomat.open_census(store) as kept:
        assert sorted(kept.rules()) == ["B3/S23", "B36/S23"]
        for rule in kept.rules():
            alone = tessomat.search(rule, soups=3)
            assert {r.code: r.count for r in kept.census(rule).rows} == \
                {r.code: r.count for r in alone.rows}


@pytest.mark.parametrize("option, path", [("--csv", "nodir/x.csv"), ("--gallery", ".")])
def test_the_survey_command_checks_its_outputs_before_any_soup(tmp_path, option, path, capsys):
    with pytest.MonkeyPatch.context() as patch:
        patch.chdir(tmp_path)
        assert main(["survey", "--rules", "B3/S23", option, path, "-q"]) == 2
    captured = capsys.readouterr()
    assert captured.out == "" and len(captured.err.strip().splitlines()) == 1
    assert path in captured.err


def test_the_survey_command_into_a_closed_pipe_still_writes_its_file(tmp_path):
    child = subprocess.Popen([sys.executable, "-m", "tessomat", "survey", "--rules", "B3/S23",
                              "--soups", "2", "--csv", "family.csv", "-q"], cwd=tmp_path,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    child.stdout.close()  # as `| head -1` does, before anything is printed
    errors = child.stderr.read()
    assert child.wait(timeout=600) == 141
    assert errors == b""
    assert (tmp_path / "family.csv").read_text().startswith("rule,")


def test_the_command_and_the_summary_print_the_same_lines_within_100_columns(capsys):
    rules, kwargs = ["B3/S23", "B2/S", "B36/S23"], dict(soups=6, max_generations=600)
    result = tessomat.survey(rules, **kwargs)
    assert main(["survey", "--rules", ",".join(rules), "--soups", "6", "--max-generations",
                 "600", "-q"]) == 0
    out = capsys.readouterr().out.splitlines()
    summary = result.summary().splitlines()
    assert summary[0] == out[0] == "3 rules, 6 soups each from seed 1: 3 hold ships"
    assert [line[2:] for line in summary[1:]] == [line for line in out[1:]
                                                  if "show: " not in line][:len(summary) - 1]
    assert max(len(line) for line in out + summary) <= 100
    # Each code once, with its total and how many flew out of soups that did
    # not settle.
    from tessomat.discovery.survey import rule_lines
    for row in result.with_ships():
        assert "\n".join(rule_lines(row)) in "\n".join(out)
        text = " ".join(line.strip() for line in rule_lines(row))
        kept = {code: count for code, _, count in row.ships}
        flying = {code: count for code, _, count in row.unsettled_ships}
        for code in set(kept) | set(flying):
            total = kept.get(code, 0) + flying.get(code, 0)
            split = (" (unsettled soups)" if code not in kept else
                     f" ({kept[code]} settled, {flying[code]} from unsettled soups)"
                     if code in flying else "")
            assert text.count(f"{code} ") == 1
            assert f"{code} c" in text and f" x{total}{split}" in text


def test_long_codes_are_cut_in_lines_and_kept_whole_in_files(tmp_path):
    from tessomat.discovery.survey import SurveyRow, rule_lines
    code = "xq4_" + "27deee6" * 10
    row = SurveyRow("B3/S23", 4, 3, 1, ships=[(code, "c/2 orthogonal", 3)])
    (line,) = rule_lines(row)
    assert f"{code[:23]}… c/2 orthogonal x3" in line and len(line) <= 100
    assert code in row.values()["ships"]
