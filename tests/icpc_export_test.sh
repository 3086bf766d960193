#!/usr/bin/env bash
# The ICPC export's faults, each shown by a run of ./doall.sh --icpc, most in a copy of the tree
# with one change, side by side: metadata it must refuse or carry over, a package that does not
# depend on who makes it, a package put in place whole or not at all, a statement that LaTeX
# refuses, samples the jury changes, and reject files the current format cannot name. Every run
# that fails leaves the package already in PKGDIR as it was.
# Usage: tests/icpc_export_test.sh BUILD   (needs pdflatex, poppler's pdftotext, zip, zipinfo,
# localedef and the time zone Pacific/Kiritimati)
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

# Identifies the problem across versions of the package: no change may touch it.
uuid=b4619d14-11a9-4ee1-b177-cb46ea166411
usage="usage: export/icpc.sh BUILD TESTSET PKGDIR [legacy|2025-09]"
failed_export="doall: the ICPC export failed"

# Makes $tmp/$1 as copy_tree does, with the sources that the package holds linked in.
export_tree() {
  copy_tree "$@"
  ln -s "$root"/{validator,solutions,testlib} "$tmp/$1/"
}

# What the folder $1 holds: names, types, modes, sizes, times, link targets and contents.
snapshot() {
  (cd "$1" && find . -mindepth 1 -printf '%P %y %m %s %T@ %l\n' | LC_ALL=C sort &&
    find . -type f -exec cksum {} + | LC_ALL=C sort)
}

# Makes the PKGDIR $tmp/$1 with an old package in it, or with $2 = link, only a dangling link at
# its place, and notes how it is.
old_package() {
  local pkg=$tmp/$1
  mkdir -p "$pkg"
  if [[ ${2:-package} == link ]]; then
    ln -s "$tmp/nowhere" "$pkg/vorna"
  else
    mkdir "$pkg/vorna"
    echo old >"$pkg/vorna/marker"
    printf 'PK\3\4 the old zip\n' >"$pkg/vorna.zip"
  fi
  snapshot "$pkg" >"$pkg.before"
}

# Fails, for the case $1, unless the PKGDIR $tmp/$2 is as old_package left it.
kept() {
  [[ $(snapshot "$tmp/$2") == "$(<"$tmp/$2.before")" ]] ||
    fail "$1: PKGDIR is not as it was: $(ls -A "$tmp/$2")"
}

# Runs doall_into with the remaining arguments after --, under the umask $1 and with the
# settings NAME=VALUE between them exported.
doall_as() {
  (
    umask "$1"
    shift
    while [[ $1 != -- ]]; do
      # Quiet, as this shell cannot take up a locale of LOCPATH; the programs it starts can.
      export "${1?}" 2>/dev/null
      shift
    done
    shift
    doall_into "$@"
  )
}

# How whoever runs the export may differ from the first of them: NAME|UMASK|SETTINGS. The locale
# collates unlike C, and the zone is 14 hours from UTC.
settings="
base|022|TZ=UTC LC_ALL=C
umask|077|TZ=UTC LC_ALL=C
zone|022|TZ=Pacific/Kiritimati LC_ALL=C
locale|022|TZ=UTC LOCPATH=$tmp/locales LC_ALL=en_US.UTF-8
"

# Exports the package of the real tree in the format $2 with the settings named $1.
export_as() {
  local mask env
  IFS='|' read -r _ mask env < <(grep "^$1|" <<<"$settings")
  read -r -a env <<<"$env"
  doall_as "$mask" "${env[@]}" -- "$1-$2" "$root" --build "$build" --out "$tmp/$1-$2-tests" \
    --icpc "$tmp/$1-$2" --icpc-format "$2"
}

# A locale that collates unlike C, made in the scratch folder (which needs no root), and the
# exports in it.
export_in_locale() {
  mkdir "$tmp/locales"
  localedef -i en_US -f UTF-8 "$tmp/locales/en_US.UTF-8" >"$tmp/localedef.log" 2>&1 || true
  export_as locale legacy &
  export_as locale 2025-09 &
  wait
}
spawn export_in_locale

# A sample that the jury sets equal to one of the secret tests of the default seed.
export_with_repeated_sample() {
  doall_into seeded "$root" --build "$build" --out "$tmp/seeded"
  export_tree repeated
  cp "$tmp/seeded/40" "$tmp/repeated/samples/2" || true
  doall_into repeated "$tmp/repeated" --build "$build" --out "$tmp/repeated-tests" --icpc "$tmp/repeated-pkg"
}
spawn export_with_repeated_sample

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
    [[ $name == locale || $name-$format == base-legacy ]] || spawn export_as "$name" "$format"
  done
done <<<"$settings"

# Limits and a name of the jury's own, in both files that hold the name.
export_tree limits problem.yaml 's/^  time_limit: 1$/  time_limit: 2/; s/^  memory: 256$/  memory: 512/; s/^name: Vorna$/name: Vorna Rows/'
changed "$tmp/limits/statement/problem.en.tex" 's/^\\problemname{Vorna}$/\\problemname{Vorna Rows}/' || fail "limits: no name"
for format in legacy 2025-09; do
  spawn doall_into "limits-$format" "$tmp/limits" --build "$build" --out "$tmp/limits-$format-tests" \
    --icpc "$tmp/limits-$format" --icpc-format "$format"
done

# Metadata that the export refuses, through doall.sh and called by itself: NAME|SED SCRIPT on
# problem.yaml|WHO refuses it first, doall.sh or the export|MESSAGE, with FILE for the
# copy's problem.yaml and LINE for the line of the key keywords in it.
refusals="
no-uuid|s/^uuid: .*//|doall|FILE: no uuid
unknown-key|s/^license:/keywords: cards\n&/|doall|FILE, line LINE: unknown key keywords
other-name|s/^name: Vorna$/name: Vorne/|export|the name in problem.yaml, Vorne, is not the statement's \problemname, Vorna
"
while IFS='|' read -r name script _; do
  [[ -n $name ]] || continue
  export_tree "$name" problem.yaml "$script"
  old_package "$name-pkg"
  old_package "$name-alone"
  spawn doall_into "$name" "$tmp/$name" --build "$build" --out "$tmp/$name-tests" --icpc "$tmp/$name-pkg"
  spawn run_into "$name-alone" "$tmp/$name/export/icpc.sh" "$build" "$tmp/no-tests" "$tmp/$name-alone"
done <<<"$refusals"

# A mv that fails the move "SOURCE TARGET" that matches the pattern $FAIL_MV, as a full disk or a
# lost permission does, and lets every other move through; an empty pattern fails none.
mkdir "$tmp/failing-mv"
cat >"$tmp/failing-mv/mv" <<'EOF'
#!/bin/sh
source=$1
for target; do :; done
case "$source $target" in
  $FAIL_MV) echo "mv: cannot move $source to $target" >&2; exit 1 ;;
esac
exec /bin/mv "$@"
EOF
chmod +x "$tmp/failing-mv/mv"

# Putting the package in place, over an old package or a dangling link: NAME|WHAT PKGDIR holds|
# the move that fails, with PKG for PKGDIR|the export's message, none when it succeeds.
moves="
mv-folder|package|*/vorna PKG/vorna|cannot move the package into PKG
mv-zip|package|*/vorna.zip PKG/vorna.zip|cannot move the package into PKG
mv-old-zip|package|PKG/vorna.zip */old-vorna.zip|cannot move the old PKG/vorna.zip aside
mv-link|link|*/vorna PKG/vorna|cannot move the package into PKG
link|link||
"
while IFS='|' read -r name old move _; do
  [[ -n $name ]] || continue
  old_package "$name" "$old"
  spawn doall_as 022 "PATH=$tmp/failing-mv:$PATH" "FAIL_MV=${move//PKG/$tmp/$name}" -- \
    "$name" "$root" --build "$build" --out "$tmp/$name-tests" --icpc "$tmp/$name"
done <<<"$moves"

# A statement with an undefined control sequence on line 4.
export_tree latex statement/problem.en.tex '4s/^/\\nosuchmacro /'
snapshot "$tmp/latex" >"$tmp/latex.before"
old_package latex-pkg
spawn doall_into latex "$tmp/latex" --build "$build" --out "$tmp/latex-tests" --icpc "$tmp/latex-pkg"

# Another sample, which the PDF must show.
export_tree sample samples/1 "s/.*/$other_sample/"
spawn doall_into sample "$tmp/sample" --build "$build" --out "$tmp/sample-tests" --icpc "$tmp/sample-pkg"

# A reject file whose name the current format does not allow, and legacy does not need.
export_tree bad-name
printf '15 6 7 8\n' >"$tmp/bad-name/tests/reject/bad name"
old_package bad-name-pkg
spawn doall_into bad-name "$tmp/bad-name" --build "$build" --out "$tmp/bad-name-tests" \
  --icpc "$tmp/bad-name-pkg" --icpc-format 2025-09
spawn doall_into bad-name-legacy "$tmp/bad-name" --build "$build" --out "$tmp/bad-name-legacy-tests" \
  --icpc "$tmp/bad-name-legacy"

# Meanwhile: a wrong command line, refused before anything is made. U stands for $tmp/usage.
while IFS= read -r args; do
  read -r -a words <<<"${args//U/$tmp/usage}"
  run_into usage "$root/export/icpc.sh" "${words[@]}"
  result usage
  [[ $status == 2 && -z $out && $err == "$usage" && ! -e $tmp/usage ]] || fail "export.sh $args: status $status: $err"
done <<'EOF'

U/build U/tests
U/build U/tests U/pkg legacy U/more
U/build U/tests U/pkg 2024-01
EOF
wait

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
  unit=seconds
  [[ $time != 1 ]] || unit=second
  text=$(pdftotext -layout "$statement" - | tr -s ' ')
  [[ $text == *"$title"*"Time limit: $time $unit Memory limit: $memory MiB"* ]] || fail "$name: the PDF: $text"
done <<<"$exported"

[[ -x $tmp/validator/validator ]] || fail "the validator's build: $(cat "$tmp/validator.log")"
[[ $(file -b "$tmp/validator/validator") == *"statically linked"* ||
  $(ldd "$tmp/validator/validator" 2>&1) == *"not a dynamic executable"* ]] ||
  fail "the validator's build links it dynamically: $(file -b "$tmp/validator/validator")"

while IFS='|' read -r name _ who message; do
  [[ -n $name ]] || continue
  file=$tmp/$name/problem.yaml
  line=$(grep -n '^keywords:' "$file" | cut -d: -f1) || true
  message=${message//FILE/$file}
  message=${message//LINE/$line}
  result "$name-alone"
  [[ $status == 1 && -z $out && $err == "icpc export: $message" ]] || fail "$name: the export alone: status $status: $err"
  kept "$name: the export alone" "$name-alone"
  result "$name"
  wanted="doall: $message"
  [[ $who == doall ]] || wanted="icpc export: $message"$'\n'"$failed_export"
  [[ $status == 1 && $err == "$wanted" ]] || fail "$name: status $status: $err"
  kept "$name" "$name-pkg"
done <<<"$refusals"

# The same package and the same zip with every setting, fixed modes, and no extra fields in the
# zip: no owner, no timestamps but the fixed one.
[[ $(printf 'B\na\n' | LOCPATH=$tmp/locales LC_ALL=en_US.UTF-8 sort) == $'a\nB' ]] ||
  fail "the locale en_US.UTF-8 sorts as C does: $(cat "$tmp/localedef.log")"
[[ $(TZ=Pacific/Kiritimati date -d @946684800 +%z) == +1400 ]] || fail "no time zone Pacific/Kiritimati"
# Fails unless each line "MODE PATH" of $2 gives 755 to folders and to the validator's build and
# run, and 644 to every other file.
modes_fixed() {
  local mode path wanted
  while read -r mode path; do
    case $mode:$path in
      d*) wanted=drwxr-xr-x ;;
      *:*input_validators/validator/build | *:*input_validators/validator/run) wanted=-rwxr-xr-x ;;
      *) wanted=-rw-r--r-- ;;
    esac
    [[ $mode == "$wanted" ]] || fail "$1: $path has the mode $mode, not $wanted"
  done <<<"$2"
}
# The names, types, modes, sizes and times in the folder $1.
listing() {
  (cd "$1" && find . -printf '%P %y %m %s %T@\n' | LC_ALL=C sort)
}
for format in legacy 2025-09; do
  base=$tmp/base-$format
  [[ -f $base/vorna.zip ]] || continue
  modes_fixed "base-$format: the folder" "$(find "$base/vorna" -printf '%M %P\n')"
  modes_fixed "base-$format: the zip" "$(zipinfo "$base/vorna.zip" | awk '$1 ~ /^[-dl]/ { print $1, $NF }')"
  extra=$(zipinfo -v "$base/vorna.zip" | grep -i 'extra field' | tr -s ' ' | sort -u)
  [[ $extra == " length of extra field: 0 bytes" ]] || fail "base-$format: extra fields in the zip: $extra"
  while IFS='|' read -r name _; do
    [[ -n $name && $name != base ]] || continue
    result "$name-$format"
    [[ $status == 0 ]] || { fail "$name-$format: status $status: $err"; continue; }
    cmp -s "$base/vorna.zip" "$tmp/$name-$format/vorna.zip" || fail "$name-$format: the zip differs from base's"
    [[ $(listing "$tmp/$name-$format/vorna") == "$(listing "$base/vorna")" ]] ||
      fail "$name-$format: the folder differs from base's: $(diff <(listing "$base/vorna") <(listing "$tmp/$name-$format/vorna") | head -n 4)"
  done <<<"$settings"
done

while IFS='|' read -r name _ _ message; do
  [[ -n $name ]] || continue
  result "$name"
  pkg=$tmp/$name
  if [[ -n $message ]]; then
    message="icpc export: putting it in place: ${message//PKG/$pkg}"
    [[ $status == 1 && $err == *$'\n'"$message"$'\n'"$failed_export" ]] || fail "$name: status $status: $err"
    kept "$name" "$name"
  else
    [[ $status == 0 && $(ls -A "$pkg") == $'vorna\nvorna.zip' && ! -L $pkg/vorna && -f $pkg/vorna/problem.yaml &&
      ! -e $tmp/nowhere ]] || fail "$name: status $status, PKGDIR holds $(ls -A "$pkg"): $err"
  fi
done <<<"$moves"

result latex
body=$tmp/latex/statement/problem.en.tex
[[ $status == 1 && $err == "render-statement: LaTeX: $body:4: Undefined control sequence."$'\n'"render-statement: LaTeX: l.4 \\nosuchmacro"$'\n'"icpc export: statement: cannot render problem.pdf"$'\n'"$failed_export" ]] ||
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

result seeded
[[ $status == 0 ]] || fail "seeded: status $status: $err"
result repeated
pkg=$tmp/repeated-pkg/vorna
{ [[ $status == 0 && -f $pkg.zip &&
  $err == "icpc export: warning: sample 02.in is also secret test 40.in, which the format's verifier warns of; another seed avoids it" ]] &&
  cmp -s "$pkg/data/sample/02.in" "$pkg/data/secret/40.in"; } || fail "repeated: status $status: $err"

result bad-name
[[ $status == 1 && $err == "icpc export: data: tests/reject/bad name: the format allows no such file name"$'\n'"$failed_export" ]] ||
  fail "bad-name: status $status: $err"
kept bad-name bad-name-pkg
result bad-name-legacy
[[ $status == 0 && -f $tmp/bad-name-legacy/vorna.zip && ! -e $tmp/bad-name-legacy/vorna/data/invalid_input ]] ||
  fail "bad-name-legacy: status $status: $err"

finish "ICPC export"
