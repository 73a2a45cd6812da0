"""Rule files: permute @TABLE rules read into rule tables, written back, found
by the command line, and refused when they are not outer-totalistic."""

import os
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image

import tessomat
import tessomat_ext as ca
from reference import saved_torus

FREE = "".join(f"var {name}={{0,1,2}}\n" for name in "abcdefgh")
QUIET = "".join(f"var {name}={{0,2}}\n" for name in "pqrsuv")

BRIANS_BRAIN = f"""\
@RULE BriansBrain
A cell fires when exactly two neighbours fire, then rests one generation.

@TABLE
n_states:3
neighborhood:Moore
symmetries:permute
{FREE}{QUIET}
0,1,1,p,q,r,s,u,v,1   # two firing neighbours, the others off or resting
1,a,b,c,d,e,f,g,h,2
2,a,b,c,d,e,f,g,h,0

@COLORS
0 0 0 0
1 255 255 0
2 0 0 255
"""


def table_rule(symmetries="permute", neighborhood="Moore"):
    return ("@RULE Other\n@TABLE\nn_states:2\n"
            f"neighborhood:{neighborhood}\nsymmetries:{symmetries}\n0,1,1,1,0,0,0,0,0,1\n")


def entry(table, states, state, counts):
    index = ca.get_index(list(counts) + [0] * (14 - states), states)
    return table[state * ca.max_index(states) + index]


@pytest.mark.parametrize("text, builtin", [
    (BRIANS_BRAIN, "B2/S/C3"),
    (tessomat.rule_file_text("Random4", tessomat.random_rule(4, 11)), "random:4:11"),
    (tessomat.rule_file_text("Lambda6", tessomat.rule_from_string("random:6:2:0.3")),
     "random:6:2:0.3"),
    (tessomat.rule_file_text("Cyclic5", tessomat.cyclic_rule(5, 2)), "cyclic:5:2"),
])
def test_rule_files_load_to_the_builtin_tables(text, builtin):
    rule = tessomat.parse_rule_file(text)
    assert rule.table == tessomat.rule_from_string(builtin)
    rewritten = tessomat.rule_file_text(rule.name, rule.table, colours=rule.colours)
    assert tessomat.parse_rule_file(rewritten).table == rule.table


def test_bound_variables_take_one_value_and_uncovered_cells_stay():
    rule = tessomat.parse_rule_file(
        "@RULE Bound\n@TABLE\nn_states:3\nneighborhood:Moore\nsymmetries:permute\n"
        "var a={1,2}\n0,a,a,a,a,a,a,a,a,a\n0,{1,2},0,0,0,0,0,0,0,2\n0,1,0,0,0,0,0,0,0,1\n")
    table = rule.table.table
    assert entry(table, 3, 0, (0, 8, 0)) == 1 and entry(table, 3, 0, (0, 0, 8)) == 2
    assert entry(table, 3, 0, (0, 4, 4)) == 0  # the bound a cannot be 1 and 2 at once
    assert entry(table, 3, 0, (7, 1, 0)) == 2  # the first matching transition decides
    assert entry(table, 3, 1, (7, 1, 0)) == 1 and entry(table, 3, 2, (0, 8, 0)) == 2


def test_repeated_literal_transitions_leave_the_first_match_deciding():
    # Birth on three: once more with the neighbours in another order and
    # another next state, then the very same line.
    duplicates = "0,0,1,0,1,0,1,0,0,0\n0,1,1,1,0,0,0,0,0,1\n"
    life = tessomat.rule_file_text("Life", tessomat.rule_from_string("B3/S23"))
    head, _, transitions = life.partition("symmetries:permute\n")
    text = head + "symmetries:permute\n" + transitions + duplicates
    assert tessomat.parse_rule_file(text).table == tessomat.rule_from_string("B3/S23")


HEAVY_14 = ("@RULE X\n@TABLE\nn_states:14\nneighborhood:Moore\nsymmetries:permute\n"
            + "".join(f"var {v}={{0,1,2,3,4,5,6,7,8,9,10,11,12,13}}\n" for v in "abcdefgh"))


@pytest.mark.parametrize("text, message", [
    (table_rule("rotate4").replace("n_states:2", "n_states:3"),
     "line 5: symmetries:rotate4 lets the next state depend on where"),
    (table_rule("rotate8reflect").replace("n_states:2", "n_states:3"),
     "so the rule is not outer-totalistic"),
    (table_rule("none").replace("n_states:2", "n_states:4"), "so the rule is not outer-totalistic"),
    (table_rule(neighborhood="vonNeumann"),
     "line 6: a vonNeumann transition has 6 entries (state, 4 neighbours, next state), not 10"),
    (table_rule(neighborhood="hexagonal"), "line 6: a hexagonal transition has 8 entries"),
    (table_rule(neighborhood="square"), "line 4: neighborhood:square is not one of Moore"),
    (table_rule("rotate6", neighborhood="vonNeumann"),
     "symmetries:rotate6 is not one the vonNeumann neighbourhood takes"),
    ("@TABLE\nn_states:2\n", "no '@RULE Name' line"),
    ("@RULE X\n@TABLE\nn_states:15\n", "n_states must be 1 to 14"),
    ("@RULE X\n@TABLE\nn_states:2\nneighborhood:Moore\nsymmetries:permute\n0,1,1\n",
     "line 6: a Moore transition has 10 entries"),
    ("@RULE X\n@TABLE\nn_states:2\nneighborhood:Moore\nsymmetries:permute\n0,1,1,0,0,0,0,0,0,5\n",
     "line 6: '5' is not a state 0 to 1"),
    ("@RULE X\n@TABLE\nn_states:2\nneighborhood:Moore\nsymmetries:permute\n"
     "0,1,1,0,0,0,0,0,0,z\n", "'z' is not a state 0 to 1 nor a variable"),
    ("@RULE X\n@TABLE\nn_states:2\nneighborhood:Moore\nsymmetries:permute\n"
     "0," + "{" * 5000 + "1" + "}" * 5000 + ",0,0,0,0,0,0,0,1\n", "sets of states do not nest"),
    ("@RULE X\n@TABLE\nn_states:14\nneighborhood:Moore\nsymmetries:permute\n"
     + "".join(f"var {v}={{0,1,2,3,4,5,6,7,8,9,10,11,12,13}}\n" for v in "abcd")
     + "a,a,b,b,c,c,d,d,0,1\n", "take 38416 combinations of values, more than the 3000"),
    (table_rule() + "n_states:3\n", "line 7: a second 'n_states:' line (the first is line 3)"),
    # Each line alone is within bounds; the file as a whole is not.
    (HEAVY_14 + "1,a,b,c,d,e,f,g,h,2\n" * 100, "take more work than the 150,000,000 steps"),
])
def test_rule_files_the_engine_cannot_run_are_refused_in_one_line(text, message):
    with pytest.raises(ValueError) as caught:
        tessomat.parse_rule_file(text, source="x.rule")
    assert message in str(caught.value) and "\n" not in str(caught.value)


def test_colors_section_and_files_round_trip(tmp_path):
    rule = tessomat.parse_rule_file(BRIANS_BRAIN)
    assert rule.colours == {0: (0, 0, 0), 1: (255, 255, 0), 2: (0, 0, 255)}
    tessomat.write_rule_file(tmp_path / "BB.rule", rule.name, rule.table, colours=rule.colours)
    again = tessomat.read_rule_file(tmp_path / "BB.rule")
    assert (again.name, again.table, again.colours) == (rule.name, rule.table, rule.colours)


def tessomat_command(*args, cwd):
    return subprocess.run([sys.executable, "-m", "tessomat", *map(str, args)],
                          capture_output=True, text=True, timeout=300, cwd=cwd)


def test_command_line_runs_rule_files_like_the_builtin_rule(display, tmp_path):
    rules = tmp_path / "rules"
    rules.mkdir()
    (rules / "BriansBrain3.rule").write_text(BRIANS_BRAIN.replace("BriansBrain", "BriansBrain3"))
    soup = tessomat.soup(30, 20, 3, 0.3, seed=4)
    tessomat.write_rle(tmp_path / "soup.rle", soup, rule="BriansBrain3", multistate=True)
    common = ["-s", "30x20", "-g", 9]
    runs = {
        "builtin": ["soup.rle", "-r", "B2/S/C3", *common],
        "path": ["soup.rle", "-r", "rules/BriansBrain3.rule", *common],
        "rules-dir": ["soup.rle", "--rules-dir", "rules", *common, "--png", "p.png",
                      "--scale", 1],
    }
    written = {}
    for name, args in runs.items():
        result = tessomat_command(*args, "-o", f"{name}.rle", cwd=tmp_path)
        assert result.returncode == 0, result.stderr
        written[name] = saved_torus(tessomat.read_rle(tmp_path / f"{name}.rle"))
    assert np.array_equal(written["builtin"], written["path"])
    assert np.array_equal(written["builtin"], written["rules-dir"])
    # The rule file's @COLORS colour the picture.
    with Image.open(tmp_path / "p.png") as picture:
        pixels = np.asarray(picture.convert("RGB"))
    colours = np.array([(0, 0, 0), (255, 255, 0), (0, 0, 255)], np.uint8)
    assert np.array_equal(pixels, colours[written["builtin"]])
    # Beside the pattern, the rule is found without --rules-dir.
    os.rename(rules / "BriansBrain3.rule", tmp_path / "BriansBrain3.rule")
    beside = tessomat_command("soup.rle", *common, cwd=tmp_path)
    assert beside.returncode == 0, beside.stderr
    os.unlink(tmp_path / "BriansBrain3.rule")
    missing = tessomat_command("soup.rle", "--rules-dir", "rules", *common, cwd=tmp_path)
    assert missing.returncode == 2
    assert "nor is there a rule file BriansBrain3.rule" in missing.stderr
