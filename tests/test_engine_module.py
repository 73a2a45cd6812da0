"""The companion module tessomat._engine: what it registers, that it shares
tessomat_ext's types (objects pass between the two unchanged), the grid
conversions, and the devices it lists."""

import numpy as np
import pytest

import tessomat_ext as ca
from reference import generations, life
from tessomat import _engine


def test_registration():
    public = [name for name in _engine.__dict__ if not name.startswith("__")]
    assert public == ["compute_context", "devices", "vec_to_array", "array_to_vec",
                      "MAX_STATES", "PALETTE", "Batch", "NeighbourhoodBatch", "run_window",
                      "SoupRunner", "soup_growth", "plane_run", "plane_phases", "native_isa",
                      "NativeBatch", "native_threads"]
    assert _engine.MAX_STATES == 14 and len(_engine.PALETTE) == 14


def test_objects_pass_between_the_two_modules():
    # A UIntVector made here is tessomat_ext's own class, taken back by it.
    start = [0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0]
    vector = _engine.array_to_vec(np.array(start, np.uint32))
    assert type(vector) is ca.UIntVector
    assert ca.vec_to_list(vector) == start
    automaton = ca.Automata(life(), 2, 4, 4)
    automaton.input = vector
    automaton.compute(1)
    # The record's view goes the other way, and so does the implicit conversion
    # that tessomat_ext registered for its vector.
    assert (_engine.vec_to_array(automaton.output).tolist()
            == generations(start, 4, 4, life(), 2, 1).tolist())
    assert _engine.vec_to_array(automaton.input).tolist() == ca.vec_to_list(vector)
    assert _engine.vec_to_array([4, 5]).tolist() == [4, 5]
    assert "tessomat_ext.UIntVector" in _engine.vec_to_array.__doc__
    # Both modules reach one context: the one Automata.compute made above.
    assert _engine.compute_context()["platform"] in ("EGL device", "EGL surfaceless",
                                                      "GLFW hidden window")


def test_grids_pass_to_and_from_numpy_as_copies():
    vector = ca.UIntVector([0, 7, 4294967295])
    array = _engine.vec_to_array(vector)
    assert array.dtype == np.uint32 and array.tolist() == [0, 7, 4294967295]
    array[0] = 5  # a copy: the vector keeps its value
    back = _engine.array_to_vec(np.array([3, 1, 2], dtype=np.uint32))
    assert isinstance(back, ca.UIntVector) and list(back) == [3, 1, 2] and vector[0] == 0


@pytest.mark.parametrize("array", [
    np.array([1.9, 2.0]), np.array([1, 2], dtype=np.uint8), np.arange(6, dtype=np.uint32)[::2],
    np.zeros((2, 2), dtype=np.uint32), [1, 2],
], ids=["float", "uint8", "strided", "2-d", "list"])
def test_array_to_vec_takes_only_contiguous_uint32(array):
    # No silent conversion: a float array would be truncated on the way.
    with pytest.raises(TypeError):
        _engine.array_to_vec(array)


def test_devices_list_what_egl_lists():
    devices = _engine.devices()
    assert [d["index"] for d in devices] == list(range(len(devices)))
    for device in devices:
        assert sorted(device) == ["drm_file", "index", "renderer", "software", "vendor"]
        assert isinstance(device["software"], bool)
