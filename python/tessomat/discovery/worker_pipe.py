"""Values passed between a search and its worker processes: pickles, each
preceded by its length, on a pipe."""

from __future__ import annotations

import pickle
import struct

_LENGTH = struct.Struct("<Q")


def send(stream, value) -> None:
    data = pickle.dumps(value, protocol=pickle.HIGHEST_PROTOCOL)
    stream.write(_LENGTH.pack(len(data)) + data)
    stream.flush()


def receive(stream):
    """The next value, or EOFError when the stream ended."""
    header = stream.read(_LENGTH.size)
    if len(header) < _LENGTH.size:
        raise EOFError
    (length,) = _LENGTH.unpack(header)
    data = stream.read(length)
    if len(data) < length:
        raise EOFError
    return pickle.loads(data)
