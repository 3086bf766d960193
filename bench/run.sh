#!/usr/bin/env bash
# What the package costs, as ratios measured in one run on this machine:
#  - compiling validator.cpp with the bundled testlib.h, against a trivial program
#    that includes <cstdio> and <string>;
#  - one run of each program on a valid test, against a C++ program that does nothing.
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
for src in solutions/vorna_strict.cpp solutions/vorna_plain.cpp validator/validator.cpp generator/gen.cpp; do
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
