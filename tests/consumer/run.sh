#!/bin/sh
# zqread as its users get it: installed into temporary prefixes (the Release
# build, and the 32-bit build's module), then
#   - the installed module's SONAME, symbol version and NEEDED list checked,
#   - examples/c_host built with pkg-config alone and run in both widths,
#   - examples/cpp_api built with find_package(zqread 1.0 CONFIG) alone and run,
#   - examples/convert_api (the writers library) built the same way, its CSV
#     files compared with the installed zqdump's,
#   - the installed zqdump run from a moved prefix with the build tree out of
#     the way,
#   - the Debian packages made, their file lists checked, lintian run on them,
#   - the host guide's shell blocks run as written on a fresh clone.
# Needs build/m32 built (scripts/test.sh builds it first).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
jobs=${ZQ_JOBS:-$(nproc)}
version=$(sed -n 's/^project(zqread VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
document=$root/examples/quarterly_report.zqs
work=$(mktemp -d)
release=build/release
aside=build/release.aside
restore() {
    [ -d "$aside" ] && mv "$aside" "$release"
    rm -rf "$work"
}
trap restore EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

echo "-- build and install"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs" >/dev/null
cmake --install "$release" --prefix "$work/prefix" >/dev/null
cmake --install build/m32 --prefix "$work/prefix32" >/dev/null
lib64=$work/prefix/lib
lib32=$work/prefix32/lib/i386-linux-gnu

echo "-- installed libraries"
for lib in "$lib64/libzqread.so.1" "$lib32/libzqread.so.1"; do
    if tests/abi/check_symbols.sh "$lib" >"$work/abi.txt"; then
        pass "$lib: $(sed -n 's/^soname: //p' "$work/abi.txt"), $(sed -n 's/^exports: //p' "$work/abi.txt"), needs $(sed -n 's/^needed: //p' "$work/abi.txt")"
    else
        fail "$(cat "$work/abi.txt")"
    fi
done
tests/abi/check_host_library.sh "$lib64/libzqhost.so.1" >/dev/null && pass "libzqhost.so.1" ||
    fail "libzqhost.so.1 exports"
# Nothing installed names the source or build tree (no baked-in path, no
# build-tree run path, no absolute path in the package files).
baked=$(grep -rlF "$root" "$work/prefix" || true)
[ -z "$baked" ] && pass "no installed file names $root" || fail "installed files name $root: $baked"

echo "-- the installed type files name the example's type"
type=$(file -m "$work/prefix/share/zqread/zqread.magic" --mime-type -b "$document")
[ "$type" = application/x-zqs ] && pass "file -m share/zqread/zqread.magic: $type" ||
    fail "file with the installed magic file says $type"
mkdir -p "$work/xdg/mime/packages"
cp "$work/prefix/share/mime/packages/zqread.xml" "$work/xdg/mime/packages/"
update-mime-database "$work/xdg/mime" >/dev/null 2>&1
cp "$document" "$work/xdg/report"
type=$(XDG_DATA_HOME="$work/xdg" XDG_CURRENT_DESKTOP=X-Generic xdg-mime query filetype "$work/xdg/report")
[ "$type" = application/x-zqs ] && pass "xdg-mime with share/mime/packages/zqread.xml: $type" ||
    fail "xdg-mime with the installed package says $type"

echo "-- examples/c_host with pkg-config, both widths"
for width in 64 32; do
    if [ $width = 64 ]; then pc=$lib64/pkgconfig cc="cc"; else pc=$lib32/pkgconfig cc="cc -m32"; fi
    mkdir -p "$work/c_host$width"
    cp examples/c_host/c_host.c examples/c_host/Makefile "$work/c_host$width/"
    if ! PKG_CONFIG_PATH=$pc make -s -C "$work/c_host$width" CC="$cc" \
            CFLAGS="-O2 -Wall -Wextra -Werror" >"$work/make$width.txt" 2>&1; then
        fail "c_host ($width-bit) does not build:"; cat "$work/make$width.txt"
        continue
    fi
    if "$work/c_host$width/c_host" "$document" >"$work/c_host$width.txt"; then
        pass "c_host ($width-bit): $(grep -ac '^  ' "$work/c_host$width.txt") cells"
    else
        fail "c_host ($width-bit) on $document"
    fi
done
cmp -s "$work/c_host64.txt" "$work/c_host32.txt" && pass "c_host prints the same in both widths" ||
    fail "c_host's 32-bit output differs from its 64-bit output"
"$work/c_host64/c_host" tests/fixtures/tool_not_a_document.zqs >/dev/null 2>&1 &&
    fail "c_host accepts a file that is not a document" || pass "c_host refuses a file that is not a document"

echo "-- examples/cpp_api with find_package"
if cmake -S examples/cpp_api -B "$work/cpp_api" -DCMAKE_PREFIX_PATH="$work/prefix" \
        -DCMAKE_BUILD_TYPE=Release >"$work/cmake.txt" 2>&1 &&
    cmake --build "$work/cpp_api" >>"$work/cmake.txt" 2>&1; then
    "$work/cpp_api/cpp_api" "$document" >"$work/cpp_api.txt" && pass "cpp_api runs" ||
        fail "cpp_api on $document"
    # The same cells as the C host's, in the grid's order.
    grep -a '^  ' "$work/c_host64.txt" | sort >"$work/c_cells.txt"
    grep -a '^  ' "$work/cpp_api.txt" | sort >"$work/cpp_cells.txt"
    cmp -s "$work/c_cells.txt" "$work/cpp_cells.txt" && pass "cpp_api and c_host print the same cells" ||
        fail "cpp_api and c_host print different cells"
else
    fail "cpp_api does not build:"; cat "$work/cmake.txt"
fi

echo "-- examples/convert_api with find_package: the writers library"
if cmake -S examples/convert_api -B "$work/convert_api" -DCMAKE_PREFIX_PATH="$work/prefix" \
        -DCMAKE_BUILD_TYPE=Release >"$work/cmake_convert.txt" 2>&1 &&
    cmake --build "$work/convert_api" >>"$work/cmake_convert.txt" 2>&1; then
    mkdir -p "$work/csv_api" "$work/csv_tool"
    if ZQREAD_LIBRARY="$work/prefix/lib/libzqread.so.1" "$work/convert_api/convert_api" \
            "$work/csv_api" "$document" >/dev/null &&
        "$work/prefix/bin/zqdump" -q -f csv --output-dir "$work/csv_tool" "$document" &&
        diff -r "$work/csv_api" "$work/csv_tool" >/dev/null; then
        pass "convert_api writes what zqdump writes ($(ls "$work/csv_api" | wc -l) files)"
    else
        fail "convert_api's CSV files differ from zqdump's"
    fi
else
    fail "convert_api does not build:"; cat "$work/cmake_convert.txt"
fi

echo "-- the installed zqdump, moved, without the build tree"
mv "$work/prefix" "$work/moved"
mv "$release" "$aside"
if env -u ZQREAD_LIBRARY "$work/moved/bin/zqdump" --list "$document" >"$work/list.txt" 2>&1; then
    pass "zqdump: $(head -n 1 "$work/list.txt")"
else
    fail "the moved zqdump cannot read: $(cat "$work/list.txt")"
fi
mv "$aside" "$release"
gzip -dc "$work/moved/share/man/man1/zqdump.1.gz" | grep -q '^\.SH OPTIONS' && pass "manual page" ||
    fail "zqdump.1 has no OPTIONS section"
gzip -dc "$work/moved/share/man/man1/zqdump.1.gz" | sed -n '/^\.SH NAME/,/^\.SH/p' | grep -q 'xlsx' &&
    pass "manual page NAME names xlsx" || fail "zqdump.1's NAME line leaves out xlsx"

echo "-- Debian packages"
deb=$release/zqread_${version}-1_amd64.deb
rm -f "$deb"
(cd "$release" && cpack -G DEB) >"$work/cpack.txt" 2>&1 || cat "$work/cpack.txt"
if [ -f "$deb" ]; then
    dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./||' | sort >"$work/deb.txt"
    for path in usr/lib/libzqread.so.1 usr/lib/libzqread.so.$version usr/lib/libzqhost.so.1 \
            usr/lib/libzqconvert.so.1 usr/include/zqread/convert.h \
            usr/include/zqread/zqread.h usr/include/zqread/host.h \
            usr/lib/cmake/zqread/zqreadConfig.cmake usr/lib/cmake/zqread/zqreadConfigVersion.cmake \
            usr/lib/pkgconfig/zqread.pc usr/lib/pkgconfig/zqread-host.pc \
            usr/bin/zqdump usr/share/man/man1/zqdump.1.gz \
            usr/share/mime/packages/zqread.xml usr/share/zqread/zqread.magic \
            usr/share/doc/zqread/copyright usr/share/doc/zqread/changelog.Debian.gz; do
        grep -qx "$path" "$work/deb.txt" || fail "$deb lacks $path"
    done
    depends=$(dpkg-deb -f "$deb" Depends)
    case "$depends" in *libc6*) pass "$(basename "$deb"): Depends: $depends" ;;
        *) fail "$deb has no computed dependencies ($depends)" ;; esac
    # Unpacked anywhere, its zqdump finds its module.
    dpkg-deb -x "$deb" "$work/unpacked"
    "$work/unpacked/usr/bin/zqdump" --list "$document" >/dev/null 2>&1 && pass "the unpacked zqdump runs" ||
        fail "the unpacked zqdump cannot read"
else
    fail "cpack made no $deb"
fi
deb32=build/m32/libzqread1_${version}-1_i386.deb
rm -f "$deb32"
(cd build/m32 && cpack -G DEB) >"$work/cpack32.txt" 2>&1 || cat "$work/cpack32.txt"
if [ -f "$deb32" ]; then
    files=$(dpkg-deb -c "$deb32" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | sort | tr '\n' ' ')
    [ "$files" = "usr/lib/i386-linux-gnu/libzqread.so.1 usr/lib/i386-linux-gnu/libzqread.so.$version usr/share/doc/libzqread1/changelog.Debian.gz usr/share/doc/libzqread1/copyright " ] &&
        pass "$(basename "$deb32"): $files" || fail "$deb32 holds: $files"
else
    fail "cpack made no $deb32"
fi

echo "-- lintian on both packages: no errors"
for package in "$deb" "$deb32"; do
    [ -f "$package" ] || continue
    lintian "$package" >"$work/lintian.txt" 2>&1 || true
    if grep -q '^E:' "$work/lintian.txt"; then
        fail "lintian $(basename "$package"):"; grep '^E:' "$work/lintian.txt"
    else
        pass "lintian $(basename "$package"): no errors ($(grep -c '^W:' "$work/lintian.txt") warnings)"
    fi
done

echo "-- the host guide's commands, as written, on a fresh clone"
if ZQ_JOBS=$jobs tests/consumer/guide_blocks.sh >"$work/guide.txt" 2>&1; then
    pass "$(tail -n 1 "$work/guide.txt" | sed 's/^ok: //')"
else
    fail "the host guide:"; cat "$work/guide.txt"
fi

if [ $failures -ne 0 ]; then
    echo "consumer: $failures failed"
    exit 1
fi
echo "consumer: all passed"
