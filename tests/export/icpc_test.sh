#!/usr/bin/env bash
# The ICPC problem package that ./doall.sh --icpc writes in FORMAT (legacy or 2025-09) with the
# programs of the build BUILD, checked against the rules of the format and then as an importer
# uses it: DOMjudge for legacy, the format's tools for 2025-09.
# Usage: tests/export/icpc_test.sh BUILD FORMAT
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"
# shellcheck source=tests/export/export_checks.sh
source "$root/tests/export/export_checks.sh"
format=${2:?usage: tests/export/icpc_test.sh BUILD FORMAT}

export_package() {
  "$root/doall.sh" --build "$build" --out "$1" --icpc "$2" --icpc-format "$format" >"$tmp/report" 2>"$tmp/doall.err" || {
    cat "$tmp/doall.err" >&2
    echo "doall.sh --icpc failed" >&2
    exit 1
  }
}

# Succeeds when the folder $1 holds nothing, not even a dot file.
empty_dir() {
  local entry
  for entry in "$1"/* "$1"/.[!.]* "$1"/..?*; do
    [[ ! -e $entry && ! -L $entry ]] || return 1
  done
}

# The limits as the jury set them, read apart from the export's reading.
time_limit=$(sed -n 's/^  time_limit: //p' "$root/problem.yaml")
memory=$(sed -n 's/^  memory: //p' "$root/problem.yaml")
name=$(sed -n 's/^name: //p' "$root/problem.yaml")

export_package "$tmp/tests" "$tmp/first"
pkg=$tmp/first/vorna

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

# Meanwhile the same export again, which must give the same bytes, and once more into a PKGDIR
# that holds a package with a stale file, which it must replace whole.
spawn run_into second "$root/export/icpc.sh" "$build" "$tmp/tests" "$tmp/second" "$format"
cp -a "$tmp/first" "$tmp/third"
echo stale >"$tmp/third/vorna/stale"
spawn run_into third "$root/export/icpc.sh" "$build" "$tmp/tests" "$tmp/third" "$format"
# 2025-09 takes legacy's submissions and validator: legacy's package of the same test set.
[[ $format == legacy ]] || spawn run_into legacy "$root/export/icpc.sh" --statement "$pkg/$pdf" \
  "$build" "$tmp/tests" "$tmp/legacy" legacy

# Meanwhile too, the validator compiled as the importer compiles it, in a copy of its folder from
# another directory.
validator=$tmp/validator
cp -r "$pkg/input_validators/validator" "$validator"
mkdir "$tmp/elsewhere"
(cd "$tmp/elsewhere" && exec "$validator/build") >"$tmp/validator-build.log" 2>&1 &
compiles=("$!")

# And the submissions, legacy's (2025-09's are the same files): each C++ one compiled as the
# importer compiles it; each that may neither crash nor time out (accepted, wrong_answer) judged on
# every test, as the submission on the standard streams in a folder that must stay empty, and as
# the package runs the solution, with vorna.in and vorna.out. The others' verdicts need the limits,
# under which the job judged them.
mapfile -t solutions < <(solutions_of "$root")
inputs=("$pkg"/data/s*/*.in)
judged=() judges=()
declare -A submitted packaged
# Compiles the C++ submission $1 as $tmp/bin/NAME, then judges it when $2 is judged.
compile_and_judge() {
  local program=${1#*/}
  program=${program%.cpp}
  g++ -O2 -std=gnu++23 -static -o "$tmp/bin/$program" "$pkg/submissions/$1" 2>"$tmp/bin/$program.log" || return 0
  [[ $2 != judged ]] || judge_runs "$program.stdin" inputs 0 1 "$tmp/bin/$program"
}
if [[ $format == legacy ]]; then
  folders=("$tmp/bin")
  for solution in "${solutions[@]}"; do
    [[ $solution == accepted/* || $solution == wrong_answer/* ]] || continue
    judged+=("$solution")
    program=${solution#*/}
    program=${program%.*}
    for ((k = 0; k < ${#inputs[@]}; k++)); do folders+=("$tmp/judged/$program.stdin/$k" "$tmp/judged/$program.built/$k"); done
  done
  mkdir -p "${folders[@]}"
  for solution in "${solutions[@]}"; do
    program=${solution#*/}
    program=${program%.*}
    how=compiled
    [[ " ${judged[*]} " != *" $solution "* ]] || how=judged
    if [[ $solution == *.cpp ]]; then
      spawn compile_and_judge "$solution" "$how"
      judges+=("$!")
      [[ $how == judged ]] || continue
      spawn judge_runs "$program.built" inputs 0 1 "$build/$program"
      judges+=("$!")
    else
      [[ $how == judged ]] || continue
      for part in 0 1 2 3; do
        spawn judge_runs "$program.stdin" inputs "$part" 4 "$python" "$pkg/submissions/$solution"
        judges+=("$!")
        spawn judge_runs "$program.built" inputs "$part" 4 "$python" "$root/solutions/$solution"
        judges+=("$!")
      done
    fi
  done
fi

[[ $(tail -n 1 "$tmp/report") == "ICPC problem package ($format): $pkg and $pkg.zip" ]] ||
  fail "last report line: $(tail -n 1 "$tmp/report")"

# Exactly these files.
expected+=(problem.yaml "$statement/problem.en.tex" "$pdf"
  input_validators/validator/{build,run,testlib.h,validator.cpp} "${solutions[@]/#/submissions/}")
for n in $(seq -w 1 54); do
  part=secret
  ((10#$n > 2)) || part=sample
  expected+=("data/$part/$n.in" "data/$part/$n.ans")
done
files=$(cd "$pkg" && find . -type f -printf '%P\n' | LC_ALL=C sort)
[[ $files == "$(printf '%s\n' "${expected[@]}" | LC_ALL=C sort)" ]] || fail "the package's files: $files"
[[ -z $(find "$pkg" ! -type f ! -type d) ]] || fail "the package holds what is neither file nor folder"

# Each submission ends with its solution's source unchanged, and a Python one's first line names
# python3, which legacy tools need to take it as Python 3 and not 2.
for solution in "${solutions[@]}"; do
  submission='' source=''
  IFS= read -r -d '' submission <"$pkg/submissions/$solution" || true
  IFS= read -r -d '' source <"$root/solutions/$solution" || true
  [[ -n $source && $submission == *"$source" ]] || fail "submissions/$solution does not end with solutions/$solution"
  [[ $solution != *.py || ${submission%%$'\n'*} == '#!/usr/bin/env python3' ]] ||
    fail "submissions/$solution starts with ${submission%%$'\n'*}"
done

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
# The text files, read by the shell itself: a read that stops before the end found a NUL byte.
texts=()
while IFS= read -r -d '' file; do
  [[ $file == *.pdf || $file == */invalid_input/* ]] && continue
  texts+=("$file")
  if IFS= read -r -d '' content <"$file"; then
    fail "NUL byte in $file"
    continue
  fi
  [[ -z $content || $content == *$'\n' ]] || fail "no line end at the end of $file"
  [[ $content != *$'\r'* ]] || fail "CR in $file"
  [[ $content != $'\xef\xbb\xbf'* ]] || fail "byte-order mark in $file"
done < <(find "$pkg" -type f -print0)
# One grep for all of them, in a locale in which . matches only UTF-8 (stricter than iconv, which
# takes code points past U+10FFFF), once it is known to tell.
if LC_ALL=C.UTF-8 grep -qax '.*' <<<$'\xff'; then
  fail "no locale C.UTF-8 to check UTF-8 with"
else
  while IFS= read -r file; do
    fail "not UTF-8: $file"
  done < <(LC_ALL=C.UTF-8 grep -laxv '.*' -- "${texts[@]}")
fi
# One grep for what no package may hold, and one for each only when it finds one.
leaks=("$root" "$build" "$tmp" "$HOME" "$(date +%Y-%m-%d)" "$(date +%Y%m%d)") patterns=()
for text in "${leaks[@]}"; do patterns+=(-e "$text"); done
if grep -rqaF "${patterns[@]}" "$pkg"; then
  for text in "${leaks[@]}"; do
    ! grep -rqaF -- "$text" "$pkg" || fail "the package holds $text"
  done
fi
# The user's name, unless the package's own texts hold it as a word (a user named jury or vorna).
user=$(id -un)
if grep -rqaw -- "$user" "$root"/{problem.yaml,statement,solutions,validator,generator,testlib,export}; then
  echo "icpc: skipped the check for the user name: the package's own files hold $user as a word"
else
  ! grep -rqaw -- "$user" "$pkg" || fail "the package holds the user name"
fi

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
same_bytes "$tex" "$root/statement/problem.en.tex" || fail "the statement is not its source"
IFS= read -r -d '' source <"$tex" || true
for wanted in "\\problemname{$name}" '\section*{Input}' '\section*{Output}'; do
  [[ $source == *"$wanted"* ]] || fail "the statement lacks $wanted"
done
for banned in '\documentclass' '\usepackage' '\begin{document}' '\newcommand' '\def' '\includegraphics' \
  "$(<"$root/samples/1")" "$(<"$root/samples/2")"; do
  [[ $source != *"$banned"* ]] || fail "the statement holds $banned"
done
# The PDF as a team reads it: one page, every font embedded, the limits and the samples.
pdf_states "the statement" "$pkg/$pdf" "$time_limit" "$memory" "$name"
[[ -z $(pdffonts "$pkg/$pdf" | tail -n +3 | awk '$(NF-4) != "yes"') ]] || fail "a font is not embedded: $(pdffonts "$pkg/$pdf")"
text=$(pdftotext -layout "$pkg/$pdf" - | tr -s ' ')
for wanted in "Input: standard input" "Output: standard output" $'\nInput\n' $'\nOutput\n' \
  " $(<"$tmp/tests/1") $(<"$tmp/tests/1.a")" " $(<"$tmp/tests/2") $(<"$tmp/tests/2.a")"; do
  [[ $text == *"$wanted"* ]] || fail "the PDF lacks '$wanted': $text"
done

# The data: the run's tests and answers byte for byte, and no sample repeated as a secret test
# but where the jury's samples make one, which the job warns of.
for ((n = 1; n <= 54; n++)); do
  printf -v base '%02d' "$n"
  part=secret
  ((n > 2)) || part=sample
  { same_bytes "$tmp/tests/$n" "$pkg/data/$part/$base.in" && same_bytes "$tmp/tests/$n.a" "$pkg/data/$part/$base.ans"; } ||
    fail "test $n differs from the run's"
done
for sample in "$pkg"/data/sample/*.in; do
  for secret in "$pkg"/data/secret/*.in; do
    ! same_bytes "$sample" "$secret" ||
      grep -q "^judge: warning: sample $((10#$(basename "$sample" .in))) and secret test $((10#$(basename "$secret" .in))) are the same test" "$tmp/doall.err" ||
      fail "${sample##*/} is also ${secret##*/}, and the job did not warn of it"
  done
done
rejected=()
for file in "$root"/tests/reject/*; do
  [[ ${file##*/} == README.md ]] || rejected+=("$file")
done
if [[ $format != legacy ]]; then
  for file in "${rejected[@]}"; do
    same_bytes "$file" "$pkg/data/invalid_input/${file##*/}.in" || fail "data/invalid_input lacks tests/reject/${file##*/}"
  done
  rejected+=("$pkg"/data/invalid_input/*.in)
fi

# The zip holds the package's files, at its top level for legacy and in the folder vorna/ for
# 2025-09.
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

# The validator, as it was compiled meanwhile.
[[ -x $validator/build && -x $validator/run ]] || fail "build and run are not executable"
cmp -s "$validator/validator.cpp" "$root/validator/validator.cpp" || fail "validator.cpp is not the source"
testlib=$(sed -n 's/^TESTLIB_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")
cmp -s "$validator/testlib.h" "${testlib:-$root/testlib}/testlib.h" || fail "testlib.h is not the one the build used"
wait "${compiles[@]}" || true
[[ ! -s $tmp/validator-build.log && -x $validator/validator ]] || fail "validator-build: $(cat "$tmp/validator-build.log")"

# Runs the package's validator from another directory on each file $2...; writes a line
# "STATUS FILE" for each to $tmp/$1, and its stderr to $tmp/$1.N for the Nth.
validate_all() {
  local set=$1 n=0 file status
  shift
  cd "$tmp/elsewhere"
  for file; do
    n=$((n + 1)) status=0
    "$validator/run" <"$file" 2>"$tmp/$set.$n" || status=$?
    echo "$status $file"
  done >"$tmp/$set"
}
# The input validator on every test and every input it must reject, side by side with the
# submissions on every test.
validate_all valid "$pkg"/data/s*/*.in &
judges+=("$!")
validate_all invalid "${rejected[@]}" &
judges+=("$!")
wait "${judges[@]}" || true

# The validator: 42 on every test, 43 on every input it must reject, its message on stderr.
n=0
while read -r status file; do
  n=$((n + 1))
  [[ $status == 42 && ! -s $tmp/valid.$n ]] || fail "validator on ${file#"$pkg"/}: $status $(<"$tmp/valid.$n")"
done <"$tmp/valid"
((n == 54)) || fail "the validator ran on $n tests, not 54"
n=0
while read -r status file; do
  n=$((n + 1))
  [[ $status == 43 && $(<"$tmp/invalid.$n") == FAIL* ]] || fail "validator on ${file##*/}: $status $(<"$tmp/invalid.$n")"
done <"$tmp/invalid"
((n == ${#rejected[@]})) || fail "the validator ran on $n inputs to reject, not ${#rejected[@]}"
cd "$tmp/elsewhere"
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
empty_dir "$tmp/elsewhere" || fail "the validator left files in its working directory: $(ls -A "$tmp/elsewhere")"

if [[ $format == legacy ]]; then
  # The submissions as they were compiled and judged meanwhile: each that was judged never
  # stopping, leaving its folder empty and answering as the package's solution does on every
  # test; an accepted one right on all, by the format's default checker, a wrong_answer one wrong
  # on some, and where the job's report says.
  compiled_all "submissions/, as the importer compiles them" "${solutions[@]}"
  for solution in "${judged[@]}"; do
    program=${solution#*/}
    program=${program%.*}
    statuses_of "$program.stdin" submitted
    statuses_of "$program.built" packaged
    wrong=()
    for ((k = 0; k < ${#inputs[@]}; k++)); do
      file=${inputs[k]}
      base=${file##*/}
      base=${base%.in}
      dir=$tmp/judged/$program.stdin/$k
      [[ ${submitted[$k]-} == 0 ]] || fail "submissions/$solution stops on $base: status ${submitted[$k]-none}"
      [[ ${packaged[$k]-} == 0 ]] || fail "solutions/$solution stops on $base: status ${packaged[$k]-none}"
      empty_dir "$dir" || fail "submissions/$solution created a file on $base: $(ls -A "$dir")"
      same_bytes "$dir.out" "$tmp/judged/$program.built/$k/vorna.out" ||
        fail "submissions/$solution answers $base unlike solutions/$solution"
      same_tokens "$dir.out" "${file%.in}.ans" || wrong+=("$((10#$base))")
    done
    if [[ $solution == accepted/* ]]; then
      ((${#wrong[@]} == 0)) || fail "submissions/$solution is wrong on ${wrong[*]}"
    else
      ((${#wrong[@]})) || fail "submissions/$solution is accepted"
    fi
    said=$(report_wrong "$tmp/report" "$program" icpc)
    [[ $said == "${wrong[*]}" ]] || fail "submissions/$solution is wrong on ${wrong[*]}, the report says on $said"
  done
  mkdir "$tmp/stops"
  status=0
  # The outer redirection keeps the shell's own report of the abort out of the test's output.
  (cd "$tmp/stops" && "$tmp/bin/vorna_strict" <<<"6 7 5 9" >"$tmp/out" 2>"$tmp/err") 2>/dev/null || status=$?
  [[ $status == 134 && ! -s $tmp/out && $(<"$tmp/err") == *"Assertion \`(a[i] >= 6 && a[i] <= 14) || a[i] == 0' failed."* ]] ||
    fail "vorna_strict on 6 7 5 9: status $status: $(<"$tmp/err")"
fi

# The exports made meanwhile: the same command line gives the same bytes, and an export into a
# PKGDIR that holds a package replaces it and leaves nothing else.
wait
result second
[[ $status == 0 ]] || fail "the second export failed: $err"
diff -r "$pkg" "$tmp/second/vorna" >/dev/null || fail "two exports differ"
cmp -s "$tmp/first/vorna.zip" "$tmp/second/vorna.zip" || fail "two exports give different zips"
result third
[[ $status == 0 ]] || fail "the third export failed: $err"
[[ $(ls -A "$tmp/third") == $'vorna\nvorna.zip' && ! -e $tmp/third/vorna/stale ]] ||
  fail "an export into a PKGDIR with a package: $(ls -A "$tmp/third")"
cmp -s "$tmp/first/vorna.zip" "$tmp/third/vorna.zip" || fail "the replacing export's zip differs"
if [[ $format != legacy ]]; then
  # The submissions are legacy's, which that format's test compiles and judges.
  result legacy
  [[ $status == 0 ]] || fail "the legacy export failed: $err"
  diff -r "$pkg/submissions" "$tmp/legacy/vorna/submissions" >/dev/null || fail "the submissions are not legacy's"
  diff -r "$pkg/input_validators" "$tmp/legacy/vorna/input_validators" >/dev/null ||
    fail "the input validator is not legacy's"
  diff -r "$pkg/data/sample" "$tmp/legacy/vorna/data/sample" >/dev/null || fail "the samples are not legacy's"
fi

finish "ICPC package ($format)"
