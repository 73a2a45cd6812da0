"""``tessomat info``: the version, the device computations run on and why,
the OpenGL context and the native engine's instruction sets."""

from __future__ import annotations

import sys
from typing import List, Optional

from .. import __version__, engine
from .common import OneLineParser, usage_line


def build_parser() -> OneLineParser:
    parser = OneLineParser(prog="tessomat info",
                           description="Print the version, the device computations run on "
                                       "and why, the OpenGL context and the native engine.")
    parser.add_argument("--device", choices=engine.DEVICES, default=None,
                        help="the device asked for (default: $TESSOMAT_DEVICE, else auto)")
    return parser


def main(argv: Optional[List[str]] = None) -> int:
    parser = build_parser()
    args = parser.parse_args(sys.argv[1:] if argv is None else argv)
    try:
        chosen = engine.device(args.device)
    except ValueError as error:
        print(usage_line(parser.prog, str(error)), file=sys.stderr)
        return 2
    print(f"tessomat {__version__}")
    print(f"device: {chosen}")
    try:
        context = engine.compute_context()
        print(f"OpenGL: {context['renderer']} ({context['vendor']}, {context['version']}, "
              f"{context['platform']})")
    except engine.EngineError as error:
        print(f"OpenGL: none ({error})")
    print(f"native engine: {engine.native_isa()} kernels, {engine.native_threads()} threads")
    return 0
