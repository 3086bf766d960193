#!/usr/bin/env bash
# Writes the ICPC problem package from a verified test set: PKGDIR/vorna/ and PKGDIR/vorna.zip,
# both complete or neither replaced, in the legacy format that DOMjudge and Kattis import (the
# default) or in the current one, 2025-09. With --statement it takes that rendered statement PDF,
# else it renders one.
# Usage: export/icpc.sh [--statement PDF] BUILD TESTSET PKGDIR [legacy|2025-09]   (./doall.sh
# --icpc runs it once every check has passed)
set -euo pipefail

# shellcheck source=export/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
usage="usage: export/icpc.sh [--statement PDF] BUILD TESTSET PKGDIR [legacy|2025-09]"
read_command_line 3 4 "$@"
build=${args[0]} tests=${args[1]} format=${args[3]:-legacy}
[[ $format == legacy || $format == 2025-09 ]] || { echo "$usage" >&2; exit 2; }
# Every file and folder name of the package must match this, or importers refuse it.
name_pattern='^[a-zA-Z0-9_][a-zA-Z0-9_.-]{0,254}$'

# Stops the export with the message $*.
die() {
  echo "icpc export: $*" >&2
  exit 1
}

# Prints the key $2 of the metadata as a line "$1$2: value", if it is set; $3 renames the key.
key() {
  [[ -z ${meta[$2]:-} ]] || printf '%s%s: %s\n' "$1" "${3:-${2#*.}}" "${meta[$2]}"
}

# Prints the line of limits: with the time_resolution of which the time limit is a whole multiple,
# as the current format requires: 0.1, 0.01 or 0.001 for a limit of 1, 2 or 3 decimals; nothing for
# a whole number of seconds, which the default of 1 fits.
time_resolution() {
  local decimals=${meta[limits.time_limit]}
  [[ $decimals == *.* ]] || return 0
  decimals=${decimals#*.}
  while [[ $decimals == *0 ]]; do decimals=${decimals%0}; done
  [[ -n $decimals ]] || return 0
  decimals=${decimals:1}
  printf '  time_resolution: 0.%s1\n' "${decimals//[0-9]/0}"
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
  [[ $format == legacy ]] || { key '  ' limits.time_limit && time_resolution; }
  key '  ' limits.memory
  # The default checker compares the answer with the .ans file token by token.
  [[ $format != legacy ]] || echo "validation: default"
}

# Fills $in and $ans with the paths of test $1 and its answer: data/sample/01.in, data/secret/03.ans,
# numbered with equal widths, since the tests run in the order of their names.
test_paths() {
  local part=secret
  (($1 > sample_count)) || part=sample
  printf -v in 'data/%s/%02d.in' "$part" "$1"
  ans=${in%.in}.ans
}

read_problem
read_solutions || die "$solutions_error"
# The testlib.h that the build compiled the validator with.
testlib=$(sed -n 's/^TESTLIB_DIR:[A-Z]*=//p' "$build/CMakeCache.txt") || die "no CMakeCache.txt in $build"
testlib=${testlib:-$package_root/testlib}/testlib.h

stage_package "${args[2]}"
validator=input_validators/validator
statement=statement pdf=problem.en.pdf
[[ $format != legacy ]] || statement=problem_statement pdf=problem.pdf
(cd "$package" && mkdir -p data/sample data/secret "$statement" "$validator") || die "layout: cannot create the folders"

problem_yaml >"$package/problem.yaml" || die "metadata: cannot write problem.yaml"
# DOMjudge reads the time limit only from here, in seconds, and sets 10 s without it.
if [[ $format == legacy ]]; then
  echo "${meta[limits.time_limit]}" >"$package/.timelimit" || die "metadata: cannot write .timelimit"
fi

copy_tests test_paths
# The current format has a place for the inputs the validator must reject.
if [[ $format != legacy ]]; then
  mkdir "$package/data/invalid_input" || die "data: cannot create data/invalid_input"
  for file in "$package_root"/tests/reject/*; do
    [[ ${file##*/} == README.md ]] && continue
    [[ ${file##*/}.in =~ $name_pattern ]] ||
      die "data: tests/reject/${file##*/}: the format allows no such file name"
    cp "$file" "$package/data/invalid_input/${file##*/}.in" || die "data: cannot copy tests/reject/${file##*/}"
  done
fi

# The statement's source for importers that render their own, and the PDF that DOMjudge shows.
cp "$package_root/statement/problem.en.tex" "$package/$statement/problem.en.tex" ||
  die "statement: cannot copy its source"
put_statement "$statement/$pdf"

cp "$package_root/validator/validator.cpp" "$testlib" "$package_root"/export/icpc/validator/{build,run} \
  "$package/$validator/" || die "input validator: cannot copy its files"

# Every solution as a submission in the folder of its verdict, in the form that reads vorna.in and
# writes vorna.out on the standard streams; a Python one's first line names python3, as legacy
# tools need.
for submission in "${solutions[@]}"; do
  # Legacy has no folder for 2025-09's rejected/ and brute_force/ rules: such a solution stays out.
  if [[ $format == legacy && $submission == @(rejected|brute_force)/* ]]; then
    echo "ICPC problem package (legacy): solutions/$submission left out, as the legacy format has no folder ${submission%%/*}/ (the 2025-09 package holds it)"
    continue
  fi
  mkdir -p "$package/submissions/${submission%/*}" || die "submissions: cannot create ${submission%/*}"
  "$package_root/export/icpc/submission.sh" "$package_root/solutions/$submission" \
    >"$package/submissions/$submission" || die "submissions: cannot write $submission"
done

# Legacy's zip holds the files at its top, as DOMjudge wants; the current format's holds the
# folder itself.
layout=folder
[[ $format != legacy ]] || layout=top
seal_package "$layout" "$validator/build" "$validator/run"
place_package
