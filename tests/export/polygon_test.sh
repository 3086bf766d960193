#!/usr/bin/env bash
# The Polygon package that ./doall.sh --polygon writes, checked against the importers' rules:
# exactly its files, problem.xml line by line with gen's command line of the job, the tests
# against DIR, the solutions with their tags, the statement's properties as a converter reads
# them, the zip with problem.xml at its top; the checker, gen and the validator built from the
# package as the importers build them and run on its tests; limits and a name of the jury's own,
# a jury's own solutions of every folder, the same zip from the same command, and the export's
# refusals, each leaving the package already in PKGDIR as it was.
# Usage: tests/export/polygon_test.sh BUILD   (needs g++ with its static libraries, pdflatex,
# zip, zipinfo, unzip and python3, which reads the JSON as the converters do)
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"
# The runs of the job need not be contained: what is tested is the package.
bare=$tmp/bare
bare_build bare
# shellcheck source=tests/export/export_checks.sh
source "$root/tests/export/export_checks.sh"

usage="usage: export/polygon.sh [--statement PDF] BUILD TESTSET PKGDIR [-- GEN_ARG...]"
polygon=$root/export/polygon.sh
# A statement for the exports alone whose PDF no check reads.
printf '%%PDF-1.4 a stand-in\n' >"$tmp/stand-in.pdf"

# Prints the problem.xml of a package with the title $1, the limits $2 (ms) and $3 (bytes), the
# generator line $4 and the solutions "TAG PATH" of standard input, written apart from the export.
problem_xml() {
  local n tag path type
  cat <<EOF
<?xml version="1.0" encoding="utf-8" standalone="no"?>
<problem revision="1" short-name="vorna">
    <names>
        <name language="english" value="$1"/>
    </names>
    <statements>
        <statement language="english" path="statements/.pdf/english/problem.pdf" type="application/pdf"/>
    </statements>
    <judging input-file="vorna.in" output-file="vorna.out">
        <testset name="tests">
            <time-limit>$2</time-limit>
            <memory-limit>$3</memory-limit>
            <test-count>54</test-count>
            <input-path-pattern>tests/%02d</input-path-pattern>
            <answer-path-pattern>tests/%02d.a</answer-path-pattern>
            <tests>
EOF
  for n in 1 2; do echo '                <test method="manual" sample="true"/>'; done
  for ((n = 3; n <= 54; n++)); do echo "                <test cmd=\"$4\" from-file=\"$n\" method=\"generated\"/>"; done
  cat <<'EOF'
            </tests>
        </testset>
    </judging>
    <files>
        <resources>
            <file path="files/testlib.h" type="h.g++"/>
        </resources>
        <executables>
            <executable>
                <source path="files/gen.cpp" type="cpp.g++17"/>
            </executable>
            <executable>
                <source path="files/validator.cpp" type="cpp.g++17"/>
            </executable>
        </executables>
    </files>
    <assets>
        <checker name="std::wcmp.cpp" type="testlib">
            <source path="files/check.cpp" type="cpp.g++17"/>
            <copy path="check.cpp"/>
        </checker>
        <validators>
            <validator>
                <source path="files/validator.cpp" type="cpp.g++17"/>
            </validator>
        </validators>
        <solutions>
EOF
  while read -r tag path; do
    type=cpp.g++17
    [[ $path != *.py ]] || type=python.3
    printf '            <solution tag="%s">\n                <source path="%s" type="%s"/>\n            </solution>\n' \
      "$tag" "$path" "$type"
  done
  printf '        </solutions>\n    </assets>\n</problem>\n'
}

# Prints "TAG solutions/NAME.EXT" for each solution of the tree $1, in the export's order.
tags_of() {
  local solution tag folder
  local -A tags=([accepted]=accepted [wrong_answer]=wrong-answer [time_limit_exceeded]=time-limit-exceeded
    [run_time_error]=rejected)
  for folder in accepted wrong_answer time_limit_exceeded run_time_error; do
    while IFS= read -r solution; do
      [[ $solution == "$folder"/* ]] || continue
      tag=${tags[$folder]}
      [[ $solution != */vorna_strict.cpp ]] || tag=main
      echo "$tag solutions/${solution#*/}"
    done < <(solutions_of "$1")
  done
}

# Fails, for the case $1, unless problem.xml of the package $2 is the one of problem_xml with the
# arguments $3..., for the solutions of the tree $root or $TREE.
xml_is() {
  local name=$1 pkg=$2
  shift 2
  { [[ -f $pkg/problem.xml ]] && [[ $(<"$pkg/problem.xml") == "$(problem_xml "$@" < <(tags_of "${TREE:-$root}"))" ]]; } ||
    fail "$name: problem.xml: $(diff <(problem_xml "$@" < <(tags_of "${TREE:-$root}")) "$pkg/problem.xml" 2>&1 | head -n 6)"
}

# The test set of the default seed, which the exports alone take, by a job on a copy without the
# Python solution, which would only cost it a start on every test; and the job, with a seed of the
# jury's own that problem.xml must give as the generator's line.
copy_tree seeded-tree
spawn doall_into seeded "$tmp/seeded-tree" --build "$bare" --out "$tmp/seeded"
seeded=$!
doall_into main "$root" --build "$bare" --out "$tmp/tests" --polygon "$tmp/first" -- jury 7
result main
((status == 0)) || { echo "the Polygon export failed: $err" >&2; exit 1; }
pkg=$tmp/first/vorna
[[ $(tail -n 1 <<<"$out") == "Polygon package: $pkg and $pkg.zip" ]] || fail "last report line: $(tail -n 1 <<<"$out")"
pdf=$pkg/statements/.pdf/english/problem.pdf

# Meanwhile, the package's programs built from the zip's files as the importers build them: the
# checker as ejudge does, with the package's testlib.h beside it, and as CMS does, under -DCMS (its
# own testlib is not here: the package's stands in); gen and the validator with that testlib.h.
mkdir "$tmp/unzipped" "$tmp/bin" "$tmp/gen"
unzip -q "$tmp/first/vorna.zip" -d "$tmp/unzipped"
files=$tmp/unzipped/files
spawn in_dir "$files" g++ -std=gnu++17 -O2 -o "$tmp/bin/check" check.cpp 2>"$tmp/bin/check.log"
spawn in_dir "$files" g++ -x c++ -O2 -static -DCMS -o "$tmp/bin/check-cms" check.cpp 2>"$tmp/bin/check-cms.log"
for program in gen validator; do
  spawn in_dir "$files" g++ -std=gnu++17 -O2 -o "$tmp/bin/$program" "$program.cpp" 2>"$tmp/bin/$program.log"
done

# The same command twice, the second by someone else (another umask and time zone): the job's zip.
for again in second third; do
  mask=022 zone=UTC
  [[ $again == second ]] || mask=077 zone=Pacific/Kiritimati
  spawn run_as "$mask" "TZ=$zone" LC_ALL=C -- run_into "$again" "$polygon" --statement "$pdf" "$build" "$tmp/tests" \
    "$tmp/$again" -- jury 7
done

# Limits and a name of the jury's own, in both files that hold the name, and the default seed.
copy_tree limits problem.yaml 's/^  time_limit: 1$/  time_limit: 2.5/; s/^  memory: 256$/  memory: 512/; s/^name: Vorna$/name: Vorna \& "Rows"/'
changed "$tmp/limits/statement/problem.en.tex" 's/^\\problemname{Vorna}$/\\problemname{Vorna \& "Rows"}/' ||
  fail "limits: no name"
wait "$seeded"
spawn run_into limits "$tmp/limits/export/polygon.sh" --statement "$tmp/stand-in.pdf" "$build" "$tmp/seeded" "$tmp/limits-pkg"

# A jury's own solutions of every folder beside the package's.
extras_tree
mkdir "$tmp/extras/solutions/"{time_limit_exceeded,run_time_error}
cp "$root/solutions/accepted/vorna_strict.cpp" "$tmp/extras/solutions/time_limit_exceeded/vorna_slow.cpp"
echo 'raise SystemExit(1)' >"$tmp/extras/solutions/run_time_error/vorna_exit.py"
spawn run_into extras "$tmp/extras/export/polygon.sh" --statement "$tmp/stand-in.pdf" "$build" "$tmp/seeded" "$tmp/extras-pkg"

# What the export must refuse, each into a PKGDIR with an old package: NAME|a change of the tree
# ("sed FILE SCRIPT")|of the test set (drop N, sample) or the run (mv, testlib)|GEN_ARGs|the
# message, with TESTS for the test set, PKG for PKGDIR and BUILD for the build tree. The changes
# of export/polygon.sh write what the importers refuse, which its checks must catch.
refusals="
other-seed|||jury|problem.xml: test 3 is not what its command line, gen jury, writes: give the GEN_ARGs that made TESTS
blank-arg|||jury 7|gen: its argument 'jury 7' is empty or holds white space, which the generator line of a test cannot hold
no-test||drop 7|vorna|data: TESTS holds no test 7 and answer 7.a
not-sample||sample|vorna|tests/01: not the sample samples/1, or not the statement's statements/english/example.01
upstream||testlib|vorna|gen: BUILD built it with /upstream/testlib.h, not the package's files/testlib.h that the importers build it with: export from a build with the package's own
mv-zip||mv */vorna.zip PKG/vorna.zip|vorna|putting it in place: cannot move vorna.zip into PKG
sample-false|sed export/polygon.sh s/sample=\"true\"/sample=\"false\"/||vorna|problem.xml: sample=\"false\"; a test is a sample by sample=\"true\", else it has none
time-decimal|sed export/polygon.sh s/>\$time_ms</>\$time_ms.0</||vorna|problem.xml: the time limit is 1000.0, not a whole number of milliseconds
memory-kib|sed export/polygon.sh s/^memory_bytes=.*/memory_bytes=256000000/||vorna|problem.xml: the memory limit is 256000000, not a number of bytes of whole MiB
main-name|sed export/polygon.sh s/<name language=\"english\"/<name main=\"true\" language=\"english\"/||vorna|problem.xml: main is no attribute of <name> that the importers know
no-main|sed export/polygon.sh s/tag=main/tag=accepted/||vorna|problem.xml: 0 solutions tagged main, not one
do-not-run|sed export/polygon.sh s/\[run_time_error\]=rejected/[run_time_error]=do-not-run/||vorna|problem.xml: the tag do-not-run is not one that the importers know
test-count|sed export/polygon.sh s/<test-count>\$test_count</<test-count>53</||vorna|problem.xml: test-count is 53, but it lists 54 tests and there are 54 test files
"
while IFS='|' read -r case tree set seed _; do
  [[ -n $case ]] || continue
  export=$polygon tests=$tmp/seeded builds=$build env=()
  read -r kind file script <<<"$tree"
  [[ $kind != sed ]] || { copy_tree "$case" "$file" "$script" && export=$tmp/$case/export/polygon.sh; }
  if [[ $case == do-not-run ]]; then
    mkdir "$tmp/$case/solutions/run_time_error"
    echo 'raise SystemExit(1)' >"$tmp/$case/solutions/run_time_error/vorna_exit.py"
  fi
  case $set in
    drop* | sample)
      tests=$tmp/$case-tests
      cp -r "$tmp/seeded" "$tests"
      [[ $set == sample ]] || rm "$tests/${set#drop }"
      [[ $set != sample ]] || echo "$other_sample" >"$tests/1"
      ;;
    testlib)
      builds=$tmp/$case-build
      fixture_build "$case-build"
      rm "$builds/CMakeCache.txt"
      echo 'TESTLIB_DIR:PATH=/upstream' >"$builds/CMakeCache.txt"
      ;;
    mv*) env=("PATH=$tmp/failing-mv:$PATH" "FAIL_MV=${set#mv }") ;;
  esac
  env=("${env[@]//PKG/$tmp/$case-pkg}")
  read -r -a seed <<<"$seed"
  [[ $case != blank-arg ]] || seed=("jury 7")
  old_package "$case-pkg"
  spawn run_as 022 "${env[@]}" -- run_into "$case" "$export" --statement "$tmp/stand-in.pdf" "$builds" "$tests" \
    "$tmp/$case-pkg" -- "${seed[@]}"
done <<<"$refusals"

# A job whose export fails leaves PKGDIR as it was, and one whose PKGDIR is another export's is
# refused before anything is made.
old_package failed-job-pkg
spawn doall_into failed-job "$tmp/time-decimal" --build "$bare" --out "$tmp/failed-job-tests" --polygon "$tmp/failed-job-pkg"
old_package shared-pkg
spawn doall_into shared "$root" --build "$bare" --out "$tmp/shared-tests" --cms "$tmp/shared-pkg" --polygon "$tmp/shared-pkg"

# Meanwhile: a wrong command line, refused before anything is made.
refuses_usage "$polygon" "$usage" <<'EOF'

U/build U/tests
U/build U/tests U/pkg U/more
--statement
U/build U/tests --statement U/x.pdf U/pkg
EOF

# The folder holds exactly its files; the zip the same, at its top.
mapfile -t solutions < <(solutions_of "$root")
names=(problem.xml check.cpp files/{check.cpp,gen.cpp,testlib.h,validator.cpp} statements/.pdf/english/problem.pdf
  statements/english/problem-properties.json)
for solution in "${solutions[@]}"; do names+=("solutions/${solution#*/}" "solutions/${solution#*/}.desc"); done
for n in $(seq -w 1 54); do names+=("tests/$n" "tests/$n.a"); done
for n in 01 02; do names+=("statements/english/example.$n" "statements/english/example.$n.a"); done
expected=$(printf '%s\n' "${names[@]}" | LC_ALL=C sort)
listed=$(cd "$pkg" && find . ! -type d -printf '%P\n' | LC_ALL=C sort)
[[ $listed == "$expected" ]] || fail "the folder's files: $(diff <(echo "$expected") <(echo "$listed"))"
[[ $(ls -A "$tmp/first") == $'vorna\nvorna.zip' ]] || fail "PKGDIR holds $(ls -A "$tmp/first")"
[[ $(unzip -Z1 "$tmp/first/vorna.zip") == "$expected" ]] || fail "the zip's entries: $(unzip -Z1 "$tmp/first/vorna.zip")"
diff -r "$pkg" "$tmp/unzipped" >/dev/null || fail "the zip's files differ from the folder's"
sealed main "$tmp/first"

# problem.xml, with the job's limits and seed.
xml_is main "$pkg" Vorna 1000 268435456 "gen jury 7"

# The tests: DIR's, byte for byte, and LF; the samples also the statement's examples.
for ((n = 1; n <= 54; n++)); do
  printf -v base '%02d' "$n"
  { same_bytes "$pkg/tests/$base" "$tmp/tests/$n" && same_bytes "$pkg/tests/$base.a" "$tmp/tests/$n.a"; } ||
    fail "tests/$base is not test $n of DIR"
  ((n > 2)) || { same_bytes "$pkg/statements/english/example.$base" "$root/samples/$n" &&
    same_bytes "$pkg/statements/english/example.$base.a" "$tmp/tests/$n.a"; } || fail "example.$base is not sample $n"
done
! grep -lq $'\r' "$pkg"/tests/* || fail "a CR in the tests"

# The sources as they are; each solution's .desc with its file and tag.
for file in check.cpp files/check.cpp:export/polygon/check.cpp files/gen.cpp:generator/gen.cpp \
  files/testlib.h:testlib/testlib.h files/validator.cpp:validator/validator.cpp; do
  [[ $file == *:* ]] || file=$file:export/polygon/check.cpp
  cmp -s "$pkg/${file%:*}" "$root/${file#*:}" || fail "${file%:*} is not ${file#*:}"
done
while read -r tag path; do
  cmp -s "$pkg/$path" "$root/solutions/$(cd "$root/solutions" && echo */"${path#*/}")" || fail "$path is not the solution"
  tag=${tag^^}
  [[ $(<"$pkg/$path.desc") == "File name: ${path#*/}"$'\n'"Tag: ${tag//-/_}"$'\n'"Author: The vorna jury" ]] ||
    fail "$path.desc: $(<"$pkg/$path.desc")"
done < <(tags_of "$root")
pdf_states main "$pdf" 1 256 Vorna

# The statement's properties as a converter reads them: JSON with the sections of the statement,
# the limits, the file names and the samples, whose files are the tests.
python3 - "$pkg/statements/english" "$root/statement/problem.en.tex" <<'EOF' || fail "problem-properties.json"
import json, sys
folder, tex = sys.argv[1], open(sys.argv[2]).read()
read = json.load(open(folder + "/problem-properties.json"))
for key, start in (("legend", "Four slots"), ("input", "The input is"), ("output", "Output one integer")):
    assert read[key].startswith(start) and read[key] in tex and "\\section" not in read[key], key
assert (read["name"], read["timeLimit"], read["memoryLimit"]) == ("Vorna", 1000, 268435456), read
assert (read["inputFile"], read["outputFile"], read["notes"]) == ("vorna.in", "vorna.out", ""), read
for n, sample in enumerate(read["sampleTests"], 1):
    assert sample["inputFile"] == f"example.{n:02}" and sample["outputFile"] == f"example.{n:02}.a", sample
    assert sample["input"] == open(f"{folder}/example.{n:02}").read(), sample
    assert sample["output"] == open(f"{folder}/example.{n:02}.a").read(), sample
assert len(read["sampleTests"]) == 2
EOF

# The programs built meanwhile from the package: each without a word; gen's command line of
# problem.xml writes the tests again, the validator takes each, and the checker accepts each
# answer, in both protocols, and refuses another.
wait
for program in check check-cms gen validator; do
  [[ ! -s $tmp/bin/$program.log && -x $tmp/bin/$program ]] || fail "$program does not build: $(cat "$tmp/bin/$program.log")"
done
read -r -a cmd < <(sed -n 's/.*cmd="gen \([^"]*\)" from-file="3".*/\1/p' "$pkg/problem.xml")
(cd "$tmp/gen" && "$tmp/bin/gen" "${cmd[@]}") 2>/dev/null || fail "gen ${cmd[*]} fails"
for ((n = 1; n <= 54; n++)); do
  printf -v base '%02d' "$n"
  test=$pkg/tests/$base
  ((n <= 2)) || same_bytes "$tmp/gen/$n" "$test" || fail "gen ${cmd[*]} does not write tests/$base"
  "$tmp/bin/validator" <"$test" 2>/dev/null || fail "the validator refuses tests/$base"
  "$tmp/bin/check" "$test" "$test.a" "$test.a" 2>/dev/null || fail "the checker refuses the answer of tests/$base"
  [[ $("$tmp/bin/check-cms" "$test" "$test.a" "$test.a" 2>/dev/null) == 1.0 ]] ||
    fail "the checker under -DCMS refuses the answer of tests/$base"
done
status=0
"$tmp/bin/check" "$pkg/tests/01" "$pkg/tests/02.a" "$pkg/tests/01.a" 2>/dev/null || status=$?
((status == 1)) || fail "the checker gives the answer of another test status $status"

# The same command twice gives the job's zip.
for again in second third; do
  result "$again"
  [[ $status == 0 ]] || fail "the $again export failed: $err"
  same_package "$again" "$tmp/first" "$tmp/$again"
done

# The jury's limits and name, and the default seed.
result limits
[[ $status == 0 ]] || fail "limits: $err"
TREE=$tmp/limits xml_is limits "$tmp/limits-pkg/vorna" "Vorna &amp; &quot;Rows&quot;" 2500 536870912 "gen vorna"
grep -q '^  "timeLimit": 2500,$' "$tmp/limits-pkg/vorna/statements/english/problem-properties.json" ||
  fail "limits: problem-properties.json's time limit"

# Every solution of every folder, with its tag.
result extras
[[ $status == 0 ]] || fail "extras: $err"
TREE=$tmp/extras xml_is extras "$tmp/extras-pkg/vorna" Vorna 1000 268435456 "gen vorna"
for solution in time_limit_exceeded/vorna_slow.cpp run_time_error/vorna_exit.py accepted/vorna_copy.cpp; do
  cmp -s "$tmp/extras-pkg/vorna/solutions/${solution#*/}" "$tmp/extras/solutions/$solution" || fail "extras: no $solution"
done

# Each refusal: its message alone, and the old package as it was.
while IFS='|' read -r case _ _ _ message; do
  [[ -n $case ]] || continue
  result "$case"
  message=${message//TESTS/$tmp/seeded}
  [[ $case != no-test && $case != not-sample ]] || message=${message//$tmp\/seeded/$tmp/$case-tests}
  message=${message//BUILD/$tmp/$case-build}
  message=${message//PKG/$tmp/$case-pkg}
  # The failing mv says why, before the export.
  [[ $case != mv-* ]] || err=${err#mv: *$'\n'}
  [[ $status == 1 && $err == "polygon export: $message" ]] || fail "$case: status $status: $err"
  kept "$case" "$case-pkg"
done <<<"$refusals"
result failed-job
[[ $status == 1 && $err == *"polygon export: problem.xml: the time limit is 1000.0"*$'\n'"doall: the Polygon export failed" ]] ||
  fail "failed-job: status $status: $err"
kept failed-job failed-job-pkg
result shared
[[ $status == 1 && $err == "doall: --polygon needs a folder of its own, not that of --icpc or --cms, $tmp/shared-pkg" ]] ||
  fail "shared: status $status: $err"
kept shared shared-pkg

finish "Polygon package"
