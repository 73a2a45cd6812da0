"""Rule tables of the toolkit against the plain definitions of the rules."""

import itertools
import os
import random

import numpy as np
import pytest

import reference
import tessomat
import tessomat_ext as ca


def valid_counts(states):
    """Every neighbour-count vector (length `states`, sum 8), built from multisets."""
    for combo in itertools.combinations_with_replacement(range(states), 8):
        counts = [0] * states
        for state in combo:
            counts[state] += 1
        yield counts


def entry(table, states, state, counts):
    return table[state * ca.max_index(states) + ca.get_index(counts + [0] * (14 - states), states)]


def generations(birth, survival, states=2):
    def next_state(state, counts):
        if state == 0:
            return 1 if counts[1] in birth else 0
        if state == 1:
            return 1 if counts[1] in survival else (2 if states > 2 else 0)
        return state + 1 if state + 1 < states else 0
    return next_state


def wireworld(state, counts):
    return {0: 0, 1: 2, 2: 3}.get(state, 1 if counts[1] in (1, 2) else 3)


def cyclic(states, threshold):
    def next_state(state, counts):
        successor = (state + 1) % states
        return successor if counts[successor] >= threshold else state
    return next_state


LIFE = generations({3}, {2, 3})

RULES = [
    ("B3/S23", 2, LIFE),
    ("b3/s23", 2, LIFE),
    ("S23/B3", 2, LIFE),
    ("23/3", 2, LIFE),
    (" life ", 2, LIFE),
    ("B3/S23/C2", 2, LIFE),
    ("B36/S23", 2, generations({3, 6}, {2, 3})),
    ("B2/S", 2, generations({2}, set())),
    ("/3", 2, generations({3}, set())),
    ("B0/S8", 2, generations({0}, {8})),
    ("B2/S/C3", 3, generations({2}, set(), 3)),
    ("B2/S345/C4", 4, generations({2}, {3, 4, 5}, 4)),
    ("345/2/4", 4, generations({2}, {3, 4, 5}, 4)),
    ("B3/S23/6", 6, generations({3}, {2, 3}, 6)),
    ("B3/S23:T100,80", 2, LIFE),
    ("B2/S/C3:t40,40", 3, generations({2}, set(), 3)),
    ("wireworld", 4, wireworld),
    ("WireWorld", 4, wireworld),
    ("cyclic:4:2", 4, cyclic(4, 2)),
    ("cyclic:5", 5, cyclic(5, 1)),
    ("cyclic:7:3", 7, cyclic(7, 3)),
    # The soup census's spellings: no slash, Generations with the states first.
    ("b3s23", 2, LIFE),
    ("B3S23", 2, LIFE),
    ("b36s23:T64,64", 2, generations({3, 6}, {2, 3})),
    ("b2s", 2, generations({2}, set())),
    ("g3b2s", 3, generations({2}, set(), 3)),
    ("g4b2s345", 4, generations({2}, {3, 4, 5}, 4)),
    ("G2B3S23", 2, LIFE),
]


@pytest.mark.parametrize("text, states, definition", RULES)
def test_rule_string_matches_its_definition(text, states, definition):
    table, got_states = tessomat.rule_from_string(text)
    assert got_states == states
    assert len(table) == states * ca.max_index(states)
    assert all(isinstance(value, int) for value in table[:50])
    for counts in valid_counts(states):
        for state in range(states):
            assert entry(table, states, state, counts) == definition(state, counts), \
                (text, state, counts)


@pytest.mark.parametrize("states", range(1, 15))
def test_count_vectors_are_in_index_order(states):
    vectors = tessomat.count_vectors(states)
    assert vectors.shape == (ca.max_index(states), states)
    assert (vectors.sum(axis=1) == 8).all() and (vectors >= 0).all()
    for index, counts in enumerate(vectors.tolist()):
        assert ca.get_index(counts + [0] * (14 - states), states) == index


def test_fourteen_state_cyclic_table_on_a_sample_of_neighbourhoods():
    table, states = tessomat.rule_from_string("cyclic:14:1")
    assert states == 14 and len(table) == 2848860
    definition = cyclic(14, 1)
    rng = random.Random(5)
    for _ in range(3000):
        counts = [0] * 14
        for _ in range(8):
            counts[rng.randrange(14)] += 1
        state = rng.randrange(14)
        assert entry(table, 14, state, counts) == definition(state, counts)


def test_rule_from_function_matches_the_function():
    def majority(state, counts):
        return max(range(3), key=lambda s: (counts[s], s == state))

    table, states = tessomat.rule_from_function(3, majority)
    assert states == 3
    for counts in valid_counts(3):
        for state in range(3):
            assert entry(table, 3, state, counts) == majority(state, tuple(counts))


@pytest.mark.parametrize("function", [lambda s, c: 3, lambda s, c: -1, lambda s, c: None])
def test_rule_from_function_refuses_values_that_are_not_states(function):
    with pytest.raises(ValueError, match="expected a state 0 to 2"):
        tessomat.rule_from_function(3, function)


def test_random_rule_is_seeded_and_quiescent():
    first = tessomat.rule_from_string("random:5:42")
    assert first == tessomat.random_rule(5, 42)
    assert first != tessomat.random_rule(5, 43)
    assert first.states == 5 and len(first.table) == 5 * ca.max_index(5)
    assert set(first.table) == set(range(5))
    assert first.table[0] == 0


@pytest.mark.parametrize("text, message", [
    ("", "empty rule"),
    ("b39s23", "'9' in the birth part"),
    ("g15b2s", "number of states must be 2 to 14, not 15"),
    ("g3b2", "unrecognised rule"),
    ("B39/S23", "'9' in the birth part"),
    ("B3/S2x", "'x' in the survival part"),
    ("23/39", "'9' in the birth part"),
    ("B3/23", "a B (birth) part and an S (survival) part"),
    ("B3/B23", "a B (birth) part and an S (survival) part"),
    ("1/2/3/4", "unrecognised rule"),
    ("B2/S/C1", "number of states must be 2 to 14, not 1"),
    ("B2/S/C15", "number of states must be 2 to 14, not 15"),
    ("345/2/x", "number of states 'x' is not a whole number"),
    ("cyclic:15:1", "number of states must be 2 to 14"),
    ("cyclic:4:0", "threshold must be 1 to 8"),
    ("cyclic:4:1:2", "expected cyclic:STATES"),
    ("random:3", "expected random:STATES:SEED"),
    ("random:0:1", "number of states must be 2 to 14"),
    ("random:1:1", "number of states must be 2 to 14, not 1"),
    ("hexagonal:3", "unknown rule family 'hexagonal'"),
    ("conway", "unrecognised rule"),
])
def test_malformed_rule_strings(text, message):
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        tessomat.rule_from_string(text)


def test_a_million_zeros_are_a_number_out_of_range_not_a_conversion_error():
    with pytest.raises(ValueError, match="number of states must be 2 to 14, not '000") as caught:
        tessomat.rule_from_string("B3/S23/C" + "0" * 1_000_000)
    assert "digits" not in str(caught.value)


@pytest.mark.parametrize("text, name", [
    ("b3/s23", "B3/S23"), ("23/3", "B3/S23"), ("brians-brain", "B2/S/C3"),
    ("345/2/4", "B2/S345/C4"), ("wireworld", "WireWorld"), ("cyclic:14", "cyclic:14:1"),
    ("b3s23", "B3/S23"), ("g4b2s345", "B2/S345/C4"),
])
def test_canonical_rule_names(text, name):
    assert tessomat.parse_rule(text).name == name
    assert tessomat.parse_rule(name).build() == tessomat.rule_from_string(text)


@pytest.mark.parametrize("text, name", [
    ("BriansBrain", "B2/S/C3"), ("Brian's Brain", "B2/S/C3"), ("briansbrain", "B2/S/C3"),
    ("StarWars", "B2/S345/C4"), ("Star Wars", "B2/S345/C4"), ("star_wars", "B2/S345/C4"),
    ("WireWorld", "WireWorld"), ("Wireworld", "WireWorld"), ("wire world", "WireWorld"),
    ("Day & Night", "B3678/S34678"), ("HighLife", "B36/S23"), ("LIFE", "B3/S23"),
])
def test_names_and_aliases_ignore_case_spaces_and_punctuation(text, name):
    assert tessomat.parse_rule(text).name == name


@pytest.mark.parametrize("text, family", [
    ("B2-a/S12", "isotropic non-totalistic"),
    ("B3/S23-q", "isotropic non-totalistic"),
    ("B2ci3/S23", "isotropic non-totalistic"),
    ("B2/S34H", "hexagonal"),
    ("B2/S/C3H", "hexagonal"),
    ("B3/S23V", "von Neumann"),
    ("b2ein3s23", "isotropic non-totalistic"),
    ("g3b2-as12", "isotropic non-totalistic"),
    ("b2s34h", "hexagonal"),
    ("b1s2v", "von Neumann"),
    ("MAPARYXfhZofugWaH7oaIDogBZofuhogOiAaIDogIAAgAAWaH7oaIDogGiA6ICAAIAAaIDogIAAgAAAAAAA", "MAP"),
    ("R5,C0,M1,S34..58,B34..45,NM", "Larger than Life"),
])
def test_other_rule_families_are_refused_by_name(text, family):
    with pytest.raises(ValueError) as caught:
        tessomat.parse_rule(text)
    message = str(caught.value)
    assert family in message and "outer-totalistic rules on the Moore neighbourhood" in message
    assert "\n" not in message


@pytest.mark.parametrize("text, torus", [
    ("B3/S23:T120,90", (120, 90)), ("cyclic:14:1:T40,30", (40, 30)),
    ("WireWorld:t8,9", (8, 9)), ("random:4:7:0.3:T5,6", (5, 6)), ("B3/S23", None),
])
def test_torus_suffix_is_kept_apart_from_the_rule(text, torus):
    spec = tessomat.parse_rule(text)
    assert spec.torus == torus and ":T" not in spec.name


@pytest.mark.parametrize("text, message", [
    ("B3/S23:Tfoo", "is not a torus size such as ':T120,90'"),
    ("B3/S23:T0,5", "torus side must be 1 to 16384"),
    ("B3/S23:T99999,5", "torus side must be 1 to 16384"),
    ("random:3:" + "9" * 5000, "the seed must be 0 to 4294967295"),
    ("cyclic:" + "1" * 5000, "the number of states must be 2 to 14"),
    ("random:6:1:1.5", "lambda must be a number from 0 to 1"),
    ("random:6:1:nan", "lambda must be a number from 0 to 1"),
    ("B3/S" + "x" * 10**6, "'x' in the survival part"),
])
def test_rule_errors_are_short_and_never_python_conversion_errors(text, message):
    with pytest.raises(ValueError) as caught:
        tessomat.parse_rule(text)
    assert message in str(caught.value) and len(str(caught.value)) < 300


def test_lambda_sets_the_share_of_non_quiescent_entries():
    table = np.array(tessomat.rule_from_string("random:6:1:0.2").table)
    assert abs(np.count_nonzero(table) / len(table) - 0.2) < 0.02
    assert table[0] == 0  # quiet neighbourhood of a quiet cell stays quiet
    assert tessomat.parse_rule("random:6:1:0.2").name == "random:6:1:0.2"
    assert tessomat.rule_from_string("random:6:1") == tessomat.random_rule(6, 1)


@pytest.mark.parametrize("seed", range(3))
def test_lambda_zero_gives_a_rule_under_which_every_soup_dies(seed):
    table, states = tessomat.rule_from_string(f"random:5:{seed}:0")
    start = tessomat.soup(24, 16, states, 0.6, seed=seed)
    after = reference.generations(np.flipud(start).ravel(), 24, 16, table, states, 2)
    assert not after.any()


def _documented_rules():
    """The rule strings of README's rule table and of the rules part of
    ``tessomat --help``, each where it is written."""
    import re
    from tessomat.cli.run_parser import EPILOG
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    with open(os.path.join(root, "README.md"), encoding="utf-8") as stream:
        readme = stream.read()
    table = readme.split("## Rules", 1)[1].split("\n\n", 2)[1]
    found = [("README", text) for line in table.splitlines()[2:]
             for text in re.findall(r"`([^`]+)`", line.split("|")[1])]
    rules = EPILOG.split("rules (--rule", 1)[1].split("  A pattern's rule", 1)[0]
    found += [("--help", word.rstrip(",")) for line in rules.splitlines()[1:]
              for words in re.findall(r"^  (\S+)|^ {20}(MAP\S+)|\((B\S+) Generations\)", line)
              for word in words if word]
    return [(where, text) for where, text in found
            if not text.endswith((".rule", "...")) and text not in ("names", "MAP...")]


def test_every_family_of_rules_is_named_with_an_example_that_runs_in_readme_and_help():
    documented = _documented_rules()
    kinds = {}
    for where, text in documented:
        rule = tessomat.parse_any_rule(text)
        kind = getattr(rule, "kind", None)
        kinds.setdefault(where, set()).add(kind)
    for where in ("README", "--help"):
        assert {"generations", "isotropic", "map", "vonNeumann", "hexagonal", "wireworld",
                "cyclic", "random"} <= kinds[where], (where, kinds[where])
