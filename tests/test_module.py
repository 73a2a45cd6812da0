"""The tessomat_ext module itself: its docstring, what it registers and in which
order, the functions' signatures and docstrings, and vec_to_list."""

import re

import numpy as np
import pytest

import tessomat_ext as ca


def plain(signature):
    """A rendered signature without the module prefix of the abstract types, which
    depends on the Python version."""
    return re.sub(r"\b(?:typing|collections\.abc)\.", "", signature)


def test_module_docstring():
    assert ca.__doc__ == "A GPU Accelerated Cellular Automata Library"


def test_registration_order():
    public = [name for name in ca.__dict__ if not name.startswith("__")]
    # The first five in their fixed order; what the module gained later follows them.
    assert public == ["UIntVector", "Automata", "vec_to_list", "max_index", "get_index",
                      "compute_context", "vec_to_array", "array_to_vec", "MAX_STATES", "PALETTE",
                      "Batch"]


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


def test_grids_pass_to_and_from_numpy_as_copies():
    vector = ca.UIntVector([0, 7, 4294967295])
    array = ca.vec_to_array(vector)
    assert array.dtype == np.uint32 and array.tolist() == [0, 7, 4294967295]
    array[0] = 5  # a copy: the vector keeps its value
    back = ca.array_to_vec(np.array([3, 1, 2], dtype=np.uint32))
    assert isinstance(back, ca.UIntVector) and list(back) == [3, 1, 2] and vector[0] == 0


@pytest.mark.parametrize("array", [
    np.array([1.9, 2.0]), np.array([1, 2], dtype=np.uint8), np.arange(6, dtype=np.uint32)[::2],
    np.zeros((2, 2), dtype=np.uint32), [1, 2],
], ids=["float", "uint8", "strided", "2-d", "list"])
def test_array_to_vec_takes_only_contiguous_uint32(array):
    # No silent conversion: a float array would be truncated on the way.
    with pytest.raises(TypeError):
        ca.array_to_vec(array)
