#!/usr/bin/env bash
# Renders the statement as the teams get it: a one-page PDF with the name from the body's
# \problemname as the title, the limits, the body, and a table of the samples, typeset by
# pdflatex from statement/statement.tex. Writes OUT.pdf and nothing else, and only on success.
# Usage: statement/render.sh OUT.pdf BODY.tex TIME_LIMIT MEMORY_MIB SAMPLE_IN SAMPLE_ANS
#          [SAMPLE_IN SAMPLE_ANS]...
# TIME_LIMIT is in seconds (1, 0.5), MEMORY_MIB a whole number; each sample and answer file may
# hold only digits, spaces and line ends.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
usage="usage: statement/render.sh OUT.pdf BODY.tex TIME_LIMIT MEMORY_MIB SAMPLE_IN SAMPLE_ANS [SAMPLE_IN SAMPLE_ANS]..."

die() {
  echo "render-statement: $*" >&2
  exit 1
}

bad_usage() {
  echo "render-statement: $1" >&2
  echo "$usage" >&2
  exit 2
}

(($# >= 6 && $# % 2 == 0)) || bad_usage "needs OUT.pdf, BODY.tex, the two limits and pairs of sample files"
out=$1 body=$2 time=$3 memory=$4
shift 4
[[ $time =~ ^(0|[1-9][0-9]*)(\.[0-9]+)?$ && $time =~ [1-9] ]] ||
  bad_usage "TIME_LIMIT $time is not a positive number of seconds"
[[ $memory =~ ^[1-9][0-9]*$ ]] || bad_usage "MEMORY_MIB $memory is not a positive whole number"
[[ ! -d $out ]] || bad_usage "OUT.pdf $out is a folder"
[[ -d $(dirname "$out") ]] || die "no folder to write $out in"
[[ -f $body && -r $body ]] || die "cannot read the body $body"
command -v pdflatex >/dev/null || die "no pdflatex (Debian package texlive-latex-base)"

unit=seconds
[[ ! $time =~ ^1(\.0+)?$ ]] || unit=second

# A sample file as the lines of a table cell; LaTeX gets nothing but digits and explicit spaces,
# so that the cell shows the file's bytes.
cell() {
  local file=$1 line
  local -a lines
  [[ -f $file && -r $file ]] || die "cannot read the sample file $file"
  ! LC_ALL=C grep -aq '[^0-9 ]' "$file" ||
    die "$file holds more than digits, spaces and line ends, which a sample may not"
  mapfile -t lines <"$file"
  cell=
  for line in "${lines[@]}"; do
    [[ -z $cell ]] || cell+="\\\\"
    cell+=${line// /\\ }
  done
}

samples=
while (($#)); do
  cell "$1"
  samples+="\\sample{$cell}"
  cell "$2"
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
