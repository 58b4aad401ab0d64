#!/usr/bin/env bash
# The test command. Installs what the build needs, then:
# 1. build/: GCC, warnings as errors, every test;
# 2. build-asan/: clang, warnings as errors, AddressSanitizer and
#    UndefinedBehaviorSanitizer, every test and every fuzz target over its
#    seed corpus (the fuzz targets share the build's objects);
# 3. build-tsan/: clang, warnings as errors, ThreadSanitizer, every test.
# Benchmarks are not built. ccache is used when the machine has it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
common=(-DVELTRANE_WERROR=ON -DVELTRANE_BENCHMARKS=OFF -DCMAKE_BUILD_TYPE=Release)
# Ninja keeps every core busy to the last link, where make waits for each
# folder's targets in turn.
generator="Unix Makefiles"
if command -v ninja > /dev/null; then
    generator=Ninja
fi
common+=(-G "$generator")
if command -v ccache > /dev/null; then
    common+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    # Hits across clones in other folders, and with precompiled headers.
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
    export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
    export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}"
fi

run_suite() {
    local dir=$1 compiler=$2 test_jobs=$3
    shift 3
    # A folder configured for another compiler or generator is started afresh.
    if [ -f "$dir/CMakeCache.txt" ] && ! { grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=.*$compiler\$" "$dir/CMakeCache.txt" &&
        grep -q "^CMAKE_GENERATOR:INTERNAL=$generator\$" "$dir/CMakeCache.txt"; }; then
        rm -rf "$dir"
    fi
    phase "$dir configure" cmake -S . -B "$dir" -DCMAKE_CXX_COMPILER="$compiler" "${common[@]}" "$@"
    phase "$dir build" cmake --build "$dir" -j "$jobs"
    phase "$dir tests" ctest --test-dir "$dir" --output-on-failure -j "$test_jobs" --timeout 600
}

# Runs one step and notes its wall and CPU time (user+sys, children
# included) for the summary at the end.
timings=()
phase() {
    local name=$1 TIMEFORMAT
    shift
    TIMEFORMAT="%R %U %S"
    local t status=0
    { t=$( { time "$@" 1>&3 2>&4; } 2>&1 ) || status=$?; } 3>&1 4>&2
    timings+=("$(awk -v n="$name" '{ printf "%-22s %6.0f s wall %6.0f s CPU", n, $1, $2 + $3 }' <<< "$t")")
    # A failed step still shows what the steps so far cost.
    if [ "$status" -ne 0 ]; then
        printf '%s\n' "${timings[@]}"
        echo "== $name failed"
        exit "$status"
    fi
}

start=$SECONDS
echo "== GCC build"
# Line tables only (-g1): enough for readable failure reports, far cheaper
# to compile than full debug information.
# Most of these tests wait on sockets, timers and child processes far more
# than they compute: three workers a core keep the cores busy.
run_suite build g++ "$((jobs * 3))" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g1 -DNDEBUG"

echo "== clang build with sanitizers and fuzz targets"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Under the sanitizers a process costs more to start and end than most tests
# take: each test binary runs as eight processes (every test in one of
# them), two workers a core.
run_suite build-asan clang++ "$((jobs * 2))" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" -DVELTRANE_FUZZ=ON \
    -DVELTRANE_TEST_SHARDS=8

echo "== clang build with ThreadSanitizer"
# Any report fails its test. The suppressions are false positives of the
# tool or of a library, each with its reason; the tests the tool cannot run
# are left out by name in tests/CMakeLists.txt, with theirs.
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:suppressions=$PWD/scripts/tsan-suppressions.txt"
run_suite build-tsan clang++ "$((jobs * 2))" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -g1 -DNDEBUG" -DVELTRANE_TSAN=ON \
    -DVELTRANE_TEST_SHARDS=8

printf '%s\n' "${timings[@]}"
echo "== all tests passed in $(((SECONDS - start) / 60)) min $(((SECONDS - start) % 60)) s"
