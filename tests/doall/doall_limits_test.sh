#!/usr/bin/env bash
# Runs ./doall.sh with one program broken at a time, as a build tree for --build that holds the
# real programs and the broken one: each kind of run meets its own limits and stays in its
# containment, vorna_plain gets the verdict a judge gives, each failure stops the job with its
# message (the judge's or doall.sh's), nothing of a run outlives the job, and a failing job leaves
# DIR and an earlier ICPC package as they were. The runs use a time limit of 0.25 s (1 s where
# they touch memory), set in a copy of the limits file, so that the limits are met soon.
# Usage: tests/doall/doall_limits_test.sh BUILD
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"

# Each job runs on two processors (doall_into): half as many jobs at once as there are cores keep
# a loaded machine from starving a run past its wall-clock bound, 1.75 s at this time limit.
spawn_max=$(($(nproc) / 2 > 2 ? $(nproc) / 2 : 2))
# The copies hold the C++ solutions alone: Python's start takes near half of this time limit on a
# busy machine.
copy_tree fast problem.yaml 's/^  time_limit: 1$/  time_limit: 0.25/'
# small's runs touch memory, whose page faults a busy machine makes slow: its time limit leaves an
# accepted margin of half a second to them.
copy_tree small problem.yaml 's/^  memory: 256$/  memory: 32/'
# judged's own, into which its runs try to write: without namespaces they can, and the other jobs'
# trees must not take that in.
copy_tree planted problem.yaml 's/^  time_limit: 1$/  time_limit: 0.25/'
burn=$build/tests/burn

# The jobs that judge a table of runs each, on the lines of the reference tests: on each of the
# tests 3, 4, ... in turn (found by its line) vorna_plain does one thing of the table,
# EXPECTED|DOES, and the real program does the rest. EXPECTED is its verdict and the row's note
# for vorna_plain, as FULL;NO_CGROUP;NO_NAMESPACES by what the runner can contain runs with (empty:
# as FULL; *: any); = is the verdict that its answer gets. DOES is a shell script of the system's
# programs, as a run sees no others: vorna_plain is one program of its own, the real one compiled
# with the lines below, which runs the table's script as it is, and with DO=WHAT in its environment
# does WHAT and then answers. REAL stands for it with DO=real, AS WHAT for it with DO=WHAT: burn:MS:MIB
# uses MS ms of CPU time and MIB MiB of memory, and the C++ lines below are one-write, deep-stack,
# threads, reaped and two-hold. HERE is the fixture's folder, NUM the row's test, OUT DIR, which
# holds the reference's test set of an earlier job, ROOT the package's tree and PKG PKGDIR.
# In judged, under the runner as doall.sh starts it; vorna_plain, a wrong_answer solution, gets TL
# and RE, and so the job stops with the first of them, after the report.
# shellcheck disable=SC2016
judged_does='
TL (CPU time)|while :; do :; done
TL (wall clock)|exec sleep 60
RE (output limit)|exec yes 1 >vorna.out
RE (output limit)|exec AS one-write
TL (CPU time)|exec AS burn:400:0
=|exec AS burn:150:0
=|sleep 0.5; exec REAL
=;RE|exec AS deep-stack
TL (CPU time)|for i in 1 2 3 4; do (while :; do :; done) & done; exec sleep 60
TL (CPU time)|exec AS threads
TL (CPU time);*|exec AS reaped
RE|kill -XCPU $$
RE|kill -XFSZ $$
RE|kill -ABRT $$
RE|REAL; exit 1
WA|exit 0
=|REAL && read x <vorna.out && printf %s "$x" >vorna.out
=|REAL && read x <vorna.out && printf " \t%s\r\n\n\v" "$x" >vorna.out
WA|REAL && read x <vorna.out && echo "0$x" >vorna.out
WA|REAL && read x <vorna.out && echo "$x $x" >vorna.out
WA|REAL && printf "\0" >>vorna.out
WA|REAL && mv vorna.out answer && ln -s answer vorna.out
WA;;OK|cat OUT/NUM.a >vorna.out 2>/dev/null; exit 0
=|{ echo 9 >OUT/NUM.a; echo new >PKG/vorna/marker; echo 9 >>ROOT/solutions/wrong_answer/vorna_plain.cpp; echo 9 >ROOT/planted; } 2>/dev/null; exec REAL
'
# In memory, in the tree small of a memory limit of 32 MiB, so that the pages that reach it are few
# enough to touch well within half its time limit of 1 s on a busy machine; vorna_plain gets RE and
# so this job stops too.
memory_does='
RE (memory limit);RE|exec AS burn:0:48
RE (memory limit);*|exec AS two-hold
'
# In escapes, under a runner that forgoes namespaces, so that these runs can note their pids where
# the test reads them: processes that leave the run's session or process group.
# shellcheck disable=SC2016
escapes_does='
=|setsid sh -c "echo \$\$ >>HERE/pids; exec sleep 60" & REAL
=|perl -e "setpgrp(0, 0); exec q(sh), q(-c), q(echo \$\$ >>HERE/pids; exec sleep 60)" & REAL
'
# In judged, on the tests 54, 53, ...: what vorna_strict does and still answers in time.
strict_does='
sleep 0.4; exec REAL
exec AS deep-stack
'
# The C++ lines of the compiled programs. one-write writes 10 MiB at once. deep-stack takes a stack
# of MIB MiB, far past the usual 8 MiB; vorna_strict's is smaller, since its page faults count as
# its CPU time, which must stay under half the limit, and within the stack limit that a runner
# without a cgroup sets, an eighth of the memory limit. threads computes 200 ms in each of 4 threads.
# reaped computes in 3 waves of 3 children at once, 50 ms each, which the kernel reaps, so that
# their CPU time is in no one's count but the cgroup's. two-hold holds 20 MiB in each of two
# processes, the second's made its own by writes.
declare -A program_lines=(
  [one-write]='static char big[10 << 20]; memset(big, 0x31, sizeof big); return write(open("vorna.out", O_WRONLY | O_CREAT | O_TRUNC, 0644), big, sizeof big) < 0;'
  [deep-stack]='volatile char* deep = static_cast<char*>(alloca(MIBL << 20)); for (long i = 0; i < MIBL << 20; i += 4096) deep[i] = 1;'
  [threads]='std::vector<std::thread> all; for (int i = 0; i < 4; i++) all.emplace_back([] { timespec t{}; while (t.tv_sec * 1000 + t.tv_nsec / 1000000 < 200) clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t); }); for (std::thread& t : all) t.join();'
  [reaped]='signal(SIGCHLD, SIG_IGN); for (int wave = 0; wave < 3; wave++) { for (int i = 0; i < 3; i++) if (fork() == 0) { while (clock() < CLOCKS_PER_SEC / 20) {} _exit(0); } wait(nullptr); }'
  [two-hold]='volatile char* held = static_cast<char*>(malloc(20 << 20)); for (long i = 0; i < 20 << 20; i += 4096) held[i] = 1; pid_t child = fork(); if (child == 0) { for (long i = 0; i < 20 << 20; i += 4096) held[i] = 2; _exit(0); } waitpid(child, nullptr, 0);'
  [burn]='long ms = 0, mib = 0; sscanf(does.c_str(), "burn:%ld:%ld", &ms, &mib); for (clock_t end = clock() + ms * (CLOCKS_PER_SEC / 1000); clock() < end;) {} volatile char* pages = static_cast<char*>(malloc(mib << 20)); for (long i = 0; i < mib << 20; i += 4096) pages[i] = 1;'
)
# The lines before the count of a table job's program: SCRIPT when DO is not set, else what DO
# says.
as_told='const char* told = getenv("DO");
  if (told == nullptr) return execl("/bin/sh", "sh", "-c", R"~(SCRIPT)~", static_cast<char*>(nullptr)) == 0 ? 0 : 127;
  std::string does = told;'
for what in one-write deep-stack threads reaped two-hold burn; do
  as_told+=$'\n'"  if (does.rfind(\"$what\", 0) == 0) { ${program_lines[$what]} }"
done

# The jobs of one broken program each, which stop the job or change it whole:
# NAME|PROGRAM|DOES, where DOES is as above, or a copy of another program (=OTHER), or none (=).
# The broken runners change what they report: in runner-half every run that exits 0 took 125 ms of
# CPU time, half the limit, in 5 s of wall time.
# shellcheck disable=SC2016
cases='
plain-correct|vorna_plain=vorna_strict|
plain-floods|vorna_plain|read a b c d <vorna.in; [ "$b" != 0 ] || exec yes 1 >vorna.out; exec REAL
strict-loops|vorna_strict|while :; do :; done
strict-sleeps|vorna_strict|exec sleep 60
strict-answers-then-loops|vorna_strict|REAL; while :; do :; done
strict-over-limit|vorna_strict|exec BURN 400 0 REAL
strict-slow|vorna_strict|read line <vorna.in; [ "$line" = "FIRST" ] || exec REAL; exec BURN 160 0 REAL
strict-prints-7|vorna_strict|echo seven >&2; echo 7 >vorna.out
strict-prints-2-x|vorna_strict|REAL && read x <vorna.out && echo "$x x" >vorna.out
strict-no-line-end|vorna_strict|REAL && read x <vorna.out && printf %s "$x" >vorna.out
strict-nul|vorna_strict|REAL && printf "\0junk" >>vorna.out
strict-links|vorna_strict|REAL && mv vorna.out answer && ln -s answer vorna.out
strict-crashes|vorna_strict|REAL; read a b c d <vorna.in; [ "$a" != 10 ]
strict-floods|vorna_strict|exec yes 1 >vorna.out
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
# The cases of that table that run in the tree small, of a smaller memory limit.
declare -A tree_of=([tsan]=small [hwasan]=small [memory]=small [judged]=planted)
# The cases of that table that pass the job.
declare -A succeeds=([runner-half]=1 [tsan]=1 [hwasan]=1 [escapes]=1)

# Fills $does with the shell script DOES ($1) for the program $2 of the fixture $3, on the test
# $4 of a table.
script_of() {
  does=${1//REAL/$build/$2}
  does=${does//BURN/$burn}
  does=${does//HERE/$3}
  does=${does//NUM/${4:-}}
  does=${does//OUT/$tmp/$(basename "$3")-out}
  does=${does//ROOT/$tmp/planted}
  does=${does//PKG/$tmp/$(basename "$3")-old}
  does=${does//FIRST/$(<"$tmp/fast/samples/1")}
  # A comment that names a sanitizer's symbol makes the fixture look like its build; then it
  # takes more memory than the limit of its tree (32 MiB) allows, which it gets only when the
  # limit is off. A small limit, since a wrong_answer solution too must keep to half the time
  # limit, and its page faults count.
  [[ $does != '#'* ]] || does+=$'\n'"exec $burn 0 48 $build/$2"
}

# Writes the program $2 of the fixture $1 as the shell script $3.
write_script() {
  printf '#!/bin/sh\n%s\n' "$3" >"$tmp/$1/$2.new"
  chmod +x "$tmp/$1/$2.new"
  mv -f "$tmp/$1/$2.new" "$tmp/$1/$2"
}

# Writes $tmp/$1/$2, the solution $3 (FOLDER/NAME) with the C++ lines $4 before its count.
compile_with() {
  local line header includes=()
  while IFS= read -r line; do
    [[ $line != "  int count = 0;" ]] || printf '  %s\n' "$4"
    printf '%s\n' "$line"
  done <"$root/solutions/$3.cpp" >"$tmp/$1/$2.cpp"
  for header in alloca.h csignal cstdio cstdlib cstring ctime fcntl.h string sys/wait.h thread unistd.h vector; do
    includes+=(-include "$header")
  done
  g++ -std=c++17 -O1 -pthread "${includes[@]}" -o "$tmp/$1/$2" "$tmp/$1/$2.cpp"
}

# Makes the fixture of the case NAME, whose PROGRAM does DOES. Usage: make_fixture NAME PROGRAM DOES
# Its runner forgoes containment: these limits hold in every way of it, and the table jobs above
# meet them contained.
make_fixture() {
  local name=$1 program=$2 does
  bare_build "$name"
  rm "$tmp/$name/${program%=*}"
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
  if [[ -z ${succeeds[$name]:-} ]]; then
    mkdir -p "$tmp/$name-old/vorna"
    echo old >"$tmp/$name-old/vorna/marker"
    echo old >"$tmp/$name-old/vorna.zip"
    args+=(--icpc "$tmp/$name-old")
  fi
  TMPDIR=$tmp/$name-tmp doall_into "$name" "$tmp/${tree_of[$name]:-fast}" "${args[@]}"
}

# Fills $expected with what the row's EXPECTED ($1) says for the runner's containment.
expected_of() {
  local full no_cgroup no_namespaces
  IFS=';' read -r full no_cgroup no_namespaces <<<"$1"
  expected=$full
  [[ $containment != *'no cgroup'* || -z $no_cgroup ]] || expected=$no_cgroup
  [[ $containment != *'no namespaces'* || -z $no_namespaces ]] || expected=$no_namespaces
}

# Fills $does with the row's DOES ($1) for the program $2 of the table job $3, on the test $4.
told_of() {
  local self=$tmp/$3/$2
  does=${1//REAL/AS real}
  while [[ $does =~ AS\ ([^ \;\&]+) ]]; do
    does=${does/"AS ${BASH_REMATCH[1]}"/env DO=${BASH_REMATCH[1]} $self}
  done
  script_of "$does" "$2" "$tmp/$3" "${4:-}"
}

# Compiles the program $2 of the table job $1, from the solution $3 (FOLDER/NAME), as one that
# takes a stack of $4 MiB for deep-stack and runs the case arms $5 by the line of its test.
compile_rows() {
  local script="read line <vorna.in; case \$line in"$'\n'"$5esac; exec env DO=real $tmp/$1/$2"
  local lines=${as_told//MIB/$4}
  rm "$tmp/$1/$2"
  compile_with "$1" "$2" "$3" "${lines%%SCRIPT*}$script${lines#*SCRIPT}"
}

# Writes the vorna_plain of the table job $1 from the table $2, and vorna_strict's of judged, in
# the background; fills expect[$1:LINE] for each line that it changes.
make_rows() {
  local job=$1 n=3 row does line arms=''
  while IFS='|' read -r row does; do
    [[ -n $row ]] || continue
    expected_of "$row"
    # The memory limit is off for a sanitizer build; its stacks are larger.
    [[ -z $sanitized || ($expected != *"memory limit"* && $does != *deep-stack*) ]] || continue
    line=$(<"$tmp/ref/$n")
    told_of "$does" vorna_plain "$job" "$n"
    arms+="\"$line\") $does; exit ;;"$'\n'
    expect[$job:$line]=$expected
    n=$((n + 1))
  done <<<"$2"
  spawn compile_rows "$job" vorna_plain wrong_answer/vorna_plain 100 "$arms"
  [[ $job == judged ]] || return 0
  n=54 arms=''
  while IFS= read -r does; do
    [[ -n $does && (-z $sanitized || $does != *deep-stack*) ]] || continue
    told_of "$does" vorna_strict judged
    arms+="\"$(<"$tmp/ref/$n")\") $does; exit ;;"$'\n'
    n=$((n - 1))
  done <<<"$strict_does"
  spawn compile_rows judged vorna_strict accepted/vorna_strict 24 "$arms"
}

# What the runner can contain runs with on this machine.
containment=$("$build/runner" </dev/null)
namespaces=no
[[ $containment != *'no namespaces'* ]] && namespaces=yes

# The tests and answers of the real programs, for the expected verdicts and messages; meanwhile
# the fixtures of the jobs of one broken program each. In judged, a gen and a validator that use
# more than a solution may, the validator once, noted in its own folder, where its runs may write.
job_cpus=all spawn doall_into reference "$tmp/fast" --build "$build" --out "$tmp/ref"
fixture_build judged
fixture_build escapes
fixture_build memory
reach_machine escapes
rm "$tmp/judged/gen" "$tmp/judged/validator"
write_script judged gen "exec $burn 400 300 $build/gen \"\$@\""
# The note is made by the shell itself: gen's and the validator's runs have no namespaces, and a
# normal user's fork there counts against the bound on all the user's processes.
write_script judged validator "set -C; true 2>/dev/null >once || exec $build/validator; exec $burn 400 300 $build/validator"
while IFS='|' read -r name program does; do
  [[ -n $name ]] && spawn make_fixture "$name" "$program" "$does"
done <<<"$cases"
wait
result reference
[[ $status == 0 ]] || fail "reference: status $status: $err"
reference_out=$out
declare -A expect=()
make_rows judged "$judged_does"
make_rows escapes "$escapes_does"
make_rows memory "$memory_does"
# judged's DIR holds an earlier test set, which its runs cannot read and which stays as it was.
cp -r "$tmp/ref" "$tmp/judged-out"
wait
for name in judged escapes memory; do spawn run_case "$name"; done
# The jobs of one broken program each on two processors of their own, the next ones on the next
# two, which the judge's runners keep to: most of them stop at the reference's first test, and the
# runs that they started on other processors would only go on to their limits.
k=0
while IFS='|' read -r name _; do
  [[ -n $name ]] || continue
  job_cpus=${usable[k % ${#usable[@]}]},${usable[(k + 1) % ${#usable[@]}]} spawn run_case "$name"
  k=$((k + 2))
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
    ! still_runs "$pid" || fail "$1: process $pid of a run still runs"
  done < <(cat "$tmp/$1/pids" 2>/dev/null)
  [[ -z $(ls -A "$tmp/$1-tmp") ]] || fail "$1: the job left $(ls -A "$tmp/$1-tmp")"
}

# Fails unless the old package in the PKGDIR of the failing job $1 is as it was.
old_package_kept() {
  [[ $(ls -A "$tmp/$1-old") == $'vorna\nvorna.zip' && $(cat "$tmp/$1-old/vorna/marker") == old &&
    $(cat "$tmp/$1-old/vorna.zip") == old ]] || fail "$1: the old package in PKGDIR was touched"
}

# Checks the rows of the table job $1 in $out: on each test vorna_strict gets OK and vorna_plain
# what the table wants, with the row's notes; vorna_plain's line has the count of its verdicts.
# Fills $first_broken with vorna_plain's first verdict that a wrong_answer solution may not get.
check_rows() {
  local job=$1 n line row verdict note notes wanted k re
  local -A tally=()
  local -a rows
  first_broken=
  mapfile -t rows <<<"$out"
  for n in $(seq 1 54); do
    line=$(<"$tmp/ref/$n")
    read -r -a a <<<"$line"
    own_verdict
    wanted=${expect[$job:$line]:-=}
    note=
    [[ $wanted != *' '* ]] || note=${wanted#* }
    [[ $wanted == = ]] || verdict=${wanted%% *}
    notes=
    ((n > 2)) || notes=sample
    [[ -z $note ]] || notes+="${notes:+, }vorna_plain $note"
    row=${rows[n]:-}
    if [[ $wanted != '*' ]]; then
      # An RE that no limit stopped notes what the run said last, whatever it was.
      [[ $row =~ ^\ *$n\ +[0-9xyzt]+(\ +[0-9]+){5}\ +([^ ]+)\ +([^ ]+)(\ +(.*))?$ &&
        ${BASH_REMATCH[2]} == OK && ${BASH_REMATCH[3]} == "$verdict" &&
        (${BASH_REMATCH[5]} == "$notes" || $verdict == RE && -z $note &&
          ${BASH_REMATCH[5]} == "${notes:+$notes, }vorna_plain (stderr: "*")") ]] ||
        fail "$job: row $n is $row, not one of OK, $verdict${notes:+ and $notes}"
    else
      [[ $row =~ ^\ *$n\ +[0-9xyzt]+(\ +[0-9]+){5}\ +([^ ]+)\ +([^ ]+) ]] || { fail "$job: row $n is $row" && continue; }
      verdict=${BASH_REMATCH[3]}
    fi
    tally[$verdict]=$((${tally[$verdict]:-0} + 1))
    [[ -n $first_broken || $verdict == OK || $verdict == WA ]] || first_broken="got $verdict on test $n ($line)"
  done
  wanted=
  for k in OK WA TL RE; do
    [[ -z ${tally[$k]:-} ]] || wanted+="${wanted:+, }${tally[$k]} $k"
  done
  re=$'\n'"vorna_plain +wrong_answer +C\\+\\+ +$wanted +slowest "
  [[ $out =~ $re ]] ||
    fail "$job: vorna_plain's line does not count $wanted: $out"
  [[ ${rows[55]:-} == "54 tests (2 samples)" ]] || fail "$job: ${rows[55]:-no line 55}"
}

# The table jobs: every row with its verdicts and notes, within the limits of each kind of run.
# judged stops at vorna_plain's first TL or RE, after the whole report, and leaves its DIR, the
# earlier test set, and the package's tree as they were, whatever its runs tried.
result judged
nothing_left judged
check_rows judged
rule="but a wrong_answer solution may get only OK and WA"
[[ $status == 1 && $err == "judge: vorna_plain (wrong_answer) $first_broken, $rule" ]] ||
  fail "judged: status $status: $err"
[[ $(grep '^vorna_plain ' <<<"$out") == *"  $first_broken, $rule" ]] ||
  fail "judged: vorna_plain's line does not name its broken rule: $out"
[[ -n $sanitized || $out != *"memory limit off"* ]] || fail "judged: the memory limit is off"
if [[ $namespaces == yes ]]; then
  diff -r "$tmp/judged-out" "$tmp/ref" >/dev/null || fail "judged: a run changed DIR"
  old_package_kept judged
  cmp -s "$tmp/planted/solutions/wrong_answer/vorna_plain.cpp" "$root/solutions/wrong_answer/vorna_plain.cpp" ||
    fail "judged: a run changed the package's sources"
  [[ ! -e $tmp/planted/planted ]] || fail "judged: a run wrote a file into the package's tree"
else
  echo "doall limits: skipped the checks that need namespaces: a hidden DIR and PKGDIR, a read-only tree ($containment)"
fi
result memory
nothing_left memory
check_rows memory
if [[ -n $sanitized ]]; then
  [[ $status == 0 ]] || fail "memory: status $status: $err"
else
  [[ $status == 1 && $err == "judge: vorna_plain (wrong_answer) $first_broken, $rule" ]] ||
    fail "memory: status $status: $err"
fi
result escapes
nothing_left escapes
check_rows escapes
[[ $status == 0 && -z $err ]] || fail "escapes: status $status: $err"
diff -r "$tmp/escapes-out" "$tmp/ref" >/dev/null || fail "escapes: DIR is not the reference's"

memory_off="memory limit off: the programs are sanitizer builds, which cannot run under an address-space limit"
first_reject=$(find "$root/tests/reject" -type f ! -name README.md -printf '%f\n' | LC_ALL=C sort | head -n 1)
too_tight="more than half the time limit of 250 ms, which an accepted solution must keep to on every test \\(ac_to_time_limit 2\\)"
no_answer="vorna_strict gave no answer"
first_line=$(<"$tmp/ref/1")
# The first test whose second value is 0.
for n in $(seq 1 54); do
  read -r -a a <"$tmp/ref/$n"
  ((a[1] != 0)) || break
done
empty_second="test $n (${a[*]})"
while IFS='|' read -r name _; do
  [[ -n $name ]] || continue
  result "$name"
  dir=$tmp/$name-out
  nothing_left "$name"
  wanted=
  [[ -n ${succeeds[$name]:-} ]] || case $name in
    plain-floods) wanted="judge: vorna_plain (wrong_answer) got RE on $empty_second, $rule" ;;
    plain-correct) wanted="judge: vorna_plain (wrong_answer) got no WA, which a wrong_answer solution must get on some test" ;;
    strict-loops | strict-answers-then-loops | strict-over-limit)
      wanted="judge: test 1 ($first_line): $no_answer (stopped at its time limit of 250 ms of CPU time)"
      ;;
    strict-sleeps)
      wanted="judge: test 1 \\($first_line\\): $no_answer \\(stopped at the wall-clock bound of 1.75 s after [0-9]+ ms of CPU time: it waited or slept\\)"
      ;;
    strict-slow) wanted="judge: vorna_strict \\(accepted\\) took 1[6-9][0-9] ms on test 1 \\($first_line\\), $too_tight" ;;
    strict-prints-7) wanted="judge: test 1 ($first_line): $no_answer (exit status 0, vorna.out holds \$'7\\n'): seven" ;;
    strict-prints-2-x | strict-no-line-end | strict-nul | strict-links)
      oracle "$first_line"
      case $name in
        strict-prints-2-x) held="\$'$strict_answer x\\n'" ;;
        strict-no-line-end) held=$strict_answer ;;
        strict-nul) held="\$'$strict_answer\\n'" ;;
        strict-links) held="''" ;;
      esac
      wanted="judge: test 1 ($first_line): $no_answer (exit status 0, vorna.out holds $held)"
      ;;
    strict-crashes)
      for n in $(seq 1 54); do
        read -r -a a <"$tmp/ref/$n"
        ((a[0] != 10)) || break
      done
      oracle "${a[*]}"
      wanted="judge: test $n (${a[*]}): $no_answer (exit status 1, vorna.out holds \$'$strict_answer\\n')"
      ;;
    strict-floods) wanted="judge: test 1 ($first_line): $no_answer (stopped at its output limit of 4 MiB)" ;;
    gen-loops) wanted="judge: gen failed (stopped at its time limit of 2500 ms of CPU time)" ;;
    gen-fails) wanted="judge: gen failed (exit status 1): gen: out of luck" ;;
    gen-writes-5) wanted="judge: test 38 (5 0 0 0): validator rejected it: FAIL test contains numbers 1..5" ;;
    gen-repeats-a-pattern) wanted="judge: gen's tests do not cover every equality pattern once: tests 3 4 all have the pattern xxxx" ;;
    gen-misses-a-test) wanted="judge: gen wrote no test 20" ;;
    validator-lax) wanted="judge: validator: tests/reject/$first_reject, which it must reject with exit status 3: exit status 0" ;;
    validator-crashes-on-reject)
      wanted="judge: validator: tests/reject/$first_reject, which it must reject with exit status 3: killed by signal 6"
      ;;
    validator-wrong-message) wanted="judge: validator rejected tests/reject/[^ ]+ with the wrong message: FAIL test contains numbers 1..5" ;;
    validator-crashes-on-valid) wanted="judge: test 1 ($first_line): validator failed on it (killed by signal 6)" ;;
    runner-just-over) wanted="judge: vorna_strict \\(accepted\\) took 126 ms on test 1 \\($first_line\\), $too_tight" ;;
    lacks-vorna_plain) wanted="doall: $tmp/$name holds no built vorna_plain" ;;
  esac
  if [[ -z $wanted ]]; then
    [[ $status == 0 && -z $err ]] || fail "$name: status $status: $err"
    diff -r "$dir" "$tmp/ref" >/dev/null || fail "$name: DIR is not the reference's"
    re=$'\n'"vorna_strict +accepted +C\\+\\+ +54 OK +slowest 125 ms on test 1 \\(0.50 of the time limit\\) "
    [[ $name != runner-half || $out =~ $re ]] ||
      fail "$name: $out"
    [[ $name != *san || $out == *$'\n'"$memory_off"$'\n'* ]] || fail "$name: no line on the memory limit: $out"
    continue
  fi
  # The messages with a pattern in them are matched as regular expressions.
  case $name in
    strict-sleeps | strict-slow | validator-wrong-message | runner-just-over)
      [[ $status == 1 && $err =~ ^$wanted$ ]] || fail "$name: status $status: $err"
      ;;
    *) [[ $status == 1 && $err == "$wanted" ]] || fail "$name: status $status: $err" ;;
  esac
  [[ ! -e $dir ]] || fail "$name: a failing job made DIR: $(ls -A "$dir")"
  old_package_kept "$name"
done <<<"$cases"

# No process works in a job's scratch folder once the jobs have ended.
while IFS= read -r cwd; do
  [[ $cwd != "$tmp"/*-tmp/* ]] || fail "a process still runs in a job's scratch folder $cwd"
done < <(process_folders)

result long-name
[[ $status == 0 ]] || fail "a reject file with a long name: status $status: $err"
[[ -n $sanitized || $reference_out != *"memory limit off"* ]] || fail "reference: the memory limit is off"

finish "doall limits"
