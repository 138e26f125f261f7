#!/bin/sh
# Builds the 64-bit library and zqdump, then shows the bundled example as a
# text grid. Installs what a fresh machine lacks first.
set -eu
cd "$(dirname "$0")/.."
./scripts/setup.sh
cmake --preset native -DZQ_TOOLS=ON >/dev/null
cmake --build --preset native -j "${ZQ_JOBS:-$(nproc)}" --target zqread zqdump
exec build/native/bin/zqdump "$@" examples/quarterly_report.zqs
