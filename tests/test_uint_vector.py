"""UIntVector: the list-like methods, their errors, conversions, the iterator and
iteration over a vector that changes underneath it."""

import gc
import re

import numpy as np
import pytest

import tessomat_ext as ca
from conftest import run_python

V = ca.UIntVector


@pytest.fixture
def vec():
    return V([10, 20, 30])


def values(vector):
    return [vector[i] for i in range(len(vector))]


# --- element access ------------------------------------------------------------

def _get(v, i):
    return v[i]


def _set(v, i):
    v[i] = 99


def _del(v, i):
    del v[i]


def _pop(v, i):
    return v.pop(i)


@pytest.mark.parametrize("op, index, result, after", [
    (_get, 0, 10, [10, 20, 30]),
    (_get, -1, 30, [10, 20, 30]),
    (_get, -3, 10, [10, 20, 30]),
    (_set, 2, None, [10, 20, 99]),
    (_set, -1, None, [10, 20, 99]),
    (_set, -3, None, [99, 20, 30]),
    (_del, 1, None, [10, 30]),
    (_del, -1, None, [10, 20]),
    (_del, -3, None, [20, 30]),
    (_pop, 0, 10, [20, 30]),
    (_pop, -1, 30, [10, 20]),
    (_pop, -3, 10, [20, 30]),
])
def test_index_normalisation(vec, op, index, result, after):
    assert op(vec, index) == result
    assert values(vec) == after


@pytest.mark.parametrize("op", [_get, _set, _del, _pop])
@pytest.mark.parametrize("index", [-4, 3, 100, -100])
def test_index_out_of_range(vec, op, index):
    with pytest.raises(IndexError) as error:
        op(vec, index)
    assert str(error.value) == ""
    assert values(vec) == [10, 20, 30]


def test_pop_default_keyword_and_empty(vec):
    assert vec.pop() == 30
    assert vec.pop(index=0) == 10
    assert values(vec) == [20]
    assert vec.pop() == 20
    with pytest.raises(IndexError) as error:
        vec.pop()
    assert str(error.value) == ""
    assert len(vec) == 0


@pytest.mark.parametrize("position, after", [
    (0, [5, 10, 20, 30]),
    (1, [10, 5, 20, 30]),
    (3, [10, 20, 30, 5]),
    (-1, [10, 20, 5, 30]),
    (-3, [5, 10, 20, 30]),
])
def test_insert(vec, position, after):
    vec.insert(position, 5)
    assert values(vec) == after


@pytest.mark.parametrize("position", [4, -4, -10, 10])
def test_insert_out_of_range(vec, position):
    with pytest.raises(IndexError) as error:
        vec.insert(position, 5)
    assert str(error.value) == ""
    assert values(vec) == [10, 20, 30]


@pytest.mark.parametrize("call", [
    lambda v: v.append(-1),
    lambda v: v.append(4294967296),
    lambda v: v.append(1.0),
    lambda v: v.append(None),
    lambda v: v.append("x"),
    lambda v: v.insert(0, -1),
    lambda v: v.insert(0.0, 1),
    lambda v: v.__setitem__(0, 4294967296),
    lambda v: v.__getitem__(1.0),
    lambda v: v.__getitem__(None),
    lambda v: v.count(-1),
    lambda v: v.remove(None),
    lambda v: v.extend(5),
    lambda v: v.extend([-1]),
    lambda v: v.pop(idx=0),
], ids=["append-negative", "append-2**32", "append-float", "append-None", "append-str",
        "insert-negative", "insert-float-position", "set-2**32", "get-float", "get-None",
        "count-negative", "remove-None", "extend-int", "extend-negative", "pop-wrong-keyword"])
def test_conversion_errors(vec, call):
    with pytest.raises(TypeError):
        call(vec)
    assert values(vec) == [10, 20, 30]


def test_values_convert_to_32_bit_unsigned(vec):
    vec.append(4294967295)
    vec.append(True)
    vec.append(np.uint8(6))
    vec[0] = 0
    assert values(vec) == [0, 20, 30, 4294967295, 1, 6]
    assert type(vec[3]) is int


def test_element_read_is_a_copy(vec):
    first = vec[0]
    vec[0] = 11
    assert first == 10


@pytest.mark.parametrize("setup", [
    lambda v: None,
    lambda v: (v.extend([40, 50, 60]), v.pop(), v.pop(), v.pop()),  # spare capacity
], ids=["fresh", "spare-capacity"])
def test_extend_with_itself(vec, setup):
    setup(vec)
    vec.extend(vec)
    assert values(vec) == [10, 20, 30, 10, 20, 30]


def test_extend_converts_iterables(vec):
    vec.extend([1, 2])
    vec.extend(range(3, 5))
    vec.extend(())
    assert values(vec) == [10, 20, 30, 1, 2, 3, 4]


def test_clear_len_bool(vec):
    assert len(vec) == 3 and bool(vec)
    vec.clear()
    assert len(vec) == 0 and not vec
    assert not V()


# --- slices --------------------------------------------------------------------

FIVE = [0, 1, 2, 3, 4]
SLICES = [slice(1, 4), slice(None, None, 2), slice(None, None, -1), slice(4, 1, -1),
          slice(-2, None), slice(10, None), slice(3, 1), slice(-100, 100, 3),
          slice(None, None, -2), slice(1, None, 2)]


@pytest.mark.parametrize("s", SLICES, ids=str)
def test_slice_read(s):
    vector = V(FIVE)
    part = vector[s]
    assert type(part) is V
    assert values(part) == FIVE[s]
    if len(part):
        part[0] = 99  # an owning copy
    assert values(vector) == FIVE


@pytest.mark.parametrize("s", SLICES, ids=str)
def test_slice_delete(s):
    vector = V(FIVE)
    expected = list(FIVE)
    del expected[s]
    del vector[s]
    assert values(vector) == expected


@pytest.mark.parametrize("s, value, after", [
    (slice(None, None, 2), [7, 8, 9], [7, 1, 8, 3, 9]),
    (slice(None, None, 2), V([7, 8, 9]), [7, 1, 8, 3, 9]),
    (slice(1, 3), (7, 8), [0, 7, 8, 3, 4]),
    (slice(None, None, -1), range(5, 10), [9, 8, 7, 6, 5]),
    (slice(3, 0, -2), [7, 8], [0, 8, 2, 7, 4]),
    (slice(2, 2), [], [0, 1, 2, 3, 4]),
])
def test_slice_assign(s, value, after):
    vector = V(FIVE)
    vector[s] = value
    assert values(vector) == after


MISMATCH = "The left and right hand side of the slice assignment have mismatched sizes!"


@pytest.mark.parametrize("s, value", [
    (slice(0, 2), V([1])),
    (slice(0, 2), [1, 2, 3]),
    (slice(2, 2), [1]),
    (slice(None, None, 2), [1, 2]),
])
def test_slice_assign_mismatch(s, value):
    vector = V(FIVE)
    with pytest.raises(IndexError, match="^" + re.escape(MISMATCH) + "$"):
        vector[s] = value
    assert values(vector) == FIVE


def test_slice_assign_from_itself():
    vector = V(FIVE)
    vector[:] = vector
    assert values(vector) == FIVE


# --- construction --------------------------------------------------------------

@pytest.mark.parametrize("source, expected", [
    ([1, 2], [1, 2]),
    ([True, 2], [1, 2]),
    (range(3), [0, 1, 2]),
    ((4294967295, 0), [4294967295, 0]),
    ((n + 1 for n in range(3)), [1, 2, 3]),
    ([], []),
    (b"\x01\x02", [1, 2]),
    (np.array([7, 8], dtype=np.int16), [7, 8]),  # integers by nature (__index__)
], ids=["list", "bool", "range", "tuple", "generator", "empty", "bytes", "numpy-ints"])
def test_construct_from_iterable(source, expected):
    assert values(V(source)) == expected


def test_copy_constructor_is_independent():
    original = V([1, 2])
    copy = V(original)
    copy[0] = 5
    copy.append(3)
    original.append(9)
    assert values(original) == [1, 2, 9]
    assert values(copy) == [5, 2, 3]


@pytest.mark.parametrize("source", [[-1], [1.5], [4294967296], [1, None], ["x"]],
                         ids=["negative", "float", "2**32", "None", "str"])
def test_construct_element_does_not_convert(source):
    with pytest.raises(RuntimeError, match=r"^std::bad_cast$"):
        V(source)


@pytest.mark.parametrize("source", [5, None, 1.5])
def test_construct_from_non_iterable(source):
    with pytest.raises(TypeError):
        V(source)


def test_construct_propagates_iteration_error():
    def broken():
        yield 1
        raise KeyError("broken")

    with pytest.raises(KeyError, match="broken"):
        V(broken())


# --- membership, comparison, repr, count, remove ----------------------------------

@pytest.mark.parametrize("operand, expected", [
    (20, True), (5, False), (-1, False), (1.5, False), (20.0, False), ("20", False),
    (4294967296, False), ([20], False),
])
def test_contains(vec, operand, expected):
    assert (operand in vec) is expected


def test_contains_none_raises(vec):
    with pytest.raises(TypeError):
        None in vec


@pytest.mark.parametrize("other, equal", [
    ([1, 2], True),
    (V([1, 2]), True),
    ((1, 2), True),
    ([1, 3], False),
    ([1, 2, 3], False),
    ([1], False),
    (V(), False),
    (5, False),
    (None, False),
    ([-1, 2], False),
    ("ab", False),
])
def test_equality(other, equal):
    vector = V([1, 2])
    assert (vector == other) is equal
    assert (vector != other) is (not equal)


def test_equality_of_empty_vectors():
    assert V() == V() and V() == [] and not (V() != [])


@pytest.mark.parametrize("elements, text", [
    ([], "tessomat_ext.UIntVector([])"),
    ([1, 2, 3], "tessomat_ext.UIntVector([1, 2, 3])"),
    ([4294967295], "tessomat_ext.UIntVector([4294967295])"),
])
def test_repr(elements, text):
    assert repr(V(elements)) == text


def test_count_and_remove():
    vector = V([3, 1, 3, 2, 3])
    assert (vector.count(3), vector.count(1), vector.count(7)) == (3, 1, 0)
    vector.remove(3)
    assert values(vector) == [1, 3, 2, 3]
    vector.remove(2)
    assert values(vector) == [1, 3, 3]
    with pytest.raises(ValueError) as error:
        vector.remove(7)
    assert str(error.value) == ""
    assert values(vector) == [1, 3, 3]


# --- the class -----------------------------------------------------------------

def test_no_instance_dict_or_weak_reference(vec):
    with pytest.raises(AttributeError):
        vec.tag = 1
    assert not hasattr(vec, "__dict__")
    import weakref
    with pytest.raises(TypeError):
        weakref.ref(vec)


def test_subclass():
    class Cells(V):
        pass

    cells = Cells([1, 2])
    cells.append(3)
    assert values(cells) == [1, 2, 3]
    assert ca.vec_to_list(cells) == [1, 2, 3]


@pytest.mark.parametrize("method, doc", [
    ("__bool__", "Check whether the vector is nonempty"),
    ("clear", "Remove all items from list."),
    ("append", "Append `arg` to the end of the list."),
    ("insert", "Insert object `arg1` before index `arg0`."),
    ("pop", "Remove and return item at `index` (default last)."),
    ("extend", "Extend `self` by appending elements from `arg`."),
    ("count", "Return number of occurrences of `arg`."),
    ("remove", "Remove first occurrence of `arg`."),
    ("__len__", None),
    ("__repr__", None),
    ("__iter__", None),
    ("__getitem__", None),
    ("__setitem__", None),
    ("__delitem__", None),
    ("__contains__", None),
    ("__eq__", None),
    ("__ne__", None),
])
def test_method_docstrings(method, doc):
    text = getattr(V, method).__doc__
    if doc is None:
        assert "\n\n" not in text
    else:
        assert text.endswith("\n\n" + doc)


def test_constructor_docstrings():
    text = V.__init__.__doc__
    positions = [text.index(doc) for doc in
                 ("Default constructor", "Copy constructor", "Construct from an iterable object")]
    assert positions == sorted(positions)


@pytest.mark.parametrize("method, signatures", [
    ("__init__", ["__init__(self) -> None",
                  "__init__(self, arg: tessomat_ext.UIntVector) -> None",
                  "__init__(self, arg: Iterable[int], /) -> None"]),
    ("pop", ["pop(self, index: int = -1) -> int"]),
    ("insert", ["insert(self, arg0: int, arg1: int, /) -> None"]),
    ("__getitem__", ["__getitem__(self, arg: int, /) -> int",
                     "__getitem__(self, arg: slice, /) -> tessomat_ext.UIntVector"]),
    ("__setitem__", ["__setitem__(self, arg0: int, arg1: int, /) -> None",
                     "__setitem__(self, arg0: slice, arg1: tessomat_ext.UIntVector, /) -> None"]),
    ("__contains__", ["__contains__(self, arg: int, /) -> bool",
                      "__contains__(self, arg: object, /) -> bool"]),
    ("__iter__", ["__iter__(self) -> Iterator[int]"]),
])
def test_signatures(method, signatures):
    text = getattr(V, method).__doc__
    lines = [re.sub(r"\b(?:typing|collections\.abc)\.", "", line)
             for line in text.split("\n")[:len(signatures)]]
    assert lines == signatures


# --- iteration -----------------------------------------------------------------

def test_iterator_type_and_exhaustion(vec):
    iterator = iter(vec)
    assert type(iterator).__qualname__ == "UIntVector.Iterator"
    assert type(iterator).__name__ == "Iterator"
    assert iter(iterator) is iterator
    assert list(iterator) == [10, 20, 30]
    for _ in range(3):
        with pytest.raises(StopIteration):
            next(iterator)
    vec.append(40)
    with pytest.raises(StopIteration):
        next(iterator)
    assert list(vec) == [10, 20, 30, 40]
    assert list(V()) == []


def test_iterator_class_is_made_on_first_iteration():
    result = run_python("""
        import tessomat_ext as ca
        before = hasattr(ca.UIntVector, "Iterator")
        iterator = iter(ca.UIntVector([1]))
        print(before, ca.UIntVector.Iterator is type(iterator),
              type(iter(ca.UIntVector())) is type(iterator))
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["False", "True", "True"]


def test_iterator_keeps_vector_alive():
    iterator = iter(V([1, 2, 3]))
    gc.collect()
    assert list(iterator) == [1, 2, 3]


def test_iterator_reads_elements_at_call_time(vec):
    iterator = iter(vec)
    assert next(iterator) == 10
    vec[1] = 21
    vec[2] = 31
    assert list(iterator) == [21, 31]


def _clear(v):
    v.clear()


def _shrink(v):
    del v[1:]


def _grow(v):
    v.extend(range(100, 5000))  # moves the storage


def _replace(v):
    v[:] = [7, 8, 9, 10]


def _shrink_then_grow(v):
    v.clear()
    v.extend(range(50, 5000))


@pytest.mark.parametrize("change", [_clear, _shrink, _grow, _replace, _shrink_then_grow])
def test_iteration_while_vector_changes(change):
    vector = V([1, 2, 3, 4])
    iterator = iter(vector)
    assert [next(iterator), next(iterator)] == [1, 2]
    change(vector)
    # Whatever is still produced comes from the current elements at the
    # following positions, and the iterator then stays exhausted.
    assert list(iterator) == values(vector)[2:]
    with pytest.raises(StopIteration):
        next(iterator)


def test_iteration_over_record_view_when_it_is_reassigned():
    automata = ca.Automata([0], 1, 2, 2)
    automata.input = [1, 2, 3, 4]
    iterator = iter(automata.input)
    assert next(iterator) == 1
    automata.input = list(range(10, 5000))  # the record's vector gets new storage
    assert list(iterator) == list(range(11, 5000))
    automata.input = []
    assert list(iter(automata.input)) == []
    iterator = iter(automata.input)
    del automata
    gc.collect()
    assert list(iterator) == []


def test_a_list_that_is_no_vector_raises_without_a_line_on_stderr():
    result = run_python("""
        import tessomat_ext as ca
        for rule in ([-1] * 18, [1.5] * 18, ["1"] * 18):
            try:
                ca.Automata(rule, 2)
            except TypeError:
                print("TypeError")
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["TypeError"] * 3
    assert result.stderr == ""
