"""Every provider of the off-screen context that this machine has, chosen with
TESSOMAT_CONTEXT / TESSOMAT_EGL_DEVICE: compute, Batch and every generation
program give the numpy reference's grids on each.  A provider that is asked
for and missing is an error that names it, and nothing else is tried.

The context is made once per process, so each provider runs in its own
interpreter."""

import json
import re
from pathlib import Path

import pytest

from conftest import run_python
from tessomat import _engine

TESTS = Path(__file__).resolve().parent

# (states, width, height): the constant program (1 state), the bit-packed one
# (2), the bit-sliced one (3), row blocks of two cells to a channel with a
# next-state table (5) and with ranking (6), and four rows to a texel (8, 14).
CASES = [(1, 5, 3), (2, 33, 7), (3, 13, 9), (5, 13, 9), (6, 10, 6), (8, 9, 5), (14, 7, 4)]

CHILD = f"""
    import json, sys
    sys.path.insert(0, {str(TESTS)!r})
    import numpy as np
    import tessomat_ext as ca
    from tessomat import _engine
    from reference import generations, random_grid, random_rule

    context = _engine.compute_context()
    wrong = []
    for states, width, height in {CASES!r}:
        rules = [random_rule(states, seed) if states > 1 else [0] for seed in (states, 99)]
        starts = [random_grid(width, height, states, seed) for seed in (width, height)]
        wanted = [generations(s, width, height, r, states, 3).tolist()
                  for r, s in zip(rules, starts)]
        automaton = ca.Automata(rules[0], states, width, height)
        automaton.input = starts[0]
        automaton.compute(3)
        if ca.vec_to_list(automaton.output) != wanted[0]:
            wrong.append(f"compute, {{states}} states")
        batch = _engine.Batch(np.array(rules, np.uint8), states, width, height,
                              np.array(starts, np.uint8).reshape(2, height, width))
        batch.compute(3)
        if batch.read().reshape(2, -1).tolist() != wanted:
            wrong.append(f"Batch, {{states}} states")
    print(json.dumps([context, wrong]))
"""


def software_device():
    """The number of Mesa's software EGL device, or None."""
    return next((d["index"] for d in _engine.devices() if d["software"]), None)


@pytest.fixture
def clean_environment(monkeypatch):
    """No display and no context setting, unless a test gives them."""
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "TESSOMAT_CONTEXT", "TESSOMAT_EGL_DEVICE"):
        monkeypatch.delenv(name, raising=False)


def child(settings, display=None):
    """Runs the computations in a new interpreter with only `settings` (and
    `display`) chosen; returns (context, what differed) or fails with its error."""
    env = dict(settings, TESSOMAT_SLICED_FROM="0")  # the bit-sliced program on small grids too
    if display:
        env["DISPLAY"] = display
    result = run_python(CHILD, env=env, timeout=300)
    assert result.returncode == 0, result.stderr
    return json.loads(result.stdout)


@pytest.mark.parametrize("provider", ["device", "surfaceless", "window", "automatic"])
def test_each_provider_equals_the_reference(provider, clean_environment, request):
    display = None
    if provider == "device":
        device = software_device()
        if device is None:
            pytest.skip("this EGL lists no software device")
        settings, platform = {"TESSOMAT_EGL_DEVICE": str(device)}, "EGL device"
    elif provider == "surfaceless":
        settings, platform = {"TESSOMAT_CONTEXT": "surfaceless"}, "EGL surfaceless"
    elif provider == "window":
        # Under Xvfb, with EGL left out by the setting.
        display = request.getfixturevalue("display")
        settings, platform = {"TESSOMAT_CONTEXT": "window"}, "GLFW hidden window"
    else:
        settings, platform = {}, None
    context, wrong = child(settings, display)
    assert wrong == []
    if platform:
        assert context["platform"] == platform
        assert context["device"] == (device if provider == "device" else None)
    else:  # the automatic order takes a hardware device first, else surfaceless
        hardware = [d["index"] for d in _engine.devices() if not d["software"]]
        assert context["platform"] == ("EGL device" if hardware else "EGL surfaceless")
    assert context["renderer"]


@pytest.mark.parametrize("settings, message", [
    ({"TESSOMAT_CONTEXT": "window"},
     r"^No OpenGL 3\.3 context from the provider that TESSOMAT_CONTEXT=window asks for "
     r"\(GLFW hidden window: no display or no OpenGL 3\.3\); no other provider is tried$"),
    ({"TESSOMAT_EGL_DEVICE": "99"},
     r"^No OpenGL 3\.3 context from the provider that TESSOMAT_EGL_DEVICE=99 asks for "
     r"\(EGL device: there is no device 99, EGL lists \d+ \(numbered from 0\)\); "
     r"no other provider is tried$"),
    ({"TESSOMAT_CONTEXT": "gpu"},
     r"^TESSOMAT_CONTEXT must be device, surfaceless, window or auto, not 'gpu'$"),
    ({"TESSOMAT_EGL_DEVICE": "first"},
     r"^TESSOMAT_EGL_DEVICE must be a device number \(0, 1, \.\.\.\), not 'first'$"),
    ({"TESSOMAT_CONTEXT": "surfaceless", "TESSOMAT_EGL_DEVICE": "0"},
     r"^TESSOMAT_EGL_DEVICE=0 picks an EGL device, which TESSOMAT_CONTEXT=surfaceless "
     r"does not use$"),
], ids=["window-without-display", "device-99", "unknown-provider", "device-not-a-number",
        "device-with-surfaceless"])
def test_a_provider_that_cannot_be_had_is_an_error(settings, message, clean_environment):
    code = """
        import json
        import tessomat_ext as ca
        from tessomat import engine
        errors = []
        try:
            engine.compute_context()
        except engine.EngineError as error:
            errors.append(str(error))
        try:  # compute says the same: it falls back to no other provider
            ca.Automata([0, 0, 0, 1] + [0] * 14, 2, 4, 4).compute(1)
        except RuntimeError as error:
            errors.append(str(error))
        print(json.dumps(errors))
    """
    result = run_python(code, env=settings)
    assert result.returncode == 0, result.stderr
    first, second = json.loads(result.stdout)
    assert first == second
    assert re.match(message, first), first


def test_device_without_a_number_takes_only_hardware(clean_environment):
    if any(not d["software"] for d in _engine.devices()):
        pytest.skip("this machine has a hardware EGL device")
    result = run_python("""
        from tessomat import engine
        try:
            engine.compute_context()
        except engine.EngineError as error:
            print(error)
    """, env={"TESSOMAT_CONTEXT": "device"})
    assert "TESSOMAT_CONTEXT=device asks for (EGL device: none of the" in result.stdout
    assert "a software one is used only when TESSOMAT_EGL_DEVICE names it" in result.stdout
