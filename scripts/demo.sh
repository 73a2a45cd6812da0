#!/usr/bin/env bash
# Runs the demo automaton: in a window when a display is available, and in any
# case a bounded run, computed without a window, whose result is printed.
#
# Given a pattern file (bash scripts/demo.sh PATTERN.rle [tessomat options]), it
# runs that pattern with the tessomat command instead: in a window until it is
# closed, or without a display 300 generations computed off-screen.
#
# The first call installs what is missing (Debian packages, a virtual
# environment in .venv, the project built into it); later calls reuse them and
# build again only when the sources have changed since the last build.
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"

if [ $# -gt 0 ] && [[ "${1,,}" =~ \.(rle|cells|lif|life|gz)$ ]]; then
    pattern="$1"
    shift
    if [ -n "${DISPLAY:-}" ]; then
        exec tessomat "$pattern" "$@"
    fi
    echo "No display: computing 300 generations of $pattern without a window."
    exec tessomat "$pattern" --generations 300 "$@"
fi

if [ -n "${DISPLAY:-}" ]; then
    python examples/demo.py "$@"
else
    echo "No display: only the bounded run, computed without a window."
    python examples/demo.py --no-window "$@"
fi
