"""Exploring rules: many automata at once as tiles of one texture
(:mod:`.batch`), what a run did (:mod:`.stats`), sweeps over many rules
(:mod:`.jobs`, :mod:`.sweep`, on a Dask cluster :mod:`.distributed`), their
tables (:mod:`.table`) and contact sheets (:mod:`.sheet`); the objects of a
grid and their codes (:mod:`.objects`, :mod:`.apgcode`, :mod:`.split`, stepped
on the CPU by :mod:`.step`) and soup searches (:mod:`.search`, :mod:`.census`)."""
