"""Patterns, grids and pictures: pattern files (:mod:`.rle`, :mod:`.formats`),
grids between numpy and the engine (:mod:`.grids`), pictures and animations
(:mod:`.pictures`) and the way every file is written (:mod:`.outputs`)."""
