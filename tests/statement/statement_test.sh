#!/usr/bin/env bash
# The statement PDF that statement/render.sh writes: its text, fonts, page and bytes; the limits
# it takes, exactly those that problem.yaml's reader takes; the mode it gets and the rename that
# puts it in place; and how it refuses a broken body, sample or command line, leaving the folder
# of OUT.pdf as it was. The renders run side by side.
# Usage: tests/statement/statement_test.sh BUILD   (needs pdflatex and poppler's pdftotext, pdffonts, pdfinfo)
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"
# shellcheck source=lib/metadata.sh
source "$root/lib/metadata.sh"

for tool in pdflatex pdftotext pdffonts pdfinfo; do
  command -v "$tool" >/dev/null || { echo "statement test: no $tool" >&2; exit 1; }
done

body=$root/statement/problem.en.tex
name=$(sed -n 's/^\\problemname{\([^}]*\)}.*/\1/p' "$body")
# The renders' scratch folders land here, so that one left behind shows.
export TMPDIR=$tmp/scratch
mkdir "$TMPDIR"

# What the folder $1 holds: names, types, modes, inodes and contents.
snapshot() {
  (cd "$1" && find . -mindepth 1 -printf '%P %y %m %i\n' | LC_ALL=C sort &&
    find . -type f -exec cksum {} + | LC_ALL=C sort)
}

# Runs the command $2... under the umask $1.
with_umask() {
  umask "$1"
  shift
  "$@"
}

# Starts a render in the background, under the umask $mask (022 unless set for the call), into
# OUT = $tmp/NAME/OUT with the remaining arguments after OUT; notes what that folder held before.
# Usage: start NAME OUT ARG...
start() {
  local name=$1 out=$2
  shift 2
  mkdir -p "$tmp/$name"
  snapshot "$tmp/$name" >"$tmp/$name.before"
  echo "${mask:-022}" >"$tmp/$name.umask"
  spawn with_umask "${mask:-022}" run_into "$name" "$root/statement/render.sh" "$tmp/$name/$out" "$@"
}

# Fills $label, $status, $err and $pdf ($tmp/NAME/statement.pdf) with how the render NAME ended,
# and fails unless its folder is as it was, with a failure, or, with a success, as it was but
# for the PDF, which has the mode of a new file under the render's umask.
outcome() {
  label=$1
  local dir=$tmp/$1 mask mode
  result "$1"
  pdf=$dir/statement.pdf
  if ((status)); then
    [[ $(snapshot "$dir") == "$(<"$tmp/$1.before")" ]] || fail "$label: a failed render changed $(ls -A "$dir")"
    return
  fi
  [[ $(snapshot "$dir" | grep -v statement.pdf) == "$(grep -v statement.pdf "$tmp/$1.before")" ]] ||
    fail "$label: the render left $(ls -A "$dir")"
  mask=$(<"$tmp/$1.umask")
  printf -v mode %o $((0666 & ~0$mask))
  [[ $(stat -c %a "$pdf") == "$mode" ]] || fail "$label: the PDF's mode is $(stat -c %a "$pdf"), not $mode under umask $mask"
}

# Fails unless each pattern matches a line of the PDF's layout text below the previous match.
shows_in_order() {
  local pattern i=0
  local -a lines
  mapfile -t lines < <(pdftotext -layout "$pdf" -)
  for pattern; do
    while ((i < ${#lines[@]})) && [[ ! ${lines[i]} =~ $pattern ]]; do i=$((i + 1)); done
    ((i < ${#lines[@]})) || { fail "$label: no line $pattern in order in the PDF"; return; }
    i=$((i + 1))
  done
}

# A sample's row of the table.
row() { echo "^ *$(<"$1") +$(<"$2")\$"; }

answers=(2 0)
samples=()
for n in 1 2; do
  echo "${answers[n - 1]}" >"$tmp/$n.ans"
  samples+=("$root/samples/$n" "$tmp/$n.ans")
done
echo "$other_sample" >"$tmp/other.in"
oracle "$other_sample"
echo "$strict_answer" >"$tmp/other.ans"

start real statement.pdf "$body" 1 256 "${samples[@]}"
# Under another umask, over an old PDF that has a second link: a rename leaves that link the old
# file, where writing into OUT.pdf would change both.
mkdir "$tmp/second"
echo old >"$tmp/second/statement.pdf"
ln "$tmp/second/statement.pdf" "$tmp/second/link"
mask=077 start second statement.pdf "$body" 1 256 "${samples[@]}"
start other statement.pdf "$body" 0.5 64 "$tmp/other.in" "$tmp/other.ans"

# The limits, each with whether problem.yaml may hold it (TIME MEMORY yes|no): the renderer must
# take exactly those. The PDF states them as given, 1 s in the singular.
limits='
0.25 256 yes
0.75 256 yes
0.001 256 yes
1.000 1 yes
0.080 1234567 yes
2.5 64 yes
0 256 no
0.0 256 no
0.0001 256 no
01 256 no
.5 256 no
1. 256 no
-1 256 no
1s 256 no
1e3 256 no
1234567 256 no
1 0 no
1 08 no
1 1.5 no
1 12345678 no
'
n=0
while read -r time memory _; do
  [[ -n $time ]] || continue
  n=$((n + 1))
  start "limits$n" statement.pdf "$body" "$time" "$memory" "${samples[@]}"
done <<<"$limits"

# A body that LaTeX refuses, over an old PDF, which must stay as it was.
sed '3s/$/ \\nosuchmacro/' "$body" >"$tmp/undefined.tex"
sed 1d "$body" >"$tmp/unnamed.tex"
{ cat "$body" && seq -f 'Line %g.\par' 80; } >"$tmp/long.tex"
mkdir "$tmp/undefined"
echo old >"$tmp/undefined/statement.pdf"
chmod 640 "$tmp/undefined/statement.pdf"
start undefined statement.pdf "$tmp/undefined.tex" 1 256 "${samples[@]}"
start unnamed statement.pdf "$tmp/unnamed.tex" 1 256 "${samples[@]}"
start long statement.pdf "$tmp/long.tex" 1 256 "${samples[@]}"

# Samples and answers that are not what the task's layout and vorna_strict give.
printf '7 12\n7 7\n' >"$tmp/two-lines.in"
printf '7  12 7 7\n' >"$tmp/two-spaces.in"
printf '7 12 7 7 \n' >"$tmp/trailing-space.in"
printf '7 12 7 7' >"$tmp/no-line-end.in"
printf '7 12 7 7\r\n' >"$tmp/crlf.in"
printf '7 12 7 7\n\0' >"$tmp/nul.in"
printf '7 12 5 7\n' >"$tmp/rank-5.in"
printf '7 12 7\n' >"$tmp/three-values.in"
printf '7 12 & 7\n' >"$tmp/alignment.in"
: >"$tmp/empty.in"
printf '4\n' >"$tmp/four.ans"
printf '2\n0\n' >"$tmp/two-lines.ans"
printf '%s\n' '2\relax' >"$tmp/escape.ans"
mkdir -p "$tmp/folder/statement.pdf"

# Refusals of the renderer before it runs LaTeX: NAME|OUT|STATUS|STDERR (a glob pattern, \n for a
# line end)|ARG... after OUT. The folder of OUT starts with nothing in it.
usage='\nusage: statement/render.sh OUT.pdf BODY.tex TIME_LIMIT MEMORY_MIB SAMPLE_IN SAMPLE_ANS *'
test_line='is not one test line: four values, each 0 or 6 to 14, single spaces and a line end'
answer='is not one answer: a number 0 to 3 and a line end'
refusals="
no-answer|statement.pdf|2|render-statement: needs OUT.pdf, BODY.tex, the two limits and pairs of sample files$usage|$body 1 256 $root/samples/1
three-files|statement.pdf|2|render-statement: needs *$usage|$body 1 256 ${samples[*]} $root/samples/1
out-folder|../folder/statement.pdf|2|render-statement: OUT.pdf $tmp/out-folder/../folder/statement.pdf is a folder$usage|$body 1 256 ${samples[*]}
out-slash|new/|2|render-statement: OUT.pdf $tmp/out-slash/new/ is a folder$usage|$body 1 256 ${samples[*]}
out-nowhere|new/statement.pdf|1|render-statement: no folder to write $tmp/out-nowhere/new/statement.pdf in|$body 1 256 ${samples[*]}
no-body|statement.pdf|1|render-statement: cannot read the body $tmp/nowhere.tex|$tmp/nowhere.tex 1 256 ${samples[*]}
no-sample|statement.pdf|1|render-statement: cannot read the sample file $tmp/nowhere.in|$body 1 256 $tmp/nowhere.in $tmp/1.ans
two-lines|statement.pdf|1|render-statement: $tmp/two-lines.in $test_line|$body 1 256 $tmp/two-lines.in $tmp/1.ans
two-spaces|statement.pdf|1|render-statement: $tmp/two-spaces.in $test_line|$body 1 256 $tmp/two-spaces.in $tmp/1.ans
trailing-space|statement.pdf|1|render-statement: $tmp/trailing-space.in $test_line|$body 1 256 $tmp/trailing-space.in $tmp/1.ans
no-line-end|statement.pdf|1|render-statement: $tmp/no-line-end.in $test_line|$body 1 256 $tmp/no-line-end.in $tmp/1.ans
crlf|statement.pdf|1|render-statement: $tmp/crlf.in $test_line|$body 1 256 $tmp/crlf.in $tmp/1.ans
nul|statement.pdf|1|render-statement: $tmp/nul.in $test_line|$body 1 256 $tmp/nul.in $tmp/1.ans
rank-5|statement.pdf|1|render-statement: $tmp/rank-5.in $test_line|$body 1 256 $tmp/rank-5.in $tmp/1.ans
three-values|statement.pdf|1|render-statement: $tmp/three-values.in $test_line|$body 1 256 $tmp/three-values.in $tmp/1.ans
alignment|statement.pdf|1|render-statement: $tmp/alignment.in $test_line|$body 1 256 $tmp/alignment.in $tmp/1.ans
empty|statement.pdf|1|render-statement: $tmp/empty.in $test_line|$body 1 256 $tmp/empty.in $tmp/1.ans
answer-4|statement.pdf|1|render-statement: $tmp/four.ans $answer|$body 1 256 $root/samples/1 $tmp/four.ans
answer-two-lines|statement.pdf|1|render-statement: $tmp/two-lines.ans $answer|$body 1 256 $root/samples/1 $tmp/two-lines.ans
escape|statement.pdf|1|render-statement: $tmp/escape.ans $answer|$body 1 256 $root/samples/1 $tmp/escape.ans
second-pair|statement.pdf|1|render-statement: $tmp/two-spaces.in $test_line|$body 1 256 ${samples[*]} $tmp/two-spaces.in $tmp/1.ans
"
while IFS='|' read -r case out _ _ args; do
  [[ -n $case ]] || continue
  read -r -a args <<<"$args"
  start "$case" "$out" "${args[@]}"
done <<<"$refusals"
# Over an old PDF, which a refusal leaves as it was.
mkdir "$tmp/kept"
echo old >"$tmp/kept/statement.pdf"
start kept statement.pdf "$body" 1 256 "$tmp/two-lines.in" "$tmp/1.ans"
wait

outcome real
[[ $status == 0 && -z $err ]] || fail "real: status $status: $err"
shows_in_order "^ +$name\$" "^ +Time limit: 1 second +Memory limit: 256 MiB\$" \
  "^ +Input: standard input +Output: standard output\$" '^Input$' '^Output$' '^ *Input +Output$' \
  "$(row "$root/samples/1" "$tmp/1.ans")" "$(row "$root/samples/2" "$tmp/2.ans")"
[[ $(pdfinfo "$pdf") == *$'\nPages:           1\n'* ]] || fail "real: not one page"
fonts=$(pdffonts "$pdf")
unembedded=$(awk 'NR > 2 { n++; if ($(NF - 4) != "yes") print } END { if (!n) print "none" }' <<<"$fonts")
[[ -z $unembedded ]] || fail "real: fonts not embedded: $unembedded"
[[ $fonts == *+CMTT* ]] || fail "real: the samples are not in monospace: $fonts"

# Same bytes from another render into another path, and nothing in them of who or where.
outcome second
[[ $status == 0 && -z $err ]] || fail "second: status $status: $err"
cmp -s "$pdf" "$tmp/real/statement.pdf" || fail "two renders differ"
echo old | cmp -s - "$tmp/second/link" || fail "second: the old PDF was written over, not replaced by a rename"
leaks=("$root" "$tmp" /tmp/ "$HOME")
# The user's name too, unless the statement's own texts hold it as a word (a user named jury).
grep -rqaw -- "$(id -un)" "$root"/{problem.yaml,statement} || leaks+=("$(id -un)")
for leak in "${leaks[@]}"; do
  ! strings "$pdf" | grep -qwF -- "$leak" || fail "the PDF holds $leak"
done
! grep -aqE '/(CreationDate|ModDate|ID[^A-Za-z]|PTEX)' "$pdf" || fail "the PDF holds a date, an ID or the TeX banner"

outcome other
[[ $status == 0 ]] || fail "other: status $status: $err"
shows_in_order "^ +Time limit: 0.5 seconds +Memory limit: 64 MiB\$" "$(row "$tmp/other.in" "$tmp/other.ans")"
! pdftotext "$pdf" - | grep -qF "$(<"$root/samples/1")" || fail "other: shows sample 1"

n=0
while read -r time memory takes; do
  [[ -n $time ]] || continue
  n=$((n + 1))
  # What problem.yaml's reader says of the same limits.
  metadata_file=$tmp/limits$n.yaml
  printf 'name: Vorna\nuuid: b4619d14-11a9-4ee1-b177-cb46ea166411\nreference: vorna_strict\nlimits:\n  time_limit: %s\n  memory: %s\n' \
    "$time" "$memory" >"$metadata_file"
  reader=no
  ! read_metadata || reader=yes
  [[ $reader == "$takes" ]] || fail "limits $time s, $memory MiB: the reader takes them: $reader, not $takes: $metadata_error"
  outcome "limits$n"
  if [[ $takes == yes ]]; then
    unit=seconds
    [[ $time != 1.000 ]] || unit=second
    [[ $status == 0 ]] || fail "$label: limits $time s, $memory MiB: status $status: $err"
    shows_in_order "^ +Time limit: $time $unit +Memory limit: $memory MiB\$"
  else
    [[ $status == 2 && $err == "render-statement: "@(TIME_LIMIT $time is not $metadata_time_rule|MEMORY_MIB $memory is not $metadata_memory_rule)$'\n'"usage: "* ]] ||
      fail "$label: limits $time s, $memory MiB: status $status: $err"
  fi
done <<<"$limits"

latex="render-statement: LaTeX:"
outcome undefined
[[ $status == 1 && $err == "$latex $tmp/undefined.tex:3: Undefined control sequence."$'\n'"$latex l.3 "* ]] ||
  fail "$label: status $status: $err"
outcome unnamed
[[ $status == 1 && $err == "$latex $root/statement/statement.tex:"*': The body has no \problemname.'$'\n'"$latex l."* ]] ||
  fail "$label: status $status: $err"
outcome long
[[ $status == 1 && $err == "$latex $root/statement/statement.tex:"*": The statement runs over one page."$'\n'"$latex l."* ]] ||
  fail "$label: status $status: $err"

while IFS='|' read -r case _ want pattern _; do
  [[ -n $case ]] || continue
  outcome "$case"
  # shellcheck disable=SC2053 # the pattern is a glob
  [[ $status == "$want" && $err == ${pattern//\\n/$'\n'} ]] || fail "$label: status $status: $err"
done <<<"$refusals"
outcome kept
[[ $status == 1 && $err == "render-statement: $tmp/two-lines.in $test_line" ]] || fail "$label: status $status: $err"

[[ -z $(ls -A "$TMPDIR") ]] || fail "the renders left $(ls -A "$TMPDIR") in TMPDIR"

finish "statement"
