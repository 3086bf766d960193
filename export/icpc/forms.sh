#!/usr/bin/env bash
# Makes in DIR each SOLUTION's form in the ICPC packages (SOLUTION is FOLDER/NAME.EXT of solutions/),
# as DIR/FOLDER/NAME.EXT, and builds each C++ one as the ICPC systems build a submission, as
# DIR/NAME, so that the judge can run them on the standard streams as those systems do.
# Usage: export/icpc/forms.sh DIR SOLUTION...
set -euo pipefail

dir=${1:?usage: export/icpc/forms.sh DIR SOLUTION...}
shift
here=$(dirname "${BASH_SOURCE[0]}")
solutions=$(cd "$here/../../solutions" && pwd)
# The ICPC tools' command for C++ submissions.
compile=(g++ -O2 -std=gnu++23 -static)
trap 'kill $(jobs -p) 2>/dev/null; exit 143' TERM
trap 'kill $(jobs -p) 2>/dev/null; exit 130' INT
trap 'kill $(jobs -p) 2>/dev/null; exit 129' HUP

built=() pids=()
for solution; do
  form=$dir/$solution
  mkdir -p "${form%/*}"
  "$here/submission.sh" "$solutions/$solution" >"$form"
  [[ $solution == *.cpp ]] || continue
  name=${solution##*/}
  "${compile[@]}" -o "$dir/${name%.cpp}" "$form" 2>"$form.log" &
  built+=("$solution") pids+=($!)
done
for i in "${!pids[@]}"; do
  wait "${pids[i]}" && continue
  echo "forms: solutions/${built[i]}: its form in the ICPC packages does not compile with ${compile[*]}: $(grep -m 1 'error' "$dir/${built[i]}.log")" >&2
  exit 1
done
