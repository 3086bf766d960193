# shellcheck shell=bash disable=SC2154,SC2034
# What the exports share, sourced by export/icpc.sh, export/cms.sh and doall.sh: putting a set of
# files in place all at once or not at all, reading the solutions, and the steps of writing a
# package (the command line, the metadata, staging, the tests, the statement, the reproducible
# zip). The sourcing script sets the globals that these steps read ($usage, $tests), hence SC2154,
# and reads those that they fill ($solutions_error), hence SC2034.

# Every old file that a swap_in or swap_back of this shell could not put back, and left in its
# STAGE: while it is set, the caller keeps those STAGEs.
swap_stranded=''

# Renames $1 to $2 by mv; again when a signal killed mv and $1 is still there. A signal to the
# process group (Ctrl-C sends one) kills mv too, before or after its rename, which is done whole or
# not at all: so the move ends done, or failed for another reason, with status 1. mv's messages
# go to stderr, the shell's report of a mv killed by a signal ("Terminated") nowhere.
move() {
  local code
  while :; do
    code=0
    { mv "$1" "$2" 2>&3; } 3>&2 2>/dev/null || code=$?
    ((code > 128)) || return $((code != 0))
    [[ -e $1 || -L $1 ]] || break
  done
  [[ -e $2 || -L $2 ]]
}

# Moves each TARGET/NAME that exists (a dangling link too) to STAGE/old-NAME, then STAGE/NAME to
# TARGET/NAME. STAGE and TARGET must be on one file system, so that each move is a rename. On a
# failure it puts back what it had moved, fills $swap_error with the reason and returns 1; an old
# file that it could not even put back stays in STAGE, and is added to $swap_stranded.
# Usage: swap_in STAGE TARGET NAME...
swap_in() {
  local stage=$1 target=$2 name reason=''
  local -a swapped=()
  shift 2
  swap_error=''
  for name; do
    if [[ -e $target/$name || -L $target/$name ]] && ! move "$target/$name" "$stage/old-$name"; then
      reason="cannot move the old $target/$name aside"
      break
    fi
    # From here on, undoing this name puts its old one back.
    swapped+=("$name")
    move "$stage/$name" "$target/$name" || { reason="cannot move $name into $target"; break; }
  done
  [[ -n $reason ]] || return 0
  swap_undo "$stage" "$target" "${swapped[@]}" || reason+=", and $swap_undo_error"
  swap_failed "$reason"
}

# Undoes a swap_in that succeeded: moves each new TARGET/NAME back to STAGE/NAME, and STAGE/old-NAME,
# if there is one, back to TARGET/NAME. Goes on through every NAME when one fails, and then fills
# $swap_error and $swap_stranded as swap_in does and returns 1. Usage: swap_back STAGE TARGET NAME...
swap_back() {
  swap_error=''
  swap_undo "$@" || swap_failed "$swap_undo_error"
}

# Moves the NAMEs back as swap_back does; fills $swap_undo_error with the first move that failed
# and $swap_left with the old files left in STAGE, and returns 1 when a move failed.
# Usage: swap_undo STAGE TARGET NAME...
swap_undo() {
  local stage=$1 target=$2 name old
  shift 2
  swap_undo_error='' swap_left=''
  for name; do
    old=$stage/old-$name
    if [[ -e $target/$name || -L $target/$name ]] && ! move "$target/$name" "$stage/$name"; then
      swap_undo_error=${swap_undo_error:-"cannot move the new $target/$name back out"}
    elif [[ -e $old || -L $old ]] && ! move "$old" "$target/$name"; then
      swap_undo_error=${swap_undo_error:-"cannot move the old $target/$name back"}
    fi
    [[ ! -e $old && ! -L $old ]] || swap_left+="${swap_left:+ }$old"
  done
  [[ -z $swap_undo_error ]]
}

# Fills $swap_error with the reason $1 and where the old files are, if any stayed in STAGE, adds
# those to $swap_stranded, and returns 1.
swap_failed() {
  swap_error=$1
  [[ -z $swap_left ]] || {
    swap_error+=" (the old files are in $swap_left)"
    swap_stranded+="${swap_stranded:+ }$swap_left"
  }
  return 1
}

# What the exports' functions below share. Each export defines die MESSAGE, which stops it, and
# $usage and $tests; the functions fill and use these globals: $statement_pdf and args (the command
# line), meta and $title (the metadata), $pkgdir, $work and $package (where the package is
# assembled).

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
solution_folders=(accepted wrong_answer time_limit_exceeded run_time_error)
declare -A solution_languages=([cpp]="C++" [py]="Python 3")
# Names that a solution may not take: the package's other programs and test programs, which share
# the build tree with the solutions, the build's own targets, and the files that change how CMS
# compiles submissions.
reserved_names=' gen validator runner judge burn vorna_tests judge_tests checker_tests checker checker_cms runner_without_close_range all clean help install test programs grader stub '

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

# Fills $statement_pdf from a leading --statement PDF (empty without one) and the array args with
# the other arguments; exits 2 with $usage unless they are $1 to $2 arguments, none an option.
# Usage: read_command_line MIN MAX "$@"
read_command_line() {
  local min=$1 max=$2 arg
  shift 2
  statement_pdf=''
  if [[ ${1:-} == --statement ]]; then
    statement_pdf=${2:-}
    [[ -n $statement_pdf ]] || { echo "$usage" >&2; exit 2; }
    shift 2
  fi
  args=("$@")
  ((${#args[@]} >= min && ${#args[@]} <= max)) || { echo "$usage" >&2; exit 2; }
  for arg in "${args[@]}"; do
    [[ $arg != --* ]] || { echo "$usage" >&2; exit 2; }
  done
}

# Fills meta and time_ms from problem.yaml, and $title with the statement's \problemname; stops
# unless the two name the problem alike.
read_problem() {
  # shellcheck source=metadata.sh
  source "$package_root/metadata.sh"
  read_metadata || die "$metadata_error"
  title=$(sed -n 's/^\\problemname{\(.*\)}$/\1/p' "$package_root/statement/problem.en.tex")
  [[ $title == "${meta[name]}" ]] ||
    die "the name in problem.yaml, ${meta[name]}, is not the statement's \\problemname, $title"
}

# Fills $pkgdir with the folder PKGDIR, made if need be, and $work with a new folder in it, which
# goes when the export ends; makes $package, the package's folder in $work. Assembled beside its
# place, putting the package there is a rename. Usage: stage_package PKGDIR
stage_package() {
  mkdir -p "$1" || die "cannot create $1"
  pkgdir=$(cd "$1" && pwd)
  work=$(mktemp -d "$pkgdir/.$short_name-export.XXXXXX") || die "cannot write to $pkgdir"
  trap drop_stage EXIT
  package=$work/$short_name
  mkdir "$package" || die "cannot create $package"
}

# Removes $work, unless an old package that could not be put back is still in it.
drop_stage() {
  [[ -n ${swap_stranded:-} ]] || rm -rf "$work"
}

# Copies each test N of $tests and its answer N.a into $package, to the paths that the command
# "$1 N" fills in $in and $ans. Usage: copy_tests PLACE
copy_tests() {
  local n in ans
  [[ -d $tests ]] || die "data: no test set $tests"
  for ((n = 1; n <= test_count; n++)); do
    [[ -f $tests/$n && -f $tests/$n.a ]] || die "data: $tests holds no test $n and answer $n.a"
    "$1" "$n"
    { copy_file "$tests/$n" "$package/$in" && copy_file "$tests/$n.a" "$package/$ans"; } ||
      die "data: cannot copy test $n and its answer from $tests"
  done
}

# Copies the file $1 to $2 byte for byte, within bash: a cp for each of the hundred files would
# cost more than the rest of the export. Returns 1 when it cannot, and on a NUL byte, which bash
# cannot hold and no test or answer has.
copy_file() {
  local content=''
  # read succeeds only when it stops at a NUL byte.
  ! IFS= read -r -d '' content <"$1" || return 1
  printf '%s' "$content" >"$2"
}

# Renders the statement's PDF as OUT, with the limits of the metadata (meta) and the samples of
# TESTSET with their answers. Usage: render_statement OUT TESTSET
render_statement() {
  local n
  local -a pairs=()
  for ((n = 1; n <= sample_count; n++)); do pairs+=("$2/$n" "$2/$n.a"); done
  "$package_root/statement/render.sh" "$1" "$package_root/statement/problem.en.tex" \
    "${meta[limits.time_limit]}" "${meta[limits.memory]}" "${pairs[@]}"
}

# Puts the statement's PDF at $package/$1: the one of --statement, or one rendered.
put_statement() {
  local magic=''
  if [[ -n $statement_pdf ]]; then
    { [[ -f $statement_pdf ]] && IFS= read -r -n 5 magic <"$statement_pdf"; } || true
    [[ $magic == %PDF- ]] || die "statement: $statement_pdf is not a PDF"
    cp "$statement_pdf" "$package/$1" || die "statement: cannot copy $statement_pdf"
    return
  fi
  render_statement "$package/$1" "$tests" || die "statement: cannot render ${1##*/}"
}

# Gives the package fixed modes (755 for folders and for the files $2..., named from $package; 644
# for every other file) and a fixed time, and zips it as $work/$short_name.zip, with its files at
# the top for $1 = top, or in the folder $short_name/ for $1 = folder. Names in byte order, times
# in UTC and no extra fields: the same package and zip, whoever makes them and wherever.
# Usage: seal_package top|folder [EXECUTABLE...]
seal_package() {
  local top=$package listing=(. '%P\n') zip=$work/$short_name.zip
  [[ $1 == top ]] || top=$work listing=("$short_name" '%p\n')
  shift
  { find "$package" -type d -exec chmod 755 {} + && find "$package" -type f -exec chmod 644 {} + &&
    { (($# == 0)) || chmod 755 "${@/#/$package/}"; } &&
    find "$package" -exec touch -h -d @946684800 {} +; } || die "zip: cannot set the modes and timestamps"
  (cd "$top" && find "${listing[0]}" -type f -printf "${listing[1]}" | LC_ALL=C sort |
    TZ=UTC LC_ALL=C zip -q -X -D -@ "$zip") || die "zip: zip failed"
  { chmod 644 "$zip" && touch -d @946684800 "$zip"; } || die "zip: cannot set the mode and timestamp of the zip"
}

# Puts the package and its zip in PKGDIR at once, in place of any old ones, or stops leaving those.
# A signal meanwhile is noted, and once the moves are done the old ones go back and the export
# ends with the signal's status (128 and its number); once they are in place, it is too late.
place_package() {
  local signal=''
  trap 'signal=${signal:-130}' INT
  trap 'signal=${signal:-143}' TERM
  trap 'signal=${signal:-129}' HUP
  swap_in "$work" "$pkgdir" "$short_name" "$short_name.zip" || die "putting it in place: $swap_error"
  [[ -n $signal ]] || trap '' INT TERM HUP
  [[ -n $signal ]] || return 0
  swap_back "$work" "$pkgdir" "$short_name" "$short_name.zip" || die "putting the old package back: $swap_error"
  exit "$signal"
}
