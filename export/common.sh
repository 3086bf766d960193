# shellcheck shell=bash disable=SC2154,SC2034
# What the exports share, sourced by export/icpc.sh and export/cms.sh: the steps of writing a
# package (the command line, the metadata, staging, the tests, the statement, the reproducible
# zip). The sourcing script sets the globals that these steps read ($usage, $tests), hence SC2154.

# shellcheck source=lib/solutions.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/solutions.sh"
# shellcheck source=lib/place.sh
source "$package_root/lib/place.sh"

# What the exports' functions below share. Each export defines die MESSAGE, which stops it, and
# $usage and $tests; the functions fill and use these globals: $statement_pdf and args (the command
# line), meta and $title (the metadata), $pkgdir, $work and $package (where the package is
# assembled).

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
  # shellcheck source=lib/metadata.sh
  source "$package_root/lib/metadata.sh"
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
