#!/usr/bin/env bash
# The ICPC problem package that ./doall.sh --icpc writes in FORMAT (legacy or 2025-09) with the
# programs of the build BUILD, checked against the rules of the format and then as an importer
# uses it: DOMjudge for legacy, the format's tools for 2025-09.
# Usage: tests/icpc_test.sh BUILD FORMAT
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"
# shellcheck source=tests/export_checks.sh
source "$root/tests/export_checks.sh"
format=${2:?usage: tests/icpc_test.sh BUILD FORMAT}

export_package() {
  "$root/doall.sh" --build "$build" --out "$1" --icpc "$2" --icpc-format "$format" >"$tmp/report" 2>"$tmp/err" || {
    cat "$tmp/err" >&2
    echo "doall.sh --icpc failed" >&2
    exit 1
  }
}

# The limits as the jury set them, read apart from the export's reading.
time_limit=$(sed -n 's/^  time_limit: //p' "$root/problem.yaml")
memory=$(sed -n 's/^  memory: //p' "$root/problem.yaml")
name=$(sed -n 's/^name: //p' "$root/problem.yaml")

export_package "$tmp/tests" "$tmp/first"
pkg=$tmp/first/vorna
[[ $(tail -n 1 "$tmp/report") == "ICPC problem package ($format): $pkg and $pkg.zip" ]] ||
  fail "last report line: $(tail -n 1 "$tmp/report")"

# Where the formats differ.
if [[ $format == legacy ]]; then
  statement=problem_statement pdf=problem_statement/problem.pdf prefix=''
  expected=(.timelimit)
else
  statement=statement pdf=statement/problem.en.pdf prefix=vorna/
  expected=()
  for file in "$root"/tests/reject/*; do
    [[ ${file##*/} == README.md ]] || expected+=("data/invalid_input/${file##*/}.in")
  done
fi

# Exactly these files.
expected+=(problem.yaml "$statement/problem.en.tex" "$pdf"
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

# The format's rules that a look at the files can check. .timelimit is legacy's one dot file.
while IFS= read -r path; do
  [[ ${path##*/} =~ ^[a-zA-Z0-9_][a-zA-Z0-9_.-]{0,254}$ || $path == .timelimit ]] || fail "name not allowed: $path"
done < <(find "$pkg" -mindepth 1 -printf '%P\n')
for file in "$pkg"/data/s*/*.in; do
  [[ -f ${file%.in}.ans ]] || fail "no .ans for $file"
done
for file in "$pkg"/data/*/*.ans; do
  [[ -f ${file%.ans}.in ]] || fail "no .in for $file"
done
while IFS= read -r -d '' file; do
  [[ $file == *.pdf || $file == */invalid_input/* ]] && continue
  [[ ! -s $file || $(tail -c 1 "$file" | od -An -tx1) == ' 0a' ]] || fail "no line end at the end of $file"
  ! grep -q $'\r' "$file" || fail "CR in $file"
  [[ $(head -c 3 "$file" | od -An -tx1) != ' ef bb bf' ]] || fail "byte-order mark in $file"
  iconv -f UTF-8 -t UTF-8 "$file" >/dev/null 2>&1 || fail "not UTF-8: $file"
done < <(find "$pkg" -type f -print0)
for text in "$root" "$build" "$tmp" "$HOME" "$(date +%Y-%m-%d)" "$(date +%Y%m%d)"; do
  ! grep -rqaF -- "$text" "$pkg" || fail "the package holds $text"
done
! grep -rqaw -- "$(id -un)" "$pkg" || fail "the package holds the user name"

# problem.yaml: the format's keys, each once, with the jury's limits.
yaml=$pkg/problem.yaml
keys=$(grep -oE '^[^[:space:]#][^:]*:' "$yaml" | tr -d :)
if [[ $format == legacy ]]; then
  allowed=' problem_format_version type name uuid author source source_url license rights_owner limits validation validator_flags grading keywords '
  limits="limits:"$'\n'"  memory: $memory"
else
  allowed=' problem_format_version type name uuid credits source license rights_owner limits keywords '
  limits="limits:"$'\n'"  time_limit: $time_limit"$'\n'"  memory: $memory"
  grep -qx 'type: pass-fail' "$yaml" || fail "problem.yaml: type"
  ! grep -q '^validation' "$yaml" || fail "problem.yaml: a validation key"
  { grep -qx 'credits:' "$yaml" && grep -qE '^  authors: .+' "$yaml"; } || fail "problem.yaml: credits"
fi
for key in $keys; do
  [[ $allowed == *" $key "* ]] || fail "problem.yaml: key $key is not allowed"
done
[[ $(sort <<<"$keys" | uniq -d) == "" ]] || fail "problem.yaml: a key stands twice"
[[ $(head -n 1 "$yaml") == "problem_format_version: $format" ]] || fail "problem.yaml does not declare $format"
grep -qx "name: $name" "$yaml" || fail "problem.yaml: name"
grep -qE '^uuid: [0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$' "$yaml" || fail "problem.yaml: uuid"
{ grep -qE '^license: (cc0|cc by|cc by-sa|educational|permission)$' "$yaml" &&
  grep -qE '^rights_owner: .+' "$yaml"; } || fail "problem.yaml: license and rights_owner"
[[ $(sed -n '/^limits:/,/^[^ ]/p' "$yaml" | grep -v '^[^ l]') == "$limits" ]] ||
  fail "problem.yaml: limits: $(sed -n '/^limits:/,/^[^ ]/p' "$yaml")"
[[ $format != legacy ]] || grep -qx 'validation: default' "$yaml" || fail "problem.yaml: validation"

# The statement: the source as a plain LaTeX body, with no sample data; beside it the PDF.
tex=$pkg/$statement/problem.en.tex
cmp -s "$tex" "$root/statement/problem.en.tex" || fail "the statement is not its source"
for wanted in "\\problemname{$name}" '\section*{Input}' '\section*{Output}'; do
  grep -qF -- "$wanted" "$tex" || fail "the statement lacks $wanted"
done
for banned in '\documentclass' '\usepackage' '\begin{document}' '\newcommand' '\def' '\includegraphics' \
  "$(<"$root/samples/1")" "$(<"$root/samples/2")"; do
  ! grep -qF -- "$banned" "$tex" || fail "the statement holds $banned"
done
# The PDF as a team reads it: one page, every font embedded, the limits and the samples.
pdf_states "the statement" "$pkg/$pdf" "$time_limit" "$memory" "$name"
[[ -z $(pdffonts "$pkg/$pdf" | tail -n +3 | awk '$(NF-4) != "yes"') ]] || fail "a font is not embedded: $(pdffonts "$pkg/$pdf")"
text=$(pdftotext -layout "$pkg/$pdf" - | tr -s ' ')
for wanted in "Input: standard input" "Output: standard output" $'\nInput\n' $'\nOutput\n' \
  " $(<"$tmp/tests/1") $(<"$tmp/tests/1.a")" " $(<"$tmp/tests/2") $(<"$tmp/tests/2.a")"; do
  [[ $text == *"$wanted"* ]] || fail "the PDF lacks '$wanted': $text"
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
if [[ $format != legacy ]]; then
  for file in "$root"/tests/reject/*; do
    [[ ${file##*/} == README.md ]] || cmp -s "$file" "$pkg/data/invalid_input/${file##*/}.in" ||
      fail "data/invalid_input lacks tests/reject/${file##*/}"
  done
fi

# The validator and the submissions, compiled as the importer compiles them, side by side.
validator=$tmp/validator
cp -r "$pkg/input_validators/validator" "$validator"
[[ -x $validator/build && -x $validator/run ]] || fail "build and run are not executable"
cmp -s "$validator/validator.cpp" "$root/validator/validator.cpp" || fail "validator.cpp is not the source"
testlib=$(sed -n 's/^TESTLIB_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
cmp -s "$validator/testlib.h" "${testlib:-$root/testlib}/testlib.h" || fail "testlib.h is not the one the build used"
mkdir "$tmp/elsewhere"
cd "$tmp/elsewhere"
"$validator/build" >"$tmp/validator-build.log" 2>&1 &
submissions=()
[[ $format != legacy ]] || submissions=(accepted/vorna_strict wrong_answer/vorna_plain)
for submission in "${submissions[@]}"; do
  g++ -O2 -std=gnu++23 -static -o "$tmp/${submission#*/}" "$pkg/submissions/$submission.cpp" 2>"$tmp/${submission#*/}.log" &
done
wait
for log in validator-build "${submissions[@]#*/}"; do
  [[ ! -s $tmp/$log.log && -x $tmp/${log/validator-build/validator/validator} ]] ||
    fail "$log: $(cat "$tmp/$log.log")"
done

# The input validator, run from another directory: 42 on every test, 43 on every input it must
# reject, its message on stderr.
for file in "$pkg"/data/s*/*.in; do
  status=0
  "$validator/run" <"$file" 2>"$tmp/err" || status=$?
  [[ $status == 42 && ! -s $tmp/err ]] || fail "validator on ${file#"$pkg"/}: $status $(<"$tmp/err")"
done
for file in "$root"/tests/reject/* "$pkg"/data/invalid_input/*.in; do
  [[ -f $file && ${file##*/} != README.md ]] || continue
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

if [[ $format == legacy ]]; then
  # The submissions judged on every test with the test on standard input, each in an empty
  # directory that must stay empty: vorna_strict right on all, vorna_plain as the built one and
  # wrong on some, neither stopping.
  wrong=()
  for file in "$pkg"/data/s*/*.in; do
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
  ((${#wrong[@]})) || fail "vorna_plain is accepted"
  [[ $(grep '^54 tests' "$tmp/report") == "54 tests (2 samples), ${#wrong[@]} WA: ${wrong[*]}" ]] ||
    fail "vorna_plain is wrong on ${wrong[*]}, not where the report says"
  mkdir "$tmp/stops"
  status=0
  # The outer redirection keeps the shell's own report of the abort out of the test's output.
  (cd "$tmp/stops" && "$tmp/vorna_strict" <<<"6 7 5 9" >"$tmp/out" 2>"$tmp/err") 2>/dev/null || status=$?
  [[ $status == 134 && ! -s $tmp/out && $(<"$tmp/err") == *"Assertion \`(a[i] >= 6 && a[i] <= 14) || a[i] == 0' failed."* ]] ||
    fail "vorna_strict on 6 7 5 9: status $status: $(<"$tmp/err")"

else
  # The submissions are legacy's, which that format's test compiles and judges.
  "$root/export/icpc.sh" --statement "$pkg/$pdf" "$build" "$tmp/tests" "$tmp/legacy" legacy || fail "the legacy export failed"
  diff -r "$pkg/submissions" "$tmp/legacy/vorna/submissions" >/dev/null || fail "the submissions are not legacy's"
  diff -r "$pkg/input_validators" "$tmp/legacy/vorna/input_validators" >/dev/null ||
    fail "the input validator is not legacy's"
  diff -r "$pkg/data/sample" "$tmp/legacy/vorna/data/sample" >/dev/null || fail "the samples are not legacy's"
fi

# The zip holds the package's files, at its top level for legacy and in the folder vorna/ for
# 2025-09; the same command line gives the same bytes, and an export into a PKGDIR that holds a
# package replaces it and leaves nothing else.
mkdir "$tmp/unzipped"
unzip -q "$tmp/first/vorna.zip" -d "$tmp/unzipped"
mapfile -t list <<<"$files"
[[ $(unzip -Z1 "$tmp/first/vorna.zip") == "$(printf '%s\n' "${list[@]/#/$prefix}")" ]] ||
  fail "the zip's entries: $(unzip -Z1 "$tmp/first/vorna.zip")"
diff -r "$pkg" "$tmp/unzipped/$prefix" >/dev/null || fail "the zip's files differ from the package's"
[[ -x $tmp/unzipped/${prefix}input_validators/validator/build && -x $tmp/unzipped/${prefix}input_validators/validator/run ]] ||
  fail "the zip loses the scripts' executable bits"
if [[ $format == legacy ]]; then
  # What DOMjudge takes from the zip: the statement, the time limit and the memory limit.
  [[ $(unzip -p "$tmp/first/vorna.zip" problem_statement/problem.pdf | head -c 5) == %PDF- ]] ||
    fail "DOMjudge finds no PDF statement"
  [[ $(unzip -p "$tmp/first/vorna.zip" .timelimit) == "$time_limit" ]] || fail "DOMjudge's time limit"
  [[ $(unzip -p "$tmp/first/vorna.zip" problem.yaml | sed -n '/^limits:/,/^[^ ]/s/^  memory: //p') == "$memory" ]] ||
    fail "DOMjudge's memory limit"
fi
"$root/export/icpc.sh" "$build" "$tmp/tests" "$tmp/second" "$format" || fail "the second export failed"
diff -r "$pkg" "$tmp/second/vorna" >/dev/null || fail "two exports differ"
cmp -s "$tmp/first/vorna.zip" "$tmp/second/vorna.zip" || fail "two exports give different zips"
echo stale >"$tmp/second/vorna/stale"
"$root/export/icpc.sh" "$build" "$tmp/tests" "$tmp/second" "$format" || fail "the third export failed"
[[ $(ls -A "$tmp/second") == $'vorna\nvorna.zip' && ! -e $tmp/second/vorna/stale ]] ||
  fail "a second export into one PKGDIR: $(ls -A "$tmp/second")"
cmp -s "$tmp/first/vorna.zip" "$tmp/second/vorna.zip" || fail "the replacing export's zip differs"

finish "ICPC package ($format)"
