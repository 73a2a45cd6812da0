"""Tables of statistics as pandas DataFrames: the samples of a run and the rows
of a sweep.  pandas is an optional extra, imported only here and only when a
table is asked for."""

from __future__ import annotations

from typing import Iterable

from ..extras import install_hint


def to_dataframe(items: Iterable):
    """A pandas DataFrame of :class:`~tessomat.exploration.stats.Sample` rows
    (``Simulation.stats``: columns generation, changed, state_0, state_1, ...)
    or of the rows of a sweep (index, rule, seed, states, class, period,
    activity, population, state_0, ...): one row each, anything with a
    ``values()`` dict of columns; a census becomes one column per state."""
    try:
        import pandas
    except ImportError:
        raise ImportError(f"tables need pandas: {install_hint('pandas')}") from None
    records = []
    for item in items:
        values = dict(item.values())
        census = values.pop("census", None)
        if census is not None:
            values.update((f"state_{state}", int(count)) for state, count in enumerate(census))
        records.append(values)
    frame = pandas.DataFrame.from_records(records)
    if "changed" in frame:
        frame["changed"] = frame["changed"].astype("Int64")  # the first sample has none
    return frame
