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
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

bash scripts/system-packages.sh
if [ ! -x .venv/bin/python ]; then
    echo "First run: creating a Python virtual environment in .venv"
    "${PYTHON:-python3}" -m venv .venv
fi
# shellcheck disable=SC1091
. .venv/bin/activate

# A digest of everything the installed package is built from.
sources="$(find pyproject.toml CMakeLists.txt cmake src python -type f \
               -not -path '*/__pycache__/*' -print0 | sort -z | xargs -0 sha256sum | sha256sum)"
stamp=.venv/tessomat-build.sha256
if [ "$(cat "$stamp" 2>/dev/null)" != "$sources" ] \
        || ! python -c "import tessomat, tessomat_ext" 2>/dev/null; then
    if [ -f "$stamp" ]; then
        echo "The sources changed since the last build: building Tessomat again (about a minute)"
    else
        echo "Building Tessomat and installing it into .venv with its Python packages;" \
             "the first build takes a minute or two"
    fi
    python -m pip install -q --disable-pip-version-check -c .ci/constraints.txt .
    echo "$sources" > "$stamp"
fi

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
