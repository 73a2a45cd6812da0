"""max_index and get_index as Python sees them: the dense numbering of neighbour
counts, the values of arrays that are not valid or of unusual state counts, and
argument conversion."""

import math

import pytest

import tessomat_ext as ca


def counts(states_and_counts=(), zero=None):
    """14 neighbour counts from {state: count}; state 0 gets the rest of 8 unless
    `zero` is given."""
    array = [0] * 14
    for state, count in dict(states_and_counts).items():
        array[state] = count
    array[0] = 8 - sum(array[1:]) if zero is None else zero
    return array


def count_vectors(length, budget):
    """Every tuple of `length` non-negative integers with sum <= budget, in
    increasing lexicographic order."""
    if length == 0:
        yield ()
        return
    for first in range(budget + 1):
        for rest in count_vectors(length - 1, budget - first):
            yield (first,) + rest


@pytest.mark.parametrize("states", range(1, 15))
def test_index_is_position_in_lexicographic_order(states):
    get_index = ca.get_index
    padding = [0] * (14 - states)
    position = -1
    for position, vector in enumerate(count_vectors(states - 1, 8)):
        array = [8 - sum(vector), *vector, *padding]
        index = get_index(array, states)
        if index != position:
            pytest.fail(f"counts {array}: index {index}, expected {position}")
    assert position + 1 == ca.max_index(states)


@pytest.mark.parametrize("states, expected", [
    (0, 0), (1, 1), (2, 9), (3, 45), (4, 165), (5, 495), (6, 1287), (7, 3003), (8, 6435),
    (9, 12870), (10, 24310), (11, 43758), (12, 75582), (13, 125970), (14, 203490),
])
def test_max_index(states, expected):
    assert ca.max_index(states) == expected


@pytest.mark.parametrize("states, given, expected", [
    (1, {}, 0),
    (2, {}, 0),
    (2, {1: 3}, 3),
    (2, {1: 8}, 8),
    (3, {2: 1}, 1),
    (3, {2: 8}, 8),
    (3, {1: 1}, 9),
    (3, {1: 1, 2: 7}, 16),
    (3, {1: 2}, 17),
    (3, {1: 8}, 44),
    (4, {1: 2, 2: 1, 3: 3}, 91),
    (4, {3: 8}, 8),
    (4, {1: 8}, 164),
    (14, {13: 1}, 1),
    (14, {13: 8}, 8),
    (14, {12: 1}, 9),
    (14, {7: 4, 13: 4}, 6109),
    (14, {2: 1}, 75582),
    (14, {1: 1}, 125970),
    (14, {s: 1 for s in range(1, 9)}, 168453),
    (14, {1: 8}, 203489),
])
def test_worked_examples(states, given, expected):
    assert ca.get_index(counts(given), states) == expected


@pytest.mark.parametrize("states, array, expected", [
    # Entry 0 is never read.
    (2, counts({1: 3}, zero=-100), 3),
    (14, counts({7: 4, 13: 4}, zero=12345), 6109),
    # A count at position `states` adds nothing.
    (2, counts({1: 3, 2: 5}), 3),
    (1, counts({1: 8}), 0),
    (3, counts({1: 2, 3: 6}), 17),
    # Counts summing to more than 8.
    (3, counts({1: 5, 2: 5}), 40),
    (2, counts({1: 9}), 9),
    # A negative count adds nothing but raises what is left for later positions.
    (2, counts({1: -3}), 0),
    (3, counts({1: -1, 2: 1}), 1),
    (2, counts({5: -1}), 0),
    (4, counts({1: -2, 2: 1}), 11),
    # A term below zero wraps the 32-bit result: C(10, 2) - C(-10, 2) = 45 - 55.
    (3, counts({1: 20}), 2**32 - 10),
    (3, counts({1: 20, 2: 4}), 2**32 - 6),
])
def test_arrays_that_are_not_valid(states, array, expected):
    assert ca.get_index(array, states) == expected


@pytest.mark.parametrize("states", [0, 1, 2, 13, 14, 2**31 - 1, 2**31, 4294967295])
def test_all_zero_counts_give_zero(states):
    assert ca.get_index([0] * 14, states) == 0


@pytest.mark.parametrize("states, array", [
    (0, counts({1: 1})),
    (0, counts({13: 8})),
    (2, counts({3: 1})),
    (1, counts({2: 1})),
    (3, counts({1: 1, 13: 1})),
    (12, counts({13: 8})),
    # states - 1 is a negative 32-bit count of factors once states passes 2**31.
    (4294967295, counts({1: 1})),
])
def test_positive_count_above_states_is_refused(states, array):
    with pytest.raises(ValueError, match=r"^vector too long$"):
        ca.get_index(array, states)


def wrapped_binomial(n, k):
    """C(n, k) of 32-bit signed arguments, generalised to negative n, modulo 2**32."""
    n = (n + 2**31) % 2**32 - 2**31
    value = math.comb(n, k) if n >= 0 else (-1) ** k * math.comb(k - n - 1, k)
    return value % 2**32


def reference_index(array, states):
    """The ranking's steps in 32-bit arithmetic, with exact coefficients reduced
    modulo 2**32."""
    index, remaining = 0, 8
    for i in range(1, 14):
        v = array[i]
        if v > 0:
            x = (states - i) % 2**32
            index += (wrapped_binomial(remaining + x, x)
                      - wrapped_binomial(remaining - v + x, x))
        remaining -= v
    return index % 2**32


@pytest.mark.parametrize("states, given", [
    (15, {1: 8}),
    (100, {1: 3, 13: 5}),
    (100000, {2: 7, 9: 1}),
    (2**31 - 20, {12: 3}),
    # Negative counts raise what is left, so that both k and n - k are large.
    (20000, {1: -5000, 2: 1, 3: 2}),
    (3000, {1: -2**31, 5: 4}),
])
def test_unusual_state_counts_give_the_wrapped_ranking(states, given):
    array = counts(given, zero=0)
    assert ca.get_index(array, states) == reference_index(array, states)


def test_counts_are_not_changed():
    array = counts({1: 2, 2: 1, 3: 3})
    before = list(array)
    ca.get_index(array, 4)
    assert array == before


@pytest.mark.parametrize("neighbours", [
    (0,) * 14,
    [0] * 14,
    bytes(14),  # another sequence: converted through a list
], ids=["tuple", "list", "bytes"])
def test_count_sequences_accepted(neighbours):
    assert ca.get_index(neighbours, 3) == 0


@pytest.mark.parametrize("call", [
    lambda: ca.get_index([0] * 13, 3),
    lambda: ca.get_index([0] * 15, 3),
    lambda: ca.get_index({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}, 3),
    lambda: ca.get_index(dict.fromkeys(range(14), 0), 3),
    lambda: ca.get_index((0 for _ in range(14)), 3),
    lambda: ca.get_index([2147483648] + [0] * 13, 3),
    lambda: ca.get_index([0, 1.0] + [0] * 12, 3),
    lambda: ca.get_index([0, None] + [0] * 12, 3),
    lambda: ca.get_index([0] * 14, -1),
    lambda: ca.get_index([0] * 14, 4294967296),
    lambda: ca.get_index([0] * 14, 3.0),
    lambda: ca.get_index(None, 3),
    lambda: ca.get_index([0] * 14),
    lambda: ca.get_index(neighbours=[0] * 14, states=3),
    lambda: ca.get_index([0] * 14, states=3),
    lambda: ca.max_index(2.0),
    lambda: ca.max_index(-1),
    lambda: ca.max_index(4294967296),
    lambda: ca.max_index(None),
    lambda: ca.max_index(states=3),
], ids=["13-counts", "15-counts", "set", "dict", "generator", "count-2**31", "float-count",
        "None-count", "states-1", "states-2**32", "float-states", "None-counts",
        "missing-states", "keywords", "states-keyword", "max-float", "max-negative",
        "max-2**32", "max-None", "max-keyword"])
def test_conversion_errors(call):
    with pytest.raises(TypeError):
        call()


def test_integer_like_arguments():
    assert ca.max_index(True) == ca.max_index(1) == 1
    assert ca.get_index([0, True] + [0] * 12, 2) == 1
    assert ca.get_index([0, -2147483648] + [0] * 12, 2) == 0
