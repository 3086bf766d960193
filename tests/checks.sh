# shellcheck shell=bash disable=SC2034
# What the shell tests share; sourced with the build tree to test as the script's argument.
# Sets $root, $build and a scratch $tmp, counts failed checks for finish, and makes fixtures:
# copies of the package's tree and build trees in which one program is broken.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:?usage: ${BASH_SOURCE[1]} BUILD}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
programs=(gen validator runner judge vorna_strict vorna_plain)
# A sanitizer build runs with no memory limit.
sanitized=$(grep -laE '__(a|t|m|hwa)san_init' "$build/vorna_strict" || true)

# The processors that the tests may use, as taskset lists them: 0-3,8 is 0 1 2 3 8.
usable=()
IFS=, read -r -a ranges <<<"$(taskset -cp $$ | sed 's/.*: //')"
for range in "${ranges[@]}"; do
  for ((cpu = ${range%-*}; cpu <= ${range#*-}; cpu++)); do usable+=("$cpu"); done
done

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Ends the script with the outcome of the checks named $1.
finish() {
  if ((failures)); then
    echo "$failures $1 checks failed" >&2
    exit 1
  fi
  echo "$1 checks passed"
}

# Fills $strict_answer and $plain_answer for the test line $1 by the closed forms of the task:
# non-empty slots minus distinct ranks, and 4 minus distinct values.
oracle() {
  local v filled=0
  local -A ranks=() values=()
  for v in $1; do
    values[$v]=1
    ((v == 0)) || { filled=$((filled + 1)) && ranks[$v]=1; }
  done
  strict_answer=$((filled - ${#ranks[@]})) plain_answer=$((4 - ${#values[@]}))
}

# A valid test that is neither of the samples, which the jury may have set to anything valid.
other_sample=$(for line in "14 14 14 14" "6 7 8 9" "0 0 0 0"; do
  [[ $line == "$(<"$root/samples/1")" || $line == "$(<"$root/samples/2")" ]] || { echo "$line" && break; }
done)

# Succeeds when the process PID $1 runs, not a zombie, in a folder under $tmp: with a thousand
# processes a second on a busy machine, the pids wrap around, and one noted here may be another's.
still_runs() {
  local stat cwd
  { read -r stat <"/proc/$1/stat"; } 2>/dev/null || return 1
  stat=${stat##*) }
  cwd=$(readlink "/proc/$1/cwd" 2>/dev/null) || return 1
  [[ ${stat%% *} != [ZX] && $cwd == "$tmp"/* ]]
}

# Prints the working folder of every process, one a line, in one pass.
process_folders() {
  find /proc/[0-9]*/cwd -maxdepth 0 -printf '%l\n' 2>/dev/null
}

# Runs the command in the background, at most $spawn_max at a time (default: as many as there are
# cores); `wait` then waits for them all.
spawn() {
  while (($(jobs -rp | wc -l) >= ${spawn_max:-$(nproc)})); do wait -n || true; done
  "$@" &
}

# Runs the command $2... in the directory $1.
in_dir() {
  cd "$1" || return
  shift
  "$@"
}

# Runs the command $2... in the current directory; leaves its exit status, stdout and stderr in
# $tmp/$1.status, .out and .err.
run_into() {
  local name=$1 code=0
  shift
  "$@" >"$tmp/$name.out" 2>"$tmp/$name.err" || code=$?
  echo "$code" >"$tmp/$name.status"
}

# Runs the command $2... as run_into does under the name $1, on the processors $job_cpus (a list
# for taskset, or all), by default two that the name picks: a test runs many jobs side by side, and
# a judge that starts a runner for each processor of the machine, in each of them, costs more than
# it saves. A job that builds needs them all.
run_pinned() {
  local name=$1 cpus=${job_cpus:-} first
  shift
  if [[ -z $cpus ]]; then
    first=$(($(cksum <<<"$name" | cut -d ' ' -f 1) % ${#usable[@]}))
    cpus=${usable[first]},${usable[(first + 1) % ${#usable[@]}]}
  fi
  [[ $cpus == all ]] || set -- taskset -c "$cpus" "$@"
  run_into "$name" "$@"
}

# Runs doall.sh of tree $2 with the remaining arguments, as run_pinned does under the name $1.
doall_into() {
  local name=$1 tree=$2
  shift 2
  run_pinned "$name" "$tree/doall.sh" "$@"
}

# Fills $status, $out and $err from what doall_into left under the name $1, with the warnings of
# samples that repeat a test in $warnings instead of $err: the jury may set any valid samples.
result() {
  status=$(<"$tmp/$1.status")
  out=$(<"$tmp/$1.out")
  warnings=$(grep '^judge: warning: sample' "$tmp/$1.err" || true)
  err=$(grep -v '^judge: warning: sample' "$tmp/$1.err" || true)
}

# Runs doall.sh of tree $1 with the remaining arguments; fills $status, $out and $err.
doall() {
  doall_into last "$@"
  result last
}

# Makes $tmp/$1, a copy of what doall.sh and the exports read from the package's tree, to run with --build, with
# its C++ solutions only: Python takes longer to start than the rest of a run, and tests of other
# things than the solutions need not pay that a thousand times. With $2 and $3, the file $2 of it
# changed by the sed script $3.
copy_tree() {
  local copy=$tmp/$1
  mkdir -p "$copy/tests"
  cp -r "$root"/{doall.sh,problem.yaml,lib,statement,export,samples,solutions} "$copy/"
  rm "$copy"/solutions/*/*.py
  cp -r "$root/tests/reject" "$copy/tests/"
  # The packages' validator, generator and their testlib.h, as they are.
  ln -s "$root"/{validator,generator,testlib} "$copy/"
  (($# == 1)) || changed "$copy/$2" "$3" || fail "$1: no change"
}

# Changes the file $1 with the sed script $2; fails when that changes nothing.
changed() {
  local before
  before=$(<"$1")
  sed -i "$2" "$1"
  [[ $(<"$1") != "$before" ]] || { echo "FAILED: ${1#"$tmp"/}: the sed script $2 changed nothing" >&2 && return 1; }
}

# Makes $tmp/$1, a build tree for --build that holds the programs of $build as links, for a test
# to replace one of them with a broken one.
fixture_build() {
  local program
  mkdir -p "$tmp/$1"
  for program in "${programs[@]}" CMakeCache.txt icpc-forms; do
    ln -s "$build/$program" "$tmp/$1/$program"
  done
}

# Makes $tmp/$1 as fixture_build does, with a runner that forgoes cgroups and namespaces: for the
# tests of the job's own files, locks and messages, which need not pay for containing each run.
bare_build() {
  fixture_build "$1"
  rm "$tmp/$1/runner"
  printf '#!/bin/sh\nexec %s --no-cgroup --no-namespaces "$@"\n' "$build/runner" >"$tmp/$1/runner"
  chmod +x "$tmp/$1/runner"
}

# The files of tests 3 to 54 that gen writes for the command line $@, run directly in $tmp/$1.
gen_tests() {
  local dir=$tmp/$1
  shift
  mkdir -p "$dir"
  (cd "$dir" && "$build/gen" "$@" 2>/dev/null)
}

# Succeeds when DIR $1 holds the tests 3 to 54 of the folder $2, byte for byte.
same_tests() {
  local n
  for ((n = 3; n <= 54; n++)); do
    cmp -s "$1/$n" "$2/$n" || return 1
  done
}
