#!/usr/bin/env bash
# Runs ./doall.sh with one program broken at a time, as a build tree for --build that holds the
# real programs and the broken one: each kind of run meets its own limits, vorna_plain gets the
# verdict a judge gives, each failure stops the job with its message, nothing of a run outlives the
# job, and a failing run leaves DIR and an earlier ICPC package as they were. The runs use a time
# limit of 0.25 s, set in a copy of the limits file, so that the limits are met soon.
# Usage: tests/doall_limits_test.sh BUILD
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

copy_tree fast problem.yaml 's/^  time_limit: 1$/  time_limit: 0.25/'
burn=$build/tests/burn

# The job that judges them all: on each of the tests 3, 4, ... in turn (found by its line)
# vorna_plain does one thing of this table, VERDICT|NOTE|DOES, and gets VERDICT (= for the one its
# answer gets) with the row's NOTE; the real program does the rest. DOES is a shell script (REAL
# for the real program, BURN for tests/burn.cpp, HERE for the fixture's folder, which holds
# one-write and deep-stack, the real program with a line of C++ of their own before its count).
# shellcheck disable=SC2016
plain_does='
TL|(CPU time)|while :; do :; done
TL|(wall clock)|exec sleep 60
OL||exec yes 1 >vorna.out
OL||exec HERE/one-write
RE|(memory limit)|exec BURN 0 300 REAL
TL|(CPU time)|exec BURN 400 0 REAL
=||exec BURN 150 0 REAL
=||sleep 0.5; exec REAL
=||exec HERE/deep-stack
TL|(CPU time)|for i in 1 2 3 4; do (while :; do :; done) & done; exec sleep 60
=||setsid sh -c "echo \$\$ >>HERE/pids; exec sleep 60" & REAL
=||perl -e "setpgrp(0, 0); exec q(sh), q(-c), q(echo \$\$ >>HERE/pids; exec sleep 60)" & REAL
RE||kill -XCPU $$
RE||kill -XFSZ $$
RE||kill -ABRT $$
RE||REAL; exit 1
WA||exit 0
=||REAL && read x <vorna.out && printf %s "$x" >vorna.out
=||REAL && read x <vorna.out && printf " \t%s\r\n\n\v" "$x" >vorna.out
WA||REAL && read x <vorna.out && echo "0$x" >vorna.out
WA||REAL && read x <vorna.out && echo "$x $x" >vorna.out
WA||REAL && printf "\0" >>vorna.out
WA||REAL && mv vorna.out answer && ln -s answer vorna.out
'
# In the same job, on the tests 54, 53, ...: what vorna_strict does and still answers in time.
strict_does='
sleep 0.4; exec REAL
exec HERE/deep-stack
'
# The C++ lines of one-write and deep-stack: a stack of MIB MiB, far past the usual 8 MiB;
# vorna_strict's is smaller, since its page faults count as its CPU time, which must stay under
# half the limit.
one_write='static char big[10 << 20]; memset(big, 0x31, sizeof big); return write(1, big, sizeof big) < 0;'
deep_stack='volatile char* deep = static_cast<char*>(alloca(MIBL << 20)); for (long i = 0; i < MIBL << 20; i += 4096) deep[i] = 1;'

# The jobs of one broken program each, which stop the job or change it whole:
# NAME|PROGRAM|DOES, where DOES is as above, or a copy of another program (=OTHER), or none (=).
# The broken runners change what they report: in runner-half every run that exits 0 took 125 ms of
# CPU time, half the limit, in 5 s of wall time.
# shellcheck disable=SC2016
cases='
plain-correct|vorna_plain=vorna_strict|
plain-floods-icpc|vorna_plain|read a b c d <vorna.in; [ "$b" != 0 ] || exec yes 1 >vorna.out; exec REAL
strict-loops|vorna_strict|while :; do :; done
strict-sleeps|vorna_strict|exec sleep 60
strict-answers-then-loops|vorna_strict|REAL; while :; do :; done
strict-over-limit|vorna_strict|exec BURN 400 0 REAL
strict-slow|vorna_strict|mkdir HERE/once 2>/dev/null || exec REAL; exec BURN 160 0 REAL
strict-prints-7|vorna_strict|echo seven >&2; echo 7 >vorna.out
strict-prints-2-x|vorna_strict|REAL && read x <vorna.out && echo "$x x" >vorna.out
strict-no-line-end|vorna_strict|REAL && read x <vorna.out && printf %s "$x" >vorna.out
strict-nul|vorna_strict|REAL && printf "\0junk" >>vorna.out
strict-links|vorna_strict|REAL && mv vorna.out answer && ln -s answer vorna.out
strict-crashes|vorna_strict|REAL; read a b c d <vorna.in; [ "$a" != 10 ]
gen-loops|gen|while :; do :; done
gen-fails|gen|echo "gen: out of luck" >&2; exit 1
gen-writes-5|gen|REAL "$@" && echo "5 0 0 0" >38
gen-repeats-a-pattern|gen|REAL "$@" && cp 3 4
gen-misses-a-test|gen|REAL "$@" && rm 20
validator-lax|validator|exit 0
validator-crashes-on-reject|validator|kill -ABRT $$
validator-wrong-message|validator|REAL 2>/dev/null; s=$?; [ $s != 3 ] || echo "FAIL test contains numbers 1..5" >&2; exit $s
validator-crashes-on-valid|validator|REAL || exit; kill -ABRT $$
runner-half|runner|REAL "$@" | sed -u "s/^exit 0 [0-9]* [0-9]* /exit 0 125 5000 /"
runner-just-over|runner|REAL "$@" | sed -u "s/^exit 0 [0-9]* /exit 0 126 /"
tsan|vorna_plain|# __tsan_init
hwasan|vorna_plain|# __hwasan_init
lacks-vorna_plain|vorna_plain=|
'
# The cases of that table that pass the job.
declare -A succeeds=([runner-half]=1 [tsan]=1 [hwasan]=1)

# Fills $does with the shell script DOES ($1) for the program $2 of the fixture $3.
script_of() {
  does=${1//REAL/$build/$2}
  does=${does//BURN/$burn}
  does=${does//HERE/$3}
  # A comment that names a sanitizer's symbol makes the fixture look like its build; then it
  # takes more memory than the limit allows, which it gets only when the limit is off.
  [[ $does != '#'* ]] || does+=$'\n'"exec $burn 0 300 $build/$2"
}

# Writes the program $2 of the fixture $1 as the shell script $3.
write_script() {
  printf '#!/bin/sh\n%s\n' "$3" >"$tmp/$1/$2.new"
  chmod +x "$tmp/$1/$2.new"
  mv -f "$tmp/$1/$2.new" "$tmp/$1/$2"
}

# Writes $tmp/$1/$2, the solution $3 with the C++ line $4 before its count.
compile_with() {
  local line
  while IFS= read -r line; do
    [[ $line != "  int count = 0;" ]] || printf '  %s\n' "$4"
    printf '%s\n' "$line"
  done <"$root/solutions/$3.cpp" >"$tmp/$1/$2.cpp"
  g++ -std=c++17 -O1 -include alloca.h -include cstring -include unistd.h -o "$tmp/$1/$2" "$tmp/$1/$2.cpp"
}

# Makes the fixture of the case NAME, whose PROGRAM does DOES. Usage: make_fixture NAME PROGRAM DOES
make_fixture() {
  local name=$1 program=$2 does
  fixture_build "$name"
  rm "$tmp/$name/${program%=*}"
  [[ $name != strict-slow ]] || reach_machine "$name"
  if [[ $program == *=* ]]; then
    [[ -z ${program#*=} ]] || ln -s "$build/${program#*=}" "$tmp/$name/${program%=*}"
  else
    script_of "$3" "$program" "$tmp/$name"
    write_script "$name" "$program" "$does"
  fi
}

# Makes the runner of the fixture $1 one whose runs reach the machine: its programs keep notes
# outside their folders, which a run in namespaces cannot write.
reach_machine() {
  rm "$tmp/$1/runner"
  write_script "$1" runner "exec $build/runner --no-namespaces \"\$@\""
}

# Runs the case NAME with a private TMPDIR, which must be empty after it, and, for the cases that
# stop the job, an ICPC package already in PKGDIR, which must stay as it was.
run_case() {
  local name=$1 args=(--build "$tmp/$1" --out "$tmp/$1-out")
  mkdir "$tmp/$name-tmp"
  if [[ -z ${succeeds[$name]:-} && $name != judged ]]; then
    mkdir -p "$tmp/$name-old/vorna"
    echo old >"$tmp/$name-old/vorna/marker"
    echo old >"$tmp/$name-old/vorna.zip"
    args+=(--icpc "$tmp/$name-old")
  fi
  TMPDIR=$tmp/$name-tmp doall_into "$name" "$tmp/fast" "${args[@]}"
}

# Makes the fixture of the job that judges them all, on the lines of the reference tests: its
# vorna_plain, vorna_strict, and a gen and a validator that use more than a solution may; its
# compiled programs are made beforehand.
make_judged() {
  local n=3 verdict note does arms=''
  rm "$tmp/judged/vorna_plain" "$tmp/judged/vorna_strict" "$tmp/judged/gen" "$tmp/judged/validator"
  while IFS='|' read -r verdict note does; do
    [[ -n $verdict ]] || continue
    # Without a memory limit, a sanitizer build lets these take as much memory as they like.
    [[ -z $sanitized || ($does != *'BURN 0 300'* && $does != *deep-stack*) ]] || continue
    script_of "$does" vorna_plain "$tmp/judged"
    arms+="\"$(<"$tmp/ref/$n")\") $does; exit ;;"$'\n'
    # Without a cgroup the memory limit shows as a failed allocation.
    [[ $cgroup == yes || $note != "(memory limit)" ]] || note=
    judged_verdict[n]=$verdict judged_note[n]=$note
    n=$((n + 1))
  done <<<"$plain_does"
  write_script judged vorna_plain "read line <vorna.in; case \$line in"$'\n'"$arms""esac; exec $build/vorna_plain"
  n=54 arms=''
  while IFS= read -r does; do
    [[ -n $does && (-z $sanitized || $does != *deep-stack*) ]] || continue
    script_of "${does//deep-stack/deep-stack-strict}" vorna_strict "$tmp/judged"
    arms+="\"$(<"$tmp/ref/$n")\") $does; exit ;;"$'\n'
    n=$((n - 1))
  done <<<"$strict_does"
  write_script judged vorna_strict "read line <vorna.in; case \$line in"$'\n'"$arms""esac; exec $build/vorna_strict"
  write_script judged gen "exec $burn 400 300 $build/gen \"\$@\""
  reach_machine judged
  write_script judged validator "mkdir $tmp/judged/once 2>/dev/null || exec $build/validator; exec $burn 400 300 $build/validator"
}

# What the runner can contain runs with on this machine.
containment=$("$build/runner" </dev/null)
cgroup=no
[[ $containment != *'no cgroup'* ]] && cgroup=yes

# The tests and answers of the real programs, for the expected verdicts and messages; meanwhile
# the fixtures of the jobs of one broken program each.
spawn doall_into reference "$tmp/fast" --build "$build" --out "$tmp/ref"
fixture_build judged
spawn compile_with judged one-write vorna_plain "$one_write"
spawn compile_with judged deep-stack vorna_plain "${deep_stack//MIB/100}"
spawn compile_with judged deep-stack-strict vorna_strict "${deep_stack//MIB/32}"
while IFS='|' read -r name program does; do
  [[ -n $name ]] && spawn make_fixture "$name" "$program" "$does"
done <<<"$cases"
wait
result reference
[[ $status == 0 ]] || fail "reference: status $status: $err"
reference_out=$out
judged_verdict=() judged_note=()
make_judged
spawn run_case judged
while IFS='|' read -r name _; do
  [[ -n $name ]] && spawn run_case "$name"
done <<<"$cases"

# A reject file with a long name, as a jury may give one.
copy_tree long-name
printf '15 6 7 8\n' >"$tmp/long-name/tests/reject/range-$(printf 'x%.0s' {1..240})"
spawn doall_into long-name "$tmp/long-name" --build "$build" --out "$tmp/long-name-out"
wait

# Fills $verdict with the verdict of the real vorna_plain on the values a, by the oracle.
own_verdict() {
  oracle "${a[*]}"
  verdict=OK
  ((strict_answer == plain_answer)) || verdict=WA
}

# Fails for the case $1 unless nothing of its runs is alive: no process of the pids that its
# fixture noted; and its scratch folder must be gone.
nothing_left() {
  local pid
  while read -r pid; do
    [[ ! -e /proc/$pid || $(cut -d ' ' -f 3 "/proc/$pid/stat" 2>/dev/null) == Z ]] ||
      fail "$1: process $pid of a run still runs"
  done < <(cat "$tmp/$1/pids" 2>/dev/null)
  [[ -z $(ls -A "$tmp/$1-tmp") ]] || fail "$1: the job left $(ls -A "$tmp/$1-tmp")"
}

# The job that judges them all: every row with its verdict and note, the summary that they make,
# the reference's tests and answers in DIR, and each kind of run within its own limits.
result judged
nothing_left judged
[[ $status == 0 && -z $err ]] || fail "judged: status $status: $err"
diff -r "$tmp/judged-out" "$tmp/ref" >/dev/null || fail "judged: DIR is not the reference's"
declare -A judged_tests=()
mapfile -t rows <<<"$out"
for n in $(seq 1 54); do
  line=$(<"$tmp/ref/$n")
  read -r -a a <<<"$line"
  own_verdict
  note=
  # Found by its line: a sample may be the same test as one of gen.
  for ((k = 3; k <= 54; k++)); do
    [[ -n ${judged_verdict[k]:-} && $(<"$tmp/ref/$k") == "$line" ]] || continue
    [[ ${judged_verdict[k]} == = ]] || verdict=${judged_verdict[k]}
    note=${judged_note[k]}
  done
  [[ $verdict == OK ]] || judged_tests[$verdict]+=" $n"
  wanted="  $verdict${note:+  $note}"
  ((n > 2)) || wanted+="  sample"
  [[ ${rows[n]} == *"$wanted" ]] || fail "judged: row $n is ${rows[n]}, not one that ends in $wanted"
done
summary="54 tests (2 samples)"
for verdict in WA TL OL RE; do
  [[ -z ${judged_tests[$verdict]:-} ]] || {
    read -r -a a <<<"${judged_tests[$verdict]}"
    summary+=", ${#a[@]} $verdict: ${a[*]}"
  }
done
[[ ${rows[55]} == "$summary" ]] || fail "judged: the summary is ${rows[55]}, not $summary"
[[ -n $sanitized || $out != *"memory limit off"* ]] || fail "judged: the memory limit is off"

memory_off="memory limit off: the programs are sanitizer builds, which cannot run under an address-space limit"
first_reject=$(find "$root/tests/reject" -type f ! -name README.md -printf '%f\n' | LC_ALL=C sort | head -n 1)
too_tight="more than 1/2 of the time limit of 250 ms: the limit is too tight to judge fairly"
no_answer="vorna_strict gave no answer"
first_line=$(<"$tmp/ref/1")
while IFS='|' read -r name _; do
  [[ -n $name ]] || continue
  result "$name"
  dir=$tmp/$name-out
  nothing_left "$name"
  wanted=
  [[ -n ${succeeds[$name]:-} ]] || case $name in
    plain-floods-icpc)
      wanted="no ICPC package: vorna_plain got OL, and the format's verifier rejects a wrong-answer submission that fails other than by wrong answers"
      ;;
    plain-correct) wanted="vorna_plain passed every test: the tests no longer catch the wrong solution" ;;
    strict-loops | strict-answers-then-loops | strict-over-limit)
      wanted="test 1 ($first_line): $no_answer (stopped at its time limit of 250 ms of CPU time)"
      ;;
    strict-sleeps)
      wanted="test 1 \\($first_line\\): $no_answer \\(stopped at the wall-clock bound of 1.75 s after [0-9]+ ms of CPU time: it waited or slept\\)"
      ;;
    strict-slow) wanted="vorna_strict took 1[6-9][0-9] ms on test 1 \\($first_line\\), $too_tight" ;;
    strict-prints-7) wanted="test 1 ($first_line): $no_answer (exit status 0, vorna.out holds \$'7\\n'): seven" ;;
    strict-prints-2-x | strict-no-line-end | strict-nul | strict-links)
      oracle "$first_line"
      case $name in
        strict-prints-2-x) held="\$'$strict_answer x\\n'" ;;
        strict-no-line-end) held=$strict_answer ;;
        strict-nul) held="\$'$strict_answer\\n'" ;;
        strict-links) held="''" ;;
      esac
      wanted="test 1 ($first_line): $no_answer (exit status 0, vorna.out holds $held)"
      ;;
    strict-crashes)
      for n in $(seq 1 54); do
        read -r -a a <"$tmp/ref/$n"
        ((a[0] != 10)) || break
      done
      oracle "${a[*]}"
      wanted="test $n (${a[*]}): $no_answer (exit status 1, vorna.out holds \$'$strict_answer\\n')"
      ;;
    gen-loops) wanted="gen failed (stopped at its time limit of 2500 ms of CPU time)" ;;
    gen-fails) wanted="gen failed (exit status 1): gen: out of luck" ;;
    gen-writes-5) wanted="test 38 (5 0 0 0): validator rejected it: FAIL test contains numbers 1..5" ;;
    gen-repeats-a-pattern) wanted="gen's tests do not cover every equality pattern once: tests 3 4 all have the pattern xxxx" ;;
    gen-misses-a-test) wanted="gen wrote no test 20" ;;
    validator-lax) wanted="validator: tests/reject/$first_reject, which it must reject with exit status 3: exit status 0" ;;
    validator-crashes-on-reject)
      wanted="validator: tests/reject/$first_reject, which it must reject with exit status 3: killed by signal 6"
      ;;
    validator-wrong-message) wanted="validator rejected tests/reject/[^ ]+ with the wrong message: FAIL test contains numbers 1..5" ;;
    validator-crashes-on-valid) wanted="test 1 ($first_line): validator failed on it (killed by signal 6)" ;;
    runner-just-over) wanted="vorna_strict took 126 ms on test 1 \\($first_line\\), $too_tight" ;;
    lacks-vorna_plain) wanted="$tmp/$name holds no built vorna_plain" ;;
  esac
  if [[ -z $wanted ]]; then
    [[ $status == 0 && -z $err ]] || fail "$name: status $status: $err"
    diff -r "$dir" "$tmp/ref" >/dev/null || fail "$name: DIR is not the reference's"
    [[ $name != runner-half || $out == *$'\n'"slowest runs: vorna_strict 125 ms on test 1,"* ]] || fail "$name: $out"
    [[ $name != *san || $out == *$'\n'"$memory_off"$'\n'* ]] || fail "$name: no line on the memory limit: $out"
    continue
  fi
  # The messages with a pattern in them are matched as regular expressions.
  case $name in
    strict-sleeps | strict-slow | validator-wrong-message | runner-just-over)
      [[ $status == 1 && $err =~ ^"doall: "$wanted$ ]] || fail "$name: status $status: $err"
      ;;
    *) [[ $status == 1 && $err == "doall: $wanted" ]] || fail "$name: status $status: $err" ;;
  esac
  [[ ! -e $dir ]] || fail "$name: a failing job made DIR: $(ls -A "$dir")"
  [[ $(ls -A "$tmp/$name-old") == $'vorna\nvorna.zip' && $(cat "$tmp/$name-old/vorna/marker") == old &&
    $(cat "$tmp/$name-old/vorna.zip") == old ]] || fail "$name: the old package in PKGDIR was touched"
done <<<"$cases"

# No process works in a job's scratch folder once the jobs have ended.
while IFS= read -r cwd; do
  [[ $cwd != "$tmp"/*-tmp/* ]] || fail "a process still runs in a job's scratch folder $cwd"
done < <(find /proc/[0-9]*/cwd -maxdepth 0 -printf '%l\n' 2>/dev/null)

result long-name
[[ $status == 0 ]] || fail "a reject file with a long name: status $status: $err"
[[ -n $sanitized || $reference_out != *"memory limit off"* ]] || fail "reference: the memory limit is off"

finish "doall limits"
