#!/usr/bin/env bash
# Builds and installs Tessomat, then runs the demo automaton: in a window when a
# display is available, and in any case a bounded run whose result is printed.
# Without a display the bounded run happens under a private Xvfb.
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"

if [ -n "${DISPLAY:-}" ]; then
    python examples/demo.py "$@"
else
    echo "No display: running the bounded demo on a virtual X server (Xvfb)."
    xvfb-run -a -s "-screen 0 1024x768x24" python examples/demo.py --no-window "$@"
fi
