#!/usr/bin/env bash
# The form in which the ICPC packages hold a solution (export/icpc/submission.sh), judged as the
# ICPC systems judge it: the small solutions of tests/export/idioms/, each reading vorna.in and
# writing vorna.out in a usual way of C++ or Python, each in that form compiled as the judges
# compile C++ (by the build: tests/export/compile_idiom.sh) and run in a folder without vorna.in,
# with the test on standard input and standard output into a pipe. Each must answer on standard output, byte for byte what it writes to vorna.out
# when run as the job runs it, and create no file; a C++ one must also compile without a word in
# the other dialects and by the other compiler that judges use.
# Usage: tests/export/icpc_submission_test.sh BUILD   (needs g++ with its static libraries, clang++ and
# python3)
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"
# shellcheck source=tests/export/export_checks.sh
source "$root/tests/export/export_checks.sh"
idioms=$root/tests/export/idioms compiled=$build/tests/idioms

# Every fixture reads this test and writes 3000 lines from the sum of its values on: more than a
# buffer, so that both what goes out while it runs and what goes out at its end are seen.
echo "7 12 7 7" >"$tmp/test.in"
seq 33 3032 >"$tmp/wanted"
# A file of another name in every folder, which the other_names fixtures read and copy to
# notes.txt: other names are the file system's.
echo other >"$tmp/other.txt"
declare -A leaves=([other_names.cpp]=notes.txt [other_names.py]=notes.txt)

# Runs the command $3... in the new folder $tmp/$1/$2, which holds other.txt: as a submission, with
# $tmp/test.in on standard input and standard output into a pipe, or with $1 = plain as the job
# runs a solution, with the test as vorna.in there. Leaves the exit status and the two outputs
# beside the folder; the shell's report of a death by a signal goes nowhere.
run_in() {
  local how=$1 dir=$tmp/$1/$2 code=0
  shift 2
  mkdir -p "$dir"
  cp "$tmp/other.txt" "$dir/"
  if [[ $how == plain ]]; then
    cp "$tmp/test.in" "$dir/vorna.in"
    { (cd "$dir" && exec "$@") </dev/null >"$dir.out" 2>"$dir.err"; } 2>/dev/null || code=$?
  else
    { (cd "$dir" && exec "$@") <"$tmp/test.in" 2>"$dir.err" | cat >"$dir.out"; } 2>/dev/null || code=$?
  fi
  echo "$code" >"$dir.status"
}

# Runs the fixture $1 in its form and as it is: a C++ one as the build compiled both
# (tests/export/compile_idiom.sh), a Python one by python3.
run_fixture() {
  local name=$1 form=$tmp/forms/$1
  if [[ $name == *.py ]]; then
    "$root/export/icpc/submission.sh" "$idioms/$name" >"$form"
    run_in judged "$name" "$python" "$form"
    run_in plain "$name" "$python" "$idioms/$name"
    return
  fi
  [[ ! -x $compiled/${name%.cpp} ]] || run_in judged "$name" "$compiled/${name%.cpp}"
  run_in plain "$name" "$compiled/${name%.cpp}.plain"
}

command -v clang++ >/dev/null || fail "no clang++"
mkdir "$tmp/forms"
mapfile -t fixtures < <(cd "$idioms" && printf '%s\n' *.cpp *.py)
for name in "${fixtures[@]}"; do
  [[ $name == *.py || -e $compiled/${name%.cpp}.done ]] || {
    echo "FAILED: no $compiled/${name%.cpp}.done: build all of $build" >&2
    exit 1
  }
done
for name in "${fixtures[@]}"; do spawn run_fixture "$name"; done
wait

# Fills $status, $out and $err from the run $1 of the fixture $2, and $files with the names in
# its folder.
ran() {
  local dir=$tmp/$1/$2
  status=$(<"$dir.status") out=$dir.out err=$(<"$dir.err")
  files=$(cd "$dir" && find . -mindepth 1 -printf '%P\n' | LC_ALL=C sort | tr '\n' ' ')
}

for name in "${fixtures[@]}"; do
  for log in "$compiled/$name".*.log; do
    compiler=${log#"$compiled/$name".}
    compiler=${compiler%.log}
    [[ ! -s $log ]] || fail "$name by ${compiler//,/ }: $(head -n 5 "$log")"
  done
  [[ $name == *.py || -x $compiled/${name%.cpp} ]] || { fail "$name: its form does not compile" && continue; }
  ran plain "$name"
  plain_status=$status plain_out=$tmp/plain/$name/vorna.out
  ran judged "$name"
  [[ $status == "$plain_status" ]] || fail "$name: status $status, as the job runs it $plain_status: $err"
  wanted_files="${leaves[$name]:+${leaves[$name]} }other.txt "
  [[ $files == "$wanted_files" ]] || fail "$name: the folder holds $files, not $wanted_files"
  for file in ${leaves[$name]:-} other.txt; do
    cmp -s "$tmp/judged/$name/$file" "$tmp/other.txt" || fail "$name: $file does not hold other.txt's word"
  done
  if [[ $name == assert_line.cpp ]]; then
    line=$(grep -n 'assert(a < 0)' "$idioms/$name" | cut -d: -f1)
    [[ $status == 134 && $err == *"assert_line.cpp:$line:"* ]] || fail "$name: status $status: $err"
  else
    [[ $status == 0 && -z $err ]] || fail "$name: status $status: $err"
    cmp -s "$plain_out" "$tmp/wanted" || fail "$name: as the job runs it, vorna.out is not the answer"
    cmp -s "$out" "$tmp/wanted" || fail "$name: standard output: $(cmp "$out" "$tmp/wanted" 2>&1)"
  fi
done

finish "submission"
