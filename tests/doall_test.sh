#!/usr/bin/env bash
# Runs ./doall.sh as a jury member does: on the real package with the programs of the build
# BUILD, and on copies of it in which one program has been broken, to see that each failure
# stops it loudly.
# Usage: tests/doall_test.sh BUILD
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# Runs doall.sh of tree $1 with the remaining arguments; fills $status, $out and $err.
doall() {
  local tree=$1
  shift
  status=0
  "$tree/doall.sh" "$@" >"$tmp/out" 2>"$tmp/err" || status=$?
  out=$(<"$tmp/out")
  err=$(<"$tmp/err")
}

doall "$root" --help
[[ $status == 0 && $out == Usage:* && $out == *'"vorna"'* ]] || fail "--help: status $status: $out"

doall "$root" --no-such-option
[[ $status == 2 && -z $out && $err == *"unknown option --no-such-option"*Usage:* ]] ||
  fail "unknown option: status $status: $err"

for option in --out --icpc --build; do
  doall "$root" "$option"
  [[ $status == 2 && $err == "doall: $option needs a value"$'\n'Usage:* ]] ||
    fail "$option without a value: status $status: $err"
done

doall "$root" --build "$tmp/no-such-build"
[[ $status == 1 && $err == "doall: no build tree $tmp/no-such-build" ]] || fail "--build of nothing: $err"

# Two runs with one command line, one of them into a folder with spaces in its name.
first="$tmp/first set"
doall "$root" --build "$build" --out "$first" -- -seed with spaces
[[ $status == 0 ]] || fail "doall: status $status: $err"
report=$out
doall "$root" --build "$build" --out "$tmp/second" -- -seed with spaces
[[ $status == 0 ]] || fail "second doall: status $status: $err"
diff -r "$first" "$tmp/second" >/dev/null || fail "two runs with the same command line differ"
[[ ${report%$'\n'*} == "${out%$'\n'*}" ]] || fail "two runs report differently"

expected=(2)
for n in $(seq 1 54); do
  [[ -f $first/$n && -f $first/$n.a ]] || fail "test $n or its answer is missing"
  ((n >= 38)) && expected+=("$n")
done
[[ $(find "$first" -type f | wc -l) == 108 ]] || fail "DIR holds other files than the tests and answers"
[[ $report == *$'\n'"54 tests (2 samples), 18 WA: ${expected[*]}"$'\n'* ]] || fail "summary: $report"
{ cmp -s "$root/samples/1" "$first/1" && cmp -s "$root/samples/2" "$first/2"; } ||
  fail "tests 1 and 2 are not the samples"
[[ $(<"$first/1.a") == 2 && $(<"$first/2.a") == 0 ]] || fail "answers to the samples"
[[ $(grep -E '^ +[12] ' <<<"$report") == *' 2  OK  sample'$'\n'*' 1  WA  sample' ]] ||
  fail "the sample rows: $report"
row=$(grep -E '^ +39 ' <<<"$report")
read -r _ a0 a1 a2 a3 strict plain verdict <<<"$row"
[[ "$a0 $a1 $a2 $a3" == "$(<"$first/39")" && $strict == "$(<"$first/39.a")" && $plain == 2 &&
  $verdict == WA ]] || fail "row of test 39: $row"
[[ $(grep -c ' OK$' <<<"$report") == 35 ]] || fail "OK rows: $report"

doall "$root" --build "$build" --out "$tmp/default"
doall "$root" --build "$build" --out "$tmp/default seed" vorna
diff -r "$tmp/default" "$tmp/default seed" >/dev/null || fail "no GEN_ARG is not the seed vorna"

# A package already in PKGDIR, which a failing run must leave as it is.
old="$tmp/old package"
mkdir -p "$old/vorna"
echo old >"$old/vorna/marker"
echo old >"$old/vorna.zip"
keeps_old_package() {
  [[ $(ls -A "$old") == $'vorna\nvorna.zip' && $(cat "$old/vorna/marker" 2>/dev/null) == old &&
    $(cat "$old/vorna.zip") == old ]] || fail "$1: the old package in PKGDIR was touched"
}

# A copy of the package with one source changed by a sed script: doall.sh must fail and say why.
broken() {
  local name=$1 file=$2 script=$3
  local tree="$tmp/$name"
  mkdir "$tree"
  cp -r "$root"/{CMakeLists.txt,doall.sh,solutions,validator,generator,testlib,tests,samples,icpc} "$tree"
  sed -i "$script" "$tree/$file"
  cmp -s "$root/$file" "$tree/$file" && fail "$name: the sed script changed nothing"
  doall "$tree" --out "$tmp/$name-out" --icpc "$old"
  keeps_old_package "$name"
}

broken strict-fails solutions/vorna_strict.cpp 's/^  return 0;/  return a[0] == 10;/'
[[ $status != 0 && $err == *"test 5: vorna_strict gave no answer"* && -f $tmp/strict-fails-out/4.a &&
  ! -f $tmp/strict-fails-out/5.a ]] || fail "strict-fails: status $status: $err"

broken validator-lax validator/validator.cpp 's/readInt(0, 14,/readInt(-100, 100,/'
[[ $status != 0 && $err == *"to tests/reject/range-above-14, which it must reject"* ]] ||
  fail "validator-lax: status $status: $err"

broken gen-writes-5 generator/gen.cpp 's/const int empty\[4\] = {0, 0, 0, 0}/const int empty[4] = {5, 0, 0, 0}/'
[[ $status != 0 && $err == *"test 38: validator rejected it"*"test contains numbers 1..5"* ]] ||
  fail "gen-writes-5: status $status: $err"

broken build-fails solutions/vorna_plain.cpp 's/int main/int main syntax error/'
[[ $status != 0 && $err == *"the build failed"* ]] || fail "build-fails: status $status: $err"

broken sample-invalid samples/2 's/ 0$/  0/'
[[ $status != 0 && $err == *"test 2: validator rejected it"* ]] || fail "sample-invalid: status $status: $err"

broken metadata-unknown-key icpc/problem.yaml 's/^validation:/time_limit: 1\nvalidation:/'
[[ $status != 0 && $err == *"icpc export: problem.yaml: the format allows no key time_limit"* &&
  $err == *"the ICPC export failed" ]] || fail "metadata-unknown-key: status $status: $err"
[[ -f $tmp/metadata-unknown-key-out/54.a ]] || fail "metadata-unknown-key: the test set was not written"

finish "doall"
