#!/usr/bin/env bash
# Writes the Polygon package from a verified test set: PKGDIR/vorna/ and PKGDIR/vorna.zip, which
# holds problem.xml at its top, both complete or neither replaced, for the systems that import
# Polygon's format (ejudge, PCMS2, Codeforces' gyms, CMS's Polygon loader, the converters to
# DOMjudge). Those importers differ, and the strictest refuses a name it does not know, so the
# export checks the package by their rules before it places it. GEN_ARGs are gen's command line
# that made the set's tests 3 to 54 (default: the job's default seed), which problem.xml gives as
# their generator's line; the export runs BUILD's gen with them to check that it makes them
# again. With --statement it takes that rendered statement PDF, else it renders one.
# Usage: export/polygon.sh [--statement PDF] BUILD TESTSET PKGDIR [-- GEN_ARG...]   (./doall.sh
# --polygon runs it once every check has passed, with the job's GEN_ARGs)
set -euo pipefail

# shellcheck source=export/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
usage="usage: export/polygon.sh [--statement PDF] BUILD TESTSET PKGDIR [-- GEN_ARG...]"
options=("$@") gen_args=("$default_seed")
for ((k = 0; k < $#; k++)); do
  [[ ${options[k]} != -- ]] || { gen_args=("${options[@]:k+1}") && options=("${options[@]:0:k}") && break; }
done
read_command_line 3 3 ${options[@]+"${options[@]}"}
tests=${args[1]}
# The names that problem.xml may hold, each element with its attributes: those that ejudge's
# strict reader knows, of which the importers read the ones that this export writes.
declare -A known_attributes=(
  [problem]='revision short-name url' [names]='' [name]='language value' [statements]=''
  [statement]='charset language mathjax path type' [judging]='cpu-name cpu-speed input-file output-file run-count'
  [testset]='name' [time-limit]='' [memory-limit]='' [test-count]='' [input-path-pattern]=''
  [answer-path-pattern]='' [tests]='' [test]='cmd description from-file group method points sample verdict'
  [files]='' [resources]='' [file]='path type' [executables]='' [executable]='' [source]='path type'
  [binary]='path type' [assets]='' [checker]='name type' [copy]='path' [validators]='' [validator]=''
  [interactor]='' [solutions]='' [solution]='tag' [properties]='' [property]='name value' [stresses]=''
  [tags]='' [tag]='value'
)
# The tags of the solutions' folders, the reference's main; and what the importers call them. No
# importer has a word for a run-time error or for brute_force's rule (TL or RE somewhere, never WA):
# rejected, incorrect by any verdict, holds both.
declare -A folder_tags=([accepted]=accepted [wrong_answer]=wrong-answer
  [time_limit_exceeded]=time-limit-exceeded [run_time_error]=rejected [rejected]=rejected
  [brute_force]=rejected)
known_tags=' main accepted wrong-answer presentation-error time-limit-exceeded time-limit-exceeded-or-accepted time-limit-exceeded-or-memory-limit-exceeded memory-limit-exceeded rejected failed '
# The sources' types, by extension, as Polygon names its languages.
declare -A source_types=([cpp]=cpp.g++17 [py]=python.3 [h]=h.g++)
# The programs of files/, from the package's sources: the generator's name is its command's.
testlib=testlib/testlib.h checker=export/polygon/check.cpp generator=generator/gen.cpp validator=validator/validator.cpp

# Stops the export with the message $*.
die() {
  echo "polygon export: $*" >&2
  exit 1
}

# Fills $escaped with $1, its characters that XML reserves written as references.
xml_escape() {
  escaped=${1//&/"&amp;"}
  escaped=${escaped//</"&lt;"}
  escaped=${escaped//>/"&gt;"}
  escaped=${escaped//\"/"&quot;"}
}

# Prints $1 as a JSON string; stops on a control character that the statement should not hold.
json_string() {
  local text=${1//\\/\\\\}
  text=${text//\"/\\\"}
  text=${text//$'\n'/\\n}
  text=${text//$'\t'/\\t}
  [[ ! $text =~ [[:cntrl:]] ]] || die "statement: problem.en.tex holds a control character"
  printf '"%s"' "$text"
}

# Fills $in and $ans with the paths of test $1 and its answer: tests/01 and tests/01.a.
test_paths() {
  printf -v in 'tests/%02d' "$1"
  ans=$in.a
}

# Fills $tag with the tag of the solution FOLDER/NAME.EXT $1: main for the reference, else its
# folder's.
solution_tag() {
  local name=${1#*/}
  tag=${folder_tags[${1%%/*}]}
  [[ ${name%.*} != "$reference" ]] || tag=main
}

# Prints the element <source> of the package's file $1, typed by its extension.
source_element() {
  printf '<source path="%s" type="%s"/>' "$1" "${source_types[${1##*.}]}"
}

# Prints the tests of the testset: the samples entered by hand, the others gen's, each the file
# that gen's command line writes under its number.
test_elements() {
  local n arg cmd=${generator##*/}
  cmd=${cmd%.*}
  for arg in ${gen_args[@]+"${gen_args[@]}"}; do cmd+=" $arg"; done
  xml_escape "$cmd"
  for ((n = 1; n <= test_count; n++)); do
    if ((n <= sample_count)); then
      echo '                <test method="manual" sample="true"/>'
    else
      echo "                <test cmd=\"$escaped\" from-file=\"$n\" method=\"generated\"/>"
    fi
  done
}

# Prints problem.xml.
problem_xml() {
  local solution tag
  xml_escape "$title"
  cat <<XML
<?xml version="1.0" encoding="utf-8" standalone="no"?>
<problem revision="1" short-name="$short_name">
    <names>
        <name language="english" value="$escaped"/>
    </names>
    <statements>
        <statement language="english" path="statements/.pdf/english/problem.pdf" type="application/pdf"/>
    </statements>
    <judging input-file="$short_name.in" output-file="$short_name.out">
        <testset name="tests">
            <time-limit>$time_ms</time-limit>
            <memory-limit>$memory_bytes</memory-limit>
            <test-count>$test_count</test-count>
            <input-path-pattern>tests/%02d</input-path-pattern>
            <answer-path-pattern>tests/%02d.a</answer-path-pattern>
            <tests>
$(test_elements)
            </tests>
        </testset>
    </judging>
    <files>
        <resources>
            <file path="files/${testlib##*/}" type="${source_types[h]}"/>
        </resources>
        <executables>
            <executable>
                $(source_element "files/${generator##*/}")
            </executable>
            <executable>
                $(source_element "files/${validator##*/}")
            </executable>
        </executables>
    </files>
    <assets>
        <checker name="std::wcmp.cpp" type="testlib">
            $(source_element "files/${checker##*/}")
            <copy path="${checker##*/}"/>
        </checker>
        <validators>
            <validator>
                $(source_element "files/${validator##*/}")
            </validator>
        </validators>
        <solutions>
XML
  for solution in "${solutions[@]}"; do
    solution_tag "$solution"
    echo "            <solution tag=\"$tag\">"
    echo "                $(source_element "solutions/${solution#*/}")"
    echo "            </solution>"
  done
  cat <<XML
        </solutions>
    </assets>
</problem>
XML
}

# Prints the statement's section that starts after the line $1 and ends before the line $2 (or
# at the end), without the blank lines around it.
section() {
  FROM=$1 TO=$2 awk '
    on && ENVIRON["TO"] != "" && $0 == ENVIRON["TO"] { exit }
    on { lines[++n] = $0 }
    $0 == ENVIRON["FROM"] { on = 1 }
    END {
      first = 1
      while (first <= n && lines[first] == "") first++
      while (n >= first && lines[n] == "") n--
      for (k = first; k <= n; k++) print lines[k]
    }' "$package_root/statement/problem.en.tex"
}

# Fills $content with the bytes of the file $1, and returns 1 when it cannot read them all: at a
# NUL byte, which no test holds, a read that succeeds has stopped short.
read_file() {
  content=''
  ! IFS= read -r -d '' content <"$1" 2>/dev/null && [[ -f $1 ]]
}

# Prints problem-properties.json, the statement as the converters read it: its sections, the
# limits, the file names and the samples, whose files lie beside it.
properties_json() {
  local n example samples='' content
  for ((n = 1; n <= sample_count; n++)); do
    printf -v example 'example.%02d' "$n"
    read_file "$tests/$n"
    samples+="${samples:+, }{\"input\": $(json_string "$content"), "
    read_file "$tests/$n.a"
    samples+="\"output\": $(json_string "$content"),"
    samples+=" \"inputFile\": \"$example\", \"outputFile\": \"$example.a\"}"
  done
  cat <<JSON
{
  "name": $(json_string "$title"),
  "language": "english",
  "legend": $(json_string "$(section "\\problemname{${meta[name]}}" '\section*{Input}')"),
  "input": $(json_string "$(section '\section*{Input}' '\section*{Output}')"),
  "output": $(json_string "$(section '\section*{Output}' '')"),
  "interaction": null,
  "notes": "",
  "tutorial": null,
  "inputFile": "$short_name.in",
  "outputFile": "$short_name.out",
  "timeLimit": $time_ms,
  "memoryLimit": $memory_bytes,
  "sampleTests": [$samples]
}
JSON
}

# Writes each solution to solutions/ with its .desc, which names its file and tag.
write_solutions() {
  local solution name tag
  for solution in "${solutions[@]}"; do
    name=${solution#*/}
    solution_tag "$solution"
    tag=${tag^^}
    cp "$package_root/solutions/$solution" "$package/solutions/$name" || die "solutions: cannot copy $solution"
    printf 'File name: %s\nTag: %s\n%s' "$name" "${tag//-/_}" "${meta[author]:+Author: ${meta[author]}$'\n'}" \
      >"$package/solutions/$name.desc" || die "solutions: cannot write $name.desc"
  done
}

# Stops unless problem.xml keeps the importers' rules: only known names, one testset tests, an
# integer time limit in ms, a memory limit in bytes of whole MiB, as many tests as test-count and
# test files, samples marked true or not at all, known tags with one main, and every file that it
# names in the package.
check_problem_xml() {
  local xml=$package/problem.xml element attributes attribute pair value count=0 mains=0
  local -a tags
  mapfile -t tags < <(grep -o '<[^>]*>' "$xml")
  for element in "${tags[@]}"; do
    [[ $element =~ ^\<[/?!] ]] && continue
    attributes=${element#<}
    attributes=${attributes%>}
    attributes=${attributes%/}
    read -r element attributes <<<"$attributes"
    [[ -n ${known_attributes[$element]+set} ]] || die "problem.xml: <$element> is no element that the importers know"
    while [[ $attributes =~ ^([a-z-]+)=\"([^\"]*)\"\ *(.*)$ ]]; do
      attribute=${BASH_REMATCH[1]} value=${BASH_REMATCH[2]} attributes=${BASH_REMATCH[3]}
      [[ " ${known_attributes[$element]} " == *" $attribute "* ]] ||
        die "problem.xml: $attribute is no attribute of <$element> that the importers know"
      pair="$element@$attribute"
      case $pair in
        test@sample) [[ $value == true ]] || die "problem.xml: sample=\"$value\"; a test is a sample by sample=\"true\", else it has none" ;;
        testset@name) [[ $value == tests ]] || die "problem.xml: the testset is $value, not tests, the one that the importers read" ;;
        solution@tag)
          [[ $known_tags == *" $value "* ]] || die "problem.xml: the tag $value is not one that the importers know"
          [[ $value != main ]] || mains=$((mains + 1))
          ;;
        file@path | source@path | copy@path | statement@path)
          [[ -f $package/$value ]] || die "problem.xml: $value, which <$element> names, is not in the package"
          ;;
      esac
    done
    [[ -z $attributes ]] || die "problem.xml: <$element> holds $attributes, which is no attribute"
    [[ $element != test ]] || count=$((count + 1))
  done
  ((mains == 1)) || die "problem.xml: $mains solutions tagged main, not one"
  value=$(grep -c '<testset ' "$xml") || true
  ((value == 1)) || die "problem.xml: $value testsets, not the one testset tests"
  value=$(sed -n 's|^ *<time-limit>\(.*\)</time-limit>$|\1|p' "$xml")
  [[ $value =~ ^[1-9][0-9]*$ ]] || die "problem.xml: the time limit is $value, not a whole number of milliseconds"
  value=$(sed -n 's|^ *<memory-limit>\(.*\)</memory-limit>$|\1|p' "$xml")
  { [[ $value =~ ^[1-9][0-9]*$ ]] && ((value % 1048576 == 0)); } ||
    die "problem.xml: the memory limit is $value, not a number of bytes of whole MiB"
  value=$(sed -n 's|^ *<test-count>\(.*\)</test-count>$|\1|p' "$xml")
  [[ $value == "$count" && $count == "$test_count" && -f $package/tests/$count && ! -e $package/tests/$((count + 1)) ]] ||
    die "problem.xml: test-count is $value, but it lists $count tests and there are $test_count test files"
}

# Succeeds when the files $1 and $2 hold the same bytes, read by the shell itself: a cmp for
# each of the hundreds of files would cost more than the rest of the export.
same_file() {
  local first
  read_file "$1" && first=$content && read_file "$2" && [[ $content == "$first" ]]
}

# Stops unless the package's tests are TESTSET's with LF line ends, the samples are samples/ and
# the statement's examples, and gen's command line, run from BUILD, writes tests 3 to 54 again.
check_tests() {
  local n example cached
  for ((n = 1; n <= test_count; n++)); do
    test_paths "$n"
    { same_file "$package/$in" "$tests/$n" && same_file "$package/$ans" "$tests/$n.a"; } ||
      die "$in: not test $n of $tests and its answer"
    { [[ $content != *$'\r'* ]] && read_file "$package/$in" && [[ $content != *$'\r'* ]]; } ||
      die "$in: a CR; the tests and answers end their lines with LF alone"
    if ((n <= sample_count)); then
      printf -v example 'statements/english/example.%02d' "$n"
      { same_file "$package/$in" "$package_root/samples/$n" && same_file "$package/$in" "$package/$example" &&
        same_file "$package/$ans" "$package/$example.a"; } ||
        die "$in: not the sample samples/$n, or not the statement's $example"
    fi
  done
  # The importers build gen with the package's testlib.h, whose random numbers another one's
  # differ from: then the command line would make other tests.
  cached=$(sed -n 's/^TESTLIB_DIR:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null) || true
  [[ -z $cached ]] ||
    die "gen: $build built it with $cached/testlib.h, not the package's files/testlib.h that the importers build it with: export from a build with the package's own"
  mkdir "$work/gen" || die "gen: cannot create a folder to run it in"
  (cd "$work/gen" && exec "$build/gen" "${gen_args[@]}") >/dev/null 2>&1 || die "gen: $build/gen ${gen_args[*]} failed"
  for ((n = sample_count + 1; n <= test_count; n++)); do
    same_file "$work/gen/$n" "$tests/$n" ||
      die "problem.xml: test $n is not what its command line, gen ${gen_args[*]}, writes: give the GEN_ARGs that made $tests"
  done
}

# Stops unless every solution of solutions/ is in the package, as it is.
check_solutions() {
  local solution
  for solution in "${solutions[@]}"; do
    same_file "$package/solutions/${solution#*/}" "$package_root/solutions/$solution" ||
      die "solutions/${solution#*/}: not solutions/$solution"
    grep -q "<source path=\"solutions/${solution#*/}\"" "$package/problem.xml" ||
      die "problem.xml: no <solution> of solutions/${solution#*/}"
  done
}

build=$(cd "${args[0]}" 2>/dev/null && pwd) || die "no build tree ${args[0]}"
read_problem
memory_bytes=$((10#${meta[limits.memory]} * 1048576))
read_solutions || die "$solutions_error"
for arg in "${gen_args[@]}"; do
  [[ $arg =~ ^[[:graph:]]+$ ]] ||
    die "gen: its argument '$arg' is empty or holds white space, which the generator line of a test cannot hold"
done
stage_package "${args[2]}"
(cd "$package" && mkdir -p tests files solutions statements/.pdf/english statements/english) ||
  die "layout: cannot create the folders"
copy_tests test_paths
for ((n = 1; n <= sample_count; n++)); do
  printf -v example 'statements/english/example.%02d' "$n"
  { copy_file "$tests/$n" "$package/$example" && copy_file "$tests/$n.a" "$package/$example.a"; } ||
    die "statement: cannot copy sample $n"
done
for file in "$testlib" "$checker" "$generator" "$validator"; do
  cp "$package_root/$file" "$package/files/" || die "files: cannot copy $file"
done
# Polygon's own packages hold the checker at the top too, where CMS looks when files/ has none.
cp "$package_root/$checker" "$package/" || die "files: cannot copy $checker"
write_solutions
put_statement statements/.pdf/english/problem.pdf
properties_json >"$package/statements/english/problem-properties.json" || die "statement: cannot write problem-properties.json"
problem_xml >"$package/problem.xml" || die "metadata: cannot write problem.xml"
check_problem_xml
check_tests
check_solutions
seal_package top
place_package
