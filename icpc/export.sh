#!/usr/bin/env bash
# Writes the ICPC problem package (the legacy Kattis format that DOMjudge and Kattis import) from
# a verified test set: PKGDIR/vorna/ and PKGDIR/vorna.zip, both complete or neither replaced.
# Usage: icpc/export.sh BUILD TESTSET PKGDIR   (./doall.sh --icpc runs it once every check passed)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=${here%/*}
(($# == 3)) || { echo "usage: icpc/export.sh BUILD TESTSET PKGDIR" >&2; exit 2; }
build=$1 tests=$2 pkgdir=$3
name=vorna first=1 last=54 samples=2
allowed='problem_format_version|type|name|uuid|author|source|source_url|license|rights_owner|limits|validation|validator_flags|grading|keywords'

die() {
  echo "icpc export: $*" >&2
  exit 1
}

# Top-level keys only; an unknown one makes the importer refuse the package.
while IFS= read -r line; do
  [[ $line =~ ^([^[:space:]#][^:]*): ]] || continue
  key=${BASH_REMATCH[1]}
  [[ $key =~ ^($allowed)$ ]] || die "problem.yaml: the format allows no key $key"
done <"$here/problem.yaml"
grep -q '^uuid: ' "$here/problem.yaml" || die "problem.yaml: no uuid"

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

step=layout
mkdir -p "$p"/{data/sample,data/secret,problem_statement,submissions/accepted,submissions/wrong_answer} \
  "$validator" || die "$step: cannot create the folders"

step=metadata
cp "$here/problem.yaml" "$p/problem.yaml" || die "$step: cannot copy problem.yaml"
cp "$here/problem.en.tex" "$p/problem_statement/problem.en.tex" || die "$step: cannot copy the statement"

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

step="input validator"
cp "$root/validator/validator.cpp" "$testlib" "$here/validator/build" "$here/validator/run" \
  "$validator/" || die "$step: cannot copy its files"

# The solutions as submissions: the prelude keeps their re-bound streams the standard ones, and the
# #line directive keeps compiler and assertion reports pointing at the lines of the source.
step=submissions
for submission in accepted/vorna_strict wrong_answer/vorna_plain; do
  source=${submission#*/}.cpp
  {
    cat "$here/submission-prelude.h"
    printf '#line 1 "%s"\n' "$source"
    cat "$root/solutions/$source"
  } >"$p/submissions/$submission.cpp" || die "$step: cannot write $submission.cpp"
done

# Fixed modes and timestamps, names in a fixed order and no extra fields: the same package, the
# same zip, whoever runs it.
step=zip
export TZ=UTC
{ find "$p" -type d -exec chmod 755 {} + && find "$p" -type f -exec chmod 644 {} + &&
  chmod 755 "$validator/build" "$validator/run" &&
  find "$p" -exec touch -h -d '2000-01-01 00:00:00' {} +; } || die "$step: cannot set the modes and timestamps"
(cd "$p" && find . -type f -printf '%P\n' | LC_ALL=C sort | zip -q -X -D -@ "$work/$name.zip") ||
  die "$step: zip failed"

step="putting it in place"
# The old package goes aside first and comes back if the new one cannot take its place.
for file in "$name" "$name.zip"; do
  [[ ! -e $pkgdir/$file && ! -L $pkgdir/$file ]] || mv "$pkgdir/$file" "$work/old-$file" ||
    die "$step: cannot move the old $pkgdir/$file aside"
done
if ! { mv "$p" "$pkgdir/$name" && mv "$work/$name.zip" "$pkgdir/$name.zip"; }; then
  rm -rf "${pkgdir:?}/$name" "$pkgdir/$name.zip"
  for file in "$name" "$name.zip"; do
    [[ ! -e $work/old-$file ]] || mv "$work/old-$file" "$pkgdir/$file"
  done
  die "$step: cannot move the package into $pkgdir"
fi
