#!/usr/bin/env bash
# Runs the judge of the build BUILD end to end on gen's tests with small fixture solutions of its
# own, in C++ and Python 3, one of each folder: the report's rows and solution lines, the answers,
# the same verdicts and slowest test one run at a time as side by side, the stop messages, a
# wrong command line, a runner that stops, and signals, after which nothing of a run is left.
# Usage: tests/judge/judge_test.sh BUILD
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"

judge=$build/judge
python=$(python3 -c 'import sys; print(sys.executable)') || {
  echo "FAILED: no python3 to run the Python fixtures with" >&2
  exit 1
}

# Until the runner greets and measures memory itself, a wrapper makes it speak the judge's
# interface: a greeting, and a fifth field.
runner=$build/runner
if [[ $("$runner" </dev/null | head -n 1) != runs\ * ]]; then
  runner=$tmp/runner
  cat >"$runner" <<EOF
#!/usr/bin/env bash
echo "runs each run under the limits of the runner of the build, which measures no memory"
fifo=\$(mktemp -u) && mkfifo "\$fifo"
"$build/runner" "\$@" <&0 >"\$fifo" &
runner=\$!
stop() {
  kill -s "\$1" \$runner
  wait \$runner
  rm -f "\$fifo"
  exit 1
}
for s in TERM INT HUP; do trap "stop \$s" \$s; done
while IFS= read -r line; do printf '%s 0\n' "\$line"; done <"\$fifo"
rm -f "\$fifo"
wait \$runner
EOF
  chmod +x "$runner"
fi

# The fixtures: one C++ program that behaves as its name says (fixture.cpp), and Python ones.
solutions=$tmp/solutions bin=$tmp/bin fixture=$build/tests/judge_fixture
mkdir -p "$bin" "$solutions"/{accepted,wrong_answer,time_limit_exceeded,run_time_error}
for solution in accepted/ref accepted/seven accepted/sluggish accepted/hang accepted/tardy accepted/blank \
  wrong_answer/plain wrong_answer/right time_limit_exceeded/slow run_time_error/crash; do
  cp "$root/tests/judge/fixture.cpp" "$solutions/$solution.cpp"
  cp "$fixture" "$bin/${solution#*/}"
done
cat >"$solutions/accepted/vorna_py.py" <<'EOF'
a = [int(v) for v in open("vorna.in").read().split()]
open("vorna.out", "w").write("%d\n" % sum(1 for i in range(4) if a[i] and a[i] in a[i + 1:]))
EOF
# Raises on the test of four empty slots, with a traceback on stderr.
cat >"$solutions/accepted/raises.py" <<'EOF'
a = [int(v) for v in open("vorna.in").read().split()]
sum(a) // sum(a)
open("vorna.out", "w").write("%d\n" % sum(1 for i in range(4) if a[i] and a[i] in a[i + 1:]))
EOF

# gen and the validator of the build beside the fixtures, as the judge finds them; gen's tests
# with two samples of this test's own, which the judge gets too; $distinct is the test of four
# different ranks, $empty the test of four empty slots.
ln -s "$build/gen" "$build/validator" "$bin/"
mkdir -p "$tmp/tests" "$tmp/samples"
(cd "$tmp/tests" && "$build/gen" vorna 2>/dev/null)
echo "7 12 7 7" >"$tmp/samples/1"
echo "8 0 13 0" >"$tmp/samples/2"
cp "$tmp/samples/1" "$tmp/samples/2" "$tmp/tests/"
distinct='' empty=''
for ((n = 3; n <= 54; n++)); do
  read -r -a a <"$tmp/tests/$n"
  [[ $(printf '%s\n' "${a[@]}" | grep -v '^0$' | sort -u | wc -l) != 4 ]] || distinct=$n
  [[ ${a[*]} != "0 0 0 0" ]] || empty=$n
done
[[ -n $distinct && -n $empty ]] || fail "gen wrote no test of four different ranks or of four empty slots"

# The judge's options for the fixtures, with the set in $tmp/$1/set and the scratch folder
# $tmp/$1/work, both made afresh, and the programs of ${bin_of_test:-$bin}. Python takes tens of
# ms of CPU time to start, more on a busy machine or beside a sanitizer build: the time limit of
# 600 ms leaves it six times that in its margin.
options_of() {
  rm -rf "${tmp:?}/$1"
  mkdir -p "$tmp/$1/set" "$tmp/$1/work"
  options=(--runner "${runner_of_test:-$runner}" --build "${bin_of_test:-$bin}"
    --sources "$solutions" --python "$python" --reject "$root/tests/reject"
    --sample-dir "$tmp/samples" --count 54 --samples 2 --gen-arg vorna --work "$tmp/$1/work"
    --set "$tmp/$1/set" --time-ms 600 --memory-mib 256 --output-kib 4096 --seed-text "gen vorna")
}

# Runs the judge with the fixtures' options and the remaining arguments, under the name $1, as
# run_pinned does.
judge_into() {
  local name=$1
  shift
  options_of "$name"
  run_pinned "$name" "$judge" "${options[@]}" "$@"
}

# Fills $status, $out and $err from the judge's run $1.
took() { status=$(<"$tmp/$1.status") out=$(<"$tmp/$1.out") err=$(<"$tmp/$1.err"); }

# Runs the judge as judge_into does, and fills $status, $out and $err.
judge() {
  judge_into "$@"
  took "$1"
}

# The row of test $1 in $out.
row() { grep -E "^ *$1  " <<<"$out" || true; }
# The line of solution $1 in $out.
line_of() { grep -E "^$1  " <<<"$out" || true; }

# The judge's runs of the sections below, side by side; each section takes its own.
set_of_five=(accepted/ref.cpp accepted/vorna_py.py wrong_answer/plain.cpp
  time_limit_exceeded/slow.cpp run_time_error/crash.cpp)
set_of_four=(accepted/ref.cpp wrong_answer/plain.cpp time_limit_exceeded/slow.cpp
  run_time_error/crash.cpp)
spawn judge_into many --reference ref "${set_of_five[@]}"
spawn judge_into one --jobs 1 --reference ref "${set_of_four[@]}"
spawn judge_into all --reference ref "${set_of_four[@]}"
spawn judge_into broken --reference ref accepted/blank.cpp accepted/raises.py accepted/ref.cpp \
  wrong_answer/right.cpp
spawn judge_into margin --reference ref accepted/ref.cpp accepted/sluggish.cpp
spawn judge_into seven --reference seven accepted/seven.cpp wrong_answer/plain.cpp
spawn judge_into tardy --reference tardy accepted/tardy.cpp accepted/hang.cpp wrong_answer/plain.cpp
wait

# --- Every folder, one fixture each, side by side and one at a time.
took many
[[ $status == 0 ]] || fail "five fixtures: exit status $status, not 0: $err"
[[ -z $err ]] || fail "five fixtures: stderr: $err"
[[ $(head -n 1 <<<"$out") == "test  pattern  a[0] a[1] a[2] a[3]  answer  ref  vorna_py  plain  slow  crash" ]] ||
  fail "five fixtures: the header: $(head -n 1 <<<"$out")"
[[ $(row 1) == "   1  xyxx        7   12    7    7       2  OK   OK        OK     OK    OK     sample" ]] ||
  fail "five fixtures: the row of sample 1: $(row 1)"
[[ $(row 2) == "   2  x0y0        8    0   13    0       0  OK   OK        WA     OK    OK     sample" ]] ||
  fail "five fixtures: the row of sample 2: $(row 2)"
[[ $(row "$distinct") == *"  OK   OK        OK     TL    OK     slow (CPU time)" ]] ||
  fail "five fixtures: the row of test $distinct: $(row "$distinct")"
[[ $(row "$empty") == *"       0  OK   OK        WA     OK    RE     crash (stderr: crash: an empty first slot)" ]] ||
  fail "five fixtures: the row of test $empty: $(row "$empty")"
for ((n = 1; n <= 54; n++)); do
  oracle "$(<"$tmp/tests/$n")"
  [[ $(<"$tmp/many/set/$n.a") == "$strict_answer" && $(wc -c <"$tmp/many/set/$n.a") == 2 ]] ||
    fail "five fixtures: answer $n is not $strict_answer and a line end"
  cmp -s "$tmp/many/set/$n" "$tmp/tests/$n" || fail "five fixtures: test $n is not as gen or the samples wrote it"
  [[ $(row "$n") == *" $strict_answer  OK   OK  "* ]] || fail "five fixtures: row $n: $(row "$n")"
done
grep -qxF "54 tests (2 samples)" <<<"$out" || fail "five fixtures: no count of the tests"
grep -qxF "patterns: the 52 tests of gen hold each of the 52 equality patterns once" <<<"$out" ||
  fail "five fixtures: no patterns line"
grep -qE "^runs " <<<"$out" || fail "five fixtures: no line of the runner's containment"
expected_lines=(
  "ref  +accepted  +C\+\+  +54 OK  +slowest [0-9]+ ms on test [0-9]+ \(0\.[0-4][0-9] of the time limit\)  +largest [0-9.]+ MiB on test [0-9]+ +as expected"
  "vorna_py  +accepted  +Python 3  +54 OK  +slowest .*  as expected"
  "plain  +wrong_answer  +C\+\+  +36 OK, 18 WA  +slowest .*  as expected"
  "slow  +time_limit_exceeded  +C\+\+  +53 OK, 1 TL  +slowest (9[0-9]{2}|[0-9]{4,}) ms on test $distinct \((1\.[5-9][0-9]|[2-9]\.[0-9]{2}) of the time limit\)  .*  as expected"
  "crash  +run_time_error  +C\+\+  +[0-9]+ OK, [0-9]+ RE  +slowest .*  as expected")
for expected in "${expected_lines[@]}"; do
  grep -qE "^$expected$" <<<"$out" || fail "five fixtures: no line like $expected: $(grep -E "as expected$" <<<"$out")"
done
# The solution lines are a table: each column starts where it starts on the others.
columns=$(grep -E "as expected$" <<<"$out" | awk '{ print index($0, "slowest") }' | sort -u | wc -l)
[[ $columns == 1 ]] || fail "five fixtures: the solution lines are not aligned"
# Each run's folder and stderr go once it is judged.
[[ $(cd "$tmp/many/work" && echo *) == "err gen tests validator" && -z $(ls -A "$tmp/many/work/err") ]] ||
  fail "five fixtures: runs left: $(cd "$tmp/many/work" && echo * err/*)"

# One run at a time and side by side give the same verdicts and the same slowest test, on the
# C++ fixtures (the Python one would only make this slower).
rows_of() { grep -E '^ +[0-9]+  ' "$tmp/$1.out"; }
slowest_of() { grep -E "^$2  " "$tmp/$1.out" | grep -oE 'on test [0-9]+ \(' | head -n 1; }
took one
[[ $status == 0 ]] || fail "--jobs 1: exit status $status: $err"
[[ $(rows_of one) == "$(rows_of all)" ]] || fail "--jobs 1 gives other verdicts than side by side"
[[ $(slowest_of one slow) == "on test $distinct (" && $(slowest_of all slow) == "on test $distinct (" ]] ||
  fail "the slowest test of slow is $(slowest_of one slow) one at a time, $(slowest_of all slow) side by side"

# --- The stops: the report in full, then one line naming the first broken rule.
took broken
[[ $status == 1 ]] || fail "broken rules: exit status $status, not 1"
[[ $err == "judge: blank (accepted) got WA by CMS's comparison on test 1 (7 12 7 7), but an accepted solution must get OK on every test" ]] ||
  fail "broken rules: stderr: $err"
[[ $(row 1) == *"  OK/WA(CMS)  OK      OK   OK     sample" ]] || fail "broken rules: row 1: $(row 1)"
grep -qE "^blank  +accepted  +C\+\+  +54 OK \(CMS: 54 WA\)  .*  got WA by CMS's comparison on test 1 \(7 12 7 7\), but an accepted solution must get OK on every test$" <<<"$out" ||
  fail "broken rules: the line of blank: $(line_of blank)"
grep -qE "^raises  +accepted  .*  got RE on test $empty \(0 0 0 0\), but an accepted solution must get OK on every test: ZeroDivisionError: integer division or modulo by zero$" <<<"$out" ||
  fail "broken rules: the line of raises: $(line_of raises)"
grep -qE "^right  +wrong_answer  .*  got no WA, which a wrong_answer solution must get on some test$" <<<"$out" ||
  fail "broken rules: the line of right: $(line_of right)"

took margin
[[ $status == 1 && $err =~ ^"judge: sluggish (accepted) took "[0-9]+" ms on test $distinct ($(<"$tmp/tests/$distinct")), more than half the time limit of 600 ms, which an accepted solution must keep to on every test (ac_to_time_limit 2)"$ ]] ||
  fail "margin: exit status $status: $err"

took seven
[[ $status == 1 && -z $out ]] || fail "no answer: exit status $status, stdout: $out"
[[ $err == "judge: test $empty (0 0 0 0): seven gave no answer (exit status 0, vorna.out holds \$'7\\n'): seven was here" ]] ||
  fail "no answer: stderr: $err"

# The stop at the reference's first test without an answer awaits its runs on the tests before,
# and no other: those of hang are stopped, and leave nothing.
took tardy
[[ $status == 1 && $err == "judge: test 2 (8 0 13 0): tardy gave no answer (exit status 0, vorna.out holds '')" ]] ||
  fail "a late answer to test 1: exit status $status: $err"
left=$(pgrep -af "$bin/hang" || true)
[[ -z $left ]] || fail "a late answer to test 1: runs of hang left: $left"

# A gen that writes test 3 twice, as 3 and 4.
mkdir "$tmp/repeats"
ln -s "$build/validator" "$bin/ref" "$tmp/repeats/"
printf '#!/bin/sh\n"%s" "$@" && cp 3 4\n' "$build/gen" >"$tmp/repeats/gen"
chmod +x "$tmp/repeats/gen"
pattern=$(grep -E '^ +3  ' "$tmp/many.out" | awk '{ print $2 }')
bin_of_test=$tmp/repeats judge repeated --reference ref accepted/ref.cpp
[[ $status == 1 && $err == "judge: gen's tests do not cover every equality pattern once: tests 3 4 all have the pattern $pattern" ]] ||
  fail "repeated pattern: exit status $status: $err"
grep -q "^ref  " <<<"$out" || fail "repeated pattern: no report before the stop"

# --- A wrong command line: exit 2, a message and the usage.
while IFS='|' read -r what args; do
  read -r -a words <<<"$args"
  judge usage "${words[@]}"
  [[ $status == 2 && $(head -n 1 <<<"$err") == judge:* && $err == *"usage: judge"* ]] ||
    fail "$what: exit status $status: $err"
done <<'EOF'
no solution|--reference ref
no reference|accepted/ref.cpp
a reference not in accepted|--reference right accepted/ref.cpp wrong_answer/right.cpp
an unknown folder|--reference ref accepted/ref.cpp slow/slow.cpp
an unknown language|--reference ref accepted/ref.cpp accepted/ref.java
no folder|--reference ref ref.cpp
two of one name|--reference ref accepted/ref.cpp wrong_answer/ref.py
a bad number|--reference ref --jobs 0 accepted/ref.cpp
an unknown option|--reference ref --fast 1 accepted/ref.cpp
EOF
run_into usage "$judge"
[[ $(<"$tmp/usage.status") == 2 ]] || fail "no arguments: exit status $(<"$tmp/usage.status")"

# --- A runner of the judge's interface that runs nothing, with its options; and runners that stop.
cat >"$tmp/fake-runner" <<'EOF'
#!/usr/bin/env bash
# Greets with its arguments; per request writes the answer 2 and says it exited; FAKE changes that.
# The runners of gen and the validator are the real one.
[[ " $* " != *" --no-namespaces "* ]] || exec "$REAL_RUNNER" "$@"
case ${FAKE:-} in
  mute) echo "exit 0 1 1 0" && exit 0 ;;
  stop) echo "runs nothing" && exit 3 ;;
esac
echo "runs nothing: a fake runner with $*"
while IFS= read -r -d '' f && IFS= read -r -d '' f && IFS= read -r -d '' f && IFS= read -r -d '' f &&
  IFS= read -r -d '' dir && IFS= read -r -d '' f && IFS= read -r -d '' f && IFS= read -r -d '' f &&
  IFS= read -r -d '' argc; do
  for ((i = 0; i < argc; i++)); do IFS= read -r -d '' f; done
  echo 2 >"$dir/vorna.out"
  [[ ${FAKE:-} != short ]] || { echo "exit 0 1 1" && continue; }
  [[ ${FAKE:-} != signal || $dir != *-54 ]] || kill -s TERM "$PPID"
  echo "exit 0 1 1 2048"
done
EOF
chmod +x "$tmp/fake-runner"
export REAL_RUNNER=$runner
runner_of_test=$tmp/fake-runner judge fake --runner-option --no-cgroup --hide /x \
  --reference ref accepted/ref.cpp accepted/vorna_py.py
[[ $status == 0 ]] || fail "fake runner: exit status $status: $err"
grep -qxF "runs nothing: a fake runner with --no-cgroup --hide /x" <<<"$out" ||
  fail "fake runner: not started with its options"
grep -qE "^ref  .*  largest 2\.0 MiB on test 1  as expected$" <<<"$out" ||
  fail "fake runner: the memory of the runs: $(line_of ref)"
while IFS='|' read -r fake message; do
  FAKE=$fake runner_of_test=$tmp/fake-runner judge "fake-$fake" --reference ref accepted/ref.cpp
  [[ $status == 1 && $err == "$message" ]] || fail "runner $fake: exit status $status: $err"
done <<'EOF'
stop|judge: the runner stopped (exit status 3)
short|judge: the runner stopped (it wrote exit\ 0\ 1\ 1)
mute|judge: the runner stopped (it began with exit\ 0\ 1\ 1\ 0)
EOF

# --- Signals: the judge stops its runners, which kill their runs, waits for them, and exits 128 +
# the signal; SIGNAL@runners goes to the runners instead, which the judge takes as its own. With
# SIGHUP, no --jobs, on one processor: a runner for each processor that it may use.
for signal in TERM INT HUP TERM@runners; do
  options_of signal
  jobs=(--jobs 2) pin=() wanted=2
  [[ $signal != HUP ]] || jobs=() pin=(taskset -c "${usable[0]}") wanted=1
  (cd "$tmp" && exec "${pin[@]}" "$judge" "${options[@]}" "${jobs[@]}" --time-ms 2000 --reference ref \
    accepted/ref.cpp accepted/hang.cpp) >"$tmp/signal.out" 2>"$tmp/signal.err" &
  pid=$!
  for ((i = 0; i < 500; i++)); do
    [[ ! -e $tmp/signal/work/hang-1/started ]] || break
    sleep 0.01
  done
  [[ -e $tmp/signal/work/hang-1/started ]] || fail "SIG$signal: hang never started"
  mapfile -t runners < <(pgrep -P "$pid")
  ((${#runners[@]} == wanted)) || fail "SIG$signal: ${#runners[@]} runners, not $wanted"
  if [[ $signal == *@runners ]]; then
    kill -s "${signal%@*}" "${runners[@]}"
  else
    kill -s "$signal" "$pid"
  fi
  status=0
  wait "$pid" || status=$?
  expected=$((128 + $(kill -l "${signal%@*}")))
  [[ $status == "$expected" && ! -s $tmp/signal.err ]] ||
    fail "SIG$signal: exit status $status, not $expected: $(<"$tmp/signal.err")"
  left=$(pgrep -af "$bin/hang" || true)
  [[ -z $left ]] || fail "SIG$signal: left running: $left"
  for runner_pid in "${runners[@]}"; do
    ! still_runs "$runner_pid" || fail "SIG$signal: the runner $runner_pid was left running"
  done
  [[ -z $(ls -A "$tmp/signal/set") ]] || fail "SIG$signal: the set was written"
done

# A signal that comes with the last result: the judge stops at it, and writes no test set.
FAKE=signal runner_of_test=$tmp/fake-runner judge late --jobs 1 --reference ref accepted/ref.cpp
[[ $status == 143 && -z $(ls -A "$tmp/late/set") ]] ||
  fail "a signal with the last result: exit status $status, set: $(ls -A "$tmp/late/set")"

finish judge
