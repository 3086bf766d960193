#!/usr/bin/env bash
# Runs the runner of the build BUILD as doall.sh does, every run through one runner process,
# on small /bin/sh programs, and checks each result line, the files of a run and what it leaves
# behind.
# Usage: tests/runner_test.sh BUILD
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

runner=$build/runner
# Allowed here, a core would land in the run's directory, where the end of this script looks.
ulimit -c unlimited 2>/dev/null || true
# Signals the caller ignores must not stay ignored in the runs.
trap '' XFSZ PROF
coproc RUNNER { exec "$runner" 2>"$tmp/runner-err"; }
trap - XFSZ PROF
# shellcheck disable=SC2153 # set by coproc
runner_pid=$RUNNER_PID
to_runner=${RUNNER[1]}
printf 'input\n' >"$tmp/input"

# Runs argv $6... with the limits $2 to $5 in the fresh directory $tmp/$1, stdin from $stdin
# (default $tmp/input); fills $result with the result line and $dir with the directory.
run() {
  dir=$tmp/$1
  mkdir "$dir"
  printf '%s\0' "$2" "$3" "$4" "$5" "$dir" "${stdin:-$tmp/input}" "$dir/out" "$dir/err" \
    $(($# - 5)) "${@:6}" >&"$to_runner"
  IFS= read -r result <&"${RUNNER[0]}" || result="no result line"
}

# HOW/CODE of the result line must match the pattern in column 6.
declare -A results
while read -r name cpu wall memory output expected script; do
  run "$name" "$cpu" "$wall" "$memory" "$output" /bin/sh -c "$script"
  results[$name]=$result
  read -r how code _ <<<"$result"
  # shellcheck disable=SC2053 # $expected is a pattern
  [[ $how/$code == $expected ]] || fail "$name: $script: $result"
done <<'EOF'
status      200  2000  64  64  exit/3      exit 3
segv        200  2000  64  64  signal/11   kill -SEGV $$
abort       200  2000  64  64  signal/6    kill -ABRT $$
io          200  2000  64  64  exit/0      cat; echo to stderr >&2; pwd; ls /proc/$$/fd
cpu         100  5000  64  64  time/0      while :; do :; done
wall       1000   100  64  64  time/0      sleep 5
stdout     1000  2000  64  16  output/0    exec yes
file       1000  2000  64  16  output/0    exec head -c 100000 /dev/zero >vorna.out
memory     1000  2000  16  64  !(exit/0)   a=$(yes | head -c 24000000)
unlimited  1000  5000   0  64  exit/0      a=$(yes | head -c 24000000)
background  200  2000  64  64  exit/0      sleep 30 & echo $! >pid
EOF

[[ $(<"$tmp/io/out") == "input"$'\n'"$tmp/io"$'\n0\n1\n2' && $(<"$tmp/io/err") == "to stderr" ]] ||
  fail "io: not the requested stdin, stdout, stderr and working directory, and no other descriptor"
# Generous bounds: only a stop by the wrong limit, or none, comes near them.
read -r _ _ cpu_used _ <<<"${results[cpu]}"
((cpu_used < 1000)) || fail "cpu: a limit of 100 ms, and it used $cpu_used ms"
read -r _ _ _ wall_used <<<"${results[wall]}"
((wall_used < 4000)) || fail "wall: a limit of 100 ms, and it ran $wall_used ms"
for file in stdout/out file/vorna.out; do
  size=$(wc -c <"$tmp/$file")
  ((size > 0 && size <= 16384)) || fail "$file: $size bytes for a limit of 16 KiB"
done
# The killed sleep may stay a zombie for a moment, or for good when nobody reaps orphans.
pid=$(<"$tmp/background/pid")
for _ in {1..50}; do
  state=$(cut -d ' ' -f 3 "/proc/$pid/stat" 2>/dev/null) || break
  [[ $state == Z ]] && break
  sleep 0.1
done
[[ ! -e /proc/$pid || $state == Z ]] || fail "background: its sleep $pid still runs"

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

# Queued runs: a result that is not exit 0 comes at once, while the next run still sleeps; the
# others come when no request waits. A stop signal then kills the run in progress, and the runner
# runs nothing that is still queued.
mkdir "$tmp/queued" "$tmp/stopped"
printf '%s\0' 200 2000 64 64 "$tmp/queued" "$tmp/input" /dev/null /dev/null 3 /bin/sh -c 'exit 4' \
  200 9000 64 64 "$tmp/queued" "$tmp/input" /dev/null /dev/null 3 /bin/sh -c 'exec sleep 8' \
  200 2000 64 64 "$tmp/stopped" "$tmp/input" /dev/null /dev/null 3 /bin/sh -c 'touch ran' >&"$to_runner"
result="no result line"
IFS= read -r -t 4 result <&"${RUNNER[0]}" || true
[[ $result == 'exit 4 '* ]] || fail "a failed run's result is held back: $result"
kill -TERM "$runner_pid"
status=0
wait "$runner_pid" || status=$?
[[ $status == 143 && ! -e $tmp/stopped/ran ]] || fail "SIGTERM: status $status, $(ls "$tmp/stopped")"
! pgrep -f 'sleep 8' >/dev/null || fail "SIGTERM left the run in progress"
coproc RUNNER { exec "$runner" 2>"$tmp/runner-err"; }
runner_pid=$RUNNER_PID
to_runner=${RUNNER[1]}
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

# Malformed requests, | standing for NUL: each stops a runner with status 2 and a message.
while IFS= read -r request; do
  printf '%s' "$request" | tr '|' '\0' >"$tmp/request"
  status=0
  "$runner" <"$tmp/request" >/dev/null 2>"$tmp/err" || status=$?
  [[ $status == 2 && $(<"$tmp/err") == runner:* && $(wc -l <"$tmp/err") == 1 ]] ||
    fail "request $request: status $status: $(<"$tmp/err")"
done <<'EOF'
100|1000|
100|1000|64|64|/|/dev/null|/dev/null|/dev/null|2|/bin/true|
100|1000|64|64|/|/dev/null|/dev/null|/dev/null|1|/bin/true
x|1000|64|64|/|/dev/null|/dev/null|/dev/null|1|/bin/true|
100|0|64|64|/|/dev/null|/dev/null|/dev/null|1|/bin/true|
100|1000|64|64|/|/dev/null|/dev/null|/dev/null|0|
EOF

finish "runner"
