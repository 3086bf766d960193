# shellcheck shell=bash
# What the exports share, sourced by export/icpc.sh, export/cms.sh and doall.sh: putting a set of
# files in place all at once or not at all.

# Moves each TARGET/NAME that exists (a dangling link too) to STAGE/old-NAME, then STAGE/NAME to
# TARGET/NAME. STAGE and TARGET must be on one file system, so that each move is a rename. On a
# failure it puts back what it had moved, fills $swap_error with the reason and returns 1; the old
# files that it could not even put back are then still in STAGE, named in $swap_stranded, and the
# caller must keep STAGE. Usage: swap_in STAGE TARGET NAME...
swap_in() {
  local stage=$1 target=$2 name reason=''
  local -a moved=()
  shift 2
  swap_error='' swap_stranded=''
  for name; do
    if [[ -e $target/$name || -L $target/$name ]] && ! mv "$target/$name" "$stage/old-$name"; then
      reason="cannot move the old $target/$name aside"
      break
    fi
    # From here on, undoing this name puts its old one back.
    moved+=("$name")
    mv "$stage/$name" "$target/$name" || { reason="cannot move $name into $target"; break; }
  done
  [[ -n $reason ]] || return 0
  swap_undo "$stage" "$target" "${moved[@]}" || reason+=", and $swap_undo_error"
  swap_failed "$reason"
}

# Undoes a swap_in that succeeded: moves each new TARGET/NAME back to STAGE/NAME, and STAGE/old-NAME,
# if there is one, back to TARGET/NAME. Goes on through every NAME when one fails, and then fills
# $swap_error and $swap_stranded as swap_in does and returns 1. Usage: swap_back STAGE TARGET NAME...
swap_back() {
  swap_error='' swap_stranded=''
  swap_undo "$@" || swap_failed "$swap_undo_error"
}

# Moves the NAMEs back as swap_back does; fills $swap_undo_error with the first move that failed,
# adds the old files left in STAGE to $swap_stranded, and returns 1 when a move failed.
# Usage: swap_undo STAGE TARGET NAME...
swap_undo() {
  local stage=$1 target=$2 name old
  shift 2
  swap_undo_error=''
  for name; do
    old=$stage/old-$name
    if [[ -e $target/$name || -L $target/$name ]] && ! mv "$target/$name" "$stage/$name"; then
      swap_undo_error=${swap_undo_error:-"cannot move the new $target/$name back out"}
    elif [[ -e $old || -L $old ]] && ! mv "$old" "$target/$name"; then
      swap_undo_error=${swap_undo_error:-"cannot move the old $target/$name back"}
    fi
    [[ ! -e $old && ! -L $old ]] || swap_stranded+="${swap_stranded:+ }$old"
  done
  [[ -z $swap_undo_error ]]
}

# Fills $swap_error with the reason $1 and where the old files are, if any stayed in STAGE, and
# returns 1.
swap_failed() {
  swap_error=$1
  [[ -z $swap_stranded ]] || swap_error+=" (the old files are in $swap_stranded)"
  return 1
}
