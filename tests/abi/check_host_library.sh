#!/bin/sh
# libzqhost.so.1: its SONAME, and every symbol it exports is of the zqhost
# namespace, in version node ZQHOST_1.0 (the inner classes stay hidden).
set -eu
lib="$1"
readelf=${READELF:-readelf}

soname=$($readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ "$soname" != "libzqhost.so.1" ]; then
    echo "FAIL: $lib has SONAME '$soname', not libzqhost.so.1"; exit 1
fi
# Weak instantiations of std:: templates for the layer's types ("zqhost::X*
# std::...(...)") match the version script's pattern too; they are copies any
# user may make of their own and are left out here.
exported=$(nm -DC --defined-only "$lib" | awk '$2 ~ /^[TDBRVWiu]$/' |
           grep -vE '^[0-9a-f]+ W [^(]* std::' | cut -d' ' -f3-)
stray=$(printf '%s\n' "$exported" |
        grep -vE '^((typeinfo|typeinfo name|vtable) for )?zqhost::.*@@ZQHOST_1\.0$' || true)
if [ -n "$stray" ]; then
    echo "FAIL: $lib exports outside zqhost:: or ZQHOST_1.0:"; echo "$stray"; exit 1
fi
inner=$(printf '%s\n' "$exported" |
        grep -E 'zqhost::(Environment|BlockTable|SmallBlockPool|MemoryStream|FileStream|SheetCallback|LinkedFiles)::' || true)
if [ -n "$inner" ]; then
    echo "FAIL: $lib exports the host layer's inner classes:"; echo "$inner"; exit 1
fi
for wanted in 'zqhost::Library::load(' 'zqhost::Reader::open(' 'zqhost::Sheet::readGrid()'; do
    printf '%s\n' "$exported" | grep -qF "$wanted" || { echo "FAIL: $lib lacks $wanted"; exit 1; }
done
echo "soname: $soname"
echo "exports: $(printf '%s\n' "$exported" | wc -l) symbols of zqhost::, all in ZQHOST_1.0"
echo "1 passed, 0 failed"
