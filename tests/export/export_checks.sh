# shellcheck shell=bash disable=SC2154,SC2034
# What the export tests share, sourced after checks.sh: copies of the tree to export from, old
# packages that a failed export must leave as they were, a mv that fails or signals where told, a
# locale that collates unlike C, the checks of a reproducible package and zip, and the judging of
# the solutions as the contest systems run them. checks.sh sets $root and $tmp, hence SC2154;
# what this sets is for the tests, hence SC2034.

# Succeeds when the files $1 and $2 are the same bytes: read by the shell itself, as a cmp for
# each of the hundreds of files would cost more than the rest of a test, and by cmp when one holds
# a NUL byte, at which a read stops.
same_bytes() {
  local a='' b=''
  [[ -f $1 && -f $2 ]] || return 1
  if IFS= read -r -d '' a <"$1" || IFS= read -r -d '' b <"$2"; then
    cmp -s "$1" "$2"
    return
  fi
  [[ $a == "$b" ]]
}

# Prints FOLDER/NAME.EXT of every solution of the tree $1, one a line, in C's order: read apart
# from the exports' reading, so that a solution they skip is missed.
solutions_of() {
  (cd "$1/solutions" && find . -mindepth 2 -maxdepth 2 -type f -printf '%P\n' | LC_ALL=C sort)
}

# The python3 of the PATH by its own path: a wrapper that finds it (a version manager's) can cost
# more than the run, a thousand times over in a test.
python=$(python3 -c 'import sys; print(sys.executable)' 2>/dev/null) || python=python3

# Runs the command $5... on the tests of the array named $2 whose index K (from 0, in the array's
# order) leaves $3 when divided by $4, each in an empty folder $tmp/judged/$1/K: with $1 ending in
# .stdin, with the test on standard input and the answer in $tmp/judged/$1/K.out, else as vorna.in
# in that folder, with the answer in vorna.out there. Writes a line "K STATUS" for each to
# $tmp/judged/$1/statuses.$3. $4 parts side by side spread a slow interpreter's starts over the
# cores. The folders must exist: the caller makes all of them with one mkdir.
judge_runs() {
  local label=$1 part=$3 parts=$4 k code content
  local -n judge_inputs=$2
  shift 4
  for ((k = part; k < ${#judge_inputs[@]}; k += parts)); do
    code=0
    if [[ $label == *.stdin ]]; then
      (cd "$tmp/judged/$label/$k" && exec "$@") <"${judge_inputs[k]}" >"$tmp/judged/$label/$k.out" 2>/dev/null ||
        code=$?
    else
      IFS= read -r -d '' content <"${judge_inputs[k]}" || true
      printf '%s' "$content" >"$tmp/judged/$label/$k/vorna.in"
      (cd "$tmp/judged/$label/$k" && exec "$@") >/dev/null 2>&1 || code=$?
    fi
    echo "$k $code"
  done >"$tmp/judged/$label/statuses.$part"
}

# Fills the associative array named $2 with the statuses that judge_runs wrote for $1, by K.
statuses_of() {
  local -n into=$2
  local k code
  into=()
  while read -r k code; do into["$k"]=$code; done < <(cat "$tmp/judged/$1"/statuses.*)
}

# Prints the tests, by number, on which the job's report $1 gives the solution $2 a WA by the
# checker $3 (icpc or cms), or "no column" when its table has none for $2. A verdict cell is ICPC's
# verdict, and "/" and CMS's with "(CMS)" where they differ.
report_wrong() {
  awk -v name="$2" -v checker="$3" '
    $1 == "test" && $2 == "pattern" { for (c = 1; c <= NF; c++) if ($c == name) column = c; next }
    column && $1 ~ /^[0-9]+$/ {
      verdict = $column
      if (checker == "icpc") sub(/\/.*/, "", verdict); else if (sub(/^[^\/]*\//, "", verdict)) sub(/\(CMS\)$/, "", verdict)
      if (verdict == "WA") wrong = wrong (wrong == "" ? "" : " ") $1
    }
    END { print column ? wrong : "no column" }' "$1"
}

# Succeeds when the files $1 and $2 hold the same tokens, as the ICPC formats' default output
# validator compares them: white space of any kind and amount apart, and case too.
same_tokens() {
  local -a a=() b=()
  [[ -f $1 && -f $2 ]] || return 1
  IFS=$' \t\n\v\f\r' read -r -d '' -a a <"$1" || true
  IFS=$' \t\n\v\f\r' read -r -d '' -a b <"$2" || true
  [[ "${a[*],,}" == "${b[*],,}" ]]
}

# Succeeds when the answer $1 is right by CMS's comparison with the expected output $2: line by
# line, within a line runs of white space as one and none at its ends; blank lines at the end
# of either do not count, but one before the answer does.
cms_same() {
  local file line
  local -a words
  local -A normal=()
  [[ -f $1 && -f $2 ]] || return 1
  for file in "$1" "$2"; do
    normal[$file]=''
    while IFS= read -r line || [[ -n $line ]]; do
      IFS=$' \t\v\f\r' read -r -a words <<<"$line"
      normal[$file]+="${words[*]}"$'\n'
    done <"$file"
    while [[ ${normal[$file]} == *$'\n\n' || ${normal[$file]} == $'\n' ]]; do
      normal[$file]=${normal[$file]%$'\n'}
    done
  done
  [[ ${normal[$1]} == "${normal[$2]}" ]]
}

# What the folder $1 holds: names, types, modes, sizes, times, link targets and contents.
snapshot() {
  (cd "$1" && find . -mindepth 1 -printf '%P %y %m %s %T@ %l\n' | LC_ALL=C sort &&
    find . -type f -exec cksum {} + | LC_ALL=C sort)
}

# Makes the PKGDIR $tmp/$1 with an old package in it, or with $2 = link, only a dangling link at
# its place, and notes how it is.
old_package() {
  local pkg=$tmp/$1
  mkdir -p "$pkg"
  if [[ ${2:-package} == link ]]; then
    ln -s "$tmp/nowhere" "$pkg/vorna"
  else
    mkdir "$pkg/vorna"
    echo old >"$pkg/vorna/marker"
    printf 'PK\3\4 the old zip\n' >"$pkg/vorna.zip"
  fi
  snapshot "$pkg" >"$pkg.before"
}

# Fails, for the case $1, unless the PKGDIR $tmp/$2 is as old_package left it.
kept() {
  [[ $(snapshot "$tmp/$2") == "$(<"$tmp/$2.before")" ]] ||
    fail "$1: PKGDIR is not as it was: $(ls -A "$tmp/$2")"
}

# A mv that fails each move "SOURCE TARGET" that matches one of the patterns, separated by ;, of
# $FAIL_MV, as a full disk or a lost permission does, and lets every other move through. Put
# $tmp/failing-mv first in PATH to use it.
mkdir "$tmp/failing-mv"
cat >"$tmp/failing-mv/mv" <<'EOF'
#!/bin/sh
source=$1
for target; do :; done
set -f
IFS=';'
for pattern in ${FAIL_MV:-}; do
  case "$source $target" in
    $pattern) echo "mv: cannot move $source to $target" >&2; exit 1 ;;
  esac
done
exec /bin/mv "$@"
EOF
chmod +x "$tmp/failing-mv/mv"

# A mv that, at the first move "SOURCE TARGET" that matches the PATTERN of an entry "WHEN
# PATTERN" of $SIGNAL_AT (;-separated), sends $SIGNAL to its process group, before the move or
# after it, and dies of it as mv would; or, for WHEN = hold, makes $MARKS/held after the move and
# waits until a line comes through the fifo $MARKS/go. Put $tmp/signal-mv first in PATH to use it.
mkdir "$tmp/signal-mv"
cat >"$tmp/signal-mv/mv" <<'EOF'
#!/bin/sh
source=$1
for target; do :; done
set -f
IFS=';'
n=0
for entry in ${SIGNAL_AT:-}; do
  n=$((n + 1))
  case "$source $target" in
    ${entry#* })
      mkdir "$MARKS/$n" 2>/dev/null || continue
      case ${entry%% *} in
        before) kill -s "$SIGNAL" 0 ;;
        after) /bin/mv "$@" && kill -s "$SIGNAL" 0 ;;
        hold) /bin/mv "$@" && : >"$MARKS/held" && read -r _ <"$MARKS/go" ;;
      esac
      exit
      ;;
  esac
done
exec /bin/mv "$@"
EOF
chmod +x "$tmp/signal-mv/mv"

# Runs the command after -- with the umask $1 and, of the locale's settings, only the settings
# NAME=VALUE before --, which it exports. Usage: run_as UMASK [NAME=VALUE...] -- COMMAND...
run_as() {
  (
    umask "$1"
    shift
    unset LANG LANGUAGE "${!LC_@}"
    while [[ $1 != -- ]]; do
      # Quiet, as this shell cannot take up a locale of LOCPATH; the programs it starts can.
      export "${1?}" 2>/dev/null
      shift
    done
    shift
    "$@"
  )
}

# Starts making $tmp/locales/en_US.UTF-8, a locale that collates unlike C, in the scratch folder
# (which needs no root); localedef takes a while, so it runs in the background until locale_ready.
start_locale() {
  mkdir "$tmp/locales"
  localedef -i en_US -f UTF-8 "$tmp/locales/en_US.UTF-8" >"$tmp/localedef.log" 2>&1 &
  localedef_pid=$!
}

# Waits for the locale of start_locale; fails unless it sorts unlike C, both as LC_ALL and as LANG
# alone.
locale_ready() {
  local how
  wait "$localedef_pid" 2>/dev/null || true
  for how in LC_ALL LANG; do
    [[ $(printf 'B\na\n' | run_as 022 "LOCPATH=$tmp/locales" "$how=en_US.UTF-8" -- sort) == $'a\nB' ]] ||
      fail "the locale en_US.UTF-8 as $how sorts as C does: $(cat "$tmp/localedef.log")"
  done
}

# Fails unless the time zone Pacific/Kiritimati is 14 hours from UTC, as an export in it must be.
zone_ready() {
  [[ $(TZ=Pacific/Kiritimati date -d @946684800 +%z) == +1400 ]] || fail "no time zone Pacific/Kiritimati"
}

# Fails, for the case $1, unless each line "MODE PATH" of $2 gives 755 to folders and to the
# files whose paths end as one of $3..., and 644 to every other file.
modes_fixed() {
  local name=$1 lines=$2 mode path wanted end
  shift 2
  while read -r mode path; do
    wanted=-rw-r--r--
    [[ $mode != d* ]] || wanted=drwxr-xr-x
    for end; do
      [[ $path != *"$end" ]] || wanted=-rwxr-xr-x
    done
    [[ $mode == "$wanted" ]] || fail "$name: $path has the mode $mode, not $wanted"
  done <<<"$lines"
}

# Fails, for the case $1, unless the package $2/vorna and its zip have fixed modes (executable
# only the files whose paths end as one of $3...) and the zip no extra fields: no owner, no
# timestamps but the fixed one.
sealed() {
  local name=$1 pkg=$2 extra
  shift 2
  modes_fixed "$name: the folder" "$(find "$pkg/vorna" -printf '%M %P\n')" "$@"
  modes_fixed "$name: the zip" "$(zipinfo "$pkg/vorna.zip" | awk '$1 ~ /^[-dl]/ { print $1, $NF }')" "$@"
  extra=$(zipinfo -v "$pkg/vorna.zip" | grep -i 'extra field' | tr -s ' ' | sort -u)
  [[ $extra == " length of extra field: 0 bytes" ]] || fail "$name: extra fields in the zip: $extra"
}

# The names, types, modes, sizes and times in the folder $1.
listing() {
  (cd "$1" && find . -printf '%P %y %m %s %T@\n' | LC_ALL=C sort)
}

# Fails, for the case $1, unless the PKGDIRs $2 and $3 hold the same zip and package folder.
same_package() {
  cmp -s "$2/vorna.zip" "$3/vorna.zip" || fail "$1: the zip differs"
  { [[ $(listing "$2/vorna") == "$(listing "$3/vorna")" ]] && diff -r "$2/vorna" "$3/vorna" >/dev/null; } ||
    fail "$1: the folder differs: $(diff <(listing "$2/vorna") <(listing "$3/vorna") | head -n 4)"
}

# Fails unless the export $1 refuses each command line of standard input, where U stands for
# $tmp/usage, with exit status 2 and the usage $2 alone, before it makes anything.
refuses_usage() {
  local args words
  while IFS= read -r args; do
    read -r -a words <<<"${args//U/$tmp/usage}"
    run_into usage "$1" "${words[@]}"
    result usage
    [[ $status == 2 && -z $out && $err == "$2" && ! -e $tmp/usage ]] || fail "${1##*/} $args: status $status: $err"
  done
}

# Fails, for the case $1, unless the PDF $2 has one page and states the time limit $3 and the
# memory limit $4 under the title $5.
pdf_states() {
  local unit=seconds text
  [[ $3 != 1 ]] || unit=second
  [[ $(pdfinfo "$2" 2>/dev/null | sed -n 's/^Pages: *//p') == 1 ]] || fail "$1: the PDF has not one page"
  text=$(pdftotext -layout "$2" - | tr -s ' ')
  [[ $text == *"$5"*"Time limit: $3 $unit Memory limit: $4 MiB"* ]] || fail "$1: the PDF: $text"
}

# Makes $tmp/extras, a tree with a jury's own solutions beside the package's: a C++ copy of the
# reference in accepted/ and a Python one in wrong_answer/.
extras_tree() {
  copy_tree extras
  cp "$root/solutions/accepted/vorna_strict.cpp" "$tmp/extras/solutions/accepted/vorna_copy.cpp"
  cat >"$tmp/extras/solutions/wrong_answer/vorna_none.py" <<'EOF'
# Takes no slot to count.
with open("vorna.in") as test:
    test.read()
with open("vorna.out", "w") as answer:
    answer.write("0\n")
EOF
}

# Fails unless each C++ one of the solutions (FOLDER/NAME.EXT) $2... compiled into $tmp/bin/NAME
# without a word; $1 says where and how the package's copies were compiled.
compiled_all() {
  local place=$1 solution program
  shift
  for solution; do
    program=${solution#*/}
    program=${program%.*}
    [[ $solution != *.cpp || (! -s $tmp/bin/$program.log && -x $tmp/bin/$program) ]] ||
      fail "$place: $solution does not compile: $(cat "$tmp/bin/$program.log")"
  done
}
