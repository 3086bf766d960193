#!/usr/bin/env bash
# Makes in DIR the form in the ICPC packages of each SOURCE (a solution, FOLDER/NAME.EXT), as
# DIR/FOLDER/NAME.EXT, and builds each C++ one as the ICPC tools build a submission, as DIR/NAME,
# so that the judge can run them on the standard streams as those systems do. With --reuse BUILT,
# a C++ form that BUILT holds, byte for byte, is taken with its program from there, not built again.
# Usage: export/icpc/forms.sh [--reuse BUILT] DIR SOURCE...
set -euo pipefail

usage="usage: export/icpc/forms.sh [--reuse BUILT] DIR SOURCE..."
built=''
if [[ ${1:-} == --reuse ]]; then
  built=${2:?$usage}
  shift 2
fi
dir=${1:?$usage}
shift
here=$(dirname "${BASH_SOURCE[0]}")
# The ICPC tools' command for C++ submissions.
compile=(g++ -O2 -std=gnu++23 -static)
trap 'kill $(jobs -p) 2>/dev/null; exit 143' TERM
trap 'kill $(jobs -p) 2>/dev/null; exit 130' INT
trap 'kill $(jobs -p) 2>/dev/null; exit 129' HUP

compiled=() pids=()
for source; do
  folder=${source%/*} name=${source##*/}
  form=$dir/${folder##*/}/$name
  mkdir -p "${form%/*}"
  "$here/submission.sh" "$source" >"$form"
  [[ $name == *.cpp ]] || continue
  program=$dir/${name%.cpp}
  if [[ -n $built && -x $built/${name%.cpp} ]] && cmp -s "$form" "$built/${folder##*/}/$name"; then
    cp "$built/${name%.cpp}" "$program"
    continue
  fi
  "${compile[@]}" -o "$program" "$form" 2>"$form.log" &
  compiled+=("${folder##*/}/$name") pids+=($!)
done
for i in "${!pids[@]}"; do
  wait "${pids[i]}" && continue
  echo "forms: solutions/${compiled[i]}: its form in the ICPC packages does not compile with ${compile[*]}: $(grep -m 1 'error' "$dir/${compiled[i]}.log")" >&2
  exit 1
done
