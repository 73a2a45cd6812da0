"""The command line: ``tessomat`` runs one rule (:mod:`.run`), ``tessomat
explore`` sweeps many (:mod:`.explore`); :mod:`.window` holds the window's
options and :mod:`.headless` the private X display of ``--headless``."""

from .run import main

__all__ = ["main"]
