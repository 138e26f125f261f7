#!/bin/sh
# Reproduces every benchmark figure: builds the Release configuration
# (preset "bench"), generates the documents (once; again when the generator
# changes), runs the module benchmarks with their floors, then the tool
# against cat and Python's csv module. Prints the machine's load before and
# after, since the figures are only comparable on an otherwise idle machine.
#
#   bench/run.sh              every document: mix and tall, 10k, 100k and 1m cells,
#                             and sheets-40k (702 sheets)
#   ZQ_BENCH_SIZES="10k 100k" bench/run.sh
#   ZQ_BENCH_FLAGS="--benchmark_filter=read" bench/run.sh
set -eu
cd "$(dirname "$0")/.."

build=build/bench
docs=$build/docs
sizes=${ZQ_BENCH_SIZES:-"10k 100k 1m"}
repetitions=${ZQ_BENCH_REPETITIONS:-10}

echo "== build ($build, Release)"
# GCC 12 at -O3 reports std::variant members in the host layer's C++ API as
# maybe uninitialized (a false positive the -O2 builds do not show); keep it
# a warning here so that the Release build goes through.
cmake --preset bench >/dev/null
targets="zqbench zqread tool_floor module_floor"
[ -f tools/zqdump/CMakeLists.txt ] && targets="$targets zqdump"
# shellcheck disable=SC2086
cmake --build "$build" -j 2 --target $targets >/dev/null

echo "== documents ($docs)"
mkdir -p "$docs"
documents=""
for shape in mix tall; do
    for size in $sizes; do
        case $size in
            *k) cells=$(( ${size%k} * 1000 )) ;;
            *m) cells=$(( ${size%m} * 1000000 )) ;;
            *) cells=$size ;;
        esac
        doc=$docs/$shape-$size.zqs
        if [ ! -f "$doc" ] || [ bench/gen_document.py -nt "$doc" ]; then
            python3 bench/gen_document.py --shape "$shape" --cells "$cells" --out "$doc" \
                --csv "$docs/$shape-$size.csv" --meta "$docs/$shape-$size.json"
        fi
        documents="$documents $doc"
    done
done
# Many sheets, one size: the time to read one sheet against its plane.
doc=$docs/sheets-40k.zqs
if [ ! -f "$doc" ] || [ bench/gen_document.py -nt "$doc" ]; then
    python3 bench/gen_document.py --shape sheets --cells 40000 --out "$doc" \
        --csv "$docs/sheets-40k.csv" --meta "$docs/sheets-40k.json"
fi
documents="$documents $doc"

echo "== machine"
echo "cpus: $(nproc), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== module benchmarks"
# shellcheck disable=SC2086
"$build/bench/zqbench" --benchmark_repetitions="$repetitions" ${ZQ_BENCH_FLAGS:-} $documents

# Instructions per cell of the full read, which the load does not move: with
# ZQ_BENCH_CALLGRIND=1, on the 100-thousand-cell documents (under valgrind a
# full read of them takes seconds).
if [ -n "${ZQ_BENCH_CALLGRIND:-}" ] && command -v valgrind >/dev/null; then
    counted=""
    for doc in $documents; do
        case $doc in *-100k.zqs) counted="$counted $doc" ;; esac
    done
    echo "== instructions per cell"
    # shellcheck disable=SC2086
    [ -n "$counted" ] && /usr/bin/python3 bench/cell_instructions.py "$build/bench/zqbench" $counted
fi

# The tool against its targets: one sheet of 20 columns at 1 and 10 million
# cells (ZQ_BENCH_TOOL_SIZES), and four sheets of a million cells for -j 4.
# With ZQ_BENCH_PYTHON (an interpreter with zqread installed) the package's
# to_pandas and to_python too.
tool_documents=""
for size in ${ZQ_BENCH_TOOL_SIZES:-"1m 10m"}; do
    rows=$(( ${size%m} * 50000 ))
    doc=$docs/wide-$size.zqs
    if [ ! -f "$doc" ] || [ bench/gen_document.py -nt "$doc" ]; then
        python3 bench/gen_document.py --sheets 1 --rows "$rows" --columns 20 --out "$doc" \
            --csv "$docs/wide-$size.csv" --meta "$docs/wide-$size.json"
    fi
    tool_documents="$tool_documents $doc"
done
four=$docs/four-1m.zqs
if [ ! -f "$four" ] || [ bench/gen_document.py -nt "$four" ]; then
    python3 bench/gen_document.py --sheets 4 --rows 12500 --columns 20 --out "$four" \
        --csv "$docs/four-1m.csv" --meta "$docs/four-1m.json"
fi
if [ -x "$build/bin/zqdump" ] && [ -x "$build/bench/module_floor" ]; then
    echo "== tool"
    python=""
    [ -n "${ZQ_BENCH_PYTHON:-}" ] && python="--python $ZQ_BENCH_PYTHON"
    # shellcheck disable=SC2086
    /usr/bin/python3 bench/tool_bench.py --build "$build" $python --four "$four" $tool_documents
else
    echo "== tool: $build/bin/zqdump not built, skipped"
fi
# The pipeline options: --isolate on 300 small documents with -j 4 against
# the same batch in one process, and --info against --list on the largest
# tool document.
if [ -x "$build/bin/zqdump" ]; then
    echo "== pipeline"
    large=""
    for doc in $tool_documents; do large=$doc; done
    /usr/bin/python3 bench/pipeline_bench.py --zqdump "$build/bin/zqdump" \
        --library "$build/lib/libzqread.so.1" --small 300 --work "$docs/pipeline" \
        ${large:+--large "$large"}
fi
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
