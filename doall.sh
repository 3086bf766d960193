#!/usr/bin/env bash
# From sources to a verified test set: build, check the reject set, generate, then judge every
# solution of solutions/ on every test as a contest system does, each run under the limits of
# problem.yaml, and report; with --icpc, --cms and --polygon, the task's packages for those systems
# too. DIR and the packages change only when every check has passed, and one job at a time works on
# a build tree. Usage: ./doall.sh --help
if [ -z "${BASH_VERSION:-}" ]; then
  echo "doall: run it with bash: ./doall.sh or bash doall.sh" >&2
  exit 2
fi
set -euo pipefail

root=$(readlink -f "${BASH_SOURCE[0]}")
root=${root%/*}
# The exports' steps, and the task's counts that they share: tests 1 to 54, the first two samples.
# shellcheck source=export/common.sh
source "$root/export/common.sh"
first=1 last=$test_count samples=$sample_count
# The package's programs that the job runs; the C++ solutions are programs of the build too.
tools=(gen validator runner judge)
options='out icpc icpc-format cms polygon build help'
# Every run may write this much to each of its files: the answer, stdout, stderr, a test of gen.
output_kib=4096
# A run's wall-clock bound: three times its CPU limit and a second, so that a run that blocks is
# stopped soon too, and a run that computes is not, on a loaded machine, before its CPU limit.
wall_factor=3 wall_grace_ms=1000
# gen and the validator do little; they get this many times a solution's limits.
tool_factor=10

# Prints the usage.
usage() {
  cat <<EOF
Usage: ./doall.sh [--out DIR] [--icpc PKGDIR [--icpc-format FORMAT]] [--cms PKGDIR]
                  [--polygon PKGDIR] [--build BUILD] [--] [GEN_ARG...]

Builds the package (Release, in build/), checks that the validator rejects every
input of tests/reject/, runs gen with GEN_ARG... as its command line (with none,
the fixed seed "$default_seed") for tests 3 to 54, takes the samples of samples/
as tests 1 and 2, runs the validator on each test 1 to 54, and then runs every
solution of solutions/FOLDER/ on every test: the reference's answers become N.a,
and each solution must get the verdicts of its folder (accepted, wrong_answer,
time_limit_exceeded, run_time_error). Every run is under the time and memory
limits of problem.yaml. When every check has passed, it puts the tests and
answers in DIR and writes the packages asked for; when one fails, or the job is
interrupted, DIR and PKGDIR stay as they were. A second job on the same build
tree, DIR or PKGDIR waits for the first to finish.

  --out DIR, --out=DIR    where the tests and answers go (default: testset in
                          the build tree, build/testset); a new or empty folder,
                          or one that holds an earlier test set, outside the
                          package's sources
  --icpc PKGDIR, --icpc=PKGDIR
                          write the ICPC problem package as PKGDIR/vorna/ and
                          PKGDIR/vorna.zip
  --icpc-format FORMAT, --icpc-format=FORMAT
                          legacy (the default; DOMjudge and Kattis) or 2025-09
                          (the current format, for the ICPC preparation tools)
  --cms PKGDIR, --cms=PKGDIR
                          write the CMS task folder as PKGDIR/vorna/ and
                          PKGDIR/vorna.zip (another PKGDIR than --icpc's)
  --polygon PKGDIR, --polygon=PKGDIR
                          write the Polygon package (ejudge, PCMS2, Codeforces,
                          CMS's Polygon loader) as PKGDIR/vorna/ and
                          PKGDIR/vorna.zip (a PKGDIR of its own)
  --build BUILD, --build=BUILD
                          use the programs already built in the CMake build
                          tree BUILD as they are, and build nothing
  --help                  show this text
  --                      the rest are GEN_ARGs, even those that start with -

Paths are taken relative to the current directory. Exits 0 when every test is
valid, every solution got the verdicts of its folder within the time margins and
gen's tests hold every equality pattern once; 1 when a check fails, 2 on a wrong
command line, 128 and the signal's number when interrupted.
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

# Ends the job for the signal that makes the exit status $1, unless the job is putting its files in
# place: then it only notes the signal, and the job undoes the move once it is complete. Returns 0,
# as under set -e a trap that returns the status of a command killed by the signal ends the job.
interrupted() {
  if [[ -n $committing ]]; then
    signalled=$1
    return 0
  fi
  trap '' INT TERM HUP
  echo "doall: interrupted" >&2
  exit "$1"
}

# Fills the option $1 with the value $2, which may not be empty.
set_option() {
  [[ -n $2 ]] || misused "$1 needs a value"
  case $1 in
    --out) out=$2 ;;
    --icpc) pkg=$2 ;;
    --icpc-format) format=$2 ;;
    --cms) cms=$2 ;;
    --polygon) polygon=$2 ;;
    --build) prebuilt=$2 ;;
  esac
}

# Fills the options and gen_args from the command line.
parse_command_line() {
  out='' pkg='' cms='' polygon='' prebuilt='' format=''
  gen_args=()
  while (($#)); do
    case $1 in
      --out | --icpc | --icpc-format | --cms | --polygon | --build)
        (($# >= 2)) || misused "$1 needs a value"
        set_option "$1" "$2"
        shift 2
        ;;
      --out=* | --icpc=* | --icpc-format=* | --cms=* | --polygon=* | --build=*) set_option "${1%%=*}" "${1#*=}"; shift ;;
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

# Fills $time_ms and $memory_mib from problem.yaml, solutions with every solution and $reference
# with the reference's name, and programs with the programs of the build that the job runs.
read_package() {
  local solution
  # shellcheck source=metadata.sh
  source "$root/metadata.sh"
  read_metadata || die "$metadata_error"
  memory_mib=$((10#${meta[limits.memory]}))
  read_solutions || die "$solutions_error"
  programs=("${tools[@]}")
  for solution in "${solutions[@]}"; do
    [[ $solution != *.cpp ]] || { solution=${solution#*/} && programs+=("${solution%.cpp}"); }
  done
}

# Fills $build, $out, $pkg, $cms and $polygon with absolute paths, and stops when DIR or a PKGDIR
# would mix the job's files into the package's sources or into each other.
resolve_paths() {
  local option path other folder
  local -A folder_of
  if [[ -n $prebuilt ]]; then
    build=$(cd "$prebuilt" 2>/dev/null && pwd -P) || die "no build tree $prebuilt"
  else
    build=$root/build
  fi
  # One realpath for all: DIR, and the PKGDIRs or, in their places, DIR again.
  out=${out:-$build/testset}
  {
    IFS= read -r -d '' out && IFS= read -r -d '' icpc_path && IFS= read -r -d '' cms_path &&
      IFS= read -r -d '' polygon_path
  } < <(realpath -m -z -- "$out" "${pkg:-$out}" "${cms:-$out}" "${polygon:-$out}")
  [[ -z $pkg ]] || pkg=$icpc_path
  [[ -z $cms ]] || cms=$cms_path
  [[ -z $polygon ]] || polygon=$polygon_path
  for option in out pkg cms polygon; do
    path=${!option}
    [[ -n $path ]] || continue
    if [[ ($path == "$root" || $path == "$root"/*) && $path != "$build" && $path != "$build"/* ]]; then
      die "--${option/pkg/icpc} $path is in the package's sources: give a folder outside them, or in the build tree $build"
    fi
  done
  [[ -z $pkg || $pkg != "$cms" ]] || die "--icpc and --cms need folders of their own, not both $pkg"
  [[ -z $polygon || ($polygon != "$pkg" && $polygon != "$cms") ]] ||
    die "--polygon needs a folder of its own, not that of --icpc or --cms, $polygon"
  [[ $out != "$pkg" && $out != "$cms" && $out != "$polygon" ]] || die "DIR $out is also a PKGDIR: give each a folder of its own"
  # The job puts DIR and each package in place by renames, and a rename of one of these folders
  # would take the other along; each package lies in its PKGDIR, so PKGDIRs apart keep them apart.
  folder_of=([DIR]=$out [--icpc]=$pkg [--cms]=$cms [--polygon]=$polygon)
  for option in DIR --icpc --cms --polygon; do
    for other in DIR --icpc --cms --polygon; do
      path=${folder_of[$option]} folder=${folder_of[$other]}
      [[ -z $path || -z $folder || $path != "$folder"/* ]] ||
        die "$option $path lies inside $other $folder: give each a folder of its own, neither inside another"
    done
  done
}

# Makes the folder $1 and those of its parents that are missing, one by one, so that $created
# notes each folder that this job made, parents first, and none that another job made meanwhile.
make_folders() {
  local folder=$1 missing=() i
  while [[ -n $folder && ! -d $folder ]]; do
    missing=("$folder" ${missing[@]+"${missing[@]}"})
    folder=${folder%/*}
  done
  for ((i = 0; i < ${#missing[@]}; i++)); do
    if mkdir -- "${missing[i]}" 2>/dev/null; then
      created+=("${missing[i]}")
    else
      [[ -d ${missing[i]} ]] || die "cannot create $1"
    fi
  done
}

# Locks $1, exclusively or with $2 = -s shared, and waits with a message naming the folder $3
# while another job holds it. $1 is a folder that the job never renames, made if need be, or
# $dir_lock, DIR's lock file beside DIR, which the job removes when it ends.
lock_path() {
  local path=$1 mode=$2 shown=${3#"$PWD"/} folder=$1 fd said='' status opened
  [[ $path != "$dir_lock" ]] || folder=${path%/*}
  while :; do
    make_folders "$folder"
    opened=yes
    if [[ $path == "$dir_lock" ]]; then
      { exec {fd}>>"$path"; } 2>/dev/null || opened=
    else
      { exec {fd}<"$path"; } 2>/dev/null || opened=
    fi
    if [[ -z $opened ]]; then
      # A job that fails removes the folders that it made as it ends, after its lock file: then
      # this job makes them again.
      [[ -d $folder ]] || continue
      die "cannot open $path"
    fi
    if ! flock "$mode" -n "$fd"; then
      [[ -n $said ]] || echo "doall: waiting for the other ./doall.sh on $shown/ to finish" >&2
      said=yes
      # In short waits, so that a signal ends the job at once.
      status=1
      while ((status == 1)); do
        status=0
        flock "$mode" -w 1 "$fd" || status=$?
      done
      ((status == 0)) || die "cannot lock $path"
    fi
    # The other job may have removed its lock file, or put a new folder in the place of this one,
    # meanwhile: then the one there now is locked.
    if [[ /proc/$$/fd/$fd -ef $path ]]; then
      [[ $path != "$dir_lock" ]] || dir_locked=yes
      return
    fi
    exec {fd}<&-
  done
}

# Locks the build tree, DIR (by its lock file, as the job renames DIR itself) and the PKGDIRs, in
# one order for every job so that no two jobs wait for each other, and stops when DIR holds
# anything but an earlier test set. A build tree that the job only runs (--build) is shared with
# other such jobs; one that it builds is its own.
take_locks() {
  local path entry paths=() i LC_ALL=C
  local -A seen=() shown_as=()
  dir_lock=${out%/*}/.${out##*/}.doall-lock
  shown_as=([$build]=$build [$dir_lock]=$out)
  [[ -z $pkg ]] || shown_as[$pkg]=$pkg
  [[ -z $cms ]] || shown_as[$cms]=$cms
  [[ -z $polygon ]] || shown_as[$polygon]=$polygon
  # Each once, in byte order: sorted as they come.
  for path in "$build" "$dir_lock" ${pkg:+"$pkg"} ${cms:+"$cms"} ${polygon:+"$polygon"}; do
    [[ -z ${seen[$path]:-} ]] || continue
    seen[$path]=yes
    for ((i = ${#paths[@]}; i > 0; i--)); do
      [[ ${paths[i - 1]} > $path ]] || break
      paths[i]=${paths[i - 1]}
    done
    paths[i]=$path
  done
  for path in "${paths[@]}"; do
    if [[ $path == "$build" && -n $prebuilt ]]; then
      lock_path "$path" -s "${shown_as[$path]}"
    else
      lock_path "$path" -x "${shown_as[$path]}"
    fi
  done
  [[ -d $out || ! -e $out && ! -L $out ]] ||
    die "DIR $out is no folder: give a new or empty folder, or one with an earlier test set"
  for entry in "$out"/* "$out"/.[!.]* "$out"/..?*; do
    [[ -e $entry || -L $entry ]] || continue
    [[ ${entry##*/} =~ ^([1-9]|[1-4][0-9]|5[0-4])(\.a)?$ && -f $entry && ! -L $entry ]] ||
      die "DIR $out holds ${entry##*/}, which is no file of a test set: give a new or empty folder, or one with an earlier test set"
  done
}

# Fills $build with the build tree whose programs run, building it unless --build gave one.
build_programs() {
  local program log
  if [[ -n $prebuilt ]]; then
    for program in "${programs[@]}"; do
      [[ -x $build/$program ]] || die "$build holds no built $program"
    done
    return
  fi
  log=$build/doall-build.log
  # A configure that failed leaves a CMakeCache.txt but no build files: then it runs again.
  if ! { [[ -f $build/CMakeCache.txt && -f $build/cmake_install.cmake ]] ||
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release; } >"$log" 2>&1 ||
    ! cmake --build "$build" --parallel "$(nproc)" --target programs >>"$log" 2>&1; then
    cat "$log" >&2
    source=$(grep -o -m 1 "solutions/[a-z_]*/[^:/]*\.cpp:[0-9]*:[0-9]*: error" "$log") &&
      die "${source%%:*} does not compile: the compiler's messages are above (the build's log: $log)"
    die "the build failed (its log: $log)"
  fi
}

# Fills $python with the Python 3 that runs the .py solutions, by its own path, and stops unless it
# is CPython and compiles each of them, as the judges do before a run.
check_python() {
  local sources=() solution error
  for solution in "${solutions[@]}"; do [[ $solution != *.py ]] || sources+=("$root/solutions/$solution"); done
  python=''
  ((${#sources[@]})) || return 0
  # The path of the interpreter itself, not of a wrapper on the PATH that finds it.
  python=$(python3 -c 'import sys; print(sys.executable if sys.implementation.name == "cpython" else "")' 2>/dev/null) ||
    die "${sources[0]#"$root"/} needs python3, which is not on the PATH: install it (Debian: python3)"
  [[ -x $python ]] || die "python3 is no CPython, which runs the Python 3 solutions: put CPython's python3 first on the PATH"
  # compile() reads and checks the source without writing a cache into the sources.
  error=$("$python" -c '
import sys
for path in sys.argv[1:]:
    try:
        with open(path, "rb") as source:
            compile(source.read(), path, "exec")
    except (SyntaxError, ValueError) as error:
        line = getattr(error, "lineno", None)
        print(path, "does not compile:", getattr(error, "msg", error), f"(line {line})" if line else "")
        sys.exit(1)
' "${sources[@]}") || die "${error#"$root"/}"
}

# Fills $build_text, and the limits of each kind of run, with no memory limit for a sanitizer
# build: its shadow memory needs more address space than any limit allows.
set_limits() {
  local line type=''
  while IFS= read -r line; do
    [[ $line != CMAKE_BUILD_TYPE:*=* ]] || { type=${line#*=} && break; }
  done <"$build/CMakeCache.txt" 2>/dev/null || true
  build_text="$build${type:+ ($type)}"
  memory_note=
  if grep -qaE '__(a|t|m|hwa)san_init' "${programs[@]/#/$build/}"; then
    memory_mib=0
    memory_note="memory limit off: the programs are sanitizer builds, which cannot run under an address-space limit"
  fi
  tool_limits=($((time_ms * tool_factor)) $((memory_mib * tool_factor)))
}

# Starts the runner that runs every program of the job under its limits, many runs in one process.
# Runs are queued and their results read in order, so that it starts each run as soon as the last
# has ended; when the job stops, it stops the runner, and with it the run in progress.
start_runner() {
  scratch=$(mktemp -d) || die "cannot create a scratch folder"
  # Runs' stderr apart, and the validator in a folder of its own: the runner looks at every file
  # of a run's folder for the output limit. The judge's runs and answers have folders of their own.
  mkdir "$scratch/tests" "$scratch/err" "$scratch/validator" "$scratch/gen" "$scratch/runs" "$scratch/answers"
  # gen and the validator, the jury's own, read and write only what the job gives them: they keep
  # the limits but forgo the namespaces, which would cost more than their runs.
  coproc runner { exec "$build/runner" --no-namespaces; }
  # shellcheck disable=SC2154
  runner_pid=$runner_PID
  # The job's own copies of the pipes: bash closes its own when the runner ends, and a read of a
  # closed descriptor is an error where an end of input is wanted.
  exec {runner_in}>&"${runner[1]}" {runner_out}<&"${runner[0]}"
  eval "exec ${runner[1]}>&- ${runner[0]}<&-"
  requests=()
  # Its first line says how it contains the runs, which the judge's runners say in the report.
  IFS= read -r -u "$runner_out" _ || runner_stopped
}

# Stops the runner, and the run it may be in, and removes what the job made and did not put in
# place: the scratch folder with all that the runs left, the staged files, new empty folders.
clean_up() {
  local i
  trap '' INT TERM HUP
  if [[ -n ${judge_pid:-} ]]; then
    kill "$judge_pid" 2>/dev/null || true
    wait "$judge_pid" 2>/dev/null || true
  fi
  if [[ -n ${runner_pid:-} ]]; then
    kill "$runner_pid" 2>/dev/null || true
    exec {runner_in}>&-
    wait "$runner_pid" 2>/dev/null || true
  fi
  rm -rf "${scratch:-}" "${stages[@]}" ${dir_locked:+"$dir_lock"}
  # The folders that it made, deepest first; those that hold anything (a build) stay.
  [[ -n $done ]] || for ((i = ${#created[@]} - 1; i >= 0; i--)); do rmdir "${created[i]}" 2>/dev/null || true; done
}

# Queues the run NAME of PROGRAM with its ARGs, under CPU_MS of CPU time and MEMORY_MIB (0: no
# limit), in DIR, with standard input from STDIN and its stderr in $scratch/err/NAME; its stdout
# is never read (the solutions answer in vorna.out).
# Usage: queue NAME CPU_MS MEMORY_MIB DIR STDIN PROGRAM [ARG...]
queue() {
  local name=$1 cpu_ms=$2 memory=$3 dir=$4 stdin=$5
  shift 5
  requests+=("$cpu_ms" $((cpu_ms * wall_factor + wall_grace_ms)) "$memory" "$output_kib" "$dir" "$stdin"
    /dev/null "$scratch/err/$name" $# "$@")
}

# Stops the job because the runner has stopped: interrupted, when a signal stopped it.
runner_stopped() {
  local status=0
  wait "$runner_pid" 2>/dev/null || status=$?
  runner_pid=
  case $status in
    129 | 130 | 143) interrupted "$status" ;;
  esac
  die "the runner stopped (exit status $status)"
}

# Hands the queued runs to the runner.
send() {
  printf '%s\0' "${requests[@]}" 2>/dev/null 1>&"$runner_in" || runner_stopped
  requests=()
}

# Fills $how (exit, signal, time, wall, memory or output), $code (the exit status or signal), $cpu
# (the CPU time in ms) with the result of the next queued run.
next_result() {
  read -r -u "$runner_out" how code cpu _ || runner_stopped
}

# Fills $why with how the run NAME of a program with the CPU limit CPU_MS and the memory limit
# MEMORY_MIB ended, and $message with what it wrote to stderr, on one line.
# Usage: describe NAME CPU_MS MEMORY_MIB
describe() {
  local wall_ms=$(($2 * wall_factor + wall_grace_ms)) seconds
  printf -v seconds '%d.%03d' $((wall_ms / 1000)) $((wall_ms % 1000))
  seconds=${seconds%0} seconds=${seconds%0}
  case $how in
    exit) why="exit status $code" ;;
    signal) why="killed by signal $code" ;;
    time) why="stopped at its time limit of $2 ms of CPU time" ;;
    wall) why="stopped at the wall-clock bound of $seconds s after $cpu ms of CPU time: it waited or slept" ;;
    memory) why="stopped at its memory limit of $3 MiB" ;;
    output) why="stopped at its output limit of $((output_kib / 1024)) MiB" ;;
  esac
  message=
  IFS= read -r -n 1000 -d '' message <"$scratch/err/$1" || true
  message=${message%$'\n'}
  message=${message//$'\n'/ }
}

# Fills $shown with test $1 and its line, quoted where it holds more than printable characters.
name_test() {
  local line=
  IFS= read -r -n 60 -d '' line <"$scratch/tests/$1" || true
  line=${line%$'\n'}
  [[ $line != *[^[:print:]]* && -n $line ]] || printf -v line %q "$line"
  shown="test $1 ($line)"
}

# Stops the job unless the validator exits 3, testlib's rejection, on every file of tests/reject/,
# with the task's message exactly on the files named 1to5-.
check_reject_set() {
  local file name task i files=()
  for file in "$root"/tests/reject/*; do
    [[ ${file##*/} == README.md ]] || files+=("$file")
  done
  # Runs are named by number: a long file name would make a scratch name too long.
  for i in "${!files[@]}"; do
    queue "reject-$i" "${tool_limits[@]}" "$scratch/validator" "${files[i]}" "$build/validator"
  done
  send
  for i in "${!files[@]}"; do
    name=${files[i]##*/}
    next_result
    describe "reject-$i" "${tool_limits[@]}"
    [[ $how == exit && $code == 3 ]] ||
      die "validator: tests/reject/$name, which it must reject with exit status 3: $why${message:+: $message}"
    task=no
    [[ $message == "FAIL test contains numbers 1..5" ]] && task=yes
    [[ $task == yes && $name == 1to5-* || $task == no && $name != 1to5-* ]] ||
      die "validator rejected tests/reject/$name with the wrong message: $message"
  done
}

# Writes tests 3 to 54 of gen and the samples as tests 1 and 2 into the scratch folder's tests/.
generate() {
  local n tests=()
  queue gen "${tool_limits[@]}" "$scratch/gen" /dev/null "$build/gen" "${gen_args[@]}"
  send
  next_result
  describe gen "${tool_limits[@]}"
  [[ $how == exit && $code == 0 ]] || die "gen failed ($why)${message:+: $message}"
  for ((n = samples + 1; n <= last; n++)); do
    [[ -f $scratch/gen/$n && ! -L $scratch/gen/$n ]] || die "gen wrote no test $n"
    tests+=("$scratch/gen/$n")
  done
  cp "${tests[@]}" "$root/samples/1" "$root/samples/2" "$scratch/tests/" || die "cannot copy the tests"
}

# Stops the job unless the validator accepts every test; then fills $values[N] with the four
# values of test N, which the validator has accepted, so that they and a line end are all of it.
validate() {
  local n
  for ((n = first; n <= last; n++)); do
    queue "$n-validator" "${tool_limits[@]}" "$scratch/validator" "$scratch/tests/$n" "$build/validator"
  done
  send
  for ((n = first; n <= last; n++)); do
    next_result
    [[ $how == exit && $code == 0 ]] && continue
    describe "$n-validator" "${tool_limits[@]}"
    name_test "$n"
    [[ $how == exit && $code == 3 ]] && die "$shown: validator rejected it: $message"
    die "$shown: validator failed on it ($why)${message:+: $message}"
  done
  values=()
  for ((n = first; n <= last; n++)); do
    read -r -a a <"$scratch/tests/$n"
    values[n]=${a[*]}
  done
}

# Warns of a sample that repeats the other sample or a test of gen.
warn_of_repeats() {
  local s n
  [[ ${values[1]} != "${values[2]}" ]] ||
    echo "doall: warning: samples 1 and 2 are the same test, ${values[1]}: the second shows contestants" \
      "nothing new (choose another sample in samples/2)" >&2
  for ((s = first; s <= samples; s++)); do
    for ((n = samples + 1; n <= last; n++)); do
      [[ ${values[s]} != "${values[n]}" ]] ||
        echo "doall: warning: sample $s and secret test $n are the same test, ${values[s]}: the sample" \
          "shows contestants a secret test (choose another sample in samples/$s, or another seed for gen)" >&2
    done
  done
}

# Runs every solution on every test through the judge, which prints the report, writes the
# reference's answers as $scratch/answers/N.a and stops the job when a solution breaks its folder's
# rule or its margin, or gen's tests miss a pattern. In the background, so that a signal to the job
# is taken at once; clean_up stops it then.
judge_solutions() {
  local status=0 folder hidden=()
  # The solutions' runs see neither the answers nor the folders that the job writes.
  for folder in "$scratch" "$out" ${pkg:+"$pkg"} ${cms:+"$cms"} ${polygon:+"$polygon"}; do
    hidden+=(--runner-option --hide --runner-option "$folder")
  done
  "$build/judge" --runner "$build/runner" "${hidden[@]}" --build "$build" --sources "$root/solutions" \
    --python "${python:-python3}" --tests "$scratch/tests" --count "$last" --samples "$samples" \
    --answers "$scratch/answers" --work "$scratch/runs" --time-ms "$time_ms" --memory-mib "$memory_mib" \
    --output-kib "$output_kib" --reference "$reference" "${solutions[@]}" &
  judge_pid=$!
  wait "$judge_pid" || status=$?
  judge_pid=
  case $status in
    0) ;;
    129 | 130 | 143) interrupted "$status" ;;
    *) exit 1 ;;
  esac
}

# Prints the rest of the report: the limits, gen's command line and the build.
report() {
  local tle=''
  [[ " ${solutions[*]}" != *" time_limit_exceeded/"* ]] ||
    tle=" (time_limit_exceeded solutions run to 1.5 times it)"
  echo "limits: ${meta[limits.time_limit]} s of CPU time$tle, ${meta[limits.memory]} MiB of memory and" \
    "$((output_kib / 1024)) MiB of output per run (problem.yaml)"
  [[ -z $memory_note ]] || echo "$memory_note"
  echo "gen's command line: $seed_text"
  echo "programs of the build $build_text"
}

# Makes a folder beside $1 (which holds $2) for what will take its place, and fills $stage with it.
stage_beside() {
  stage=$(mktemp -d "$1/.$2.doall.XXXXXX") || die "cannot write to $1"
  stages+=("$stage")
}

# Writes the test set into its stage beside DIR, from the values that the validator accepted and
# the reference's answers that the judge read, and fills $set with it.
write_test_set() {
  local n
  stage_beside "${out%/*}" "${out##*/}"
  set_stage=$stage set=$stage/${out##*/}
  mkdir "$set"
  for ((n = first; n <= last; n++)); do
    printf '%s\n' "${values[n]}" >"$set/$n"
    copy_file "$scratch/answers/$n.a" "$set/$n.a" || die "cannot write the answer $n.a"
  done
}

# Writes each package asked for into its stage beside its PKGDIR, with the statement's PDF
# rendered once for all.
export_packages() {
  local pdf=$scratch/statement.pdf
  [[ -n $pkg || -n $cms || -n $polygon ]] || return 0
  render_statement "$pdf" "$set" || die "cannot render the statement"
  if [[ -n $pkg ]]; then
    stage_beside "$pkg" vorna
    icpc_stage=$stage
    "$root/export/icpc.sh" --statement "$pdf" "$build" "$set" "$icpc_stage" "$format" || die "the ICPC export failed"
  fi
  if [[ -n $cms ]]; then
    stage_beside "$cms" vorna
    cms_stage=$stage
    "$root/export/cms.sh" --statement "$pdf" "$build" "$set" "$cms_stage" || die "the CMS export failed"
  fi
  if [[ -n $polygon ]]; then
    stage_beside "$polygon" vorna
    polygon_stage=$stage
    "$root/export/polygon.sh" --statement "$pdf" "$build" "$set" "$polygon_stage" -- "${gen_args[@]}" ||
      die "the Polygon export failed"
  fi
}

# Puts the test set and the packages in place together: if one cannot go, or a signal comes
# meanwhile, those already in place give way to what was there before. Once all are in place, a
# signal is too late to change them: the job ends as it has succeeded.
put_in_place() {
  local stages_in=("$set_stage") targets=("${out%/*}") i moved=0 error=
  [[ -z $pkg ]] || { stages_in+=("$icpc_stage") && targets+=("$pkg"); }
  [[ -z $cms ]] || { stages_in+=("$cms_stage") && targets+=("$cms"); }
  [[ -z $polygon ]] || { stages_in+=("$polygon_stage") && targets+=("$polygon"); }
  committing=yes
  for i in "${!targets[@]}"; do
    names_of "$i"
    swap_in "${stages_in[i]}" "${targets[i]}" "${names[@]}" || { error=$swap_error && break; }
    moved=$((moved + 1))
  done
  [[ -n $error || -n $signalled ]] || trap '' INT TERM HUP
  if [[ -n $error || -n $signalled ]]; then
    for ((i = moved - 1; i >= 0; i--)); do
      names_of "$i"
      swap_back "${stages_in[i]}" "${targets[i]}" "${names[@]}" || error+="; $swap_error"
    done
  fi
  committing=
  # Old files that could not go back stay in their stage for the jury to take.
  [[ -z $error || -z $swap_stranded ]] || stages=()
  if [[ -n $signalled ]]; then
    # Where old files stayed, should a move have failed too.
    [[ -z $error ]] || echo "doall: $error" >&2
    interrupted "$signalled"
  fi
  [[ -z $error ]] || die "$error"
  done=yes
  echo "tests and answers of $reference (N.a) are in $out"
  [[ -z $pkg ]] || echo "ICPC problem package ($format): $pkg/vorna and $pkg/vorna.zip"
  [[ -z $cms ]] || echo "CMS task folder: $cms/vorna and $cms/vorna.zip"
  [[ -z $polygon ]] || echo "Polygon package: $polygon/vorna and $polygon/vorna.zip"
}

# Fills $names with what put_in_place moves into its target $1: DIR itself, then each package.
names_of() {
  names=(vorna vorna.zip)
  (($1)) || names=("${out##*/}")
}

committing='' signalled='' done='' runner_pid='' judge_pid='' stages=() created=() dir_locked=''
trap 'interrupted 130' INT
trap 'interrupted 143' TERM
trap 'interrupted 129' HUP
trap clean_up EXIT
parse_command_line "$@"
read_package
resolve_paths
take_locks
build_programs
set_limits
start_runner
check_python
check_reject_set
generate
validate
warn_of_repeats
judge_solutions
report
write_test_set
export_packages
put_in_place
