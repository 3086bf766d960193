# shellcheck shell=bash
# Putting a set of files in place all at once or not at all, sourced by doall.sh and the exports.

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

# Copies the file $1 to $2 byte for byte, within bash: a cp for each of the hundred files would
# cost more than the rest of the export. Returns 1 when it cannot, and on a NUL byte, which bash
# cannot hold and no test or answer has.
copy_file() {
  local content=''
  # read succeeds only when it stops at a NUL byte.
  ! IFS= read -r -d '' content <"$1" || return 1
  printf '%s' "$content" >"$2"
}
