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
# The task's counts and solutions, putting files in place, the locks, and the statement that the
# exports render.
# shellcheck source=export/common.sh
source "$root/export/common.sh"
# shellcheck source=lib/locks.sh
source "$root/lib/locks.sh"
# The package's programs that the job runs; the C++ solutions are programs of the build too.
tools=(gen validator runner judge)
options='out icpc icpc-format cms polygon build help'
# Every run may write this much to each of its files: the answer, stdout, stderr, a test of gen.
output_kib=4096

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
time_limit_exceeded, run_time_error, rejected, brute_force). Every run is under
the time and memory limits of problem.yaml. When every check has passed, it puts the tests and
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
  # shellcheck source=lib/metadata.sh
  source "$root/lib/metadata.sh"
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

# Locks the build tree, DIR (by its lock file, as the job renames DIR itself) and the PKGDIRs, and
# stops when DIR holds anything but an earlier test set. A build tree that the job only runs
# (--build) is shared with other such jobs; one that it builds is its own.
take_locks() {
  local path entry
  local -A shown_as=()
  dir_lock=${out%/*}/.${out##*/}.doall-lock
  shown_as=([$build]=$build [$dir_lock]=$out)
  # shellcheck disable=SC2034 # lock_in_order reads it by its name
  for path in "$pkg" "$cms" "$polygon"; do [[ -z $path ]] || shown_as[$path]=$path; done
  lock_in_order "${prebuilt:+$build}" shown_as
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
  # A configure that failed leaves a CMakeCache.txt but no build files: then it runs again. The
  # solutions go first: one that does not compile stops the job before the rest is compiled.
  if ! { [[ -f $build/CMakeCache.txt && -f $build/cmake_install.cmake ]] ||
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release; } >"$log" 2>&1 ||
    ! { cmake --build "$build" --parallel "$(nproc)" --target jury_solutions &&
      cmake --build "$build" --parallel "$(nproc)" --target programs; } >>"$log" 2>&1; then
    cat "$log" >&2
    source=$(grep -o -m 1 "solutions/[a-z_]*/[^:/]*\.cpp:[0-9]*:[0-9]*: error" "$log") &&
      die "${source%%:*} does not compile: the compiler's messages are above (the build's log: $log)"
    die "the build failed (its log: $log)"
  fi
}

# Stops the judge, and with it the runs (or the building of the ICPC forms), and removes what the
# job made and did not put in place: the scratch folder with all that the runs left, the ICPC
# forms, the staged files, new empty folders.
clean_up() {
  local i
  trap '' INT TERM HUP
  if [[ -n ${child_pid:-} ]]; then
    kill "$child_pid" 2>/dev/null || true
    wait "$child_pid" 2>/dev/null || true
  fi
  rm -rf "${scratch:-}" "${forms:-}" "${stages[@]}" ${dir_locked:+"$dir_lock"}
  # The folders that it made, deepest first; those that hold anything (a build) stay.
  [[ -n $done ]] || for ((i = ${#created[@]} - 1; i >= 0; i--)); do rmdir "${created[i]}" 2>/dev/null || true; done
}

# Runs the command in the background and waits for it, so that a signal to the job is taken at
# once (clean_up stops it then); returns its status, and ends the job as interrupted on a signal's.
in_background() {
  local status=0
  "$@" &
  child_pid=$!
  wait "$child_pid" || status=$?
  child_pid=
  case $status in
    129 | 130 | 143) interrupted "$status" ;;
  esac
  return "$status"
}

# Runs every program of the job through the judge, which checks the reject set, runs gen, validates
# every test, judges every solution on every test (and, for an ICPC package, each solution's form
# in it, on the standard streams), prints the whole report and, when every check has passed,
# writes the test set into its stage; it stops the job on the first failure.
run_judge() {
  local arg options=()
  # The solutions' runs see nothing of the job's folders: each has a root of its own.
  for arg in "${gen_args[@]}"; do options+=(--gen-arg "$arg"); done
  if [[ -n $pkg ]]; then
    # A folder of its own, apart from the scratch folder: the forms are programs that runs start.
    forms=$(mktemp -d) || die "cannot create a folder for the ICPC forms"
    in_background "$root/export/icpc/forms.sh" --reuse "$build/icpc-forms" "$forms" \
      "${solutions[@]/#/$root/solutions/}" || exit 1
    options+=(--exported "$forms")
  fi
  in_background "$build/judge" --runner "$build/runner" "${options[@]}" --build "$build" \
    --sources "$root/solutions" --python "${python:-python3}" --reject "$root/tests/reject" \
    --sample-dir "$root/samples" --count "$test_count" --samples "$sample_count" --work "$scratch" \
    --set "$set" --time-ms "$time_ms" --memory-mib "$memory_mib" --output-kib "$output_kib" \
    --seed-text "$seed_text" --reference "$reference" "${solutions[@]}" ||
    exit 1
}

# Makes a folder beside $1 (which holds $2) for what will take its place, and fills $stage with it.
stage_beside() {
  stage=$(mktemp -d "$1/.$2.doall.XXXXXX") || die "cannot write to $1"
  stages+=("$stage")
}

# Makes the test set's stage beside DIR, and fills $set with the folder in it that the judge fills.
stage_test_set() {
  scratch=$(mktemp -d) || die "cannot create a scratch folder"
  stage_beside "${out%/*}" "${out##*/}"
  set_stage=$stage set=$stage/${out##*/}
  mkdir "$set" || die "cannot create $set"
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

committing='' signalled='' done='' child_pid='' forms='' stages=() created=() dir_locked=''
trap 'interrupted 130' INT
trap 'interrupted 143' TERM
trap 'interrupted 129' HUP
trap clean_up EXIT
parse_command_line "$@"
read_package
resolve_paths
take_locks
build_programs
check_python
stage_test_set
run_judge
export_packages
put_in_place
