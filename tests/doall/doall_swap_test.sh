#!/usr/bin/env bash
# The last moment of ./doall.sh, when it puts DIR and a package in place by renames: a signal at
# each rename, before it and after it, as Ctrl-C sends one to the whole process group, mv too,
# and a second job that comes while the first is between two renames.
# Usage: tests/doall/doall_swap_test.sh BUILD
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"
# The runs of these jobs need not be contained: what is tested is the job around them.
bare=$tmp/bare
bare_build bare
# shellcheck source=tests/export/export_checks.sh
source "$root/tests/export/export_checks.sh"

# A tree whose statement is a stand-in, rendered at once, and with the reference alone, whose
# runs these jobs need; and the earlier test set of its jobs.
copy_tree fast
rm -r "$tmp/fast/solutions/wrong_answer"
cat >"$tmp/fast/statement/render.sh" <<'EOF'
#!/bin/sh
printf '%%PDF-1.4 a stand-in\n' >"$1"
EOF
doall_into earlier "$tmp/fast" --build "$bare" --out "$tmp/earlier" -- earlier
result earlier
((status == 0)) || { echo "doall.sh failed: $err" >&2; exit 1; }

# The renames of a job with DIR T/set and --cms T/pkg over an earlier test set and package, as
# patterns of the signalling mv: moving each old one aside and the new one in, then, once a
# signal came, each new one back out and the old one back.
renames_in="T/set */old-set
*/set T/set
T/pkg/vorna */old-vorna
*/vorna T/pkg/vorna
T/pkg/vorna.zip */old-vorna.zip
*/vorna.zip T/pkg/vorna.zip"
renames_back="T/pkg/vorna */vorna
*/old-vorna T/pkg/vorna
T/pkg/vorna.zip */vorna.zip
*/old-vorna.zip T/pkg/vorna.zip
T/set */set
*/old-set T/set"

# Runs the job of case $1 in its own process group, as a terminal runs a command, with SIGNAL
# $2 at the SIGNAL_AT $3, where T stands for the case's folder, over the earlier files.
signal_case() {
  local name=$1 dir=$tmp/$1
  mkdir -p "$dir/marks"
  cp -a "$tmp/earlier" "$dir/set"
  old_package "$name/pkg"
  snapshot "$dir/set" >"$dir/set.before"
  run_as 022 "PATH=$tmp/signal-mv:$PATH" "SIGNAL=$2" "SIGNAL_AT=${3//T/$dir}" "MARKS=$dir/marks" -- \
    run_into "$name" setsid -w env --default-signal=INT,TERM,HUP "$tmp/fast/doall.sh" --build "$bare" \
    --out "$dir/set" --cms "$dir/pkg" -- "$name"
}
signals=(INT TERM HUP)
k=0
while IFS= read -r rename; do
  for when in before after; do
    signal=${signals[k % 3]} k=$((k + 1))
    spawn signal_case "in-$k" "$signal" "$when $rename"
    # Undoing the swap that a signal at the last rename stopped.
    rename_back=$(sed -n "$(((k + 1) / 2))p" <<<"$renames_back")
    spawn signal_case "back-$k" "$signal" "after ${renames_in##*$'\n'};$when $rename_back"
  done
done <<<"$renames_in"

# Two jobs on one DIR: the first holds between its two renames of DIR, where DIR is not there,
# and the second, that comes then, must wait until the first has ended.
mkdir -p "$tmp/two/marks"
mkfifo "$tmp/two/marks/go"
cp -a "$tmp/earlier" "$tmp/two/set"
PATH=$tmp/signal-mv:$PATH SIGNAL_AT="hold $tmp/two/set */old-set" MARKS=$tmp/two/marks \
  doall_into first "$tmp/fast" --build "$bare" --out "$tmp/two/set" -- first &
first=$!
until [[ -e $tmp/two/marks/held ]] || ! kill -0 "$first" 2>/dev/null; do sleep 0.05; done
doall_into second "$tmp/fast" --build "$bare" --out "$tmp/two/set" -- second &
second=$!
until grep -q waiting "$tmp/second.err" 2>/dev/null || ! kill -0 "$second" 2>/dev/null; do sleep 0.05; done
[[ $(<"$tmp/second.err") == "doall: waiting for the other ./doall.sh on $tmp/two/set/ to finish" ]] ||
  fail "two jobs: the second did not wait for the first: $(<"$tmp/second.err")"
[[ ! -e $tmp/two/marks/held ]] || echo go >"$tmp/two/marks/go"
wait "$first" "$second"
wait

for name in first second; do
  result "$name"
  [[ $status == 0 ]] || fail "two jobs: the $name: status $status: $err"
done
gen_tests second second
same_tests "$tmp/two/set" "$tmp/second" || fail "two jobs: DIR does not hold the tests of the second job"

for ((k = 1; k <= 12; k++)); do
  for name in "in-$k" "back-$k"; do
    dir=$tmp/$name
    result "$name"
    case ${signals[(k - 1) % 3]} in INT) want=130 ;; TERM) want=143 ;; HUP) want=129 ;; esac
    [[ $status == "$want" && $err == "doall: interrupted" ]] || fail "$name: status $status: $err"
    [[ $(snapshot "$dir/set") == "$(<"$dir/set.before")" ]] || fail "$name: DIR is not the earlier one"
    kept "$name" "$name/pkg"
    [[ $(ls -A "$dir") == $'marks\npkg\npkg.before\nset\nset.before' ]] || fail "$name: the job left $(ls -A "$dir")"
    # Each signal came, at its rename.
    marks=1
    [[ $name == in-* ]] || marks=$'1\n2'
    [[ $(ls "$dir/marks") == "$marks" ]] || fail "$name: the signals came at $(ls "$dir/marks")"
  done
done

finish "doall swap"
