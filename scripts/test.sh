#!/usr/bin/env bash
# Installs Tessomat with its test tools (building it only when its sources
# changed since the last build), then runs every test: the C++ tests through
# ctest and the Python tests through pytest.  Extra arguments go to pytest.
# Works on a fresh Debian machine (it installs what it needs).
TESSOMAT_EXTRAS="test"
TESSOMAT_PACKAGES=test
. "$(dirname "${BASH_SOURCE[0]}")/env.sh"

echo "== C++ tests"
python -m pip install -q --disable-pip-version-check nanobind==2.1.0 glad2==2.0.8
cmake -S . -B build/cpp-tests -DTESSOMAT_BUILD_TESTS=ON -DTESSOMAT_BUILD_MODULE=OFF \
      -DPython_EXECUTABLE="$(command -v python)" >/dev/null
cmake --build build/cpp-tests -j 2 >/dev/null
xvfb-run -a -s "-screen 0 1024x768x24" ctest --test-dir build/cpp-tests --output-on-failure

echo "== Python tests"
python -m pytest "$@"
