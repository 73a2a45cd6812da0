# Sourced by the other scripts: system packages (TESSOMAT_PACKAGES=test adds the
# test-only ones), a virtual environment in .venv
# and the project installed into it with the given extras.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
bash scripts/system-packages.sh ${TESSOMAT_PACKAGES:-}
PYTHON="${PYTHON:-python3}"
[ -x .venv/bin/python ] || "$PYTHON" -m venv .venv
# shellcheck disable=SC1091
. .venv/bin/activate
python -m pip install -q --disable-pip-version-check -c .ci/constraints.txt "${TESSOMAT_EXTRAS:-.}"
