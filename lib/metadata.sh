# shellcheck shell=bash disable=SC2034
# Reads problem.yaml, the one file where the jury sets the problem's metadata and limits.
# Sourced by doall.sh, the exports and statement/render.sh, which also checks the limits it is
# given by the rules below, so that it takes exactly the limits that the reader takes.

metadata_file=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/problem.yaml
metadata_keys=' name uuid author license rights_owner reference limits '
metadata_limits=' time_limit memory '
metadata_required=(name uuid reference limits.time_limit limits.memory)
metadata_time_rule='a positive number of seconds, with at most 3 decimals and no leading zero'
# The largest time limit, in seconds, that the runs can take: the runner takes bounds of at most 9
# digits in ms, and gen's and the validator's wall-clock bound is 30 times the time limit and a
# second.
metadata_time_max=10000
metadata_memory_rule='a positive whole number of MiB, with no leading zero'
# A value that starts so is no plain text to YAML: a quoted string, a list, a mapping, a reference;
# nor is a merge key or a value key.
metadata_marks='^([][{}"&*!|>%@`,'"'"']|[-?:]( |$)|<<$|=$)'
# The keys whose values are text, and what YAML 1.1 reads otherwise, by the patterns of its
# implicit types as PyYAML resolves them, with y and n, booleans of the YAML 1.1 types too.
metadata_text=' name author license rights_owner reference '
metadata_types=(
  'a boolean|^(y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF)$'
  'null|^(~|null|Null|NULL)$'
  'a number|^[-+]?(0b[01_]+|0[0-7_]+|0|[1-9][0-9_]*|0x[0-9a-fA-F_]+|[1-9][0-9_]*(:[0-5]?[0-9])+)$'
  'a number|^([-+]?[0-9][0-9_]*\.[0-9_]*([eE][-+][0-9]+)?|\.[0-9][0-9_]*([eE][-+][0-9]+)?|[-+]?[0-9][0-9_]*(:[0-5]?[0-9])+\.[0-9_]*|[-+]?\.(inf|Inf|INF)|\.(nan|NaN|NAN))$'
  'a date|^([0-9]{4}-[0-9]{2}-[0-9]{2}|[0-9]{4}-[0-9]{1,2}-[0-9]{1,2}([Tt]| +)[0-9]{1,2}:[0-9]{2}:[0-9]{2}(\.[0-9]*)?( *(Z|[-+][0-9]{1,2}(:[0-9]{2})?))?)$'
)
# The licenses of the ICPC format, the only ones that its problem.yaml takes.
metadata_licenses=(unknown 'public domain' cc0 'cc by' 'cc by-sa' educational permission)

# Fills time_ms with the time limit $1, given in seconds, in milliseconds; returns 1 unless $1
# follows $metadata_time_rule. Whole milliseconds, so that the limit is exact.
metadata_time_ms() {
  local fraction
  time_ms=0
  [[ $1 =~ ^(0|[1-9][0-9]{0,5})(\.([0-9]{1,3}))?$ ]] || return 1
  fraction=${BASH_REMATCH[3]}000
  time_ms=$((10#${BASH_REMATCH[1]} * 1000 + 10#${fraction:0:3}))
  ((time_ms > 0))
}

# Succeeds when the memory limit $1 follows $metadata_memory_rule.
metadata_memory_ok() {
  [[ $1 =~ ^[1-9][0-9]{0,6}$ ]]
}

# Fills $metadata_error with the place being read, $at, and the reason $*; returns 1.
metadata_refuse() {
  metadata_error="$at: $*"
  return 1
}

# Fills the array meta (keys such as name and limits.memory) and time_ms, or $metadata_error
# and returns 1. Takes top-level keys, the keys of limits: one level below, comments and blank
# lines, each value as plain text on its key's line; refuses any other YAML, rather than read
# it otherwise than a YAML reader would.
read_metadata() {
  local line key value indent at type section='' keys_indent=0 n=0
  declare -gA meta=()
  metadata_error=
  at=$metadata_file
  [[ -f $metadata_file && -r $metadata_file ]] || metadata_refuse "cannot be read" || return
  while IFS= read -r line || [[ -n $line ]]; do
    n=$((n + 1))
    at="$metadata_file, line $n"
    # Read as YAML does: a CRLF line end is a line end.
    line=${line%$'\r'}
    [[ $line != *$'\t'* ]] || metadata_refuse "a tab; this file is indented and spaced with spaces only" || return
    [[ ! $line =~ [[:cntrl:]] ]] || metadata_refuse "a control character" || return
    [[ $line =~ ^\ *(#.*)?$ ]] && continue
    [[ $line =~ ^(\ *)([A-Za-z0-9_-]+):(\ +(.*))?$ ]] || metadata_refuse "not a line of the form key: value" || return
    indent=${#BASH_REMATCH[1]} key=${BASH_REMATCH[2]} value=${BASH_REMATCH[4]}
    [[ $value =~ ^(.*[^\ ])?\ *$ ]]
    value=${BASH_REMATCH[1]}
    if ((indent == 0)); then
      [[ $metadata_limits != *" $key "* ]] || metadata_refuse "$key belongs under limits:, indented" || return
      [[ $metadata_keys == *" $key "* ]] || metadata_refuse "unknown key $key" || return
      section=$key keys_indent=0
    else
      [[ -n $section ]] || metadata_refuse "indented, with no key above it" || return
      [[ $section == limits ]] || metadata_refuse "$key is indented under $section, which takes a value, not keys" || return
      ((keys_indent)) || keys_indent=$indent
      ((indent == keys_indent)) ||
        metadata_refuse "indented by $indent spaces, the keys of limits: above by $keys_indent" || return
      [[ $metadata_limits == *" $key "* ]] || metadata_refuse "unknown key limits.$key" || return
      key=limits.$key
    fi
    [[ -z ${meta[$key]+set} ]] || metadata_refuse "$key stands twice" || return
    # What YAML would read as a comment, or as more than plain text.
    [[ ! $value =~ (^|\ )# ]] || metadata_refuse "a comment after $key:; a comment takes a line of its own" || return
    if [[ $key == limits ]]; then
      [[ -z $value ]] || metadata_refuse "limits holds keys, not a value" || return
    else
      [[ -n $value ]] || metadata_refuse "$key has no value" || return
    fi
    [[ ! $value =~ $metadata_marks && $value != *': '* && $value != *: ]] ||
      metadata_refuse "$key is $value, which YAML reads as more than plain text; write it without quotes, marks or ': '" ||
      return
    if [[ $metadata_text == *" $key "* ]]; then
      for type in "${metadata_types[@]}"; do
        [[ ! $value =~ ${type#*|} ]] || metadata_refuse "$key is $value, which YAML reads as ${type%%|*}, not as text" || return
      done
    fi
    case $key in
      license)
        printf -v type '%s|' "${metadata_licenses[@]}"
        [[ "|$type" == *"|$value|"* && $value != *'|'* ]] || {
          type=${type%|}
          metadata_refuse "license is $value, not one of the ICPC format's: ${type//|/, }" || return
        }
        ;;
      reference)
        [[ $value =~ ^[A-Za-z0-9_-]+$ ]] ||
          metadata_refuse "reference is $value, not the name of a solution (letters, digits, _ and - only)" || return
        ;;
      uuid)
        [[ $value =~ ^[0-9a-fA-F]{8}(-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12}$ ]] ||
          metadata_refuse "uuid is $value, not a UUID (8-4-4-4-12 hex digits)" || return
        ;;
      limits.time_limit)
        metadata_time_ms "$value" || metadata_refuse "limits.time_limit is $value, not $metadata_time_rule" || return
        ((time_ms <= metadata_time_max * 1000)) ||
          metadata_refuse "limits.time_limit is $value, more than $metadata_time_max s, the largest time limit that the runs take" || return
        ;;
      limits.memory)
        metadata_memory_ok "$value" || metadata_refuse "limits.memory is $value, not $metadata_memory_rule" || return
        ;;
    esac
    meta[$key]=$value
  done <"$metadata_file"
  at=$metadata_file
  for key in "${metadata_required[@]}"; do
    [[ -n ${meta[$key]+set} ]] || metadata_refuse "no $key" || return
  done
  metadata_time_ms "${meta[limits.time_limit]}"
}
