#!/usr/bin/env bash
# The statement PDF that statement/render.sh writes: its text, fonts, page and bytes, and
# how it refuses a broken body or sample, leaving no file behind either way.
# Usage: tests/statement_test.sh BUILD   (needs pdflatex and poppler's pdftotext, pdffonts, pdfinfo)
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

for tool in pdflatex pdftotext pdffonts pdfinfo; do
  command -v "$tool" >/dev/null || { echo "statement test: no $tool" >&2; exit 1; }
done

body=$root/statement/problem.en.tex
name=$(sed -n 's/^\\problemname{\([^}]*\)}.*/\1/p' "$body")
# The renders' scratch folders land here, so that one left behind shows.
export TMPDIR=$tmp/scratch
mkdir "$TMPDIR"

# Renders into the new folder $tmp/$1 with the remaining arguments after OUT.pdf; fills $label,
# $status, $err and $pdf, and fails if the folder then holds anything but the PDF, or anything at
# all after a failure.
render() {
  label=$1
  local dir=$tmp/$1
  shift
  mkdir "$dir"
  pdf=$dir/statement.pdf
  status=0
  "$root/statement/render.sh" "$pdf" "$@" 2>"$tmp/err" || status=$?
  err=$(<"$tmp/err")
  local files
  files=$(ls -A "$dir")
  if ((status)); then
    [[ -z $files ]] || fail "$label: a failed render left $files"
  else
    [[ $files == statement.pdf ]] || fail "$label: the render left $files"
  fi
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

render real "$body" 1 256 "${samples[@]}"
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
render "second render" "$body" 1 256 "${samples[@]}"
cmp -s "$pdf" "$tmp/real/statement.pdf" || fail "two renders differ"
for leak in "$root" "$tmp" /tmp/ "$HOME" "$(id -un)"; do
  ! strings "$pdf" | grep -qwF -- "$leak" || fail "the PDF holds $leak"
done
! grep -aqE '/(CreationDate|ModDate|ID[^A-Za-z]|PTEX)' "$pdf" || fail "the PDF holds a date, an ID or the TeX banner"

echo "$other_sample" >"$tmp/other.in"
oracle "$other_sample"
echo "$strict_answer" >"$tmp/other.ans"
render other "$body" 0.5 64 "$tmp/other.in" "$tmp/other.ans"
[[ $status == 0 ]] || fail "other: status $status: $err"
shows_in_order "^ +Time limit: 0.5 seconds +Memory limit: 64 MiB\$" "$(row "$tmp/other.in" "$tmp/other.ans")"
! pdftotext "$pdf" - | grep -qF "$(<"$root/samples/1")" || fail "other: shows sample 1"

# Broken inputs: each refused with its exit status and its message on stderr (a glob pattern).
refused() {
  local name=$1 want=$2 pattern=$3
  shift 3
  render "$name" "$@"
  # shellcheck disable=SC2053 # the pattern is a glob
  [[ $status == "$want" && $err == $pattern ]] || fail "$label: status $status: $err"
}
sed '3s/$/ \\nosuchmacro/' "$body" >"$tmp/undefined.tex"
sed 1d "$body" >"$tmp/unnamed.tex"
{ cat "$body" && seq -f 'Line %g.\par' 80; } >"$tmp/long.tex"
echo '7 12 & 7' >"$tmp/alignment.in"
printf '%s\n' '2\relax' >"$tmp/escape.ans"
latex="render-statement: LaTeX:"
sample="holds more than digits, spaces and line ends, which a sample may not"
usage=$'\n'"usage: statement/render.sh OUT.pdf BODY.tex TIME_LIMIT MEMORY_MIB SAMPLE_IN SAMPLE_ANS "
refused undefined 1 "$latex $tmp/undefined.tex:3: Undefined control sequence."$'\n'"$latex l.3 "* \
  "$tmp/undefined.tex" 1 256 "${samples[@]}"
refused unnamed 1 "$latex $root/statement/statement.tex:"*': The body has no \\problemname.'$'\n'"$latex l."* \
  "$tmp/unnamed.tex" 1 256 "${samples[@]}"
refused long 1 "$latex $root/statement/statement.tex:"*": The statement runs over one page."$'\n'"$latex l."* \
  "$tmp/long.tex" 1 256 "${samples[@]}"
refused alignment 1 "render-statement: $tmp/alignment.in $sample" "$body" 1 256 "$tmp/alignment.in" "$tmp/1.ans"
refused escape 1 "render-statement: $tmp/escape.ans $sample" "$body" 1 256 "$root/samples/1" "$tmp/escape.ans"
refused no-answer 2 "render-statement: "*"$usage"* "$body" 1 256 "$root/samples/1"
refused time-unit 2 "render-statement: TIME_LIMIT 1s "*"$usage"* "$body" 1s 256 "${samples[@]}"

[[ -z $(ls -A "$TMPDIR") ]] || fail "the renders left $(ls -A "$TMPDIR") in TMPDIR"

finish "statement"
