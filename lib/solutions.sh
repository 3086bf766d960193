# shellcheck shell=bash disable=SC2034
# The task's counts and its solutions, sourced by doall.sh and the exports: the tests, the folders
# of solutions/ and their languages, and reading solutions/ (which fills $solutions_error, read by
# the sourcing script, hence SC2034). The sourcing script defines die MESSAGE.

# The package's tree.
package_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The task's short name, which names the package's folder and its zip, and its tests: 1 to 54, of
# which the first two are the samples.
short_name=vorna test_count=54 sample_count=2
# gen's command line when the jury gives none.
default_seed=vorna

# The folders of solutions/, each named for the verdict that its solutions must get, in the order
# the report and the exports take them; the languages, by extension. A solution is
# solutions/FOLDER/NAME.EXT, and NAME is its program's name.
solution_folders=(accepted wrong_answer time_limit_exceeded run_time_error rejected brute_force)
declare -A solution_languages=([cpp]="C++" [py]="Python 3")
# Names that a solution may not take: the package's other programs and test programs, which share
# the build tree with the solutions, the build's own targets, and the files that change how CMS
# compiles submissions.
reserved_names=' gen validator runner judge judging runner_parsers runner_protocol burn judge_fixture runner_fixture vorna_tests judge_tests runner_tests checker_tests checker checker_cms runner_without_close_range solution_mains all clean help install test programs jury_solutions idiom_forms grader stub '

# Fills solutions with FOLDER/NAME.EXT of every solution in solutions/ (by folder, then by name) and
# $reference with the reference's name; fills $solutions_error with the file and what to do, and
# returns 1, on anything else in solutions/, two solutions of one name, no accepted one, or a reference
# (the metadata's reference) that is not an accepted solution.
read_solutions() {
  local dir=$package_root/solutions folder entry name ext LC_ALL=C
  local -A folder_of=() seen=()
  solutions=() reference=${meta[reference]:-} solutions_error=''
  for folder in "${solution_folders[@]}"; do seen[$folder]=yes; done
  for entry in "$dir"/* "$dir"/.[!.]* "$dir"/..?*; do
    [[ -e $entry || -L $entry ]] || continue
    [[ -n ${seen[${entry##*/}]:-} && -d $entry && ! -L $entry ]] && continue
    solutions_error="solutions/${entry##*/} is no folder of solutions: solutions/ holds only the folders ${solution_folders[*]}; move it out"
    return 1
  done
  for folder in "${solution_folders[@]}"; do
    for entry in "$dir/$folder"/* "$dir/$folder"/.[!.]* "$dir/$folder"/..?*; do
      [[ -e $entry || -L $entry ]] || continue
      name=${entry##*/} ext=${entry##*.}
      [[ $name == *.* && -n ${solution_languages[$ext]:-} && -f $entry && ! -L $entry ]] ||
        { solutions_error="solutions/$folder/$name is no solution: a solution is a file NAME.cpp (C++) or NAME.py (Python 3); move anything else out of solutions/" && return 1; }
      name=${name%.*}
      [[ $name =~ ^[A-Za-z0-9_][A-Za-z0-9_-]{0,63}$ ]] ||
        { solutions_error="solutions/$folder/${entry##*/}: a solution's name takes letters, digits, _ and - only (at most 64, not starting with -): rename it" && return 1; }
      [[ $reserved_names != *" $name "* ]] ||
        { solutions_error="solutions/$folder/${entry##*/}: $name is the name of another program of the package or build: rename it" && return 1; }
      [[ -z ${folder_of[$name]:-} ]] ||
        { solutions_error="solutions/$folder/${entry##*/} and solutions/${folder_of[$name]} are two solutions named $name: a name is the program's, so rename one" && return 1; }
      folder_of[$name]=$folder/${entry##*/}
      solutions+=("$folder/${entry##*/}")
    done
  done
  [[ ${solutions[0]:-} == accepted/* ]] ||
    { solutions_error="solutions/accepted/ holds no solution: a task needs at least one accepted solution, the reference among them" && return 1; }
  [[ -n ${folder_of[$reference]:-} ]] ||
    { solutions_error="the reference solution $reference of problem.yaml is not in solutions/: put it in solutions/accepted/, or name another" && return 1; }
  [[ ${folder_of[$reference]} == accepted/* ]] ||
    { solutions_error="the reference solution $reference is solutions/${folder_of[$reference]}, not an accepted one: move it to solutions/accepted/, or name another" && return 1; }
}

# Fills $python with the Python 3 that runs the .py solutions, by its own path, and stops (die)
# unless it is CPython and compiles each of them, as the judges do before a run.
check_python() {
  local sources=() solution error
  for solution in "${solutions[@]}"; do [[ $solution != *.py ]] || sources+=("$package_root/solutions/$solution"); done
  python=''
  ((${#sources[@]})) || return 0
  # The path of the interpreter itself, not of a wrapper on the PATH that finds it.
  python=$(python3 -c 'import sys; print(sys.executable if sys.implementation.name == "cpython" else "")' 2>/dev/null) ||
    die "${sources[0]#"$package_root"/} needs python3, which is not on the PATH: install it (Debian: python3)"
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
' "${sources[@]}") || die "${error#"$package_root"/}"
}
