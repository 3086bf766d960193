# shellcheck shell=bash disable=SC2034
# Reads problem.yaml, the one file where the jury sets the problem's metadata and limits.
# Sourced by doall.sh and export/icpc.sh.

metadata_file=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/problem.yaml
metadata_keys=' name uuid author license rights_owner limits limits.time_limit limits.memory '
metadata_required=(name uuid limits.time_limit limits.memory)

# Fills the array meta (keys such as name and limits.memory) and time_ms, or $metadata_error
# and returns 1. Knows top-level keys and one level below them, and no other YAML.
read_metadata() {
  local line key value fraction section='' n=0
  declare -gA meta=()
  metadata_error=
  while IFS= read -r line || [[ -n $line ]]; do
    n=$((n + 1))
    [[ $line =~ ^[[:space:]]*(#.*)?$ ]] && continue
    if [[ $line =~ ^([a-z_]+):[[:space:]]*(.*[^[:space:]])?[[:space:]]*$ ]]; then
      key=${BASH_REMATCH[1]} value=${BASH_REMATCH[2]}
      section=$key
    elif [[ -n $section && $line =~ ^[[:space:]]+([a-z_]+):[[:space:]]*(.*[^[:space:]])?[[:space:]]*$ ]]; then
      key=$section.${BASH_REMATCH[1]} value=${BASH_REMATCH[2]}
    else
      metadata_error="$metadata_file, line $n: not a line of the form key: value"
      return 1
    fi
    [[ $metadata_keys == *" $key "* ]] || {
      metadata_error="$metadata_file, line $n: unknown key $key"
      return 1
    }
    [[ $key != limits || -z $value ]] || {
      metadata_error="$metadata_file, line $n: limits holds keys, not a value"
      return 1
    }
    [[ -z ${meta[$key]+set} ]] || {
      metadata_error="$metadata_file, line $n: $key stands twice"
      return 1
    }
    meta[$key]=$value
  done <"$metadata_file" || { metadata_error="cannot read $metadata_file"; return 1; }
  for key in "${metadata_required[@]}"; do
    [[ -n ${meta[$key]:-} ]] || { metadata_error="$metadata_file: no $key"; return 1; }
  done
  # Milliseconds, so that the limit is exact: whole seconds with at most three decimals.
  value=${meta[limits.time_limit]}
  time_ms=0
  if [[ $value =~ ^([0-9]{1,6})(\.([0-9]{1,3}))?$ ]]; then
    fraction=${BASH_REMATCH[3]}000
    time_ms=$((10#${BASH_REMATCH[1]} * 1000 + 10#${fraction:0:3}))
  fi
  if ((time_ms == 0)); then
    metadata_error="$metadata_file: limits: time_limit is $value, not a positive number of seconds (at most 3 decimals)"
    return 1
  fi
  if ! [[ ${meta[limits.memory]} =~ ^[0-9]{1,7}$ ]] || ((10#${meta[limits.memory]} == 0)); then
    metadata_error="$metadata_file: limits: memory is ${meta[limits.memory]}, not a positive whole number of MiB"
    return 1
  fi
}
