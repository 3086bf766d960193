#!/usr/bin/env bash
# From sources to a verified test set: build, check the reject set, generate, then judge every test
# as a contest system does, each run under the limits of problem.yaml, and report; with
# --icpc, the ICPC problem package too. Usage: ./doall.sh --help
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
default_seed=vorna
first=1 last=54 samples=2
programs=(gen validator vorna_strict vorna_plain runner)
options='out icpc icpc-format build help'
# What vorna_plain can get besides OK, in the order the summary counts them. All but WA are runs
# that a limit or a crash stopped: time, output, and the rest (a crash, no answer, memory).
verdicts=(WA TL OL RE)
# Every run may write this much to each of its files: the answer, stdout, stderr, a test of gen.
output_kib=4096
# A run's wall-clock bound: three times its CPU limit and a second, so that a run that blocks is
# stopped soon too, and a run that computes is not, on a loaded machine, before its CPU limit.
wall_factor=3 wall_grace_ms=1000
# gen and the validator do little; they get this many times a solution's limits.
tool_factor=10
# The ICPC format derives a time limit as twice the slowest accepted run: a limit closer than that
# cannot judge fairly.
margin=2
# A row of the report: the test, its pattern, its four values, both answers and the verdict.
row_format='%4s  %-7s  %4s %4s %4s %4s  %6s %5s  %s\n'

# Prints the usage.
usage() {
  cat <<EOF
Usage: ./doall.sh [--out DIR] [--icpc PKGDIR [--icpc-format FORMAT]] [--build BUILD]
                  [--] [GEN_ARG...]

Builds the package (Release, in build/), checks that the validator rejects every
input of tests/reject/, runs gen with GEN_ARG... as its command line (with none,
the fixed seed "$default_seed") for tests 3 to 54 in DIR, copies the samples of
samples/ to DIR as tests 1 and 2, and then for each test 1 to 54 runs the
validator, stores the answer of vorna_strict as DIR/N.a and judges vorna_plain
against it. Every run is under the time and memory limits of problem.yaml.
With --icpc, when every check has passed, it writes the ICPC problem package as
PKGDIR/vorna/ and PKGDIR/vorna.zip.

  --out DIR, --out=DIR    where the tests and answers go (default: testset in
                          the build tree, build/testset)
  --icpc PKGDIR, --icpc=PKGDIR
                          where the ICPC problem package goes
  --icpc-format FORMAT, --icpc-format=FORMAT
                          legacy (the default; DOMjudge and Kattis) or 2025-09
                          (the current format, for the ICPC preparation tools)
  --build BUILD, --build=BUILD
                          use the programs already built in the CMake build
                          tree BUILD as they are, and build nothing
  --help                  show this text
  --                      the rest are GEN_ARGs, even those that start with -

Paths are taken relative to the current directory. Exits 0 when every test is
valid, vorna_strict answered every test well within the time limit, vorna_plain
failed at least one test and gen's tests hold every equality pattern once.
EOF
}

# Stops the job with the message $*.
die() {
  echo "doall: $*" >&2
  exit 1
}

# Refuses the command line with the message $* and the usage.
misused() {
  echo "doall: $*" >&2
  usage >&2
  exit 2
}

# Fills the option $1 with the value $2, which may not be empty.
set_option() {
  [[ -n $2 ]] || misused "$1 needs a value"
  case $1 in
    --out) out=$2 ;;
    --icpc) pkg=$2 ;;
    --icpc-format) format=$2 ;;
    --build) prebuilt=$2 ;;
  esac
}

# Fills the options and gen_args from the command line.
parse_command_line() {
  out='' pkg='' prebuilt='' format=''
  gen_args=()
  while (($#)); do
    case $1 in
      --out | --icpc | --icpc-format | --build)
        (($# >= 2)) || misused "$1 needs a value"
        set_option "$1" "$2"
        shift 2
        ;;
      --out=* | --icpc=* | --icpc-format=* | --build=*) set_option "${1%%=*}" "${1#*=}"; shift ;;
      -h | --help) usage; exit 0 ;;
      --) shift; gen_args+=("$@"); break ;;
      -*) misused "unknown option $1" ;;
      *)
        [[ " $options " != *" $1 "* ]] ||
          echo "doall: warning: $1 is taken as part of gen's seed; an option needs its dashes" \
            "(--$1), and -- before the GEN_ARGs silences this warning" >&2
        gen_args+=("$1")
        shift
        ;;
    esac
  done
  if [[ -n $format ]]; then
    [[ -n $pkg ]] || misused "--icpc-format needs --icpc"
    [[ $format == legacy || $format == 2025-09 ]] || misused "--icpc-format is legacy or 2025-09, not $format"
  fi
  format=${format:-legacy}
  seed_text="gen $(printf '%q ' "${gen_args[@]}")"
  seed_text=${seed_text% }
  if ((${#gen_args[@]} == 0)); then
    gen_args=("$default_seed")
    seed_text="gen $default_seed (the default seed)"
  fi
}

# Fills $time_ms and $memory_mib from problem.yaml.
read_limits() {
  # shellcheck source=metadata.sh
  source "$root/metadata.sh"
  read_metadata || die "$metadata_error"
  memory_mib=$((10#${meta[limits.memory]}))
}

# Fills $build with the build tree whose programs run, building it unless --build gave one.
build_programs() {
  local program log
  if [[ -n $prebuilt ]]; then
    build=$(cd "$prebuilt" 2>/dev/null && pwd) || die "no build tree $prebuilt"
    for program in "${programs[@]}"; do
      [[ -x $build/$program ]] || die "$build holds no built $program"
    done
    return
  fi
  build=$root/build
  log=$build/doall-build.log
  mkdir -p "$build" || die "cannot create $build"
  # A configure that failed leaves a CMakeCache.txt but no build files: then it runs again.
  if ! { [[ -f $build/CMakeCache.txt && -f $build/cmake_install.cmake ]] ||
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release; } >"$log" 2>&1 ||
    ! cmake --build "$build" --parallel "$(nproc)" --target programs >>"$log" 2>&1; then
    cat "$log" >&2
    die "the build failed (its log: $log)"
  fi
}

# Fills $build_text, and the limits of each kind of run, with no memory limit for a sanitizer
# build: its shadow memory needs more address space than any limit allows.
set_limits() {
  local type
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null) || true
  build_text="$build${type:+ ($type)}"
  memory_note=
  if grep -qaE '__(a|t|m|hwa)san_init' "${programs[@]/#/$build/}"; then
    memory_mib=0
    memory_note="memory limit off: the programs are sanitizer builds, which cannot run under an address-space limit"
  fi
  solution_limits=("$time_ms" "$memory_mib")
  tool_limits=($((time_ms * tool_factor)) $((memory_mib * tool_factor)))
}

# Starts the runner that runs every program of the job under its limits, many runs in one process.
# Runs are queued and their results read in order, so that it starts each run as soon as the last
# has ended; when the job stops, it stops the runner, and with it the run in progress.
start_runner() {
  scratch=$(mktemp -d) || die "cannot create a scratch folder"
  coproc runner { exec "$build/runner"; }
  requests=()
  # shellcheck disable=SC2154
  runner_pid=$runner_PID runner_in=${runner[1]} runner_out=${runner[0]}
  trap stop_runner EXIT
}

# Stops the runner, and the run it may be in, then removes the scratch folder with all that the
# runs left.
stop_runner() {
  kill "$runner_pid" 2>/dev/null || true
  exec {runner_in}>&-
  wait "$runner_pid" || true
  rm -rf "$scratch"
}

# Queues the run NAME of PROGRAM with its ARGs, under CPU_MS of CPU time and MEMORY_MIB (0: no
# limit), in DIR, with standard input from STDIN and its stderr in $scratch/NAME.err; its stdout
# is never read (the solutions answer in vorna.out).
# Usage: queue NAME CPU_MS MEMORY_MIB DIR STDIN PROGRAM [ARG...]
queue() {
  local name=$1 cpu_ms=$2 memory=$3 dir=$4 stdin=$5
  shift 5
  requests+=("$cpu_ms" $((cpu_ms * wall_factor + wall_grace_ms)) "$memory" "$output_kib" "$dir" "$stdin"
    /dev/null "$scratch/$name.err" $# "$@")
}

# Hands the queued runs to the runner.
send() {
  printf '%s\0' "${requests[@]}" >&"$runner_in" || die "the runner stopped"
  requests=()
}

# Fills $how (exit, signal, time or output), $code (the exit status or signal) and $cpu (the CPU
# time in ms) with the result of the next queued run.
next_result() {
  read -r -u "$runner_out" how code cpu _ || die "the runner stopped"
}

# Fills $why with how the run NAME of a program with the CPU limit CPU_MS ended, and $message
# with what it wrote to stderr, on one line. Usage: describe NAME CPU_MS
describe() {
  case $how in
    exit) why="exit status $code" ;;
    signal) why="killed by signal $code" ;;
    time) why="stopped at its time limit of $2 ms of CPU time" ;;
    output) why="stopped at its output limit of $((output_kib / 1024)) MiB" ;;
  esac
  message=
  IFS= read -r -n 1000 -d '' message <"$scratch/$1.err" || true
  message=${message%$'\n'}
  message=${message//$'\n'/ }
}

# Stops the job unless the validator exits 3, testlib's rejection, on every file of tests/reject/,
# with the task's message exactly on the files named 1to5-.
check_reject_set() {
  local file name task files=()
  for file in "$root"/tests/reject/*; do
    [[ ${file##*/} == README.md ]] || files+=("$file")
  done
  for file in "${files[@]}"; do
    queue "reject-${file##*/}" "${tool_limits[@]}" "$scratch" "$file" "$build/validator"
  done
  send
  for file in "${files[@]}"; do
    name=${file##*/}
    next_result
    describe "reject-$name" "${tool_limits[0]}"
    [[ $how == exit && $code == 3 ]] ||
      die "validator: tests/reject/$name, which it must reject with exit status 3: $why${message:+: $message}"
    task=no
    [[ $message == "FAIL test contains numbers 1..5" ]] && task=yes
    [[ $task == yes && $name == 1to5-* || $task == no && $name != 1to5-* ]] ||
      die "validator rejected tests/reject/$name with the wrong message: $message"
  done
}

# Writes tests 3 to 54 of gen and the samples as tests 1 and 2 into DIR. gen runs in a folder of
# its own, so that DIR gets its tests only when it has written them all.
generate() {
  local n tests=()
  out=${out:-$build/testset}
  mkdir -p "$out" || die "cannot create $out"
  out=$(cd "$out" && pwd)
  mkdir "$scratch/gen"
  queue gen "${tool_limits[@]}" "$scratch/gen" /dev/null "$build/gen" "${gen_args[@]}"
  send
  next_result
  describe gen "${tool_limits[0]}"
  [[ $how == exit && $code == 0 ]] || die "gen failed ($why)${message:+: $message}"
  for ((n = samples + 1; n <= last; n++)); do
    [[ -f $scratch/gen/$n ]] || die "gen wrote no test $n"
    tests+=("$scratch/gen/$n")
  done
  mv -f "${tests[@]}" "$out/" || die "cannot move gen's tests to $out"
  cp "$root/samples/1" "$root/samples/2" "$out/" || die "cannot copy the samples to $out"
}

# Stops the job unless the validator accepts every test of DIR.
validate() {
  local n
  for ((n = first; n <= last; n++)); do
    queue "$n-validator" "${tool_limits[@]}" "$scratch" "$out/$n" "$build/validator"
  done
  send
  for ((n = first; n <= last; n++)); do
    next_result
    [[ $how == exit && $code == 0 ]] && continue
    describe "$n-validator" "${tool_limits[0]}"
    [[ $how == exit && $code == 3 ]] && die "test $n: validator rejected it: $message"
    die "test $n: validator failed on it ($why)${message:+: $message}"
  done
}

# Fills $pattern with the equality pattern of the values a, in gen's letters: 0 for an empty
# slot, and x, y, z, t for the ranks in the order they first appear.
pattern_of() {
  local v letters=xyzt
  local -A letter=()
  pattern=
  for v in "${a[@]}"; do
    if ((v == 0)); then
      pattern+=0
    else
      [[ -n ${letter[$v]:-} ]] || letter[$v]=${letters:${#letter[@]}:1}
      pattern+=${letter[$v]}
    fi
  done
}

# Fills $answer with the answer of the run that has just ended in the folder $1, empty when it
# gave none: one number 0 to 3 and a line end, with exit status 0; and $written with the start of
# what it wrote to vorna.out, quoted.
answer_of() {
  local content='' whole=yes
  # read succeeds only when it stops early, at a NUL byte or after 40 characters: no answer then.
  [[ ! -f $1/vorna.out ]] || ! IFS= read -r -n 40 -d '' content <"$1/vorna.out" || whole=no
  printf -v written %q "$content"
  answer=
  if [[ $how == exit && $code == 0 && $whole == yes && $content == [0-3]$'\n' ]]; then
    answer=${content%$'\n'}
  fi
}

# Answers and judges every test, each solution in a fresh folder of its own for each test, and
# prints a row of the report for each. Fills $failed[VERDICT] with the tests of each verdict, the
# slowest run of each solution, and the tests of each pattern.
judge() {
  local n verdict strict plain dirs=() values=()
  declare -gA failed=() slowest_ms=([strict]=-1 [plain]=-1) slowest_test=() pattern_tests=()
  for ((n = first; n <= last; n++)); do dirs+=("$scratch/$n-strict" "$scratch/$n-plain"); done
  mkdir "${dirs[@]}"
  for ((n = first; n <= last; n++)); do
    # The validator has accepted the test, so these four values and a line end are all of it.
    read -r -a a <"$out/$n"
    values[n]=${a[*]}
    printf '%s\n' "${a[*]}" >"$scratch/$n-strict/vorna.in"
    printf '%s\n' "${a[*]}" >"$scratch/$n-plain/vorna.in"
    queue "$n-strict" "${solution_limits[@]}" "$scratch/$n-strict" /dev/null "$build/vorna_strict"
    queue "$n-plain" "${solution_limits[@]}" "$scratch/$n-plain" /dev/null "$build/vorna_plain"
  done
  send
  # shellcheck disable=SC2059
  printf "$row_format" test pattern 'a[0]' 'a[1]' 'a[2]' 'a[3]' strict plain verdict
  for ((n = first; n <= last; n++)); do
    # shellcheck disable=SC2206
    a=(${values[n]})
    pattern_of
    ((n <= samples)) || pattern_tests[$pattern]+=" $n"

    next_result
    answer_of "$scratch/$n-strict"
    if [[ -z $answer ]]; then
      describe "$n-strict" "$time_ms"
      [[ $how != exit ]] || why+=", vorna.out holds $written"
      die "test $n: vorna_strict gave no answer ($why)${message:+: $message}"
    fi
    strict=$answer
    ((cpu <= slowest_ms[strict])) || slowest_ms[strict]=$cpu slowest_test[strict]=$n
    printf '%s\n' "$strict" >"$out/$n.a"

    next_result
    answer_of "$scratch/$n-plain"
    ((cpu <= slowest_ms[plain])) || slowest_ms[plain]=$cpu slowest_test[plain]=$n
    plain=${answer:--}
    case $how in
      time) verdict=TL ;;
      output) verdict=OL ;;
      *) verdict=RE ;;
    esac
    [[ -z $answer ]] || verdict=WA
    [[ $plain != "$strict" ]] || verdict=OK
    [[ $verdict == OK ]] || failed[$verdict]+=" $n"
    ((n > samples)) || verdict+="  sample"

    # shellcheck disable=SC2059
    printf "$row_format" "$n" "$pattern" "${a[@]}" "$strict" "$plain" "$verdict"
  done
}

# Prints the summary and stops the job when the test set or a solution fails one of its checks.
report() {
  local summary verdict tests shared=() stops=
  summary="$((last - first + 1)) tests ($samples samples)"
  for verdict in "${verdicts[@]}"; do
    [[ -z ${failed[$verdict]:-} ]] && continue
    read -r -a tests <<<"${failed[$verdict]}"
    summary+=", ${#tests[@]} $verdict: ${tests[*]}"
    [[ $verdict == WA ]] || stops+=" $verdict"
  done
  ((${#failed[@]})) || summary+=", vorna_plain passed every test"
  echo "$summary"
  for pattern in "${!pattern_tests[@]}"; do
    read -r -a tests <<<"${pattern_tests[$pattern]}"
    ((${#tests[@]} == 1)) || shared+=("tests ${tests[*]} all have the pattern $pattern")
  done
  if ((${#shared[@]} == 0 && ${#pattern_tests[@]} == last - samples)); then
    echo "patterns: the $((last - samples)) tests of gen hold each of the $((last - samples)) equality patterns once"
  fi
  echo "limits: ${meta[limits.time_limit]} s of CPU time, ${meta[limits.memory]} MiB of memory and" \
    "$((output_kib / 1024)) MiB of output per run (problem.yaml)"
  [[ -z $memory_note ]] || echo "$memory_note"
  echo "slowest runs: vorna_strict ${slowest_ms[strict]} ms on test ${slowest_test[strict]}," \
    "vorna_plain ${slowest_ms[plain]} ms on test ${slowest_test[plain]}"

  ((${#failed[@]})) || die "vorna_plain passed every test: the tests no longer catch the wrong solution"
  ((${#shared[@]} == 0)) || die "gen's tests do not cover every equality pattern once: ${shared[*]}"
  ((slowest_ms[strict] * margin <= time_ms)) ||
    die "vorna_strict took ${slowest_ms[strict]} ms on test ${slowest_test[strict]}, more than 1/$margin" \
      "of the time limit of $time_ms ms: the limit is too tight to judge fairly"
  plain_stops=${stops# }
}

# Writes the ICPC problem package, unless vorna_plain was stopped on a test: the format wants a
# wrong-answer submission to fail by wrong answers only.
export_package() {
  [[ -z $plain_stops ]] ||
    die "no ICPC package: vorna_plain got $plain_stops, and the format's verifier rejects a" \
      "wrong-answer submission that fails other than by wrong answers"
  "$root/export/icpc.sh" "$build" "$out" "$pkg" "$format" || die "the ICPC export failed"
  pkg=$(cd "$pkg" && pwd)
  echo "ICPC problem package ($format): $pkg/vorna and $pkg/vorna.zip"
}

parse_command_line "$@"
read_limits
build_programs
set_limits
start_runner
check_reject_set
generate
validate
judge
report
echo "gen's command line: $seed_text"
echo "programs of the build $build_text"
echo "tests and answers of vorna_strict (N.a) are in $out"
[[ -z $pkg ]] || export_package
