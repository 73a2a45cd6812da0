"""The one module of the toolkit that talks to the engine: ``tessomat_ext``
(the automaton record and its functions) and its companion ``tessomat._engine``
(the constants, grid conversions, off-screen context, devices, Batch, and the
native engine that steps whole grids on the processor without OpenGL).

The toolkit's runs, batches and sweeps compute on one of two devices:
``"gpu"``, the OpenGL programs, or ``"cpu"``, the native engine.  ``"auto"``
(the default) takes the CPU when the OpenGL renderer is a software one
(llvmpipe, softpipe, swrast: it would run the programs on the same cores,
slower) or when there is no OpenGL context at all, and the GPU otherwise.
Every function that computes takes ``device=``; ``TESSOMAT_DEVICE`` sets
the default.  :func:`device` says which was taken and why.

Everything the toolkit needs from the engine passes through here: the shared
constants (palette, state limit) and the runs themselves.

``Automata.run(N)`` makes N passes of the window's loop and computes N - 1
generations (the last pass reads the grid back into ``output``); that is the
engine's contract.  ``Automata.compute(N)`` computes exactly N.
"""

from __future__ import annotations

import os
import re
from typing import NamedTuple, Optional

import tessomat_ext

from . import _engine

#: The engine computes automata with 1 to MAX_STATES states.
MAX_STATES: int = _engine.MAX_STATES

#: The engine's colour of each state, (red, green, blue), as the window shows it.
PALETTE = _engine.PALETTE

UIntVector = tessomat_ext.UIntVector
Automata = tessomat_ext.Automata
max_index = tessomat_ext.max_index
get_index = tessomat_ext.get_index
vec_to_list = tessomat_ext.vec_to_list
vec_to_array = _engine.vec_to_array
array_to_vec = _engine.array_to_vec
#: N automata of one size stepped on the processor, without OpenGL: the native engine.
NativeBatch = _engine.NativeBatch
#: N automata of one size computed together as tiles of one texture (tessomat.exploration.batch).
TiledBatch = _engine.Batch
#: The same for rules of the 3 x 3 block (MAP, isotropic non-totalistic and their
#: Generations: kind "block") and of the von Neumann and hexagonal neighbourhoods.
NeighbourhoodBatch = _engine.NeighbourhoodBatch


class EngineError(RuntimeError):
    """The engine could not run the automaton; the message says why."""


def compute(automaton, generations: int) -> None:
    """``automaton.compute(generations)`` (an Automata or a TiledBatch), with
    the engine's refusals and a missing OpenGL context raised as
    :class:`EngineError`.  The GPU lock of the
    engine serialises computations from several threads."""
    try:
        automaton.compute(generations)
    except ValueError as error:
        raise EngineError(str(error)) from None
    except RuntimeError as error:
        raise EngineError(str(error)) from None


def neighbourhood_batch(kind: str, tables, states: int, cells,
                        topology=None) -> NeighbourhoodBatch:
    """A :data:`NeighbourhoodBatch` of `kind` ("block", "Moore", "vonNeumann"
    or "hexagonal"), `tables` (N, entries) and `cells` (N, height, width),
    all uint8 with row 0 the upper row, on grids joined as `topology` (a
    :class:`~tessomat.rules.topology.Topology`; None: a torus) says; the
    engine's refusals raised as :class:`EngineError`."""
    count, height, width = cells.shape
    joined = (0, 0, 0) if topology is None else topology.engine_topology()
    try:
        return NeighbourhoodBatch(kind, tables, states, width, height, cells, *joined)
    except (ValueError, RuntimeError) as error:
        raise EngineError(str(error)) from None


def check_batch_size(states: int, width: int, height: int) -> None:
    """Raises :class:`EngineError` when a batch of width x height grids of a
    `states`-state rule cannot be computed, because not even one grid fits in
    a texture.  Allocates nothing of that size, so it is asked first."""
    try:
        TiledBatch.check_size(states, width, height)
    except (ValueError, RuntimeError) as error:
        raise EngineError(str(error)) from None


#: What works where no window can be opened.
WITHOUT_A_DISPLAY = ("without a display, tessomat.Viewer(simulation) shows it live in a "
                     "notebook, and --generations, Simulation.run and the pictures work")


def show(automaton, program=None, iterations: int = -1, topology=None) -> None:
    """``automaton.run()``: the window until it is closed or Escape is pressed;
    with `iterations` N, ``automaton.run(N)``: N passes, N - 1 generations,
    then the grid read back into ``output``.  `program`, a (kind, table)
    pair as :func:`neighbourhood_batch` takes them (one table), runs that
    rule of the 3 x 3 block or of the von Neumann or hexagonal neighbourhood
    instead of the record's rule, on a grid joined as `topology` says (as
    :func:`neighbourhood_batch` takes it)."""
    if program is None:
        result = automaton.run(iterations) if iterations >= 0 else automaton.run()
    else:
        kind, table = program
        joined = (0, 0, 0) if topology is None else topology.engine_topology()
        try:
            result = _engine.run_window(automaton, kind, table, iterations, *joined)
        except ValueError as error:
            raise EngineError(str(error)) from None
    if result != 0:
        # The engine has printed why: no window, no GL functions or a refusal.
        if not os.environ.get("DISPLAY") and not os.environ.get("WAYLAND_DISPLAY"):
            raise EngineError(f"no window can be opened here: {WITHOUT_A_DISPLAY}")
        raise EngineError("the window could not show the automaton (the engine said why "
                          "above)")


def compute_context() -> dict:
    """The off-screen OpenGL context that bounded runs use (platform, device,
    vendor, renderer, version); raises :class:`EngineError` when there is
    none, or none from the provider that TESSOMAT_CONTEXT or
    TESSOMAT_EGL_DEVICE asks for."""
    try:
        return _engine.compute_context()
    except RuntimeError as error:
        raise EngineError(str(error)) from None


def devices() -> list:
    """The devices of EGL's device platform, numbered as TESSOMAT_EGL_DEVICE
    takes them: dicts of index, software, vendor, renderer, drm_file."""
    return _engine.devices()


#: The devices a computation may be asked to run on.
DEVICES = ("auto", "cpu", "gpu")
#: Renderers that run OpenGL on the processor.
SOFTWARE_RENDERERS = re.compile(r"llvmpipe|softpipe|swrast", re.IGNORECASE)


class Device(NamedTuple):
    """The device computations run on: `name` "cpu" or "gpu", and `reason`,
    why it was taken, in words."""

    name: str
    reason: str

    def __str__(self) -> str:
        return f"{self.name} ({self.reason})"


_automatic: Optional[Device] = None


def asked_device(asked: Optional[str] = None) -> str:
    """`asked`, or ``TESSOMAT_DEVICE`` when it is None ("auto" when unset),
    refused with ValueError in one line when it is none of :data:`DEVICES`."""
    source = "device" if asked is not None else "TESSOMAT_DEVICE"
    if asked is None:
        asked = os.environ.get("TESSOMAT_DEVICE") or "auto"
    if asked not in DEVICES:
        raise ValueError(f"{source} must be one of {', '.join(DEVICES)}, not {asked!r}")
    return asked


def device(asked: Optional[str] = None) -> Device:
    """The device that `asked` ("auto", "cpu", "gpu"; None for
    ``TESSOMAT_DEVICE``, itself "auto" when unset) computes on, and why
    (:func:`asked_device` refuses anything else).  "auto" opens the off-screen
    OpenGL context once per process to read its renderer."""
    global _automatic
    source = "device" if asked is not None else "TESSOMAT_DEVICE"
    asked = asked_device(asked)
    if asked != "auto":
        return Device(asked, f"asked for by {source}={asked}")
    if _automatic is None:
        try:
            renderer = compute_context()["renderer"]
        except EngineError as error:
            _automatic = Device("cpu", f"there is no OpenGL context here: {error}")
        else:
            if SOFTWARE_RENDERERS.search(renderer or ""):
                _automatic = Device("cpu", f"the OpenGL renderer, {renderer}, runs on the "
                                    "processor")
            else:
                _automatic = Device("gpu", f"the OpenGL renderer is {renderer}")
    return _automatic


def on_cpu(asked: Optional[str] = None) -> bool:
    """Whether `asked` (as :func:`device` takes it) computes on the processor."""
    return device(asked).name == "cpu"


def native_isa() -> str:
    """The instruction set whose kernels the native engine runs: "avx2" where
    the processor has it, else "baseline" (TESSOMAT_NATIVE_ISA=baseline asks
    for it anywhere)."""
    return _engine.native_isa()


def native_threads() -> int:
    """Threads a native batch shares its work over by default: one per core."""
    return _engine.native_threads()


def native_batch(kind: str, tables, states: int, cells, threads: int = 0) -> NativeBatch:
    """A :data:`NativeBatch` of `kind` ("Moore", "block", "vonNeumann" or
    "hexagonal"), `tables` (N, entries) and `cells` (N, height, width), all
    uint8 with row 0 the upper row; refusals raised as :class:`EngineError`."""
    count, height, width = cells.shape
    try:
        return NativeBatch(kind, tables, states, width, height, cells, threads)
    except (ValueError, RuntimeError) as error:
        raise EngineError(str(error)) from None
