#!/usr/bin/env bash
# Writes the ICPC problem package from a verified test set: PKGDIR/vorna/ and PKGDIR/vorna.zip,
# both complete or neither replaced, in the legacy format that DOMjudge and Kattis import (the
# default) or in the current one, 2025-09.
# Usage: export/icpc.sh BUILD TESTSET PKGDIR [legacy|2025-09]   (./doall.sh --icpc runs it once
# every check has passed)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=${here%/*}
usage="usage: export/icpc.sh BUILD TESTSET PKGDIR [legacy|2025-09]"
(($# == 3 || $# == 4)) || { echo "$usage" >&2; exit 2; }
build=$1 tests=$2 pkgdir=$3 format=${4:-legacy}
[[ $format == legacy || $format == 2025-09 ]] || { echo "$usage" >&2; exit 2; }
name=vorna first=1 last=54 samples=2
# Every file and folder name of the package must match this, or importers refuse it.
name_pattern='^[a-zA-Z0-9_][a-zA-Z0-9_.-]{0,254}$'

die() {
  echo "icpc export: $*" >&2
  exit 1
}

# Fills meta from problem.yaml, and stops unless its name is the statement's.
read_problem() {
  # shellcheck source=metadata.sh
  source "$root/metadata.sh"
  read_metadata || die "$metadata_error"
  local title
  title=$(sed -n 's/^\\problemname{\(.*\)}$/\1/p' "$root/statement/problem.en.tex")
  [[ $title == "${meta[name]}" ]] ||
    die "the name in problem.yaml, ${meta[name]}, is not the statement's \\problemname, $title"
}

# Prints the key $2 of the metadata as a line "$1$2: value", if it is set; $3 renames the key.
key() {
  [[ -z ${meta[$2]:-} ]] || printf '%s%s: %s\n' "$1" "${3:-${2#*.}}" "${meta[$2]}"
}

# Prints the problem.yaml of the format, from the one set of metadata.
problem_yaml() {
  echo "problem_format_version: $format"
  [[ $format == legacy ]] || echo "type: pass-fail"
  key '' name
  key '' uuid
  if [[ $format == legacy ]]; then
    key '' author
  elif [[ -n ${meta[author]:-} ]]; then
    echo "credits:"
    key '  ' author authors
  fi
  key '' license
  key '' rights_owner
  echo "limits:"
  # Legacy has no time-limit key: there the time limit is .timelimit.
  [[ $format == legacy ]] || key '  ' limits.time_limit
  key '  ' limits.memory
  # The default checker compares the answer with the .ans file token by token.
  [[ $format != legacy ]] || echo "validation: default"
}

read_problem
# The testlib.h that the build compiled the validator with.
testlib=$(sed -n 's/^TESTLIB_DIR:[A-Z]*=//p' "$build/CMakeCache.txt") || die "no CMakeCache.txt in $build"
testlib=${testlib:-$root/testlib}/testlib.h

mkdir -p "$pkgdir" || die "cannot create $pkgdir"
pkgdir=$(cd "$pkgdir" && pwd)
# Assembled beside its place, so that putting it there is a rename.
work=$(mktemp -d "$pkgdir/.$name-export.XXXXXX") || die "cannot write to $pkgdir"
trap 'rm -rf "$work"' EXIT
p=$work/$name
validator=$p/input_validators/validator
statement=statement pdf=problem.en.pdf
[[ $format != legacy ]] || statement=problem_statement pdf=problem.pdf

step=layout
mkdir -p "$p"/{data/sample,data/secret,$statement,submissions/accepted,submissions/wrong_answer} \
  "$validator" || die "$step: cannot create the folders"

step=metadata
problem_yaml >"$p/problem.yaml" || die "$step: cannot write problem.yaml"
# DOMjudge reads the time limit only from here, in seconds, and sets 10 s without it.
if [[ $format == legacy ]]; then
  echo "${meta[limits.time_limit]}" >"$p/.timelimit" || die "$step: cannot write .timelimit"
fi

step=data
for ((n = first; n <= last; n++)); do
  printf -v base '%02d' "$n"
  part=secret
  ((n > samples)) || part=sample
  { cp "$tests/$n" "$p/data/$part/$base.in" && cp "$tests/$n.a" "$p/data/$part/$base.ans"; } ||
    die "$step: cannot copy test $n and its answer from $tests"
done

# A seed of the jury's own can make a secret test equal to a sample, which the verifier warns of.
for sample in "$p"/data/sample/*.in; do
  { grep -lxF -- "$(<"$sample")" "$p"/data/secret/*.in || true; } | while IFS= read -r secret; do
    echo "icpc export: warning: sample ${sample##*/} is also secret test ${secret##*/}," \
      "which the format's verifier warns of; another seed avoids it" >&2
  done
done

# The current format has a place for the inputs the validator must reject.
if [[ $format != legacy ]]; then
  mkdir "$p/data/invalid_input" || die "$step: cannot create data/invalid_input"
  for file in "$root"/tests/reject/*; do
    [[ ${file##*/} == README.md ]] && continue
    [[ ${file##*/}.in =~ $name_pattern ]] ||
      die "$step: tests/reject/${file##*/}: the format allows no such file name"
    cp "$file" "$p/data/invalid_input/${file##*/}.in" || die "$step: cannot copy tests/reject/${file##*/}"
  done
fi

# The statement's source for importers that render their own, and the PDF that DOMjudge shows.
step=statement
cp "$root/statement/problem.en.tex" "$p/$statement/problem.en.tex" || die "$step: cannot copy its source"
"$root/statement/render.sh" "$p/$statement/$pdf" "$root/statement/problem.en.tex" "${meta[limits.time_limit]}" \
  "${meta[limits.memory]}" "$tests/1" "$tests/1.a" "$tests/2" "$tests/2.a" ||
  die "$step: cannot render $pdf"

step="input validator"
cp "$root/validator/validator.cpp" "$testlib" "$here/icpc/validator/build" "$here/icpc/validator/run" \
  "$validator/" || die "$step: cannot copy its files"

# The solutions as submissions: the prelude keeps their re-bound streams the standard ones, and the
# #line directive keeps compiler and assertion reports pointing at the lines of the source.
step=submissions
for submission in accepted/vorna_strict wrong_answer/vorna_plain; do
  source=${submission#*/}.cpp
  {
    cat "$here/icpc/submission-prelude.h"
    printf '#line 1 "%s"\n' "$source"
    cat "$root/solutions/$source"
  } >"$p/submissions/$submission.cpp" || die "$step: cannot write $submission.cpp"
done

# Fixed modes and timestamps, names in a fixed order and no extra fields: the same package, the
# same zip, whoever runs it. Legacy's zip holds the files at its top, as DOMjudge wants; the
# current format's holds the folder itself.
step=zip
export TZ=UTC LC_ALL=C
{ find "$p" -type d -exec chmod 755 {} + && find "$p" -type f -exec chmod 644 {} + &&
  chmod 755 "$validator/build" "$validator/run" &&
  find "$p" -exec touch -h -d '2000-01-01 00:00:00' {} +; } || die "$step: cannot set the modes and timestamps"
top=$p listing=(. '%P\n')
[[ $format == legacy ]] || top=$work listing=("$name" '%p\n')
(cd "$top" && find "${listing[0]}" -type f -printf "${listing[1]}" | sort | zip -q -X -D -@ "$work/$name.zip") ||
  die "$step: zip failed"

step="putting it in place"
# Moves back what of the old package went aside, and stops with the reason $1; if even that
# fails, the old package stays in the work folder, which is then kept.
put_back() {
  local file
  for file in "$name" "$name.zip"; do
    if [[ -e $work/old-$file || -L $work/old-$file ]] && ! mv "$work/old-$file" "$pkgdir/$file"; then
      trap - EXIT
      die "$step: $1, nor the old one back: it is in $work"
    fi
  done
  die "$step: $1"
}
# The old package goes aside first and comes back if the new one cannot take its place, or if
# only part of it could go aside.
for file in "$name" "$name.zip"; do
  [[ ! -e $pkgdir/$file && ! -L $pkgdir/$file ]] || mv "$pkgdir/$file" "$work/old-$file" ||
    put_back "cannot move the old $pkgdir/$file aside"
done
if ! { mv "$p" "$pkgdir/$name" && mv "$work/$name.zip" "$pkgdir/$name.zip"; }; then
  rm -rf "${pkgdir:?}/$name" "$pkgdir/$name.zip"
  put_back "cannot move the package into $pkgdir"
fi
