# shellcheck shell=bash disable=SC2154,SC2034
# Locks on folders that jobs share, sourced by doall.sh: a job waits, with a message, while another
# holds one. The sourcing script defines die MESSAGE and sets $dir_lock, and reads what these
# functions fill ($created, $dir_locked), hence SC2154.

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

# Locks each key of the associative array named $2 (folders, or $dir_lock) once, in byte order for
# every job so that no two jobs wait for each other: shared when it is $1, else exclusively; the
# waiting message shows it as its value. Usage: lock_in_order SHARED ARRAY
lock_in_order() {
  local shared=$1 path paths=() i LC_ALL=C
  local -n shown=$2
  # Sorted as they come.
  for path in "${!shown[@]}"; do
    for ((i = ${#paths[@]}; i > 0; i--)); do
      [[ ${paths[i - 1]} > $path ]] || break
      paths[i]=${paths[i - 1]}
    done
    paths[i]=$path
  done
  for path in "${paths[@]}"; do
    if [[ $path == "$shared" ]]; then
      lock_path "$path" -s "${shown[$path]}"
    else
      lock_path "$path" -x "${shown[$path]}"
    fi
  done
}
