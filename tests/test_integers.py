"""Integers at the module's boundary: Python ints and integer types such as
bool and numpy's are taken; strings, Decimals, floats and float arrays, which a
loose conversion would parse or truncate, are refused with TypeError."""

from decimal import Decimal
from fractions import Fraction

import numpy as np
import pytest

import tessomat_ext as ca

LIFE = [0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0]


@pytest.fixture
def automaton():
    return ca.Automata(LIFE, 2, 8, 8)


@pytest.mark.parametrize("call", [
    lambda a: a.run("3"),
    lambda a: a.compute("3"),
    lambda a: a.compute(2.0),
    lambda a: ca.Automata(LIFE, "2", "8", "8"),
    lambda a: ca.Automata(LIFE, Decimal(2)),
    lambda a: setattr(a, "input", [Decimal("1.9")] * 64),
    lambda a: setattr(a, "input", np.full(64, 1.0)),
    lambda a: setattr(a, "input", [Fraction(1, 1)] * 64),
    lambda a: setattr(a, "sim_width", "8"),
    lambda a: ca.max_index("3"),
    lambda a: ca.get_index(["0"] * 14, 3),
    lambda a: ca.vec_to_list(["1"]),
], ids=["run-str", "compute-str", "compute-float", "constructor-strs", "constructor-decimal",
        "input-decimal", "input-float-array", "input-fraction", "width-str", "max-index-str",
        "get-index-strs", "vec-to-list-strs"])
def test_non_integers_are_refused(automaton, call):
    with pytest.raises(TypeError):
        call(automaton)
    assert len(automaton.input) == 0


def test_integer_types_are_taken(automaton):
    automaton.input = np.arange(64, dtype=np.int64) % 2
    automaton.sim_width = np.uint16(8)
    automaton.states = True + True
    assert ca.vec_to_list(automaton.input)[:4] == [0, 1, 0, 1]
    assert (automaton.sim_width, automaton.states) == (8, 2)
    assert ca.max_index(np.int32(3)) == 45


@pytest.mark.parametrize("value", [Decimal("1.9"), "7", 2.5])
def test_vector_elements_are_refused_like_other_bad_elements(value):
    # Direct construction reports a bad element as a failed cast, as for -1.
    with pytest.raises(RuntimeError):
        ca.UIntVector([value])
