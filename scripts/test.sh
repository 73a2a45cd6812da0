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
# The test running is kept in a file: a process that something ends before
# pytest's summary is named here, with the test it was in.
state="$(mktemp)"
status=0
TESSOMAT_TEST_STATE="$state" python -m pytest "$@" || status=$?
if [ "$status" -ne 0 ] && ! grep -qx finished "$state"; then
    echo "The test process ended with status $status before pytest finished," \
         "$(sed 's/^running/while running/' "$state" || echo 'before its first test')" >&2
fi
rm -f "$state"
exit "$status"
