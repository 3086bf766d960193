#!/usr/bin/env bash
# Renders the statement as the teams get it: a one-page PDF with the name from the body's
# \problemname as the title, the limits, the body, and a table of the samples, typeset by
# pdflatex from statement/statement.tex. Puts OUT.pdf in place by a rename, with the mode of a
# new file (0666 less the umask), and only on success: a failure leaves an old OUT.pdf as it was.
# Usage: statement/render.sh OUT.pdf BODY.tex TIME_LIMIT MEMORY_MIB SAMPLE_IN SAMPLE_ANS
#          [SAMPLE_IN SAMPLE_ANS]...
# The limits are those that problem.yaml takes, by the same rules (lib/metadata.sh): TIME_LIMIT in
# seconds (1, 0.25), MEMORY_MIB a whole number. Each SAMPLE_IN is one valid test line, each
# SAMPLE_ANS one answer, a number 0 to 3, each with its line end.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=lib/metadata.sh
source "$here/../lib/metadata.sh"
usage="usage: statement/render.sh OUT.pdf BODY.tex TIME_LIMIT MEMORY_MIB SAMPLE_IN SAMPLE_ANS [SAMPLE_IN SAMPLE_ANS]..."

# Stops with the message $*.
die() {
  echo "render-statement: $*" >&2
  exit 1
}

# Refuses the command line with the message $1 and the usage.
bad_usage() {
  echo "render-statement: $1" >&2
  echo "$usage" >&2
  exit 2
}

(($# >= 6 && $# % 2 == 0)) || bad_usage "needs OUT.pdf, BODY.tex, the two limits and pairs of sample files"
out=$1 body=$2 time=$3 memory=$4
shift 4
metadata_time_ms "$time" || bad_usage "TIME_LIMIT $time is not $metadata_time_rule"
metadata_memory_ok "$memory" || bad_usage "MEMORY_MIB $memory is not $metadata_memory_rule"
[[ ! -d $out && $out != */ ]] || bad_usage "OUT.pdf $out is a folder"
[[ -d $(dirname "$out") ]] || die "no folder to write $out in"
[[ -f $body && -r $body ]] || die "cannot read the body $body"
command -v pdflatex >/dev/null || die "no pdflatex (Debian package texlive-latex-base)"

unit=seconds
((time_ms != 1000)) || unit=second

# Fills $cell with the one line of the file $1 as a table cell, and stops unless the file is that
# line and its line end, the line matching the regex $2; $3 says what it must be. LaTeX then gets
# nothing but digits and explicit spaces, so that the cell shows the file's bytes.
cell() {
  local content='' whole="^($2)"$'\n''$'
  [[ -f $1 && -r $1 ]] || die "cannot read the sample file $1"
  # read succeeds only when it stops at a NUL byte, which no sample holds.
  if IFS= read -r -d '' content <"$1" || [[ ! $content =~ $whole ]]; then
    die "$1 is not $3"
  fi
  content=${content%$'\n'}
  cell=${content// /\\ }
}

# The task's layout, as the validator takes it: four values, single spaces, one line end.
value='(0|[6-9]|1[0-4])'
samples=
while (($#)); do
  cell "$1" "$value( $value){3}" "one test line: four values, each 0 or 6 to 14, single spaces and a line end"
  samples+="\\sample{$cell}"
  cell "$2" '[0-3]' "one answer: a number 0 to 3 and a line end"
  samples+="{$cell}%"$'\n'
  shift 2
done

scratch=$(mktemp -d)
partial=
cleanup() {
  rm -rf "$scratch"
  [[ -z $partial ]] || rm -f "$partial"
}
trap cleanup EXIT

cp "$here/statement.tex" "$scratch/statement.tex"
cp "$body" "$scratch/body.tex"
printf '%s\n' "\\newcommand{\\timelimit}{$time $unit}" "\\newcommand{\\memorylimit}{$memory MiB}" \
  "\\newcommand{\\samples}{%" "$samples}" >"$scratch/generated.tex"

# Long log lines unbroken, so that an error and its line reach the caller whole.
status=0
(cd "$scratch" && max_print_line=10000 error_line=254 half_error_line=238 pdflatex -interaction=nonstopmode \
  -halt-on-error -no-shell-escape -file-line-error statement.tex </dev/null >/dev/null) || status=$?
if ((status)); then
  # The first error, and the first line of the source that TeX shows after it.
  { IFS= read -r error && IFS= read -r context; } < <(awk '
    !error && /^(! |[^ ]+:[0-9]+: )/ { error = $0; print; next }
    error && /^l\.[0-9]+ / { print; exit }' "$scratch/statement.log") || true
  [[ -n ${error:-} ]] || die "LaTeX: pdflatex failed with status $status and named no error"
  # The caller knows the files by their own names, not by those in the scratch folder.
  case $error in
    ./body.tex:*) error=$body:${error#./body.tex:} ;;
    ./statement.tex:*) error=$here/statement.tex:${error#./statement.tex:} ;;
  esac
  echo "render-statement: LaTeX: $error" >&2
  [[ -z ${context:-} ]] || echo "render-statement: LaTeX: $context" >&2
  exit 1
fi

# Beside OUT.pdf, so that putting it in place is a rename.
partial=$(mktemp "$(dirname "$out")/.${out##*/}.XXXXXX" 2>/dev/null) || die "cannot write beside $out"
cp "$scratch/statement.pdf" "$partial"
chmod "$(printf '%o' $((0666 & ~$(umask))))" "$partial"
mv -f "$partial" "$out"
