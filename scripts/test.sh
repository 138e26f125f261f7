#!/bin/sh
# Builds and runs every test: the 64-bit and 32-bit configurations, then the
# sanitizer configuration. Installs what a fresh machine lacks first.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh

jobs=${ZQ_JOBS:-$(nproc)}
for preset in native m32 asan; do
    echo "== $preset: configure and build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
    echo "== $preset: test"
    ctest --preset "$preset" -j "$jobs"
done
echo "== wasm: the WebAssembly build, the JavaScript package against native zqdump, the viewer"
cmake --preset wasm >/dev/null
cmake --build --preset wasm -j "$jobs"
(cd js && npm ci --no-audit --no-fund --loglevel=error)
ZQDUMP="$(pwd)/build/native/bin/zqdump" node --test js/test/*.test.mjs
echo "== xlsx: workbooks shown by LibreOffice and read back with openpyxl"
/usr/bin/python3 tests/xlsx/check_workbooks.py --build build/native
echo "== consumer: install, build the examples against the installed tree, package"
ZQ_JOBS=$jobs ./tests/consumer/run.sh
echo "== python: install the package into a fresh virtual environment, test it from outside"
pytmp=$(mktemp -d) root=$(pwd)
/usr/bin/python3 -m venv --system-site-packages "$pytmp/venv"
ZQ_JOBS="$jobs" "$pytmp/venv/bin/pip" install -q --no-build-isolation --no-index .
(cd "$pytmp" && ZQDUMP="$root/build/native/bin/zqdump" \
    "$pytmp/venv/bin/python" -m pytest -q -p no:cacheprovider "$root/tests/python")
rm -rf "$pytmp"
if [ -x scripts/fuzz-smoke.sh ]; then
    echo "== fuzz: short run of every target over its corpus"
    ./scripts/fuzz-smoke.sh
fi
