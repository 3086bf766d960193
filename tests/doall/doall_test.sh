#!/usr/bin/env bash
# Runs ./doall.sh as a jury member does, with the programs of the build BUILD: its command line,
# its report, and where its files land. Broken programs and limits are in doall_limits_test.sh.
# Usage: tests/doall/doall_test.sh BUILD
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"

doall "$root" --help
[[ $status == 0 && $out == Usage:* && $out == *'"vorna"'* && $out == *--out=DIR* && $out == *'--cms PKGDIR, --cms=PKGDIR'* ]] ||
  fail "--help: status $status: $out"

# Refused before anything runs: exit 2, the reason, the usage.
words=()
while IFS='|' read -r args reason; do
  eval "words=($args)"
  doall "$root" "${words[@]}"
  [[ $status == 2 && -z $out && $err == "doall: $reason"$'\n'Usage:* ]] || fail "$args: status $status: $err"
done <<'EOF'
--no-such-option|unknown option --no-such-option
--out|--out needs a value
--icpc|--icpc needs a value
--build|--build needs a value
--icpc-format|--icpc-format needs a value
--out=|--out needs a value
--icpc=|--icpc needs a value
--build=|--build needs a value
--cms|--cms needs a value
--cms=|--cms needs a value
--out ''|--out needs a value
--icpc p --icpc-format 2024|--icpc-format is legacy or 2025-09, not 2024
--icpc-format=legacy|--icpc-format needs --icpc
EOF

doall "$root" --build "$tmp/no-such-build"
[[ $status == 1 && $err == "doall: no build tree $tmp/no-such-build" ]] || fail "--build of nothing: $err"

# The pattern of the values $@ in gen's letters, written apart from doall.sh's own.
pattern() {
  local v p='' seen=''
  for v; do
    if ((v == 0)); then
      p+=0
    else
      [[ " $seen " == *" $v "* ]] || seen+=" $v"
      read -r -a ranks <<<"$seen"
      for i in "${!ranks[@]}"; do [[ ${ranks[i]} != "$v" ]] || p+=${letters:i:1}; done
    fi
  done
  echo "$p"
}
letters=xyzt

# How the command line reaches gen, and where the files land: each row runs doall.sh in $tmp/cwd
# with ARGS and compares the tests in DIR with those of gen run directly on GEN_ARGS; PKGDIR, if
# given, must then hold the package. B is a build tree of its own, whose default DIR is B/testset.
rows='
several|--build=B --out o1 a b c|a b c|o1|
both sides of --|--build B --out o2 a -- b -c|a b -c|o2|
one that starts with -|--build B --out o3 -- -x|-x|o3|
-- alone|--build B --out o4 --|vorna|o4|
--out= with =|--build B --out=o=5 x|x|o=5|
--icpc= with =, relative|--build B --out o6 --icpc=p=6 y|y|o6|p=6
--icpc relative|--build B --out o7 --icpc p7|vorna|o7|p7
--build= with =|--build=../b=7 --out o8 z|z|o8|
no --out|--build B w|w|../b/testset|
a name of an option|--build B --out o10 icpc out|icpc out|o10|
-- silences that warning|--build B --out o11 -- build help|build help|o11|
--cms= with =, relative|--build B --out o12 --cms=c=12 v|v|o12|c=12
'
# Starts the rows, in a copy of the tree and with a runner that forgoes containment: they are
# about the command line.
start_rows() {
  copy_tree tree
  bare_build b
  ln -s "$tmp/b" "$tmp/b=7"
  mkdir "$tmp/cwd"
  landed=()
  while IFS='|' read -r name args expected dir pkg; do
    [[ -n $name ]] || continue
    eval "words=(${args//B/../b})"
    spawn in_dir "$tmp/cwd" doall_into "row $name" "$tmp/tree" "${words[@]}"
    [[ $dir == ../* ]] || landed+=("$dir")
    [[ -z $pkg ]] || landed+=("$pkg")
  done <<<"$rows"
}

# Two runs with one command line, one into a folder with spaces in its name, with a private
# TMPDIR that they must leave empty.
mkdir "$tmp/private"
first="$tmp/first set"
TMPDIR=$tmp/private spawn doall_into first "$root" --build "$build" --out "$first" -- -seed with spaces
TMPDIR=$tmp/private spawn doall_into second "$root" --build "$build" --out "$tmp/second" -- -seed with spaces
start_rows
wait
result first
[[ $status == 0 && -z $err ]] || fail "doall: status $status: $err"
report=$out
result second
[[ $status == 0 ]] || fail "second doall: status $status: $err"
diff -r "$first" "$tmp/second" >/dev/null || fail "two runs with the same command line differ"
# The same but for the times and sizes of the runs and where the tests are.
[[ $(sed -E 's/ (slowest|largest) .*//' <<<"${report%$'\n'*}") == "$(sed -E 's/ (slowest|largest) .*//' <<<"${out%$'\n'*}")" ]] ||
  fail "two runs report differently"
[[ -z $(ls -A "$tmp/private") ]] || fail "doall left files in TMPDIR: $(ls -A "$tmp/private")"
gen_tests direct -seed with spaces
same_tests "$first" "$tmp/direct" || fail "the tests are not those of gen -seed with spaces"

# Every row against the oracle: the values of the test, its pattern, the reference's answer and
# each solution's verdict, in the columns of the header: the solutions by folder, then by name.
read -r -a words <<<"$(head -n 1 <<<"$report")"
[[ ${words[*]} == 'test pattern a[0] a[1] a[2] a[3] answer vorna_python vorna_strict vorna_plain' ]] ||
  fail "header: $(head -n 1 <<<"$report")"
wrong=()
for n in $(seq 1 54); do
  [[ -f $first/$n && -f $first/$n.a ]] || { fail "test $n or its answer is missing"; continue; }
  oracle "$(<"$first/$n")"
  [[ $(<"$first/$n.a") == "$strict_answer" ]] || fail "$n.a is not $strict_answer"
  verdict=OK
  ((plain_answer == strict_answer)) || { verdict=WA && wrong+=("$n"); }
  # shellcheck disable=SC2046
  expected="$n $(pattern $(<"$first/$n")) $(<"$first/$n") $strict_answer OK OK $verdict"
  ((n > 2)) || expected+=" sample"
  read -r -a words <<<"$(sed -n "$((n + 1))p" <<<"$report")"
  [[ ${words[*]} == "$expected" ]] || fail "row $n: $(sed -n "$((n + 1))p" <<<"$report"), not $expected"
done
[[ $(find "$first" -type f | wc -l) == 108 ]] || fail "DIR holds other files than the tests and answers"
{ cmp -s "$root/samples/1" "$first/1" && cmp -s "$root/samples/2" "$first/2"; } ||
  fail "tests 1 and 2 are not the samples"
# The summary, line by line, as patterns.
slowest='slowest [0-9]+ ms on test [0-9]+ \(0\.[0-9]+ of the time limit\)'
largest='largest [0-9]+\.[0-9] MiB on test [0-9]+'
expected=(
  "54 tests \(2 samples\)"
  "patterns: the 52 tests of gen hold each of the 52 equality patterns once"
  "runs (contained|bounded) [^:]+(: .+)?"
  "vorna_python +accepted +Python 3 +54 OK +$slowest +$largest +as expected"
  "vorna_strict +accepted +C\+\+ +54 OK +$slowest +$largest +as expected"
  "vorna_plain +wrong_answer +C\+\+ +$((54 - ${#wrong[@]})) OK, ${#wrong[@]} WA +$slowest +$largest +as expected"
  "limits: 1 s of CPU time, 256 MiB of memory and 4 MiB of output per run \(problem.yaml\)"
)
[[ -z $sanitized ]] ||
  expected+=("memory limit off: the programs are sanitizer builds, which cannot run under an address-space limit")
expected+=(
  "gen's command line: gen -seed with spaces"
  "programs of the build ${build//./\\.}( \\(Release\\))?"
  "tests and answers of vorna_strict \(N\.a\) are in ${first//./\\.}"
)
mapfile -t summary < <(tail -n +56 <<<"$report")
((${#summary[@]} == ${#expected[@]})) || fail "the summary has ${#summary[@]} lines: ${summary[*]}"
for i in "${!expected[@]}"; do
  [[ ${summary[i]:-} =~ ^${expected[i]}$ ]] || fail "summary line $((i + 1)): ${summary[i]:-}, not ${expected[i]}"
done

# The rows, started above.
while IFS='|' read -r name args expected dir pkg; do
  [[ -n $name ]] || continue
  result "row $name"
  eval "words=($expected)"
  gen_tests "gen $name" "${words[@]}"
  [[ $status == 0 ]] || { fail "$name: status $status: $err"; continue; }
  same_tests "$tmp/cwd/$dir" "$tmp/gen $name" || fail "$name: $dir does not hold the tests of gen $expected"
  [[ -z $pkg || -f $tmp/cwd/$pkg/vorna.zip ]] || fail "$name: no package in $pkg"
  [[ $out == *$'\n'"gen's command line: gen $expected"$'\n'* || $expected == vorna ]] ||
    fail "$name: the report names another command line: $out"
done <<<"$rows"
[[ $(ls -A "$tmp/cwd") == "$(printf '%s\n' "${landed[@]}" | sort)" ]] ||
  fail "the rows left other files in the current directory: $(ls -A "$tmp/cwd")"

# A GEN_ARG that is an option's name without dashes is warned of, unless it follows --.
result "row a name of an option"
[[ $err == "doall: warning: icpc is taken as part of gen's seed; an option needs its dashes (--icpc), and -- before the GEN_ARGs silences this warning"$'\n'"doall: warning: out is taken"* ]] ||
  fail "no warning for icpc and out: $err"
result "row -- silences that warning"
[[ -z $err ]] || fail "-- does not silence the warning: $err"
result "row --icpc relative"
[[ $out == *$'\n'"gen's command line: gen vorna (the default seed)"$'\n'* ]] || fail "default seed: $out"
diff -r "$tmp/cwd/o7" "$tmp/cwd/o4" >/dev/null || fail "no GEN_ARG is not the seed vorna"

finish "doall"
