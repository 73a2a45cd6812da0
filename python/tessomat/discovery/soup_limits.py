"""How the soups of a search are looked at, whichever device steps them
(the native engine takes these from here)."""

#: Generations between two looks at the soups.
STEP = 16
#: Earlier looks a grid is compared with to find that it settled.
HISTORY = 15
#: Cells around the soup that still count as its ash.
ASH_MARGIN = 16
DEFAULT_MAX_GENERATIONS = 8000
#: A soup with more than 1/CROWDED of its torus on is taken to grow beyond it.
CROWDED = 16
#: Ships are looked for among at most this many cells out of the ash: more
#: is a spreading mess, not a few ships.
SWARM = 2000
#: Times a soup that reaches the edge of its torus runs again on one twice as wide.
TORUS_DOUBLINGS = 2
