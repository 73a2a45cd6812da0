"""The one module of the toolkit that talks to the engine ``tessomat_ext``.

Everything the toolkit needs from the engine passes through here: the shared
constants (palette, state limit) and the runs themselves.
"""

from __future__ import annotations

import tessomat_ext

#: The engine computes automata with 1 to MAX_STATES states.
MAX_STATES = 14

#: The engine's colour of each state, (red, green, blue), as the window shows it.
PALETTE = (
    (20, 20, 20), (255, 255, 255), (255, 20, 20), (20, 30, 60), (40, 45, 80),
    (80, 67, 100), (160, 100, 120), (64, 150, 140), (128, 225, 160), (0, 81, 180),
    (0, 121, 200), (0, 181, 220), (0, 15, 240), (0, 22, 4),
)

UIntVector = tessomat_ext.UIntVector
Automata = tessomat_ext.Automata
max_index = tessomat_ext.max_index
get_index = tessomat_ext.get_index
vec_to_list = tessomat_ext.vec_to_list
