#!/usr/bin/env bash
# The ICPC export's faults, side by side, most in a copy of the tree with one change: through
# ./doall.sh --icpc, metadata it must refuse or carry over and samples the jury changes; by
# export/icpc.sh alone, on one test set, a package that does not depend on who makes it, a package
# put in place whole or not at all (and swap_in and swap_back of export/common.sh, which doall.sh
# uses too), a statement that LaTeX refuses, reject files the current format cannot name, no
# credits without an author, a jury's own solutions as submissions in their folders, and a
# solutions/ that holds what is no solution. Every run that fails leaves the package already in
# PKGDIR as it was.
# Usage: tests/export/icpc_export_test.sh BUILD   (needs pdflatex, poppler's pdftotext and pdfinfo, zip,
# zipinfo, localedef and the time zone Pacific/Kiritimati)
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"
# The runs of these jobs need not be contained: what is tested is the job around them.
bare=$tmp/bare
bare_build bare
# shellcheck source=tests/export/export_checks.sh
source "$root/tests/export/export_checks.sh"

# Identifies the problem across versions of the package: no change may touch it.
uuid=b4619d14-11a9-4ee1-b177-cb46ea166411
usage="usage: export/icpc.sh [--statement PDF] BUILD TESTSET PKGDIR [legacy|2025-09]"
failed_export="doall: the ICPC export failed"
# A statement for the exports alone whose PDF no check reads.
printf '%%PDF-1.4 a stand-in\n' >"$tmp/stand-in.pdf"

# How whoever runs the export may differ from the first of them: NAME|UMASK|SETTINGS. The locale
# collates unlike C, set as LC_ALL or by LANG alone, and the zone is 14 hours from UTC.
settings="
base|022|TZ=UTC LC_ALL=C
umask|077|TZ=UTC LC_ALL=C
zone|022|TZ=Pacific/Kiritimati LC_ALL=C
locale|022|TZ=UTC LOCPATH=$tmp/locales LC_ALL=en_US.UTF-8
lang|022|TZ=UTC LOCPATH=$tmp/locales LANG=en_US.UTF-8
"

# Exports the package of the real tree from the test set of the default seed in the format $2
# with the settings named $1; the export renders the statement itself.
export_as() {
  local mask env
  IFS='|' read -r _ mask env < <(grep "^$1|" <<<"$settings")
  read -r -a env <<<"$env"
  run_as "$mask" "${env[@]}" -- run_into "$1-$2" "$root/export/icpc.sh" "$build" "$tmp/seeded" "$tmp/$1-$2" "$2"
}

start_locale

# A sample that the jury sets equal to one of the secret tests of the default seed: doall.sh warns.
gen_tests gen vorna
copy_tree repeated
cp "$tmp/gen/40" "$tmp/repeated/samples/2"
spawn doall_into repeated "$tmp/repeated" --build "$bare" --out "$tmp/repeated-tests" --icpc "$tmp/repeated-pkg"

# Limits and a name of the jury's own, in both files that hold the name.
copy_tree limits problem.yaml 's/^  time_limit: 1$/  time_limit: 2/; s/^  memory: 256$/  memory: 512/; s/^name: Vorna$/name: Vorna Rows/'
changed "$tmp/limits/statement/problem.en.tex" 's/^\\problemname{Vorna}$/\\problemname{Vorna Rows}/' || fail "limits: no name"
for format in legacy 2025-09; do
  spawn doall_into "limits-$format" "$tmp/limits" --build "$bare" --out "$tmp/limits-$format-tests" \
    --icpc "$tmp/limits-$format" --icpc-format "$format"
done

# Metadata that the export refuses, through doall.sh and called by itself: NAME|SED SCRIPT on
# problem.yaml|WHO refuses it first, doall.sh or the export|MESSAGE, where READER stands for what
# the copy's metadata.sh says of it.
refusals="
no-uuid|s/^uuid: .*//|doall|READER
unknown-key|s/^license:/keywords: cards\n&/|doall|READER
other-name|s/^name: Vorna$/name: Vorne/|export|the name in problem.yaml, Vorne, is not the statement's \problemname, Vorna
"
while IFS='|' read -r name script _; do
  [[ -n $name ]] || continue
  copy_tree "$name" problem.yaml "$script"
  old_package "$name-pkg"
  old_package "$name-alone"
  spawn doall_into "$name" "$tmp/$name" --build "$bare" --out "$tmp/$name-tests" --icpc "$tmp/$name-pkg"
  spawn run_into "$name-alone" "$tmp/$name/export/icpc.sh" "$build" "$tmp/no-tests" "$tmp/$name-alone"
done <<<"$refusals"

# Another sample, which the PDF must show.
copy_tree sample samples/1 "s/.*/$other_sample/"
spawn doall_into sample "$tmp/sample" --build "$bare" --out "$tmp/sample-tests" --icpc "$tmp/sample-pkg"

# The test set of the default seed, which the exports alone take: a job on a copy without the
# Python solution, which would only cost it a start on every test.
copy_tree seeded-tree
doall_into seeded "$tmp/seeded-tree" --build "$bare" --out "$tmp/seeded"
result seeded
((status == 0)) || { echo "doall.sh failed: $err" >&2; exit 1; }

# The validator as the package builds it, in a copy of its folder, from another directory.
export_and_build_validator() {
  export_as base legacy
  mkdir "$tmp/validator-cwd"
  cp -r "$tmp/base-legacy/vorna/input_validators/validator" "$tmp/validator" || return 0
  (cd "$tmp/validator-cwd" && "$tmp/validator/build") >"$tmp/validator.log" 2>&1 || true
}
spawn export_and_build_validator

while IFS='|' read -r name _; do
  [[ -z $name ]] || for format in legacy 2025-09; do
    [[ $name == locale || $name == lang || $name-$format == base-legacy ]] || spawn export_as "$name" "$format"
  done
done <<<"$settings"

# Putting the package in place by the export alone, over an old package or a dangling link:
# NAME|WHAT PKGDIR holds|the moves that fail, with PKG for PKGDIR|the export's message, none when
# it succeeds.
moves="
mv-folder|package|*/vorna PKG/vorna|cannot move vorna into PKG
mv-zip|package|*/vorna.zip PKG/vorna.zip|cannot move vorna.zip into PKG
mv-old-zip|package|PKG/vorna.zip */old-vorna.zip|cannot move the old PKG/vorna.zip aside
mv-link|link|*/vorna PKG/vorna|cannot move vorna into PKG
link|link||
"
while IFS='|' read -r name old move _; do
  [[ -n $name ]] || continue
  old_package "$name" "$old"
  spawn run_as 022 "PATH=$tmp/failing-mv:$PATH" "FAIL_MV=${move//PKG/$tmp/$name}" -- \
    run_into "$name" "$root/export/icpc.sh" --statement "$tmp/stand-in.pdf" "$build" "$tmp/seeded" "$tmp/$name"
done <<<"$moves"
# The new zip cannot go in, and then not even the old folder back: it stays in the stage, kept.
old_package stranded
spawn run_as 022 "PATH=$tmp/failing-mv:$PATH" "FAIL_MV=*/vorna.zip $tmp/stranded/vorna.zip;*/old-vorna $tmp/stranded/vorna" -- \
  run_into stranded "$root/export/icpc.sh" --statement "$tmp/stand-in.pdf" "$build" "$tmp/seeded" "$tmp/stranded"

# A signal to the process group of the export alone at a rename of its package, before or after
# it, the last one also while the old package goes back: NAME|SIGNAL|SIGNAL_AT of the signalling
# mv, with PKG for PKGDIR. Each ends with the signal's status and the old package in place.
signals="
signal-aside|INT|before PKG/vorna */old-vorna
signal-in|TERM|after */vorna PKG/vorna
signal-zip|HUP|after */vorna.zip PKG/vorna.zip
signal-back|INT|after */vorna.zip PKG/vorna.zip;before */old-vorna PKG/vorna
"
while IFS='|' read -r name signal at; do
  [[ -n $name ]] || continue
  old_package "$name"
  mkdir "$tmp/$name-marks"
  spawn run_as 022 "PATH=$tmp/signal-mv:$PATH" "SIGNAL=$signal" "SIGNAL_AT=${at//PKG/$tmp/$name}" \
    "MARKS=$tmp/$name-marks" -- run_into "$name" setsid -w env --default-signal=INT,TERM,HUP \
    "$root/export/icpc.sh" --statement "$tmp/stand-in.pdf" "$build" "$tmp/seeded" "$tmp/$name"
done <<<"$signals"
# A jury's own solutions beside the package's: a C++ copy of the reference in accepted/ and a
# Python one in wrong_answer/, each of which the export alone must write as a submission in its
# folder, in its standard-stream form.
extras_tree
for format in legacy 2025-09; do
  spawn run_into "extras-$format" "$tmp/extras/export/icpc.sh" --statement "$tmp/stand-in.pdf" "$build" "$tmp/seeded" \
    "$tmp/extras-$format" "$format"
done

# A solutions/ that the export refuses, before it writes anything: NAME|a file that the case puts
# in solutions/|the message.
layouts="
stray-file|notes.txt|solutions/notes.txt is no folder of solutions: solutions/ holds only the folders accepted wrong_answer time_limit_exceeded run_time_error rejected brute_force; move it out
other-language|accepted/vorna_strict.java|solutions/accepted/vorna_strict.java is no solution: a solution is a file NAME.cpp (C++) or NAME.py (Python 3); move anything else out of solutions/
"
while IFS='|' read -r name file _; do
  [[ -n $name ]] || continue
  copy_tree "$name"
  echo 'a stray file' >"$tmp/$name/solutions/$file"
  old_package "$name-pkg"
  spawn run_into "$name" "$tmp/$name/export/icpc.sh" --statement "$tmp/stand-in.pdf" "$build" "$tmp/seeded" "$tmp/$name-pkg"
done <<<"$layouts"

# A statement with an undefined control sequence on line 4.
copy_tree latex statement/problem.en.tex '4s/^/\\nosuchmacro /'
snapshot "$tmp/latex" >"$tmp/latex.before"
old_package latex-pkg
spawn run_into latex "$tmp/latex/export/icpc.sh" "$build" "$tmp/seeded" "$tmp/latex-pkg"

# A reject file whose name the current format does not allow, and legacy does not need.
copy_tree bad-name
printf '15 6 7 8\n' >"$tmp/bad-name/tests/reject/bad name"
old_package bad-name-2025-09
for format in 2025-09 legacy; do
  spawn run_into "bad-name-$format" "$tmp/bad-name/export/icpc.sh" --statement "$tmp/stand-in.pdf" "$build" \
    "$tmp/seeded" "$tmp/bad-name-$format" "$format"
done

# No author: neither format gets one, nor 2025-09 an empty credits:.
copy_tree no-author problem.yaml '/^author:/d'
for format in 2025-09 legacy; do
  spawn run_into "no-author-$format" "$tmp/no-author/export/icpc.sh" --statement "$tmp/stand-in.pdf" "$build" \
    "$tmp/seeded" "$tmp/no-author-$format" "$format"
done

# Time limits in the current format, each a whole multiple of the time_resolution written, which
# is left out where the default of 1 fits: TIME LIMIT|the time_resolution, none for none.
resolutions="
3|
1.000|
2.5|0.1
2.50|0.1
0.25|0.01
0.080|0.01
0.001|0.001
"
while IFS='|' read -r time _; do
  [[ -n $time ]] || continue
  copy_tree "time-$time" problem.yaml "s/^  time_limit: 1$/  time_limit: $time/"
  spawn run_into "time-$time" "$tmp/time-$time/export/icpc.sh" --statement "$tmp/stand-in.pdf" "$build" \
    "$tmp/seeded" "$tmp/time-$time-pkg" 2025-09
done <<<"$resolutions"

# swap_in and swap_back of export/common.sh, as doall.sh calls them for many packages, on a
# TARGET that holds an old folder a and a dangling link b but no c, with a new a, b and c in
# STAGE: NAME|the moves that fail, ;-separated, with S for STAGE and T for TARGET|what swap_in
# returns and says|what swap_back after it returns and says, when swap_in succeeded. A move that
# fails at an old file leaves it in STAGE and names it in $swap_stranded.
swaps="
in-and-back||0|0|
in-aside|T/b S/old-b|1 cannot move the old T/b aside||
in-late|*/c T/c|1 cannot move c into T||
in-stranded|*/c T/c;S/old-a T/a|1 cannot move c into T, and cannot move the old T/a back (the old files are in S/old-a)||
back-stranded|S/old-a T/a|0|1 cannot move the old T/a back (the old files are in S/old-a)
"
# Prints $1 with its words S and T, and paths below them, in the folder $2 of a swap case.
at_case() {
  sed -E "s#(^|[ ;(])S(/|,|$)#\1$2/S\2#g; s#(^|[ ;(])T(/|,|$)#\1$2/T\2#g" <<<"$1"
}
# Runs the swap case $1 with the failing moves $2; leaves in $tmp/swap-$1/result what swap_in
# and swap_back returned and said, what $swap_stranded holds, and what TARGET held in between.
swap_case() {
  local dir=$tmp/swap-$1 returned
  mkdir -p "$dir/S/a" "$dir/S/b" "$dir/S/c" "$dir/T/a"
  echo new >"$dir/S/a/marker"
  echo old >"$dir/T/a/marker"
  ln -s "$tmp/nowhere" "$dir/T/b"
  snapshot "$dir/T" >"$dir/T.before"
  (
    export PATH=$tmp/failing-mv:$PATH FAIL_MV
    FAIL_MV=$(at_case "$2" "$dir")
    # shellcheck source=export/common.sh
    source "$root/export/common.sh"
    returned=0
    swap_in "$dir/S" "$dir/T" a b c 2>/dev/null || returned=$?
    echo "${returned}${swap_error:+ $swap_error}"
    between=
    if ((returned == 0)); then
      inside=("$dir"/T/*)
      between="$(<"$dir/T/a/marker") ${inside[*]##*/}"
      swap_back "$dir/S" "$dir/T" a b c 2>/dev/null || returned=$?
      echo "${returned}${swap_error:+ $swap_error}"
    else
      echo
    fi
    echo "$swap_stranded"
    echo "$between"
  ) >"$dir/result"
}
while IFS='|' read -r name moves _; do
  [[ -z $name ]] || spawn swap_case "$name" "$moves"
done <<<"$swaps"

# Meanwhile: a wrong command line, refused before anything is made.
refuses_usage "$root/export/icpc.sh" "$usage" <<'EOF'

U/build U/tests
U/build U/tests U/pkg legacy U/more
U/build U/tests U/pkg 2024-01
--statement
U/build U/tests --statement U/x.pdf U/pkg
EOF

# The exports in the locale, which takes longest to make, while the other cases are checked;
# LANG alone sorts alike in either format.
mapfile -t others < <(jobs -p)
locale_ready
spawn export_as locale legacy
spawn export_as locale 2025-09
spawn export_as lang legacy
wait "${others[@]}"

# The exported metadata: NAME of the run|FORMAT|TREE|its time limit|its memory limit.
exported="
base-legacy|legacy|$root|1|256
base-2025-09|2025-09|$root|1|256
limits-legacy|legacy|$tmp/limits|2|512
limits-2025-09|2025-09|$tmp/limits|2|512
"
while IFS='|' read -r name format tree time memory; do
  [[ -n $name ]] || continue
  result "$name"
  [[ $status == 0 ]] || { fail "$name: status $status: $err"; continue; }
  pkg=$tmp/$name/vorna
  yaml=$pkg/problem.yaml
  title=$(sed -n 's/^\\problemname{\(.*\)}$/\1/p' "$tree/statement/problem.en.tex")
  limits="limits:"$'\n'"  time_limit: $time"$'\n'"  memory: $memory"
  statement=$pkg/statement/problem.en.pdf
  if [[ $format == legacy ]]; then
    limits="limits:"$'\n'"  memory: $memory"
    statement=$pkg/problem_statement/problem.pdf
    grep -qx 'validation: default' "$yaml" || fail "$name: no validation: default"
    [[ $(<"$pkg/.timelimit") == "$time" ]] || fail "$name: .timelimit holds $(<"$pkg/.timelimit")"
  else
    [[ ! -e $pkg/.timelimit ]] || fail "$name: a .timelimit"
  fi
  [[ $(head -n 1 "$yaml") == "problem_format_version: $format" ]] || fail "$name: $(head -n 1 "$yaml")"
  { [[ -n $title ]] && grep -qxF "name: $title" "$yaml"; } || fail "$name: the name is not the statement's, $title"
  grep -qx "uuid: $uuid" "$yaml" || fail "$name: the uuid is not $uuid"
  [[ $(sed -n '/^limits:/,/^[^ ]/p' "$yaml" | grep -v '^[^ l]') == "$limits" ]] ||
    fail "$name: $(sed -n '/^limits:/,/^[^ ]/p' "$yaml")"
  pdf_states "$name" "$statement" "$time" "$memory" "$title"
done <<<"$exported"

[[ -x $tmp/validator/validator ]] || fail "the validator's build: $(cat "$tmp/validator.log")"
[[ $(file -b "$tmp/validator/validator") == *"statically linked"* ||
  $(ldd "$tmp/validator/validator" 2>&1) == *"not a dynamic executable"* ]] ||
  fail "the validator's build links it dynamically: $(file -b "$tmp/validator/validator")"

# Prints what the metadata reader of the tree $tmp/$1 says of its problem.yaml.
reader_says() {
  # shellcheck source=/dev/null
  source "$tmp/$1/lib/metadata.sh"
  # shellcheck disable=SC2031 # set by read_metadata, in this subshell
  read_metadata || echo "$metadata_error"
}
while IFS='|' read -r name _ who message; do
  [[ -n $name ]] || continue
  if [[ $message == READER ]]; then
    message=$(reader_says "$name")
    [[ -n $message ]] || fail "$name: the reader takes the metadata"
  fi
  result "$name-alone"
  [[ $status == 1 && -z $out && $err == "icpc export: $message" ]] || fail "$name: the export alone: status $status: $err"
  kept "$name: the export alone" "$name-alone"
  result "$name"
  wanted="doall: $message"
  [[ $who == doall ]] || wanted="icpc export: $message"$'\n'"$failed_export"
  [[ $status == 1 && $err == "$wanted" ]] || fail "$name: status $status: $err"
  kept "$name" "$name-pkg"
done <<<"$refusals"

# The same package and the same zip with every setting, fixed modes, and no extra fields; the
# settings of the locale at the end, once their exports are done.
# Fails unless the export with the settings $1 in the format $2, if one ran, made the package
# that the base settings made, when those made one.
same_as_base() {
  [[ -f $tmp/base-$2/vorna.zip && -f $tmp/$1-$2.status ]] || return 0
  result "$1-$2"
  [[ $status == 0 ]] || { fail "$1-$2: status $status: $err" && return; }
  same_package "$1-$2" "$tmp/base-$2" "$tmp/$1-$2"
}
zone_ready
for format in legacy 2025-09; do
  [[ ! -f $tmp/base-$format/vorna.zip ]] ||
    sealed "base-$format" "$tmp/base-$format" input_validators/validator/build input_validators/validator/run
  while IFS='|' read -r name _; do
    [[ -z $name || $name == base || $name == locale || $name == lang ]] || same_as_base "$name" "$format"
  done <<<"$settings"
done

while IFS='|' read -r name _ _ message; do
  [[ -n $name ]] || continue
  result "$name"
  pkg=$tmp/$name
  if [[ -n $message ]]; then
    message="icpc export: putting it in place: ${message//PKG/$pkg}"
    [[ $status == 1 && $err == *$'\n'"$message" ]] || fail "$name: status $status: $err"
    kept "$name" "$name"
  else
    [[ $status == 0 && $(ls -A "$pkg") == $'vorna\nvorna.zip' && ! -L $pkg/vorna && -f $pkg/vorna/problem.yaml &&
      ! -e $tmp/nowhere ]] || fail "$name: status $status, PKGDIR holds $(ls -A "$pkg"): $err"
  fi
done <<<"$moves"
result stranded
stage=$(find "$tmp/stranded" -mindepth 1 -maxdepth 1 -name '.vorna-export.*')
[[ $status == 1 && $err == *$'\n'"icpc export: putting it in place: cannot move vorna.zip into $tmp/stranded, and cannot move the old $tmp/stranded/vorna back (the old files are in $stage/old-vorna)" ]] ||
  fail "stranded: status $status: $err"
[[ -n $stage && $(<"$stage/old-vorna/marker") == old && $(<"$tmp/stranded/vorna.zip") == *"the old zip"* ]] ||
  fail "stranded: the old package is not in the stage and PKGDIR: $(ls -A "$tmp/stranded")"

while IFS='|' read -r name _ in back; do
  [[ -n $name ]] || continue
  dir=$tmp/swap-$name
  stranded=''
  [[ $name != *stranded ]] || stranded=S/old-a
  held=''
  [[ $in != 0 ]] || held='new a b c'
  mapfile -t said <"$dir/result"
  [[ ${said[0]} == "$(at_case "$in" "$dir")" && ${said[1]} == "$(at_case "$back" "$dir")" &&
    ${said[2]} == "$(at_case "$stranded" "$dir")" && ${said[3]} == "$held" ]] ||
    fail "$name: swap_in, swap_back, swap_stranded and TARGET between them: ${said[*]}"
  # What went back: all of TARGET and the new ones to STAGE, unless the old a is stranded there.
  if [[ -z $stranded ]]; then
    [[ $(snapshot "$dir/T") == "$(<"$dir/T.before")" ]] || fail "$name: TARGET is not as it was: $(ls -A "$dir/T")"
    [[ $(ls "$dir/S") == $'a\nb\nc' && $(<"$dir/S/a/marker") == new ]] || fail "$name: STAGE holds $(ls "$dir/S")"
  else
    [[ $(ls "$dir/T") == b && $(<"$dir/S/old-a/marker") == old ]] || fail "$name: TARGET holds $(ls "$dir/T")"
  fi
done <<<"$swaps"

while IFS='|' read -r name signal at; do
  [[ -n $name ]] || continue
  result "$name"
  case $signal in INT) want=130 ;; TERM) want=143 ;; HUP) want=129 ;; esac
  [[ $status == "$want" && -z $err ]] || fail "$name: status $status: $err"
  kept "$name" "$name"
  marks=1
  [[ $at != *';'* ]] || marks=$'1\n2'
  [[ $(ls "$tmp/$name-marks") == "$marks" ]] || fail "$name: the signals came at $(ls "$tmp/$name-marks")"
done <<<"$signals"
# The jury's solutions as submissions, each in its folder and in the form that
# export/icpc/submission.sh gives it (which tests/submission_test.sh judges).
mapfile -t extras < <(solutions_of "$tmp/extras")
[[ " ${extras[*]} " == *" accepted/vorna_copy.cpp "*" wrong_answer/vorna_none.py "* ]] ||
  fail "extras: the tree holds ${extras[*]}"
mkdir "$tmp/extras-wanted"
for format in legacy 2025-09; do
  result "extras-$format"
  submissions=$tmp/extras-$format/vorna/submissions
  [[ $status == 0 && -z $err ]] || { fail "extras-$format: status $status: $err" && continue; }
  [[ $(cd "$submissions" && find . -mindepth 1 ! -type d -printf '%P\n' | LC_ALL=C sort) == "$(printf '%s\n' "${extras[@]}")" ]] ||
    fail "extras-$format: submissions/ holds $(cd "$submissions" && find . -mindepth 1 ! -type d -printf '%P ')"
  for solution in "${extras[@]}"; do
    wanted=$tmp/extras-wanted/${solution//\//-}
    "$root/export/icpc/submission.sh" "$tmp/extras/solutions/$solution" >"$wanted"
    cmp -s "$submissions/$solution" "$wanted" || fail "extras-$format: submissions/$solution is not its solution's"
  done
done

while IFS='|' read -r name _ message; do
  [[ -n $name ]] || continue
  result "$name"
  [[ $status == 1 && -z $out && $err == "icpc export: $message" ]] || fail "$name: status $status: $err"
  kept "$name" "$name-pkg"
done <<<"$layouts"

result latex
body=$tmp/latex/statement/problem.en.tex
[[ $status == 1 && $err == "render-statement: LaTeX: $body:4: Undefined control sequence."$'\n'"render-statement: LaTeX: l.4 \\nosuchmacro"$'\n'"icpc export: statement: cannot render problem.pdf" ]] ||
  fail "latex: status $status: $err"
kept latex latex-pkg
[[ $(snapshot "$tmp/latex") == "$(<"$tmp/latex.before")" ]] || fail "latex: the tree changed"

result sample
oracle "$other_sample"
pkg=$tmp/sample-pkg/vorna
[[ $status == 0 && $(<"$pkg/data/sample/01.in") == "$other_sample" && $(<"$pkg/data/sample/01.ans") == "$strict_answer" ]] ||
  fail "sample: status $status: $err"
[[ $(pdftotext -layout "$pkg/problem_statement/problem.pdf" - | tr -s ' ') == *$'\n'" $other_sample $strict_answer"$'\n'* ]] ||
  fail "sample: the PDF lacks the sample $other_sample and its answer $strict_answer"

result repeated
pkg=$tmp/repeated-pkg/vorna
warning="judge: warning: sample 2 and secret test 40 are the same test, $(<"$tmp/gen/40"): the sample shows"
warning+=" contestants a secret test (choose another sample in samples/2, or another seed for gen)"
# The jury's sample 1 may repeat a secret test too.
{ [[ $status == 0 && -f $pkg.zip && -z $err ]] && grep -qxF "$warning" <<<"$warnings" &&
  cmp -s "$pkg/data/sample/02.in" "$pkg/data/secret/40.in"; } ||
  fail "repeated: status $status: $warnings $err"

result bad-name-2025-09
[[ $status == 1 && $err == "icpc export: data: tests/reject/bad name: the format allows no such file name" ]] ||
  fail "bad-name: status $status: $err"
kept bad-name bad-name-2025-09
result bad-name-legacy
[[ $status == 0 && -f $tmp/bad-name-legacy/vorna.zip && ! -e $tmp/bad-name-legacy/vorna/data/invalid_input ]] ||
  fail "bad-name-legacy: status $status: $err"

for format in 2025-09 legacy; do
  result "no-author-$format"
  yaml=$tmp/no-author-$format/vorna/problem.yaml
  [[ $status == 0 && -f $yaml ]] || { fail "no-author-$format: status $status: $err"; continue; }
  ! grep -qE '^(author|credits):|^  authors:' "$yaml" || fail "no-author-$format: $(grep -E 'author|credits' "$yaml")"
done

yamls=()
while IFS='|' read -r time resolution; do
  [[ -n $time ]] || continue
  result "time-$time"
  yaml=$tmp/time-$time-pkg/vorna/problem.yaml
  limits="limits:"$'\n'"  time_limit: $time"
  [[ -z $resolution ]] || limits+=$'\n'"  time_resolution: $resolution"
  limits+=$'\n'"  memory: 256"
  [[ $status == 0 && $(sed -n '/^limits:/,/^[^ ]/p' "$yaml" | grep -v '^[^ l]') == "$limits" ]] ||
    { fail "time limit $time: status $status: $err $(sed -n '/^limits:/,/^[^ ]/p' "$yaml")" && continue; }
  yamls+=("$yaml")
done <<<"$resolutions"
# As a reader of the format reads them.
off=$(python3 -c '
import sys, yaml
for name in sys.argv[1:]:
    with open(name) as f:
        limits = yaml.safe_load(f)["limits"]
    ratio = limits["time_limit"] / limits.get("time_resolution", 1.0)
    if abs(ratio - round(ratio)) > 1e-9:
        print(name, limits)
' "${yamls[@]}") || fail "time limits: python3 with PyYAML (python3-yaml) cannot read them"
[[ -z $off ]] || fail "time limits that are no multiple of their time_resolution: $off"

wait
for format in legacy 2025-09; do
  same_as_base locale "$format"
  same_as_base lang "$format"
done

finish "ICPC export"
