#!/bin/sh
# Installs what a fresh machine lacks for building and testing zqread (Debian).
# Safe to run again: it only installs what is missing.
set -eu

packages="cmake g++ g++-multilib lintian clang libclang-rt-14-dev googletest libgtest-dev libgmock-dev libbenchmark-dev \
libcli11-dev libfmt-dev nlohmann-json3-dev rapidjson-dev python3-jsonschema chromium fonts-liberation locales python3 \
help2man pkgconf dpkg-dev file make \
python3-dev python3-venv python3-setuptools pybind11-dev python3-pybind11 python3-pytest python3-pandas \
python3-openpyxl python3-xlsxwriter poppler-utils \
libxlsxwriter-dev libreoffice-calc-nogui"
# The host layer's case folding for sheet names is generated from Unicode's CaseFolding.txt.
packages="$packages unicode-data"
# The Dask integration of the Python package and its tests.
packages="$packages python3-dask python3-distributed"
# The writers' fuzz target parses the HTML pages with libxml2.
packages="$packages libxml2-dev"
# Recognising documents by content: file(1) with the magic file, xdg-mime
# (through File::MimeInfo) with the shared-mime-info package.
packages="$packages shared-mime-info xdg-utils libfile-mimeinfo-perl"
# Reading hostile documents in confined child processes (zqdump --isolate).
packages="$packages libseccomp-dev"
# The benchmarks' instruction counts per cell (bench/cell_instructions.py).
packages="$packages valgrind"
# The WebAssembly build (preset wasm), the JavaScript package and the viewer,
# whose tests drive Debian's Chromium (above) from Node.
# Debian's npm comes apart from nodejs; a Node from elsewhere brings its own.
packages="$packages emscripten nodejs"
command -v npm >/dev/null 2>&1 || packages="$packages npm"

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO apt-get update -qq
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq $missing
fi

# The locale tests need a locale whose decimal separator is a comma.
if ! locale -a 2>/dev/null | grep -qi '^de_DE\.utf-\?8$'; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
