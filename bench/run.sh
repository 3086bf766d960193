#!/usr/bin/env bash
# What the package costs, as ratios measured in one run on this machine:
#  - compiling validator.cpp with the bundled testlib.h, against a trivial program
#    that includes <cstdio> and <string>;
#  - one run of each program on a valid test, against a C++ program that does nothing;
#  - ./doall.sh against a bare loop of its program runs;
#  - ./doall.sh with eight solutions (the shipped ones and copies of the reference) against the
#    job with the shipped ones.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cxx=${CXX:-g++}
flags=(-std=c++17 -O3 -DNDEBUG)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
runs=${RUNS:-200}

now() { date +%s%N; }

# Median wall time in nanoseconds of 7 runs of the command.
median() {
  local times=() start
  for _ in 1 2 3 4 5 6 7; do
    start=$(now)
    "$@" >/dev/null
    times+=($(($(now) - start)))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 4p
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

printf '#include <cstdio>\n#include <string>\nint main() { return 0; }\n' >"$tmp/trivial.cpp"
base=$(median "$cxx" "${flags[@]}" -c "$tmp/trivial.cpp" -o "$tmp/trivial.o")
validator=$(median "$cxx" "${flags[@]}" -I "$root/testlib" -c "$root/validator/validator.cpp" -o "$tmp/v.o")
echo "compile validator.cpp / trivial program: $(ratio "$validator" "$base")  ($((validator / 1000000)) ms / $((base / 1000000)) ms)"

printf '#include <iostream>\nint main() { return 0; }\n' >"$tmp/empty.cpp"
"$cxx" "${flags[@]}" "$tmp/empty.cpp" -o "$tmp/empty"
for src in solutions/accepted/vorna_strict.cpp solutions/wrong_answer/vorna_plain.cpp validator/validator.cpp generator/gen.cpp; do
  name=$(basename "$src" .cpp)
  "$cxx" "${flags[@]}" -I "$root/testlib" "$root/$src" -o "$tmp/$name"
done
# Runs the program $runs times, each in a fresh directory with the test 9 9 0 0 as
# vorna.in and on standard input, as a contest system does; prints the total wall
# time in nanoseconds.
batch() {
  local start dir
  rm -rf "$tmp/work"
  mkdir "$tmp/work"
  start=$(now)
  for ((i = 0; i < runs; i++)); do
    dir=$tmp/work/$i
    mkdir "$dir"
    printf '9 9 0 0\n' >"$dir/vorna.in"
    (cd "$dir" && exec "$1" <vorna.in >/dev/null)
  done
  echo $(($(now) - start))
}

empty=$(batch "$tmp/empty")
for name in vorna_strict vorna_plain validator gen; do
  t=$(batch "$tmp/$name")
  echo "wall time of $name / an empty C++ program: $(ratio "$t" "$empty")  ($((t / runs / 1000)) us / $((empty / runs / 1000)) us)"
done

if command -v valgrind >/dev/null; then
  cd "$tmp/work/0"
  instructions() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" <vorna.in 2>&1 >/dev/null |
      sed -n 's/.*Collected : //p'
  }
  empty=$(instructions "$tmp/empty")
  for name in vorna_strict vorna_plain validator gen; do
    n=$(instructions "$tmp/$name")
    echo "instructions of $name / an empty C++ program: $(ratio "$n" "$empty")  ($n / $empty)"
  done
fi

# ./doall.sh after the build, against a bare loop that only starts the same program runs, one at a
# time: the validator on each reject file and each test, gen once, and each solution once per test
# in a fresh directory. The loop's directories and inputs are made before its clock starts. Without
# --build, doall.sh also checks that its build is up to date, which is timed on its own.
build=$tmp/build
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target programs >/dev/null
"$root/doall.sh" --build "$build" --out "$tmp/set" >/dev/null
bare_loop() {
  local work=$1 file n
  for file in "$root"/tests/reject/*; do
    [[ $file == */README.md ]] || "$build/validator" <"$file" 2>/dev/null || true
  done
  (cd "$work/gen" && exec "$build/gen" vorna)
  for ((n = 1; n <= 54; n++)); do "$build/validator" <"$tmp/set/$n"; done
  for ((n = 1; n <= 54; n++)); do
    (cd "$work/$n-strict" && exec "$build/vorna_strict")
    (cd "$work/$n-plain" && exec "$build/vorna_plain")
    (cd "$work/$n-python" && exec "$python" "$root/solutions/accepted/vorna_python.py")
  done
}
# The interpreter itself, as the job runs it, not a wrapper on the PATH that finds it.
python=$(python3 -c 'import sys; print(sys.executable)')
doall_times=() loop_times=() check_times=()
for round in 1 2 3 4 5 6 7; do
  work=$tmp/loop$round
  mkdir -p "$work/gen"
  for ((n = 1; n <= 54; n++)); do
    mkdir "$work/$n-strict" "$work/$n-plain" "$work/$n-python"
    cp "$tmp/set/$n" "$work/$n-strict/vorna.in"
    cp "$tmp/set/$n" "$work/$n-plain/vorna.in"
    cp "$tmp/set/$n" "$work/$n-python/vorna.in"
  done
  start=$(now)
  bare_loop "$work"
  loop_times+=($(($(now) - start)))
  start=$(now)
  "$root/doall.sh" --build "$build" --out "$tmp/doall$round" >/dev/null
  doall_times+=($(($(now) - start)))
  start=$(now)
  cmake --build "$build" --parallel "$(nproc)" --target programs >/dev/null
  check_times+=($(($(now) - start)))
done
loop=$(printf '%s\n' "${loop_times[@]}" | sort -n | sed -n 4p)
doall=$(printf '%s\n' "${doall_times[@]}" | sort -n | sed -n 4p)
check=$(printf '%s\n' "${check_times[@]}" | sort -n | sed -n 4p)
echo "./doall.sh --build after the build / the bare loop of its program runs: $(ratio "$doall" "$loop")  ($((doall / 1000000)) ms / $((loop / 1000000)) ms)"
echo "the same with the up-to-date check of the build that ./doall.sh makes: $(ratio $((doall + check)) "$loop")  ($(((doall + check) / 1000000)) ms / $((loop / 1000000)) ms)"

# Runs the jobs $1 and $2, functions that take a new DIR, in 7 rounds that take turns, so that both
# meet the same machine; fills $first and $second with their median wall times in nanoseconds.
alternate() {
  local round start times_of_1=() times_of_2=()
  for round in 1 2 3 4 5 6 7; do
    start=$(now)
    "$1" "$tmp/$1-$round"
    times_of_1+=($(($(now) - start)))
    start=$(now)
    "$2" "$tmp/$2-$round"
    times_of_2+=($(($(now) - start)))
  done
  first=$(printf '%s\n' "${times_of_1[@]}" | sort -n | sed -n 4p)
  second=$(printf '%s\n' "${times_of_2[@]}" | sort -n | sed -n 4p)
}

# ./doall.sh with its runs contained as the machine allows, against the same job through a build
# tree whose runner forgoes cgroups and namespaces.
bare=$tmp/bare
mkdir "$bare"
for program in gen validator judge vorna_strict vorna_plain CMakeCache.txt; do
  ln -s "$build/$program" "$bare/$program"
done
printf '#!/bin/sh\nexec "%s" --no-cgroup --no-namespaces "$@"\n' "$build/runner" >"$bare/runner"
chmod +x "$bare/runner"
contained_job() { "$root/doall.sh" --build "$build" --out "$1" >"$tmp/contained.out"; }
bare_job() { "$root/doall.sh" --build "$bare" --out "$1" >/dev/null; }
alternate contained_job bare_job
contained=$first uncontained=$second
echo "./doall.sh with its runs contained / without: $(ratio "$contained" "$uncontained")  ($((contained / 1000000)) ms / $((uncontained / 1000000)) ms; $(grep '^runs ' "$tmp/contained.out"))"

# The job with eight solutions, the shipped ones and copies of the reference (in a copy of the
# tree, with the copies' programs in a build tree for --build), against the job with the shipped
# ones.
eight=$tmp/eight
mkdir -p "$eight/tree/tests" "$eight/build"
cp -r "$root"/{doall.sh,problem.yaml,lib,statement,export,samples,solutions} "$eight/tree/"
cp -r "$root/tests/reject" "$eight/tree/tests/"
for program in "$build"/*; do
  [[ ! -f $program || ! -x $program ]] || ln -s "$program" "$eight/build/${program##*/}"
done
ln -s "$build/CMakeCache.txt" "$eight/build/CMakeCache.txt"
shipped=$(find "$root/solutions" -type f | wc -l)
for ((i = shipped + 1; i <= 8; i++)); do
  cp "$root/solutions/accepted/vorna_strict.cpp" "$eight/tree/solutions/accepted/strict_copy$i.cpp"
  ln -s "$build/vorna_strict" "$eight/build/strict_copy$i"
done
shipped_job() { "$root/doall.sh" --build "$build" --out "$1" >/dev/null; }
eight_job() { "$eight/tree/doall.sh" --build "$eight/build" --out "$1" >/dev/null; }
alternate eight_job shipped_job
with_eight=$first with_shipped=$second
echo "./doall.sh --build with eight solutions / with the $shipped shipped ones: $(ratio "$with_eight" "$with_shipped")" \
  "($((with_eight / 1000000)) ms / $((with_shipped / 1000000)) ms, on $(nproc) cores)"
