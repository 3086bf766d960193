#!/usr/bin/env bash
# The ICPC problem package that ./doall.sh --icpc writes with the programs of the build BUILD,
# checked against the rules of the format and then as an importer uses it.
# Usage: tests/icpc_test.sh BUILD
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

export_package() {
  "$root/doall.sh" --build "$build" --out "$1" --icpc "$2" >"$tmp/report" 2>"$tmp/err" || {
    cat "$tmp/err" >&2
    echo "doall.sh --icpc failed" >&2
    exit 1
  }
}

export_package "$tmp/tests" "$tmp/first"
pkg=$tmp/first/vorna
[[ $(tail -n 1 "$tmp/report") == "ICPC problem package: $pkg and $pkg.zip" ]] ||
  fail "last report line: $(tail -n 1 "$tmp/report")"

# Exactly these files.
expected=(problem.yaml problem_statement/problem.en.tex
  input_validators/validator/{build,run,testlib.h,validator.cpp}
  submissions/accepted/vorna_strict.cpp submissions/wrong_answer/vorna_plain.cpp)
for n in $(seq -w 1 54); do
  part=secret
  ((10#$n > 2)) || part=sample
  expected+=("data/$part/$n.in" "data/$part/$n.ans")
done
files=$(cd "$pkg" && find . -type f -printf '%P\n' | LC_ALL=C sort)
[[ $files == "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)" ]] || fail "the package's files: $files"
[[ -z $(find "$pkg" ! -type f ! -type d) ]] || fail "the package holds what is neither file nor folder"

# The format's rules that a look at the files can check.
while IFS= read -r path; do
  [[ ${path##*/} =~ ^[a-zA-Z0-9_][a-zA-Z0-9_.-]{0,254}$ ]] || fail "name not allowed: $path"
done < <(find "$pkg" -mindepth 1 -printf '%P\n')
for file in "$pkg"/data/*/*.in; do
  [[ -f ${file%.in}.ans ]] || fail "no .ans for $file"
done
for file in "$pkg"/data/*/*.ans; do
  [[ -f ${file%.ans}.in ]] || fail "no .in for $file"
done
while IFS= read -r -d '' file; do
  [[ ! -s $file || $(tail -c 1 "$file" | od -An -tx1) == ' 0a' ]] || fail "no line end at the end of $file"
  ! grep -q $'\r' "$file" || fail "CR in $file"
  [[ $(head -c 3 "$file" | od -An -tx1) != ' ef bb bf' ]] || fail "byte-order mark in $file"
  iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || fail "not UTF-8: $file"
done < <(find "$pkg" -type f -print0)
for text in "$root" "$build" "$tmp" "$HOME" "$(date +%Y-%m-%d)"; do
  ! grep -rqF -- "$text" "$pkg" || fail "the package holds $text"
done
! grep -rqw -- "$(id -un)" "$pkg" || fail "the package holds the user name"

# problem.yaml: only allowed top-level keys, a uuid, a license that needs no warning.
yaml=$pkg/problem.yaml
cmp -s "$yaml" "$root/icpc/problem.yaml" || fail "problem.yaml is not the metadata file"
allowed=' problem_format_version type name uuid author source source_url license rights_owner limits validation validator_flags grading keywords '
keys=$(grep -oE '^[^[:space:]#][^:]*:' "$yaml" | tr -d :)
for key in $keys; do
  [[ $allowed == *" $key "* ]] || fail "problem.yaml: key $key is not allowed"
done
[[ $(sort <<<"$keys" | uniq -d) == "" ]] || fail "problem.yaml: a key stands twice"
grep -qE '^uuid: [0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' "$yaml" || fail "problem.yaml: uuid"
{ grep -qE '^license: (cc0|cc by|cc by-sa|educational|permission)$' "$yaml" &&
  grep -qE '^rights_owner: .+' "$yaml"; } || fail "problem.yaml: license and rights_owner"
grep -qx 'validation: default' "$yaml" || fail "problem.yaml: validation"

# The statement: a plain LaTeX body, the source kept in the repository, no sample data.
tex=$pkg/problem_statement/problem.en.tex
cmp -s "$tex" "$root/icpc/problem.en.tex" || fail "the statement is not its source"
for wanted in '\problemname{' '\section*{Input}' '\section*{Output}'; do
  grep -qF -- "$wanted" "$tex" || fail "the statement lacks $wanted"
done
for banned in '\documentclass' '\usepackage' '\begin{document}' '\newcommand' '\def' '\includegraphics' \
  "$(<"$root/samples/1")" "$(<"$root/samples/2")"; do
  ! grep -qF -- "$banned" "$tex" || fail "the statement holds $banned"
done

# The data: the run's tests and answers byte for byte, and no sample repeated as a secret test.
for n in $(seq 1 54); do
  printf -v base '%02d' "$n"
  part=secret
  ((n > 2)) || part=sample
  { cmp -s "$tmp/tests/$n" "$pkg/data/$part/$base.in" && cmp -s "$tmp/tests/$n.a" "$pkg/data/$part/$base.ans"; } ||
    fail "test $n differs from the run's"
done
for sample in "$pkg"/data/sample/*.in; do
  for secret in "$pkg"/data/secret/*.in; do
    ! cmp -s "$sample" "$secret" || fail "${sample##*/} is also ${secret##*/}"
  done
done

# The input validator, built by its own build script in a copy of its folder and run from
# another directory: 42 on every test, 43 on every input it must reject, its message on stderr.
validator=$tmp/validator
cp -r "$pkg/input_validators/validator" "$validator"
[[ -x $validator/build && -x $validator/run ]] || fail "build and run are not executable"
cmp -s "$validator/validator.cpp" "$root/validator/validator.cpp" || fail "validator.cpp is not the source"
testlib=$(sed -n 's/^TESTLIB_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
cmp -s "$validator/testlib.h" "${testlib:-$root/testlib}/testlib.h" || fail "testlib.h is not the one the build used"
mkdir "$tmp/elsewhere"
cd "$tmp/elsewhere"
"$validator/build" >"$tmp/err" 2>&1 || { cat "$tmp/err" >&2; fail "the validator's build failed"; }
for file in "$pkg"/data/*/*.in; do
  status=0
  "$validator/run" <"$file" 2>"$tmp/err" || status=$?
  [[ $status == 42 && ! -s $tmp/err ]] || fail "validator on ${file#"$pkg"/}: $status $(<"$tmp/err")"
done
for file in "$root"/tests/reject/*; do
  [[ ${file##*/} == README.md ]] && continue
  status=0
  "$validator/run" <"$file" 2>"$tmp/err" || status=$?
  [[ $status == 43 && $(<"$tmp/err") == FAIL* ]] || fail "validator on ${file##*/}: $status $(<"$tmp/err")"
done
status=0
"$validator/run" <<<"6 7 5 9" 2>"$tmp/err" || status=$?
[[ $status == 43 && $(<"$tmp/err") == "FAIL test contains numbers 1..5" ]] || fail "run hides the message"
# Every outcome but valid and invalid is an error of the validator itself, a crash too.
for outcome in 'exit 0:42' 'exit 3:43' 'exit 1:1' 'exit 2:2' 'kill -SEGV $$:139' 'kill -ABRT $$:134'; do
  printf '#!/bin/sh\n%s\n' "${outcome%:*}" >"$validator/validator"
  status=0
  "$validator/run" </dev/null 2>/dev/null || status=$?
  [[ $status == "${outcome##*:}" ]] || fail "run turns '${outcome%:*}' into $status"
done
[[ -z $(ls -A "$tmp/elsewhere") ]] || fail "the validator left files in its working directory"

# The submissions, compiled as the importer compiles them and judged on every test with the test
# on standard input, each in an empty directory that must stay empty.
for submission in accepted/vorna_strict wrong_answer/vorna_plain; do
  g++ -O2 -std=gnu++23 -static -o "$tmp/${submission#*/}" "$pkg/submissions/$submission.cpp" 2>"$tmp/err" ||
    { cat "$tmp/err" >&2; fail "$submission.cpp does not compile"; }
done
wrong=()
for file in "$pkg"/data/*/*.in; do
  base=${file##*/}
  base=${base%.in}
  dir=$tmp/judged/$base
  mkdir -p "$dir/strict" "$dir/plain" "$dir/built"
  (cd "$dir/strict" && "$tmp/vorna_strict" <"$file" >"$dir/strict.out") || fail "vorna_strict crashed on $base"
  (cd "$dir/plain" && "$tmp/vorna_plain" <"$file" >"$dir/plain.out") || fail "vorna_plain crashed on $base"
  [[ -z $(ls -A "$dir/strict")$(ls -A "$dir/plain") ]] || fail "a submission created a file on $base"
  cmp -s "$dir/strict.out" "${file%.in}.ans" || fail "vorna_strict is not accepted on $base"
  cp "$file" "$dir/built/vorna.in"
  (cd "$dir/built" && "$build/vorna_plain")
  cmp -s "$dir/plain.out" "$dir/built/vorna.out" || fail "vorna_plain answers $base unlike the built one"
  cmp -s "$dir/plain.out" "${file%.in}.ans" || wrong+=("$((10#$base))")
done
[[ $(tail -n 3 "$tmp/report" | head -n 1) == "54 tests (2 samples), 18 WA: ${wrong[*]}" ]] ||
  fail "vorna_plain is wrong on ${wrong[*]}, not where the report says"
mkdir "$tmp/stops"
status=0
# The outer redirection keeps the shell's own report of the abort out of the test's output.
(cd "$tmp/stops" && "$tmp/vorna_strict" <<<"6 7 5 9" >"$tmp/out" 2>"$tmp/err") 2>/dev/null || status=$?
[[ $status == 134 && ! -s $tmp/out && $(<"$tmp/err") == *"Assertion \`(a[i] >= 6 && a[i] <= 14) || a[i] == 0' failed."* ]] ||
  fail "vorna_strict on 6 7 5 9: status $status: $(<"$tmp/err")"

# A seed that makes a secret test equal to a sample still gives a package, with a warning.
status=0
"$root/doall.sh" --build "$build" --out "$tmp/seed 107" --icpc "$tmp/seed 107 package" 107 >/dev/null 2>"$tmp/err" ||
  status=$?
[[ $status == 0 && $(<"$tmp/err") == "icpc export: warning: sample 02.in is also secret test 42.in, which"* &&
  -f "$tmp/seed 107 package/vorna.zip" ]] || fail "a sample equal to a secret test: status $status: $(<"$tmp/err")"

# The zip holds the package's files, at its top level; the same command line gives the same bytes,
# and an export into a PKGDIR that holds a package replaces it and leaves nothing else.
mkdir "$tmp/unzipped"
unzip -q "$tmp/first/vorna.zip" -d "$tmp/unzipped"
[[ $(unzip -Z1 "$tmp/first/vorna.zip") == "$files" ]] || fail "the zip's entries: $(unzip -Z1 "$tmp/first/vorna.zip")"
diff -r "$pkg" "$tmp/unzipped" >/dev/null || fail "the zip's files differ from the package's"
[[ -x $tmp/unzipped/input_validators/validator/build && -x $tmp/unzipped/input_validators/validator/run ]] ||
  fail "the zip loses the scripts' executable bits"
export_package "$tmp/tests again" "$tmp/second"
diff -r "$pkg" "$tmp/second/vorna" >/dev/null || fail "two exports differ"
cmp -s "$tmp/first/vorna.zip" "$tmp/second/vorna.zip" || fail "two exports give different zips"
echo stale >"$tmp/second/vorna/stale"
export_package "$tmp/tests again" "$tmp/second"
[[ $(ls -A "$tmp/second") == $'vorna\nvorna.zip' && ! -e $tmp/second/vorna/stale ]] ||
  fail "a second export into one PKGDIR: $(ls -A "$tmp/second")"
cmp -s "$tmp/first/vorna.zip" "$tmp/second/vorna.zip" || fail "the replacing export's zip differs"

finish "ICPC package"
