#!/usr/bin/env bash
# In the VM: checks the runs' containment in each way that a jury runs the job on cgroup v2: as
# root, whose cgroup (the root one) hands no controllers down; as the user jury in a cgroup
# delegated to it by hand, its shell in that cgroup itself; and as jury with no cgroup of its own.
# In each way: the runner's containment line against the table below, the runs' containment
# (memory, processes, network; and that the runner leaves no cgroup of its own behind), and the job
# on a copy of the package with a time limit for an emulated machine. Containment is checked here,
# not speed: every limit is generous, as a program runs some ten times slower under emulation. One line a check, "vm: PASS WAY: CHECK" or "vm: FAIL WAY: CHECK: why",
# with lines "vm:   ..." that tell more.
# Usage: bash tests/vm/ways.sh   (by init.sh, as root, the programs in /vorna/build and the sources
# in /vorna/src)
set -euo pipefail

# The containment line that each way must give, as a pattern.
declare -A wanted=(
  [root]='runs contained by cgroup v2 and namespaces'
  [delegated]='runs contained by cgroup v2 and namespaces'
  [plain]="runs contained by namespaces and rlimits: no cgroup (*), so the memory limit bounds each process's address space"
)
# What a run that tries each thing gets, in each way, as patterns of the runner's result line and
# of what the run wrote: PROBE|ROOT|DELEGATED|PLAIN|MEMORY_MIB|SCRIPT. The script runs under bash in
# the run's folder; $0 is the runner test's fixture.
# shellcheck disable=SC2016 # for the runs' shell
probes='
memory|memory 0 *|memory 0 *|exit 1 *|64|exec "$0" hold 100 0
processes|exit 0 *: started 1[0-2][0-9]|exit 0 *: started 1[0-2][0-9]|exit 0 *: started 1[0-2][0-9]|64|exec "$0" spawn 200
network|exit 0 *: unreachable|exit 0 *: unreachable|exit 0 *: unreachable|64|{ : <>/dev/tcp/127.0.0.1/9; } 2>&1 | grep -o -m 1 unreachable
'
build=/vorna/build src=/vorna/src
delegated=/sys/fs/cgroup/jury
# A time limit that a Python solution keeps to under emulation, at half of it.
time_limit=5

# Runs the bash script $2, with the arguments $3..., as the way $1 does: in the home folder of its
# user, with a clean environment, and for the delegated way in the delegated cgroup.
as_way() {
  local way=$1 run
  if [[ $way == root ]]; then
    run=(env -i HOME=/root USER=root LOGNAME=root)
  else
    run=(setpriv --reuid=1000 --regid=1000 --init-groups env -i HOME=/home/jury USER=jury LOGNAME=jury)
  fi
  run+=(PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 bash -c "cd && $2" bash "${@:3}")
  if [[ $way == delegated ]]; then
    (echo "$BASHPID" >"$delegated/cgroup.procs" && exec "${run[@]}")
  else
    "${run[@]}"
  fi
}

# Prints the verdict of the check $2 of the way $1: passed when the reason $3 is empty.
verdict() {
  if [[ -z $3 ]]; then
    echo "vm: PASS $1: $2"
  else
    echo "vm: FAIL $1: $2: $3"
  fi
}

# Prints, with "vm:   " before each, the lines of the file $1 that match the pattern $2.
tell() {
  grep -e "$2" "$1" | sed 's/^/vm:   /' || true
}

# Hands $delegated to jury as a delegation does: the controllers enabled for the root's children,
# the folder and its files that a delegation gives made jury's.
delegate() {
  echo '+memory +pids +cpu' >/sys/fs/cgroup/cgroup.subtree_control &&
    mkdir "$delegated" &&
    chown 1000:1000 "$delegated" "$delegated"/cgroup.{procs,subtree_control,threads}
}

# Checks the runs of the way $1 against the table of probes, each a run of its own through one
# runner, and then that the runner took back every cgroup that it made.
check_probes() {
  local way=$1 column probe root delegated_result plain memory script want got dir=/tmp/$1-runs
  local before after left
  before=$(cat /sys/fs/cgroup/cgroup.subtree_control)
  column=$(( $(printf '%s\n' root delegated plain | grep -nx "$way" | cut -d: -f1) ))
  while IFS='|' read -r probe root delegated_result plain memory script; do
    [[ -n $probe ]] || continue
    want=$(printf '%s\n' "$root" "$delegated_result" "$plain" | sed -n "${column}p")
    rm -rf "$dir" && mkdir -p "$dir/run" && chmod 777 "$dir" "$dir/run"
    # shellcheck disable=SC2016 # for the way's shell
    got=$(as_way "$way" 'printf "%s\0" 20000 60000 "$3" 4096 "$2/run" /dev/null "$2/out" "$2/err" 4 /bin/bash -c "$4" "$5" |
      timeout 120 "$1" | tail -n 1' "$build/runner" "$dir" "$memory" "$script" "$build/tests/runner/runner_fixture" 2>&1) || true
    got+=": $(tr '\n' ' ' <"$dir/out" 2>/dev/null | sed 's/ $//')"
    # shellcheck disable=SC2053 # the table holds patterns
    if [[ $got == $want ]]; then
      verdict "$way" "a run's $probe" ""
    else
      verdict "$way" "a run's $probe" "got $got, wanted $want"
    fi
  done <<<"$probes"
  after=$(cat /sys/fs/cgroup/cgroup.subtree_control)
  left=$(find /sys/fs/cgroup -name 'vorna-*' 2>/dev/null)
  if [[ -z $left && $before == "$after" ]]; then
    verdict "$way" "the runner's cgroups taken back" ""
  else
    verdict "$way" "the runner's cgroups taken back" "left: ${left:-none}; the root's subtree_control ${before:-empty} before, ${after:-empty} after"
  fi
}

# Checks the way $1: the runner's first line, the runs' containment, the job.
check_way() {
  local way=$1 where line status reason log=/tmp/$1
  # shellcheck disable=SC2016 # for the way's shell
  # What the way offers, to tell a fault of the runner from one of the way: the cgroup of its
  # shell, the controllers there and those it hands down, and whether its user may make a user
  # namespace.
  { read -r where && read -r line; } < <(as_way "$way" 'cgroup=$(cut -d: -f3 /proc/self/cgroup)
    userns=no; unshare --user --map-root-user --mount --pid --fork --net true 2>/dev/null && userns=yes
    down=$(cat "/sys/fs/cgroup$cgroup/cgroup.subtree_control")
    echo "uid $(id -u), cgroup $cgroup with $(cat "/sys/fs/cgroup$cgroup/cgroup.controllers"), handing down ${down:-nothing}, user namespaces: $userns" &&
    timeout 60 "$1" </dev/null | head -n 1' "$build/runner" 2>&1) || true
  echo "vm: $way ($where): ${line:-no line}"
  reason=
  # shellcheck disable=SC2053 # the table holds patterns
  [[ $line == ${wanted[$way]} ]] || reason="wanted: ${wanted[$way]}"
  verdict "$way" "the containment line" "$reason"

  check_probes "$way"
  status=0
  # shellcheck disable=SC2016
  as_way "$way" 'cp -r "$1" vorna && sed -i "s/^  time_limit: .*/  time_limit: $3/" vorna/problem.yaml &&
    grep -qx "  time_limit: $3" vorna/problem.yaml && timeout 600 vorna/doall.sh --build "$2" --out testset' \
    "$src" "$build" "$time_limit" >"$log-job.out" 2>"$log-job.err" || status=$?
  line=$(grep -m 1 '^runs contained by' "$log-job.out" || true)
  reason=
  # shellcheck disable=SC2053
  if ((status != 0)); then
    reason="exit $status: $(tail -n 1 "$log-job.err")"
  elif [[ $line != ${wanted[$way]} ]]; then
    reason="its report says: ${line:-nothing of the containment}"
  fi
  verdict "$way" "the job" "$reason"
}

check_way root
delegate || verdict delegated "the delegation of $delegated" "cannot make it"
check_way delegated
check_way plain
