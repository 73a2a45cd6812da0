"""The tessomat_ext module itself: its docstring, exactly what it registers and in
which order, the functions' signatures and docstrings, and vec_to_list."""

import re

import pytest

import tessomat_ext as ca


def plain(signature):
    """A rendered signature without the module prefix of the abstract types, which
    depends on the Python version."""
    return re.sub(r"\b(?:typing|collections\.abc)\.", "", signature)


def test_module_docstring():
    assert ca.__doc__ == "A GPU Accelerated Cellular Automata Library"


def test_registration_order():
    # Exactly these, in this order: everything else lives in tessomat._engine.
    public = [name for name in ca.__dict__ if not name.startswith("__")]
    assert public == ["UIntVector", "Automata", "vec_to_list", "max_index", "get_index"]


@pytest.mark.parametrize("name, signature, doc", [
    ("vec_to_list", "vec_to_list(vector: tessomat_ext.UIntVector) -> list",
     "returns a list for given vector(to convert output)"),
    ("max_index", "max_index(arg: int, /) -> int",
     "returns max no of indices for given no. of states"),
    ("get_index", "get_index(arg0: Sequence[int], arg1: int, /) -> int",
     "returns the index for given neighbours(list of size 14) and max states"),
])
def test_function_docstrings(name, signature, doc):
    first, blank, text = getattr(ca, name).__doc__.split("\n", 2)
    assert (plain(first), blank, text) == (signature, "", doc)


@pytest.mark.parametrize("argument, expected", [
    (ca.UIntVector([4294967295]), [4294967295]),
    (ca.UIntVector([0, 7, 0]), [0, 7, 0]),
    (ca.UIntVector(), []),
    ([3, 4], [3, 4]),
    ((5, True), [5, 1]),
    (range(3), [0, 1, 2]),
    ((n * n for n in range(3)), [0, 1, 4]),
], ids=["max-value", "vector", "empty", "list", "tuple", "range", "generator"])
def test_vec_to_list(argument, expected):
    result = ca.vec_to_list(argument)
    assert type(result) is list
    assert all(type(value) is int for value in result)
    assert result == expected


def test_vec_to_list_keyword_and_argument_unchanged():
    assert ca.vec_to_list(vector=ca.UIntVector()) == []
    vector = ca.UIntVector([1, 2, 3])
    result = ca.vec_to_list(vector=vector)
    result.append(4)
    assert ca.vec_to_list(vector) == [1, 2, 3]
    assert vector == ca.UIntVector([1, 2, 3])
    assert ca.vec_to_list(vector) is not ca.vec_to_list(vector)


def test_vec_to_list_of_a_record_view():
    automata = ca.Automata([0, 0], 1, 2, 1)
    automata.input = [0, 1, 2]
    assert ca.vec_to_list(automata.input) == [0, 1, 2]
    assert ca.vec_to_list(automata.output) == []


@pytest.mark.parametrize("call", [
    lambda: ca.vec_to_list(5),
    lambda: ca.vec_to_list(None),
    lambda: ca.vec_to_list(1.5),
    lambda: ca.vec_to_list([None]),
    lambda: ca.vec_to_list([-1]),
    lambda: ca.vec_to_list([4294967296]),
    lambda: ca.vec_to_list(),
    lambda: ca.vec_to_list([1], [2]),
    lambda: ca.vec_to_list(values=[1]),
], ids=["int", "None", "float", "None-element", "negative", "2**32", "no-argument",
        "two-arguments", "wrong-keyword"])
def test_vec_to_list_errors(call):
    with pytest.raises(TypeError):
        call()
