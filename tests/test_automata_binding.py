"""The Automata class as Python sees it: constructors, properties, the views of
`input` and `output`, and the arguments of `run`."""

import gc

import pytest

import tessomat_ext as ca
from reference import generations, life, random_grid

LIFE = life()


@pytest.fixture
def automata():
    return ca.Automata(ca.UIntVector(LIFE), 2, 6, 5)


@pytest.mark.parametrize("args, kwargs, expected", [
    ((ca.UIntVector(LIFE), 2), {}, (2, 800, 600)),
    ((LIFE, 2), {}, (2, 800, 600)),
    ((LIFE, 3, 7, 9), {}, (3, 7, 9)),
    ((), dict(rule=LIFE, states=2, sim_width=4, sim_height=3), (2, 4, 3)),
    ((), dict(rule=LIFE, states=2), (2, 800, 600)),
    ((LIFE, True, 4294967295, 1), {}, (1, 4294967295, 1)),
    ((range(18), 0, 0, 0), {}, (0, 0, 0)),
], ids=["vector", "list", "sized", "keywords", "keywords-default-size", "true-as-1",
        "unchecked-values"])
def test_constructor(args, kwargs, expected):
    a = ca.Automata(*args, **kwargs)
    assert (a.states, a.sim_width, a.sim_height) == expected
    for view in (a.input, a.output):
        assert isinstance(view, ca.UIntVector) and len(view) == 0


@pytest.mark.parametrize("args", [
    (),
    (LIFE,),
    (LIFE, 2, 3),
    (LIFE, 2, 3, 4, 5),
    (LIFE, -1),
    (LIFE, 3.0),
    (LIFE, 4294967296),
    (LIFE, 2, 4, -1),
    (LIFE, 2, 4.0, 4),
    (LIFE, None),
    (None, 2),
    (5, 2),
    ([0, -1], 2),
    ([0, 1.5], 2),
    ([0, 4294967296], 2),
    ([0, None], 2),
], ids=lambda args: repr(args)[:40])
def test_constructor_rejects(args):
    with pytest.raises(TypeError):
        ca.Automata(*args)


@pytest.mark.parametrize("name", ["states", "sim_width", "sim_height"])
def test_number_property(automata, name):
    setattr(automata, name, 5)
    assert getattr(automata, name) == 5
    setattr(automata, name, 4294967295)
    assert getattr(automata, name) == 4294967295
    setattr(automata, name, True)
    assert getattr(automata, name) == 1
    for bad in (-1, 4294967296, 2.5, None, [3]):
        with pytest.raises(TypeError):
            setattr(automata, name, bad)
        assert getattr(automata, name) == 1


@pytest.mark.parametrize("name", ["input", "output"])
def test_view_is_the_field(automata, name):
    view = getattr(automata, name)
    assert getattr(automata, name) is view
    view.append(7)
    view.extend(ca.UIntVector([8, 9]))
    assert ca.vec_to_list(getattr(automata, name)) == [7, 8, 9]
    del view[0]
    assert ca.vec_to_list(getattr(automata, name)) == [8, 9]


@pytest.mark.parametrize("name", ["input", "output"])
def test_view_keeps_instance_alive(name):
    a = ca.Automata(LIFE, 2, 3, 1)
    getattr(a, name).extend(ca.UIntVector([1, 0, 1]))
    view = getattr(a, name)
    del a
    gc.collect()
    assert ca.vec_to_list(view) == [1, 0, 1]
    view.append(1)
    assert len(view) == 4


@pytest.mark.parametrize("value, expected", [
    ([1, 2, 3], [1, 2, 3]),
    ((4, 5), [4, 5]),
    (range(3), [0, 1, 2]),
    (ca.UIntVector([4294967295]), [4294967295]),
    ([], []),
    ([True, 0], [1, 0]),
])
def test_input_assignment(automata, value, expected):
    view = automata.input
    automata.input = value
    assert ca.vec_to_list(view) == expected
    assert automata.input is view


def test_input_assignment_copies(automata):
    source = ca.UIntVector([1])
    automata.input = source
    source.append(2)
    assert ca.vec_to_list(automata.input) == [1]
    automata.input.append(3)
    assert ca.vec_to_list(source) == [1, 2]
    automata.input = automata.input
    assert ca.vec_to_list(automata.input) == [1, 3]


@pytest.mark.parametrize("bad", [5, None, [-1], [1.5], [4294967296], [0, "x"], 2.0],
                         ids=repr)
def test_input_assignment_rejects(automata, bad):
    automata.input = [1, 0]
    with pytest.raises(TypeError):
        automata.input = bad
    assert ca.vec_to_list(automata.input) == [1, 0]


@pytest.mark.parametrize("statement", [
    "a.output = ca.UIntVector()",
    "a.output = []",
    "del a.output",
    "del a.input",
    "del a.states",
    "del a.sim_width",
    "del a.sim_height",
    "a.foo = 1",
    "a.rule",
    "a.rule = [0]",
])
def test_attribute_errors(automata, statement):
    before = (automata.states, automata.sim_width, automata.sim_height)
    with pytest.raises(AttributeError):
        exec(statement, {"a": automata, "ca": ca})
    assert (automata.states, automata.sim_width, automata.sim_height) == before
    assert len(automata.output) == 0


@pytest.mark.parametrize("args, kwargs", [
    ((2.5,), {}),
    ((None,), {}),
    ((2147483648,), {}),
    ((-2147483649,), {}),
    ((1, 2), {}),
    ((), {"iterations": 2.5}),
    ((), {"count": 3}),
    ((1,), {"iterations": 1}),
], ids=lambda v: repr(v)[:30])
def test_run_rejects(automata, args, kwargs):
    # Rejected before anything runs: no window is needed.
    with pytest.raises(TypeError):
        automata.run(*args, **kwargs)
    assert len(automata.output) == 0


def test_run_arguments_and_output_view(display):
    width, height = 6, 5
    cells = random_grid(width, height, 2, seed=11)
    rule = ca.UIntVector(LIFE)
    a = ca.Automata(rule, 2, width, height)
    # The record copied the rule: a different rule in the caller's vector
    # afterwards (every next state flipped) changes no run.
    for i in range(len(rule)):
        rule[i] = 1 - rule[i]
    a.input = cells
    output = a.output

    assert a.run(iterations=3) == 0
    assert ca.vec_to_list(output) == generations(cells, width, height, LIFE, 2, 2).tolist()
    assert a.output is output

    assert a.run(True) == 0
    assert ca.vec_to_list(output) == cells

    assert a.run(5) == 0
    del a
    gc.collect()
    assert ca.vec_to_list(output) == generations(cells, width, height, LIFE, 2, 4).tolist()
