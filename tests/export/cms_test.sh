#!/usr/bin/env bash
# The CMS task folder that ./doall.sh --cms writes, checked against the rules of CMS's importer,
# which takes a missing key or a count that does not add up in silence: exactly its files, task.yaml
# key by key (with limits and a name of the jury's own too), the tests against DIR, the statement,
# every solution in sol/ as it is and judged as CMS judges it, a jury's own solutions there too,
# the zip, byte-identical exports whoever makes them, and the export's refusals, each leaving the
# package already in PKGDIR as it was.
# Usage: tests/export/cms_test.sh BUILD   (needs g++ with its static libraries, pdflatex, poppler's
# pdftotext and pdfinfo, zip, zipinfo, unzip, localedef, the time zone Pacific/Kiritimati and
# python3 with PyYAML)
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"
# shellcheck source=tests/export/export_checks.sh
source "$root/tests/export/export_checks.sh"

usage="usage: export/cms.sh [--statement PDF] BUILD TESTSET PKGDIR"
start_locale

# The metadata as the jury set it, read apart from the export's reading.
time_limit=$(sed -n 's/^  time_limit: //p' "$root/problem.yaml")
memory=$(sed -n 's/^  memory: //p' "$root/problem.yaml")
name=$(sed -n 's/^name: //p' "$root/problem.yaml")

# Prints the task.yaml that CMS needs for a task with the title $1 and the limits $2 and $3.
task_yaml() {
  cat <<EOF
name: vorna
title: "$1"
time_limit: $2
memory_limit: $3
infile: vorna.in
outfile: vorna.out
primary_language: en
n_input: 54
public_testcases: "0, 1"
score_type: GroupMin
score_type_parameters: [[0, 2], [100, 52]]
token_mode: disabled
EOF
}

# The files of the folder, and of the zip below vorna/: every solution in sol/.
mapfile -t solutions < <(solutions_of "$root")
names=(task.yaml statement/english.pdf)
for solution in "${solutions[@]}"; do names+=("sol/${solution#*/}"); done
for ((k = 0; k < 54; k++)); do names+=("input/input$k.txt" "output/output$k.txt"); done
expected=$(printf '%s\n' "${names[@]}" | LC_ALL=C sort)
mapfile -t names <<<"$expected"

# The test set, and the task folder beside the ICPC package of the same job, whose statement it
# shares.
doall_into main "$root" --build "$build" --out "$tmp/tests" --icpc "$tmp/icpc" --cms "$tmp/first"
result main
((status == 0)) || { echo "the CMS export failed: $err" >&2; exit 1; }
pkg=$tmp/first/vorna
[[ $(tail -n 1 <<<"$out") == "CMS task folder: $pkg and $pkg.zip" ]] || fail "last report line: $(tail -n 1 <<<"$out")"

# Meanwhile, the solutions of sol/ as CMS runs them: each C++ one compiled as CMS's language
# "C++17 / g++" compiles it, a Python one run by python3; each that may neither crash nor time out
# (accepted, wrong_answer) on every test, given as vorna.in in an empty folder, its answer read
# from vorna.out there. The others' verdicts need the limits, under which the job judged them.
inputs=()
for ((k = 0; k < 54; k++)); do inputs+=("$pkg/input/input$k.txt"); done
judged=() judges=() folders=("$tmp/bin")
declare -A statuses
for solution in "${solutions[@]}"; do
  [[ $solution == accepted/* || $solution == wrong_answer/* ]] || continue
  judged+=("$solution")
  program=${solution#*/}
  program=${program%.*}
  for ((k = 0; k < 54; k++)); do folders+=("$tmp/judged/$program/$k"); done
done
mkdir -p "${folders[@]}"
# Compiles sol/$1 as $tmp/bin/NAME, then judges it when $2 is judged.
compile_and_judge() {
  local program=${1%.cpp}
  g++ -DEVAL -std=gnu++17 -O2 -pipe -static -s -o "$tmp/bin/$program" "$pkg/sol/$1" 2>"$tmp/bin/$program.log" ||
    return 0
  [[ $2 != judged ]] || judge_runs "$program" inputs 0 1 "$tmp/bin/$program"
}
for solution in "${solutions[@]}"; do
  program=${solution#*/}
  program=${program%.*}
  how=compiled
  [[ " ${judged[*]} " != *" $solution "* ]] || how=judged
  if [[ $solution == *.cpp ]]; then
    spawn compile_and_judge "${solution#*/}" "$how"
    judges+=("$!")
  elif [[ $how == judged ]]; then
    for part in 0 1 2 3; do
      spawn judge_runs "$program" inputs "$part" 4 "$python" "$pkg/sol/${solution#*/}"
      judges+=("$!")
    done
  fi
done

# Makes $tmp/$1 as copy_tree does, with the metadata that its reader fills changed after it has
# read problem.yaml: meta[$2] becomes $3, as if the reader took a value that CMS does not.
meta_tree() {
  copy_tree "$1"
  cat >>"$tmp/$1/lib/metadata.sh" <<EOF
eval "read_as_written_\$(declare -f read_metadata)"
read_metadata() { read_as_written_read_metadata && meta[$2]=$(printf %q "$3"); }
EOF
}

# Limits and a name of the jury's own, in both files that hold the name.
copy_tree limits problem.yaml 's/^  time_limit: 1$/  time_limit: 2.5/; s/^  memory: 256$/  memory: 512/; s/^name: Vorna$/name: Vorna Rows/'
changed "$tmp/limits/statement/problem.en.tex" 's/^\\problemname{Vorna}$/\\problemname{Vorna Rows}/' || fail "limits: no name"
old_package limits-pkg
spawn run_into limits "$tmp/limits/export/cms.sh" "$build" "$tmp/tests" "$tmp/limits-pkg"
cases=("$!")

# A title that YAML reads as the text it is only when quoted, with the statement's PDF given.
quoted='Vorna: "Rows" \ #1'
meta_tree quoted name "$quoted"
changed "$tmp/quoted/statement/problem.en.tex" "s/^\\\\problemname{Vorna}\$/\\\\problemname{${quoted//\\/\\\\}}/" ||
  fail "quoted: no name"
spawn run_into quoted "$tmp/quoted/export/cms.sh" --statement "$pkg/statement/english.pdf" "$build" "$tmp/tests" \
  "$tmp/quoted-pkg"
cases+=("$!")

# A jury's own solutions beside the package's, a C++ copy of the reference in accepted/ and a
# Python one in wrong_answer/: sol/ must hold them too, as they are.
extras_tree
spawn run_into extras "$tmp/extras/export/cms.sh" --statement "$pkg/statement/english.pdf" "$build" "$tmp/tests" \
  "$tmp/extras-pkg"
cases+=("$!")

# What the export must refuse, each into a PKGDIR with an old package: NAME|TREE|how the case is
# made from it|the export's message, with TESTS for its test set and PKG for its PKGDIR. A tree
# "meta KEY VALUE" is one whose reader fills meta[KEY] with VALUE; "sed FILE SCRIPT" is one with
# that change; "add FILE" one with that file too; a test set "drop N" lacks test N, "nul N" has a NUL byte in test N, which no test
# may hold, and "sample" holds another test 1.
refusals="
memory-fraction|meta limits.memory 256.5||limits: memory is 256.5, not a positive whole number of MiB as CMS needs
memory-octal|meta limits.memory 0400||limits: memory is 0400, not a positive whole number of MiB as CMS needs
time-zero|meta limits.time_limit 0.0||limits: time_limit is 0.0, not a positive number of seconds as CMS reads one
time-octal|meta limits.time_limit 010||limits: time_limit is 010, not a positive number of seconds as CMS reads one
short-name|sed lib/solutions.sh s/^short_name=vorna /short_name=vor.na /||the short name vor.na is not one that CMS takes (letters, digits, _ and - only)
groups|sed export/cms.sh s/\"100 \$((test_count - sample_count))\"/\"100 51\"/||counts: n_input is 54, but there are 54 input files, 54 output files and 53 tests in the groups
other-name|sed problem.yaml s/^name: Vorna\$/name: Vorne/||the name in problem.yaml, Vorne, is not the statement's \\problemname, Vorna
stray-file|add solutions/notes.txt||solutions/notes.txt is no folder of solutions: solutions/ holds only the folders accepted wrong_answer time_limit_exceeded run_time_error rejected brute_force; move it out
no-test||drop 7|data: TESTS holds no test 7 and answer 7.a
no-answer||drop 54.a|data: TESTS holds no test 54 and answer 54.a
nul-byte||nul 5|data: cannot copy test 5 and its answer from TESTS
not-sample||sample|public tests: test 0 is not the sample samples/1
not-pdf||statement|statement: TESTS/1 is not a PDF
mv-zip||mv */vorna.zip PKG/vorna.zip|putting it in place: cannot move vorna.zip into PKG
"
while IFS='|' read -r case tree set _; do
  [[ -n $case ]] || continue
  cms=$root/export/cms.sh tests=$tmp/tests env=() options=()
  read -r kind file script <<<"$tree"
  case $kind in
    meta) meta_tree "$case" "$file" "$script" ;;
    sed) copy_tree "$case" "$file" "$script" ;;
    add) copy_tree "$case" && echo 'a stray file' >"$tmp/$case/$file" ;;
  esac
  [[ -z $kind ]] || cms=$tmp/$case/export/cms.sh
  case $set in
    drop* | nul* | sample)
      tests=$tmp/$case-tests
      cp -r "$tmp/tests" "$tests"
      case $set in
        drop*) rm "$tests/${set#drop }" ;;
        nul*) printf '6 7\0 8 9\n' >"$tests/${set#nul }" ;;
        sample) echo "$other_sample" >"$tests/1" ;;
      esac
      ;;
    statement) options=(--statement "$tests/1") ;;
    mv*) env=("PATH=$tmp/failing-mv:$PATH" "FAIL_MV=${set#mv }") ;;
  esac
  env=("${env[@]//PKG/$tmp/$case-pkg}")
  old_package "$case-pkg"
  spawn run_as 022 "${env[@]}" -- run_into "$case" "$cms" "${options[@]}" "$build" "$tests" "$tmp/$case-pkg"
  cases+=("$!")
done <<<"$refusals"

# Meanwhile: a wrong command line, refused before anything is made.
refuses_usage "$root/export/cms.sh" "$usage" <<'EOF'

U/build U/tests
U/build U/tests U/pkg U/more
--statement
--statement U/x.pdf U/build U/tests
U/build U/tests --statement U/x.pdf U/pkg
EOF

# The folder holds exactly its files, and no dot file, link or anything else.
files=$(cd "$pkg" && find . -mindepth 1 ! -type d -printf '%P\n' | LC_ALL=C sort)
[[ $files == "$expected" ]] || fail "the folder's files: $(diff <(echo "$expected") <(echo "$files"))"
[[ $(cd "$pkg" && find . -mindepth 1 -type d -printf '%P\n' | LC_ALL=C sort) == $'input\noutput\nsol\nstatement' ]] ||
  fail "the folder's folders: $(ls -A "$pkg")"
[[ $(ls -A "$tmp/first") == $'vorna\nvorna.zip' ]] || fail "PKGDIR holds $(ls -A "$tmp/first")"

# task.yaml: every key CMS needs, spelt as it reads them, with the jury's metadata; and what
# CMS's YAML reader makes of it.
[[ $(<"$pkg/task.yaml") == "$(task_yaml "$name" "$time_limit" "$memory")" ]] ||
  fail "task.yaml: $(diff <(task_yaml "$name" "$time_limit" "$memory") "$pkg/task.yaml")"
# Checks that PyYAML, CMS's YAML reader, reads each task.yaml of the cases (NAME PATH TITLE
# TIME_LIMIT MEMORY, five words each in yaml_cases) with that title and the limits as numbers, and
# the rest as CMS wants it. The system's python3 first, which Debian's python3-yaml serves.
yaml_cases=()
yaml_reads() {
  local python
  for python in /usr/bin/python3 python3 ''; do
    [[ -n $python ]] || { fail "no python3 with PyYAML (Debian package python3-yaml)" && return; }
    ! "$python" -c 'import yaml' 2>/dev/null || break
  done
  "$python" - "${yaml_cases[@]}" <<'EOF' || fail "PyYAML reads a task.yaml otherwise"
import sys, yaml
cases = sys.argv[1:]
failed = False
for case, path, title, time, memory in zip(*[iter(cases)] * 5):
    read = yaml.safe_load(open(path))
    wanted = {"name": "vorna", "title": title, "time_limit": float(time), "memory_limit": int(memory),
              "infile": "vorna.in", "outfile": "vorna.out", "primary_language": "en", "n_input": 54,
              "public_testcases": "0, 1", "score_type": "GroupMin",
              "score_type_parameters": [[0, 2], [100, 52]], "token_mode": "disabled"}
    if set(read) != set(wanted):
        print(f"FAILED: {case}: PyYAML reads the keys {sorted(read)}", file=sys.stderr)
        failed = True
        continue
    for key, value in wanted.items():
        # A whole number of seconds reads as an int, which CMS takes as well as a float.
        types = (float, int) if key == "time_limit" else (type(value),)
        if read[key] != value or type(read[key]) not in types:
            print(f"FAILED: {case}: PyYAML reads {key} as {read[key]!r}, not {value!r}", file=sys.stderr)
            failed = True
sys.exit(failed)
EOF
}
yaml_cases+=(main "$pkg/task.yaml" "$name" "$time_limit" "$memory")

# The tests: input K and output K are test K+1 of DIR and its answer, byte for byte; the public
# ones, 0 and 1, are the samples.
for ((k = 0; k < 54; k++)); do
  { same_bytes "$pkg/input/input$k.txt" "$tmp/tests/$((k + 1))" &&
    same_bytes "$pkg/output/output$k.txt" "$tmp/tests/$((k + 1)).a"; } ||
    fail "input$k.txt or output$k.txt is not test $((k + 1)) of DIR"
done
for k in 0 1; do
  same_bytes "$pkg/input/input$k.txt" "$root/samples/$((k + 1))" || fail "public test $k is not samples/$((k + 1))"
done

# The solutions, as they are, judged as CMS does: the answer compared with output K line by
# line, and scored by GroupMin's groups ([POINTS, TESTS], in order): an accepted solution right on
# every test and so all 100 points, a wrong_answer one wrong on some, vorna_plain on every group
# that counts, so none; each wrong where the job's report says, by CMS's comparison.
for solution in "${solutions[@]}"; do
  cmp -s "$pkg/sol/${solution#*/}" "$root/solutions/$solution" || fail "sol/${solution#*/} is not solutions/$solution"
done
mapfile -t groups < <(sed -n 's/^score_type_parameters: //p' "$pkg/task.yaml" | grep -oE '\[[0-9]+, [0-9]+\]' | tr -d '[],')
wait "${judges[@]}" || true
compiled_all "sol/, as CMS compiles it" "${solutions[@]}"
for solution in "${judged[@]}"; do
  program=${solution#*/}
  program=${program%.*}
  statuses_of "$program" statuses
  score=0 k=0 wrong=()
  for group in "${groups[@]}"; do
    read -r points count <<<"$group"
    right=yes
    for ((end = k + count; k < end; k++)); do
      [[ ${statuses[$k]-} == 0 ]] || fail "sol/${solution#*/} stops on input$k.txt: status ${statuses[$k]-none}"
      cms_same "$tmp/judged/$program/$k/vorna.out" "$pkg/output/output$k.txt" || { right=no && wrong+=("$k"); }
    done
    [[ $right == no ]] || score=$((score + points))
  done
  ((k == 54)) || fail "the groups cover $k tests, not 54"
  if [[ $solution == accepted/* ]]; then
    [[ $score == 100 && ${#wrong[@]} == 0 ]] || fail "sol/${solution#*/} scores $score, wrong on input ${wrong[*]}"
  else
    ((${#wrong[@]})) || fail "sol/${solution#*/} is right on every test"
  fi
  [[ $program != vorna_plain || $score == 0 ]] || fail "vorna_plain scores $score, not 0"
  wrong=("${wrong[@]/%/+1}")
  for ((k = 0; k < ${#wrong[@]}; k++)); do wrong[k]=$((wrong[k])); done
  said=$(report_wrong "$tmp/main.out" "$program" cms)
  [[ $said == "${wrong[*]}" ]] || fail "sol/${solution#*/} is wrong on tests ${wrong[*]}, the report says on $said"
done

# The statement: one page with the limits, the same PDF as the ICPC package's.
pdf_states main "$pkg/statement/english.pdf" "$time_limit" "$memory" "$name"
cmp -s "$pkg/statement/english.pdf" "$tmp/icpc/vorna/problem_statement/problem.pdf" ||
  fail "the statement is not the ICPC package's"

# The zip holds the folder vorna/ alone, with the same files, fixed modes and no extra fields.
[[ $(unzip -Z1 "$tmp/first/vorna.zip") == "$(printf 'vorna/%s\n' "${names[@]}")" ]] ||
  fail "the zip's entries: $(unzip -Z1 "$tmp/first/vorna.zip")"
mkdir "$tmp/unzipped"
unzip -q "$tmp/first/vorna.zip" -d "$tmp/unzipped"
diff -r "$pkg" "$tmp/unzipped/vorna" >/dev/null || fail "the zip's files differ from the folder's"
sealed main "$tmp/first"

# The same export by someone else: another umask, a time zone 14 hours from UTC, and a locale
# that collates unlike C, set by LANG alone; it renders the statement itself, while the cases
# made meanwhile are checked.
locale_ready
zone_ready
spawn run_as 077 TZ=Pacific/Kiritimati "LOCPATH=$tmp/locales" LANG=en_US.UTF-8 -- \
  run_into other "$root/export/cms.sh" "$build" "$tmp/tests" "$tmp/other"
wait "${cases[@]}"

result limits
[[ $status == 0 && $(ls -A "$tmp/limits-pkg") == $'vorna\nvorna.zip' && ! -e $tmp/limits-pkg/vorna/marker ]] ||
  fail "limits: status $status, PKGDIR holds $(ls -A "$tmp/limits-pkg"): $err"
[[ $(<"$tmp/limits-pkg/vorna/task.yaml") == "$(task_yaml "Vorna Rows" 2.5 512)" ]] ||
  fail "limits: task.yaml: $(diff <(task_yaml "Vorna Rows" 2.5 512) "$tmp/limits-pkg/vorna/task.yaml")"
yaml_cases+=(limits "$tmp/limits-pkg/vorna/task.yaml" "Vorna Rows" 2.5 512)
pdf_states limits "$tmp/limits-pkg/vorna/statement/english.pdf" 2.5 512 "Vorna Rows"

result quoted
[[ $status == 0 ]] || fail "quoted: status $status: $err"
escaped=${quoted//\\/\\\\}
escaped=${escaped//\"/\\\"}
[[ $(<"$tmp/quoted-pkg/vorna/task.yaml") == "$(task_yaml "$escaped" "$time_limit" "$memory")" ]] ||
  fail "quoted: task.yaml: $(sed -n 2p "$tmp/quoted-pkg/vorna/task.yaml")"
yaml_cases+=(quoted "$tmp/quoted-pkg/vorna/task.yaml" "$quoted" "$time_limit" "$memory")
cmp -s "$tmp/quoted-pkg/vorna/statement/english.pdf" "$pkg/statement/english.pdf" || fail "quoted: not the given PDF"

# The jury's solutions in sol/ beside the package's, each byte for byte.
result extras
mapfile -t extras < <(solutions_of "$tmp/extras")
[[ " ${extras[*]} " == *" accepted/vorna_copy.cpp "*" wrong_answer/vorna_none.py "* ]] ||
  fail "extras: the tree holds ${extras[*]}"
if [[ $status == 0 && -z $err ]]; then
  [[ $(LC_ALL=C ls "$tmp/extras-pkg/vorna/sol") == "$(printf '%s\n' "${extras[@]#*/}" | LC_ALL=C sort)" ]] ||
    fail "extras: sol/ holds $(ls "$tmp/extras-pkg/vorna/sol")"
  for solution in "${extras[@]}"; do
    cmp -s "$tmp/extras-pkg/vorna/sol/${solution#*/}" "$tmp/extras/solutions/$solution" ||
      fail "extras: sol/${solution#*/} is not solutions/$solution"
  done
else
  fail "extras: status $status: $err"
fi

while IFS='|' read -r case _ set message; do
  [[ -n $case ]] || continue
  tests=$tmp/tests
  [[ $set != drop* && $set != nul* && $set != sample ]] || tests=$tmp/$case-tests
  message="cms export: ${message//TESTS/$tests}"
  message=${message//PKG/$tmp/$case-pkg}
  result "$case"
  # A failing mv says so itself before the export does.
  [[ $set != mv* ]] || err=${err#mv: *$'\n'}
  [[ $status == 1 && -z $out && $err == "$message" ]] || fail "$case: status $status: $err"
  kept "$case" "$case-pkg"
done <<<"$refusals"

yaml_reads

wait
result other
[[ $status == 0 ]] || fail "other: status $status: $err"
same_package "another umask, time zone and locale" "$tmp/first" "$tmp/other"
finish "CMS task folder"
