#!/usr/bin/env bash
# Runs the runner of the build BUILD as doall.sh does, every run through one runner process,
# on small /bin/sh programs, and checks each result line, the files of a run and that nothing of
# a run is left behind; then the runner built as for a kernel without close_range, the bound on
# the processes of a run, and malformed requests.
# Usage: tests/runner/runner_test.sh BUILD
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"

runner=$build/runner
without_close_range=$build/tests/runner/runner_without_close_range
# The runs get the helper, fixture.cpp, as $0 and the scratch folder as $1 of their scripts; the
# environment holds them too, which no run may see.
export helper=$build/tests/runner/runner_fixture tmp
for program in "$without_close_range" "$helper"; do
  [[ -x $program ]] || {
    echo "FAILED: no $program: build all of $build" >&2
    exit 1
  }
done

# Allowed here, a core would land in the run's directory, where the end of this script looks.
ulimit -c unlimited 2>/dev/null || true
# Signals the caller ignores must not stay ignored in the runs.
# Starts the runner with the options $runner_options, as doall.sh does, and checks its first line,
# which says how the runs are contained.
runner_options=()
start_runner() {
  coproc RUNNER { exec "$runner" "${runner_options[@]}" 2>"$tmp/runner-err"; }
  # shellcheck disable=SC2153 # set by coproc
  runner_pid=$RUNNER_PID
  to_runner=${RUNNER[1]}
  IFS= read -r containment <&"${RUNNER[0]}" || containment="no line"
  [[ $containment == 'runs '* ]] || fail "the runner's first line: $containment"
}

# The runs cannot see this folder, nor write outside their own.
mkdir "$tmp/hidden"
echo secret >"$tmp/hidden/secret"
runner_options=(--hide "$tmp/hidden")
trap '' XFSZ PROF
start_runner
trap - XFSZ PROF
cgroup_checks="a cgroup: the memory of processes together, the CPU time of those the kernel reaps, processes in a run's cgroup"
namespace_checks="namespaces: a hidden folder, writes outside a run's folder, the network"
[[ $containment != *'no cgroup'* ]] || echo "runner: skipped the checks that need $cgroup_checks ($containment)"
[[ $containment != *'no namespaces'* ]] || echo "runner: skipped the checks that need $namespace_checks ($containment)"

# Fills $wanted with the pattern for HOW/CODE of the row's EXPECTED $1, FULL;NO_CGROUP;NO_NAMESPACES
# (empty: as FULL), for a runner whose first line is $2.
wanted_of() {
  local full no_cgroup no_namespaces
  IFS=';' read -r full no_cgroup no_namespaces <<<"$1"
  wanted=$full
  [[ $2 != *'no cgroup'* || -z $no_cgroup ]] || wanted=$no_cgroup
  [[ $2 != *'no namespaces'* || -z $no_namespaces ]] || wanted=$no_namespaces
}
printf 'input\n' >"$tmp/input"

# Succeeds when the run with the result line $2 may have failed to fork, under a runner whose first
# line is $1, as a normal user without namespaces: its runs then share the bound on the user's
# processes with all the user's other processes, a test suite's too, and such a run, whose shell
# exits 2 (its message may go where the command's stderr went), tells nothing of its row.
forkless() {
  [[ $1 == *'no namespaces'* && $(id -u) != 0 && $2 == 'exit 2 '* ]]
}

# Runs argv $6... with the limits $2 to $5 in the fresh directory $tmp/$1, stdin from $stdin
# (default $tmp/input); fills $result with the result line and $dir with the directory.
run() {
  dir=$tmp/$1
  mkdir "$dir"
  printf '%s\0' "$2" "$3" "$4" "$5" "$dir" "${stdin:-$tmp/input}" "$dir/out" "$dir/err" \
    $(($# - 5)) "${@:6}" >&"$to_runner"
  IFS= read -r result <&"${RUNNER[0]}" || result="no result line"
}

# Prints the processes that have the directory $1 as their working directory, or whose process
# group or session is $2 (a run's first process; empty: none), each as PID (COMMAND) STATE PARENT.
# A task already reaped (X) is only in the way of its pid, and tells -1 as its group and session.
leftovers() {
  local proc stat state parent
  for proc in /proc/[0-9]*; do
    { read -r stat <"$proc/stat"; } 2>/dev/null || continue
    read -r state parent pgrp session _ <<<"${stat##*) }"
    [[ $state == X || (! $proc/cwd -ef $1 && $pgrp != "$2" && $session != "$2") ]] ||
      echo "${stat%%) *}) $state $parent"
  done
}

# The runs: NAME CPU_MS WALL_MS MEMORY_MIB OUTPUT_KIB EXPECTED SCRIPT; see wanted_of for EXPECTED.
# In the queue rows 16 tasks share one processor, so that without the discount of their wait they
# take 2400 ms at least, over the bound on any machine, which leaves 1950 ms to a busy one's delays.
# Their bound keeps them out of the ways below, whose runs would share that processor.
table=$(
  cat <<'EOF'
status        200  2000   64  64  exit/3      exit 3
segv          200  2000   64  64  signal/11   kill -SEGV $$
abort         200  2000   64  64  signal/6    kill -ABRT $$
xcpu          200  2000   64  64  signal/24   kill -XCPU $$
xfsz          200  2000   64  64  signal/25   kill -XFSZ $$
io            200  2000   64  64  exit/0      cat; echo to stderr >&2; pwd; ls /proc/$$/fd
cpu           100  5000   64  64  time/0      while :; do :; done
under         400 20000   64  64  exit/0      exec "$0" burn 200
over          100 20000   64  64  time/0      exec "$0" burn 200
children      200 20000   64  64  time/0      echo $$ >first; for i in 1 2 3 4; do "$0" burn 500 & done; exec sleep 30
wall         1000   100   64  64  wall/0      sleep 5
queue        9000  2100   64  64  exit/0      exec "$0" queue 15 150
queue-thread 9000  2100   64  64  exit/0      exec "$0" queue-thread 15 150
stdout       1000  2000   64  16  output/0    exec yes
file         1000  2000   64  16  output/0    exec head -c 100000 /dev/zero >vorna.out
write        1000  2000   64  16  output/0    trap '' XFSZ; exec dd if=/dev/zero of=vorna.out bs=10M count=1 status=none
memory       1000  2000   16  64  !(exit/0)   a=$(yes | head -c 24000000)
address      1000  2000   64  64  memory/0;exit/1 exec "$0" hold 100 0
unlimited    1000  5000    0  64  exit/0      a=$(yes | head -c 24000000)
stack        1000  5000  256  64  exit/0;signal/11 exec "$0" recurse 100
threads      1000 20000  256  64  exit/0      exec "$0" threads 4 200
reaped       1000 20000   64  64  time/0;@(time|signal|exit)/* exec "$0" reaped 3 400
together     5000 20000  256  64  memory/0;exit/0 "$0" hold 200 1000 & exec "$0" hold 200 1000
processes    5000 10000   64  64  exit/2;exit/2;@(exit|wall)/@(0|2) i=0; while [ $i -lt 200 ]; do sleep 30 & i=$((i + 1)); done 2>/dev/null; [ $i = 200 ] || exit 2
secret        200  2000   64  64  exit/1;;exit/0 exec cat "$1/hidden/secret"
outside       200  2000   64  64  exit/@(0|2);;exit/0 echo x >"${0%/*}/outside-$(echo "$PWD" | tr / _)"
earlier       200  2000   64  64  exit/0      echo kept >vorna.out
later         200  2000   64  64  exit/2;;exit/0 echo x >../earlier/vorna.out
hidden/own    200  2000   64  64  exit/0;;exit/1 echo x >f && [ -f f ] && [ ! -e ../secret ]
network       200  2000   64  64  exit/0;;exit/1 bash -c ': <>/dev/tcp/127.0.0.1/9' 2>tcp; grep -q unreachable tcp
background    200  2000   64  64  exit/0      echo $$ >first; sleep 30 &
escaped       200  2000   64  64  exit/0      echo $$ >first; setsid sleep 30 & bash -c 'set -m; sleep 30 &'
escaped-wall 1000   100   64  64  wall/0      echo $$ >first; setsid sleep 30 & bash -c 'set -m; sleep 30 &'; sleep 5
files        1000  5000   64  64  output/0    i=0; while [ $i -lt 40 ]; do head -c 65000 /dev/zero >f$i; i=$((i + 1)); done
nested       1000  5000   64  64  output/0    i=0; while [ $i -lt 40 ]; do mkdir d && cd d; i=$((i + 1)); done
tmp-files    1000  5000   64  64  output/0;;exit/0 d=$(mktemp -d "/tmp/${1##*/}.XXXXXX") && for i in 1 2 3 4 5; do head -c 65000 /dev/zero >$d/$i; done 2>/dev/null; exit 0
files-within 1000  5000   64  64  exit/0      head -c 65000 /dev/zero >a && d=$(mktemp -d) && head -c 65000 /dev/zero >$d/b && rm -r $d
block         200  2000   64  64  exit/0;;exit/@(0|1) for d in /dev/*; do [ ! -b "$d" ] || ! (: >>"$d") 2>/dev/null || exit 1; done
proc-sys      200  2000   64  64  exit/0;;exit/@(0|1) ! (: >/proc/sys/kernel/msgmax) 2>/dev/null
shadow        200  2000   64  64  exit/0;;exit/1 [ ! -e /etc/shadow ]
build-tree    200  2000   64  64  exit/0;;exit/1 ! cat "${0%/*}/../../CMakeCache.txt" >/dev/null 2>&1
beside        200  2000   64  64  exit/0;;exit/1 ! cat ../earlier/vorna.out >/dev/null 2>&1
walk         1000  5000   64  64  exit/0;;exit/1 ! find / \( -path /proc -o -path /usr -o -path /dev -o -path /bin -o -path /sbin -o -path '/lib*' \) -prune -o -type f -print 2>/dev/null | grep -vx -e "$0" -e /etc/ld.so.cache | grep -v "^$PWD/" | grep -q .
datagram      200  2000   64  64  exit/0;;exit/1 ! "$0" send "$1/socket"
environment   200  2000   64  64  exit/0      [ "$HOME" = "$PWD" ] && [ -z "${helper-}${tmp-}" ] && [ "$LC_ALL" = C.UTF-8 ] && [ "$PATH" = /usr/local/bin:/usr/bin:/bin ]
EOF
)

# A datagram socket of the machine, which the runs must not reach.
"$helper" listen "$tmp/socket" &
listener=$!
until [[ -S $tmp/socket ]]; do sleep 0.05; done

# The rows that each way changes, and the short ones (a CPU limit of 200 ms or a wall bound of 2 s
# at most), in each way that forgoes a part of the containment, each through a runner of its own in
# the background, meanwhile; checked at the end.
ways=(--no-cgroup --no-namespaces "--no-cgroup --no-namespaces")
way_runners=()
for i in "${!ways[@]}"; do
  mkdir "$tmp/way$i" "$tmp/way$i/hidden"
  echo secret >"$tmp/way$i/hidden/secret"
  while read -r name cpu wall memory output expected script; do
    [[ $expected == *';'* || $cpu -le 200 || $wall -le 2000 ]] || continue
    mkdir "$tmp/way$i/$name"
    printf '%s\0' "$cpu" "$wall" "$memory" "$output" "$tmp/way$i/$name" "$tmp/input" "$tmp/way$i/$name/out" \
      "$tmp/way$i/$name/err" 5 /bin/sh -c "$script" "$helper" "$tmp"
  done <<<"$table" >"$tmp/way$i.request"
  # shellcheck disable=SC2086 # the options are words
  "$runner" ${ways[i]} --hide "$tmp/hidden" --hide "$tmp/way$i/hidden" <"$tmp/way$i.request" >"$tmp/way$i.result" 2>&1 &
  way_runners+=($!)
done

# HOW/CODE of the result line must match the pattern of column 6 for the runner's way. The runs
# find the helper in their environment.
declare -A results
while read -r name cpu wall memory output expected script; do
  run "$name" "$cpu" "$wall" "$memory" "$output" /bin/sh -c "$script" "$helper" "$tmp"
  results[$name]=$result
  read -r how code _ <<<"$result"
  [[ $result =~ ^[a-z]+( [0-9]+){4}$ ]] || fail "$name: not a result line: $result"
  wanted_of "$expected" "$containment"
  # shellcheck disable=SC2053 # $wanted is a pattern
  [[ $how/$code == $wanted ]] || forkless "$containment" "$result" || fail "$name: $script: $result"
  if [[ -e $dir/first ]]; then
    left=$(leftovers "$dir" "$(<"$dir/first")")
    [[ -z $left ]] || fail "$name: processes of the run left after its result: $left"
    # Its sleep 30 was killed, not waited for.
    read -r _ _ _ wall_used _ <<<"$result"
    ((wall_used < 10000)) || fail "$name: the result came after $wall_used ms"
  fi
done <<<"$table"

# A run's write beside its program lands in its own root at most (under /tmp, the private one).
[[ $containment == *'no namespaces'* || ! -e ${helper%/*}/outside-$(echo "$tmp/outside" | tr / _) ]] ||
  fail "outside: a run wrote beside its program on the machine"
[[ $(<"$tmp/io/out") == "input"$'\n'"$tmp/io"$'\n0\n1\n2' && $(<"$tmp/io/err") == "to stderr" ]] ||
  fail "io: not the requested stdin, stdout, stderr and working directory, and no other descriptor"
# A run whose folder lies under /dev, as a TMPDIR of /dev/shm puts it, has that folder and the
# devices of any run.
if shm=$(mktemp -d /dev/shm/vorna-XXXXXX 2>/dev/null); then
  mkdir "$shm/run"
  printf '%s\0' 200 2000 64 64 "$shm/run" "$tmp/input" "$shm/run/out" "$shm/run/err" 3 /bin/sh -c \
    'pwd && echo x >/dev/null && head -c 1 /dev/zero | wc -c' >&"$to_runner"
  IFS= read -r result <&"${RUNNER[0]}" || result="no result line"
  [[ $result == "exit 0 "* && $(<"$shm/run/out") == "$shm/run"$'\n1' ]] ||
    fail "a folder under /dev: $result: $(cat "$shm/run/out" "$shm/run/err")"
  rm -rf "$shm"
fi
# Generous bounds: only a stop by the wrong limit, or none, comes near them.
read -r _ _ cpu_used _ <<<"${results[cpu]}"
((cpu_used < 1000)) || fail "cpu: a limit of 100 ms, and it used $cpu_used ms"
read -r _ _ _ wall_used _ <<<"${results[children]}"
((wall_used < 10000)) || fail "children: stopped after $wall_used ms, not at the CPU limit of all four"
read -r _ _ cpu_used wall_used _ <<<"${results[wall]}"
((wall_used < 4000 && cpu_used < 100)) ||
  fail "wall: a bound of 100 ms, and it ran $wall_used ms with $cpu_used ms of CPU time"
# The kernel's own count: the helper stopped once getrusage said 200 ms.
read -r _ _ cpu_used _ <<<"${results[under]}"
((cpu_used >= 200)) || fail "under: 200 ms of CPU time, and the runner says $cpu_used ms"
for file in stdout/out file/vorna.out write/vorna.out; do
  size=$(wc -c <"$tmp/$file")
  ((size > 0 && size <= 16384)) || fail "$file: $size bytes for a limit of 16 KiB"
done

# What a run makes of SysV IPC and POSIX queues goes with it, where it has namespaces.
key=$((BASHPID % 100000 + 424200000))
run ipc 200 2000 64 64 "$helper" leave "$key"
status=0
"$helper" gone "$(<"$dir/out")" "$key" || status=$?
if [[ $containment == *'no namespaces'* ]]; then
  echo "runner: skipped the check that a run's IPC objects go with it: no namespaces"
else
  [[ $result == 'exit 0 '* && $status == 0 ]] || fail "ipc: $result: left behind by the run ($status)"
fi

run missing 200 2000 64 64 "$tmp/no-such-program" arg
[[ $result == 'exit 127 '* &&
  $(<"$dir/err") == "runner: cannot run $tmp/no-such-program: No such file or directory" ]] ||
  fail "missing program: $result: $(<"$dir/err")"
stdin=$tmp/no-such-input run no-stdin 200 2000 64 64 /bin/sh -c 'echo ran'
[[ $result == 'exit 127 '* && ! -s $dir/out &&
  $(<"$dir/err") == "runner: cannot open $tmp/no-such-input: No such file or directory" ]] ||
  fail "missing stdin: $result: $(<"$dir/err")"

# shellcheck disable=SC2016 # the $ signs are for the program
args=('two words' '' ' ' $'line\nbreak' '*' '$HOME' $'\xff')
# shellcheck disable=SC2016
run args 200 2000 64 64 /bin/sh -c 'printf "[%s]\n" "$0" "$@"' "${args[@]}"
[[ $result == 'exit 0 '* && $(<"$dir/out") == "$(printf '[%s]\n' "${args[@]}")" ]] ||
  fail "arguments: $result: $(<"$dir/out")"

# An interpreter with a library of its own outside the system's folders, as a user's Python: its
# prefix is in the run's root, read-only, and nothing beside it.
mkdir -p "$tmp/prefix/bin" "$tmp/prefix/lib/sh" "$tmp/beside"
cp /bin/sh "$tmp/prefix/bin/sh"
echo 'answer=42' >"$tmp/prefix/lib/sh/answer.sh"
echo 'secret' >"$tmp/beside/secret"
# shellcheck disable=SC2016 # $answer is the script's
printf '. %s && [ ! -e %s ] && ! echo x 2>/dev/null >%s && echo "$answer"\n' "$tmp/prefix/lib/sh/answer.sh" \
  "$tmp/beside/secret" "$tmp/prefix/lib/sh/answer.sh" >"$tmp/interpreted.sh"
run interpreter 200 2000 64 64 "$tmp/prefix/bin/sh" "$tmp/interpreted.sh"
if [[ $containment == *'no namespaces'* ]]; then
  echo "runner: skipped the check of an interpreter's prefix: no namespaces"
else
  [[ $result == 'exit 0 '* && $(<"$dir/out") == 42 ]] || fail "interpreter: $result: $(<"$dir/out") $(<"$dir/err")"
fi

# Queued runs: a result that is not exit 0 comes at once, while the next run still sleeps; the
# others come when no request waits. A stop signal then kills the run in progress, and the runner
# runs nothing that is still queued.
mkdir "$tmp/queued" "$tmp/stopped"
printf '%s\0' 200 2000 64 64 "$tmp/queued" "$tmp/input" /dev/null /dev/null 3 /bin/sh -c 'exit 4' \
  200 9000 64 64 "$tmp/queued" "$tmp/input" /dev/null /dev/null 3 /bin/sh -c 'echo $$ >first; exec sleep 8' \
  200 2000 64 64 "$tmp/stopped" "$tmp/input" /dev/null /dev/null 3 /bin/sh -c 'touch ran' >&"$to_runner"
result="no result line"
IFS= read -r -t 4 result <&"${RUNNER[0]}" || true
[[ $result == 'exit 4 '* ]] || fail "a failed run's result is held back: $result"
kill -TERM "$runner_pid"
status=0
wait "$runner_pid" || status=$?
[[ $status == 143 && ! -e $tmp/stopped/ran ]] || fail "SIGTERM: status $status, $(ls "$tmp/stopped")"
left=$(leftovers "$tmp/queued" "$(cat "$tmp/queued/first" 2>/dev/null)")
[[ -z $left ]] || fail "SIGTERM left the run in progress: $left"
start_runner
run after-stop 200 2000 64 64 /bin/sh -c 'exit 0'
[[ $result == 'exit 0 '* ]] || fail "a new runner: $result"

# Every run since went through the one new runner; at the end of its input it exits 0.
exec {to_runner}>&-
status=0
wait "$runner_pid" || status=$?
[[ $status == 0 && ! -s $tmp/runner-err ]] ||
  fail "end of input: status $status: $(<"$tmp/runner-err")"
cores=$(find "$tmp" -name 'core*')
[[ -z $cores ]] || fail "core files left: $cores"

# A runner that waits for its next request stops at SIGTERM too.
start_runner
run idle 200 2000 64 64 /bin/sh -c 'exit 0'
kill -TERM "$runner_pid"
status=0
wait "$runner_pid" || status=$?
[[ $result == 'exit 0 '* && $status == 143 ]] || fail "SIGTERM while idle: $result, status $status"

# Each way gives the result that its first line makes for each row, and leaves no process behind.
wait "${way_runners[@]}"
for i in "${!ways[@]}"; do
  mapfile -t lines <"$tmp/way$i.result"
  [[ ${lines[0]} == 'runs '* ]] || fail "${ways[i]}: the first line: ${lines[0]}"
  n=1
  while read -r name cpu wall _ _ expected script; do
    [[ $expected == *';'* || $cpu -le 200 || $wall -le 2000 ]] || continue
    wanted_of "$expected" "${lines[0]}"
    read -r how code _ wall_used _ <<<"${lines[n]:-}"
    # shellcheck disable=SC2053 # $wanted is a pattern
    [[ $how/$code == $wanted ]] || forkless "${lines[0]}" "${lines[n]:-}" ||
      fail "${ways[i]}: $name: $script: ${lines[n]:-no result}: $(cat "$tmp/way$i/$name/err")"
    # Its sleep 30 was killed, not waited for.
    [[ ! -e $tmp/way$i/$name/first || ${wall_used:-0} -lt 10000 ]] ||
      fail "${ways[i]}: $name: the result came after $wall_used ms"
    n=$((n + 1))
  done <<<"$table"
done
# In one pass over the processes, for all the ways' runs.
left=$(process_folders | grep -F "$tmp/way" || true)
[[ -z $left ]] || fail "processes of the ways' runs left, in: $left"
# What the runs without namespaces wrote beside the helper.
rm -f "${helper%/*}"/outside-*
# And in the machine's /tmp.
rm -rf "/tmp/${tmp##*/}".*
kill "$listener"

# Descriptors that the runner inherited stay out of the run, also the long way, as on a kernel
# without close_range.
for program in "$runner" "$without_close_range"; do
  dir=$tmp/fds-${program##*/}
  mkdir "$dir"
  # shellcheck disable=SC2016
  printf '%s\0' 200 2000 64 64 "$dir" /dev/null "$dir/out" "$dir/err" 3 /bin/sh -c 'ls /proc/$$/fd' \
    >"$dir.request"
  "$program" <"$dir.request" >"$dir.result" 3</dev/null 7>/dev/null 200</dev/null
  [[ $(<"$dir.result") == runs*$'\nexit 0 '* && $(<"$dir/out") == $'0\n1\n2' ]] ||
    fail "${program##*/} with fds 3, 7 and 200 open: $(<"$dir.result"): $(<"$dir/out")"
done

# A user but root, with no cgroup, gets a bound on the processes of a run: 128 more than it has.
# Root has none then, so the runner runs here as nobody when the test runs as root, in a folder
# that nobody can reach: under TMPDIR, or else /tmp or /dev/shm; none, and the check is skipped.
as_user=()
reach=$tmp
if ((EUID == 0)); then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod o+x "$tmp"
  reach=
  for base in "$tmp" /tmp /dev/shm; do
    [[ $base == "$tmp" ]] || { base=$(mktemp -d "$base/runner-test.XXXXXX" 2>/dev/null) && chmod 755 "$base"; } || continue
    if "${as_user[@]}" test -x "$base"; then
      reach=$base
      break
    fi
    [[ $base == "$tmp" ]] || rm -rf "$base"
  done
fi
if [[ -n $reach ]]; then
  dir=$reach/tasks
  mkdir -m 777 "$dir"
  mkdir "$reach/bin"
  cp "$runner" "$reach/bin/runner"
  # shellcheck disable=SC2016
  printf '%s\0' 5000 5000 64 64 "$dir" /dev/null "$dir/out" "$dir/err" 3 /bin/sh -c \
    'echo $$ >first; i=0; while [ $i -lt 1000 ]; do sleep 30 & i=$((i + 1)); done' >"$tmp/tasks.request"
  "${as_user[@]}" "$reach/bin/runner" --no-cgroup <"$tmp/tasks.request" >"$tmp/tasks.result"
  left=$(leftovers "$dir" "$(<"$dir/first")")
  [[ $(<"$tmp/tasks.result") == runs*$'\nexit 2 '* && $(<"$dir/err") == *'Cannot fork'* && -z $left ]] ||
    fail "1000 processes: $(<"$tmp/tasks.result"): $(<"$dir/err"); left: $left"
  [[ $reach == "$tmp" ]] || rm -rf "$reach"
else
  echo "runner: skipped the bound on processes as nobody: no folder here that nobody can reach"
fi

# Malformed requests, | standing for NUL: each stops a runner with status 2 and a message, and
# runs nothing, not even the request that was cut off inside its arguments.
mkdir "$tmp/cut"
while IFS= read -r request; do
  printf '%s' "${request//DIR/$tmp/cut}" | tr '|' '\0' >"$tmp/request"
  status=0
  "$runner" <"$tmp/request" >/dev/null 2>"$tmp/err" || status=$?
  [[ $status == 2 && $(<"$tmp/err") == runner:* && $(wc -l <"$tmp/err") == 1 && ! -e $tmp/cut/ran ]] ||
    fail "request $request: status $status: $(<"$tmp/err") $(ls "$tmp/cut")"
done <<'EOF'
100|1000|
100|1000|64|64|DIR|/dev/null|/dev/null|/dev/null|4|/bin/sh|-c|touch ran|
100|1000|64|64|DIR|/dev/null|/dev/null|/dev/null|3|/bin/sh|-c|touch ran
x|1000|64|64|DIR|/dev/null|/dev/null|/dev/null|3|/bin/sh|-c|touch ran|
100|0|64|64|DIR|/dev/null|/dev/null|/dev/null|3|/bin/sh|-c|touch ran|
100|1000|64|64|DIR|/dev/null|/dev/null|/dev/null|0|
EOF

# A wrong command line stops the runner at once, with status 2 and a message.
for options in --bogus "--hide relative/path" --hide; do
  status=0
  # shellcheck disable=SC2086 # the options are words
  "$runner" $options </dev/null >"$tmp/out" 2>"$tmp/err" || status=$?
  [[ $status == 2 && $(<"$tmp/err") == runner:* && $(wc -l <"$tmp/err") == 1 && ! -s $tmp/out ]] ||
    fail "runner $options: status $status: $(<"$tmp/err")"
done

# A failed system call ends the runner with status 1, not the 2 of a malformed request: here the
# write of its first line.
status=0
"$runner" </dev/null >/dev/full 2>"$tmp/err" || status=$?
[[ $status == 1 && $(<"$tmp/err") == 'runner: cannot write the containment line: '* && $(wc -l <"$tmp/err") == 1 ]] ||
  fail "runner >/dev/full: status $status: $(<"$tmp/err")"

# A runner started in a network namespace with no network, as a judge starts its runners, may keep
# it for its runs: they still reach no abstract Unix socket made outside them, though one of their
# own works.
if ((EUID == 0)) && unshare --net true 2>/dev/null; then
  dir=$tmp/abstract
  mkdir "$dir"
  socket="import socket, sys, time
s = socket.socket(socket.AF_UNIX)
name = '\\0vorna-runner-test-' + sys.argv[2]
if sys.argv[1] == 'listen':
    s.bind(name)
    s.listen()
    open(sys.argv[3], 'w').close()
    time.sleep(float(sys.argv[4]))
else:
    s.connect(name)"
  # Each connects once its listener has said that it listens, by a file.
  # shellcheck disable=SC2016 # the $ signs are for the program
  printf '%s\0' 2000 5000 64 64 "$dir" /dev/null "$dir/outside" "$dir/outside-err" 5 /usr/bin/python3 -c "$socket" connect outside \
    2000 5000 64 64 "$dir" /dev/null "$dir/own" "$dir/own-err" 4 /bin/sh -c \
    '/usr/bin/python3 -c "$0" listen own ready 3 & until [ -e ready ]; do sleep 0.05; done; exec /usr/bin/python3 -c "$0" connect own' \
    "$socket" >"$dir.request"
  # shellcheck disable=SC2016 # the $ signs are for the shell in the namespace
  unshare --net /bin/bash -c '/usr/bin/python3 -c "$1" listen outside "$4" 5 & until [[ -e $4 ]]; do sleep 0.05; done; exec "$2" <"$3"' \
    _ "$socket" "$runner" "$dir.request" "$tmp/outside-listens" >"$dir.result"
  mapfile -t lines <"$dir.result"
  [[ ${lines[1]:-} == 'exit 1 '* && ${lines[2]:-} == 'exit 0 '* ]] ||
    fail "abstract sockets in a shared network namespace: $(<"$dir.result"): $(cat "$dir/outside-err" "$dir/own-err")"
  # One whose loopback is up has a network: the runner makes one of its own, where the run
  # reaches nothing.
  dir=$tmp/loopback
  mkdir "$dir"
  printf '%s\0' 200 2000 64 64 "$dir" /dev/null "$dir/out" "$dir/err" 3 /bin/sh -c \
    "bash -c ': <>/dev/tcp/127.0.0.1/9' 2>tcp; grep -q unreachable tcp" >"$dir.request"
  # shellcheck disable=SC2016 # the $ signs are for the shell in the namespace
  unshare --net /bin/bash -c 'ip link set lo up && exec "$1" <"$2"' _ "$runner" "$dir.request" >"$dir.result"
  [[ $(<"$dir.result") == runs*$'\nexit 0 '* ]] ||
    fail "a network namespace with its loopback up: $(<"$dir.result"): $(cat "$dir/tcp" "$dir/err")"
else
  echo "runner: skipped the runner in a network namespace that it shares: not root, or no unshare --net"
fi

# In a chroot whose / is no mount point, as a fresh system's root that a jury enters, the runner
# still makes its namespaces, and the run its root.
if ((EUID == 0)) && unshare --mount true 2>/dev/null; then
  jail=$tmp/jail
  mkdir -p "$jail/proc" "$jail/dev" "$jail/run"
  cp "$runner" "$jail/runner"
  printf '%s\0' 200 2000 64 64 /run /dev/null /run/out /run/err 3 /bin/sh -c '[ ! -e /runner ] && echo ran' \
    >"$jail/request"
  # shellcheck disable=SC2016 # the $ signs are for the shell in the namespace
  unshare --mount --propagation private /bin/bash -c 'for path in /usr /bin /sbin /lib /lib32 /lib64 /etc; do
      if [[ -L $path ]]; then cp -P "$path" "$1$path"; elif [[ -d $path ]]; then mkdir "$1$path" && mount --rbind "$path" "$1$path"; fi
    done
    mount --rbind /dev "$1/dev" && mount -t proc proc "$1/proc" && exec chroot "$1" /runner </dev/null <"$1/request"' \
    _ "$jail" >"$jail.result" 2>&1 || true
  [[ $(<"$jail.result") == 'runs contained by '*namespaces*$'\nexit 0 '* && $(<"$jail.result") != *'no namespaces'* &&
    $(<"$jail/run/out") == ran ]] ||
    fail "in a chroot whose / is no mount point: $(<"$jail.result"): $(cat "$jail/run/out" "$jail/run/err" 2>&1)"
else
  echo "runner: skipped the runner in a chroot whose / is no mount point: not root, or no unshare --mount"
fi

finish "runner"
