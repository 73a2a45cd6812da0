#!/usr/bin/env bash
# Builds and installs Tessomat, then runs the demo automaton: in a window when a
# display is available, and in any case a bounded run whose result is printed.
# Without a display the bounded run happens under a private Xvfb.
#
# Given an RLE pattern file (bash scripts/demo.sh PATTERN.rle [tessomat options]),
# it runs that pattern with the tessomat command instead: in a window until it is
# closed, or without a display 300 generations on a private Xvfb.
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"

if [ $# -gt 0 ] && [[ "$1" == *.rle || "$1" == *.RLE ]]; then
    pattern="$1"
    shift
    if [ -n "${DISPLAY:-}" ]; then
        exec tessomat "$pattern" "$@"
    fi
    echo "No display: running 300 generations of $pattern on a virtual X server (Xvfb)."
    exec tessomat "$pattern" --generations 300 --headless "$@"
fi

if [ -n "${DISPLAY:-}" ]; then
    python examples/demo.py "$@"
else
    echo "No display: running the bounded demo on a virtual X server (Xvfb)."
    xvfb-run -a -s "-screen 0 1024x768x24" python examples/demo.py --no-window "$@"
fi
