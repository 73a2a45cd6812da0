"""Rule strings of isotropic non-totalistic (Hensel), MAP, von Neumann and
hexagonal rules: what they mean, their canonical names and their refusals."""

import numpy as np
import pytest

from reference_blocks import BLOCK, block_step, count_step, run
from tessomat.rules import hensel
from tessomat.rules.extended import NeighbourhoodRule, block_table_of, parse_any_rule
from tessomat.rules.maprule import map_text
from tessomat.rules.strings import RuleSpec, parse_rule


def block(*cells):
    """The block index of the named cells live, e.g. block("N", "S")."""
    bits = dict(zip(("NW", "N", "NE", "W", "C", "E", "SW", "S", "SE"), range(9)))
    return sum(1 << (8 - bits[c]) for c in cells)


def test_the_letters_split_each_count_into_its_arrangements():
    table = hensel.arrangements()
    assert len(table) == 51
    seen = set()
    for (count, letter), blocks in table.items():
        assert all(bin(b).count("1") == count for b in blocks)
        assert not seen & blocks
        seen |= blocks
        # Closed under the eight symmetries of the square.
        assert set(hensel.block_permutations()[:, sorted(blocks)].ravel()) == set(blocks)
    assert len(seen) == 256
    sizes = [sum(1 for (c, _) in table if c == n) for n in range(9)]
    assert sizes == [1, 2, 6, 10, 13, 10, 6, 2, 1]


@pytest.mark.parametrize("rule, centre, cells, live", [
    # Just Friends: 2 adjacent neighbours give no birth, 2 apart do.
    ("B2-a/S12", 0, ("S", "SE"), 0),
    ("B2-a/S12", 0, ("N", "S"), 1),
    ("B2-a/S12", 0, ("NW", "N"), 0),
    # tlife: the centre of a blinker (2i) dies, 4q survives, 4c does not.
    ("B3/S2-i34q", 1, ("N", "S"), 0),
    ("B3/S2-i34q", 1, ("N", "E"), 1),
    ("B3/S2-i34q", 1, ("NE", "W", "SW", "S"), 1),
    ("B3/S2-i34q", 1, ("NW", "NE", "SW", "SE"), 0),
    ("B34a/S23e4r", 0, ("E", "SW", "S", "SE"), 1),
    ("B34a/S23e4r", 0, ("NW", "NE", "SW", "SE"), 0),
    # 5x is the complement of 3x: 5i leaves a column of three dead.
    ("B5i/S", 0, ("NW", "N", "NE", "W", "E"), 1),
    ("B5i/S", 0, ("NW", "N", "NE", "W", "SW"), 0),
    ("B1e/S", 0, ("W",), 1),
    ("B1e/S", 0, ("NW",), 0),
])
def test_hensel_letters_name_arrangements(rule, centre, cells, live):
    spec = parse_any_rule(rule)
    assert spec.kind == "isotropic"
    assert spec.array[block(*cells) | (hensel.CENTRE if centre else 0)] == live


@pytest.mark.parametrize("spellings, name", [
    (["B2-a/S12", "b2-as12", "S12/B2-a", "B2ceikn/S12", " B2-a/S12 "], "B2-a/S12"),
    (["B3/S2-i34q", "b3s2cekan34q", "B3/S2-i34q/2"], "B3/S2-i34q"),
    (["B2n3/S23-q/C3", "g3b2n3s23-q", "B2n3/S23-q/3"], "B2n3/S23-q/C3"),
    (["B34a/S23e4r", "B4a3/S4r23e"], "B34a/S23e4r"),
    # Eight of thirteen letters are written as the five left out; seven stay.
    (["B4aceijknq/S"], "B4-rtwyz/S"),
    (["B4aceijkn/S", "B4-qrtwyz/S"], "B4aceijkn/S"),
])
def test_hensel_spellings_have_one_canonical_name(spellings, name):
    specs = [parse_any_rule(text) for text in spellings]
    assert {spec.name for spec in specs} == {name}
    assert len({spec.table for spec in specs}) == 1
    assert parse_any_rule(name) == specs[0]


@pytest.mark.parametrize("text, name", [
    ("B2cekain/S", "B2/S"), ("B3/S2-c2c23", "B3/S23"), ("B3/S23", "B3/S23")])
def test_letters_that_take_every_arrangement_are_a_rule_of_counts(text, name):
    spec = parse_any_rule(text)
    assert isinstance(spec, RuleSpec) and spec.name == name


LIFE_MAP = map_text(block_table_of(parse_rule("B3/S23")).table)


def test_map_rules_round_trip_with_and_without_padding():
    assert len(LIFE_MAP) == 3 + 86
    for text in (LIFE_MAP, LIFE_MAP + "=="):
        spec = parse_any_rule(text)
        assert spec.kind == "map" and spec.name == LIFE_MAP
        assert np.array_equal(spec.array, block_table_of(parse_rule("B3/S23")).table)
        assert len(spec.symmetries) == 8
    table = np.random.RandomState(5).randint(0, 2, 512).astype(np.uint8)
    spec = parse_any_rule(map_text(table) + ":T30,20")
    assert np.array_equal(spec.array, table) and spec.torus == (30, 20)
    assert spec.symmetries == ["identity"]


def test_map_bits_follow_the_block_index():
    # Birth only when the upper-left neighbour alone is live: a rule that
    # moves a single cell one step down and right.
    table = np.zeros(512, dtype=np.uint8)
    table[block("NW")] = 1
    spec = parse_any_rule(map_text(table))
    grid = np.zeros((5, 6), dtype=np.uint8)
    grid[1, 2] = 1
    assert np.argwhere(block_step(grid, spec.array)).tolist() == [[2, 3]]


@pytest.mark.parametrize("text, neighbourhood, states, name", [
    ("B2/S/C3V", "vonNeumann", 3, "B2/S/C3V"),
    ("B3/S23H", "hexagonal", 2, "B3/S23H"),
    ("b3s23v", "vonNeumann", 2, "B3/S23V"),
    ("23/3h", "hexagonal", 2, "B3/S23H"),
    ("B2/S/C14V", "vonNeumann", 14, "B2/S/C14V"),
    ("g4b2s345h", "hexagonal", 4, "B2/S345/C4H"),
])
def test_neighbourhood_suffixes(text, neighbourhood, states, name):
    spec = parse_any_rule(text)
    assert isinstance(spec, NeighbourhoodRule)
    assert (spec.neighbourhood, spec.states, spec.name) == (neighbourhood, states, name)
    assert parse_any_rule(name) == spec
    table = spec.build()
    assert table.neighbourhood == neighbourhood and table.states == states


@pytest.mark.parametrize("text, words", [
    ("B1k/S", "'k' is not an arrangement of 1 neighbours"),
    ("B0c/S", "0 takes no letters"),
    ("B2-/S", "'-' after 2"),
    ("Ba2/S", "follows no neighbour count"),
    ("B2x/S", "'x' is not an arrangement of 2 neighbours"),
    ("B4t/S9", "not a neighbour count"),
    ("B2a/S/C15", "number of states must be 2 to 14"),
    ("MAP" + "A" * 85, "512 bits, 86 base64 characters"),
    ("MAP" + "A" * 87, "not 87 characters"),
    ("MAP" + "A" * 85 + "!", "'!' is not a base64 character"),
    ("MAPABC", "not 3 characters"),
    ("B2a/S2V", "takes neighbour counts only"),
    ("B5/S23V", "von Neumann neighbourhood has 4 cells"),
    ("B7/S23H", "hexagonal neighbourhood has 6 cells"),
    ("B2/S12VV", "ends in two neighbourhood suffixes"),
    ("B2/S12HV", "ends in two neighbourhood suffixes"),
    ("cyclic:5V", "ends a Life-like or Generations rule"),
    ("WireWorldH", "ends a Life-like or Generations rule"),
    ("R2,C0,M1,S2..3,B3..3,NM", "Larger than Life"),
    ("MS,D0;8;4;3;2;5;9;7;1;6;10;11;13;12;14;15", "Margolus"),
    ("W110", "Wolfram"),
])
def test_malformed_rules_are_refused_in_one_line(text, words):
    with pytest.raises(ValueError) as error:
        parse_any_rule(text)
    message = str(error.value)
    assert words in message and "\n" not in message


def test_the_references_agree_on_what_they_share():
    """The block model running a two-state rule of counts, and the count model
    running it on the von Neumann neighbourhood as a table of the block."""
    from reference import step as moore_step  # the Moore model of counts
    from tessomat.rules.strings import rule_from_string

    grid = np.random.RandomState(3).randint(0, 2, (12, 17)).astype(np.uint8)
    life = rule_from_string("B36/S23")
    blocks = block_table_of(parse_rule("B36/S23")).table
    assert np.array_equal(block_step(grid, blocks), moore_step(grid, life.table, 2))

    spec = parse_any_rule("B1/S12V")
    index = np.arange(512)
    around = sum(((index >> (8 - BLOCK.index(o))) & 1) for o in [(0, -1), (-1, 0), (1, 0), (0, 1)])
    centre = (index & hensel.CENTRE) != 0
    table = np.where(centre, np.isin(around, [1, 2]), around == 1).astype(np.uint8)
    counts = spec.build()
    assert np.array_equal(run(block_step, grid, 5, table),
                          run(count_step, grid, 5, counts.table, 2, "vonNeumann"))
