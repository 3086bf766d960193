#!/usr/bin/env bash
# Prints the form in which the ICPC packages hold the solution SOURCE (NAME.cpp or NAME.py): its
# source unchanged behind the prelude of its language, with which it reads vorna.in from the
# standard input and writes vorna.out to the standard output; for C++ also behind a #line
# directive, so that compiler messages and assertions name the solution's own lines.
# Usage: export/icpc/submission.sh SOURCE
set -euo pipefail

source=${1:?usage: export/icpc/submission.sh SOURCE}
case $source in
  *.cpp | *.py) ;;
  *) echo "submission: $source: no prelude for this language" >&2 && exit 2 ;;
esac
cat "$(dirname "${BASH_SOURCE[0]}")/submission-prelude.${source##*.}"
[[ $source != *.cpp ]] || printf '#line 1 "%s"\n' "${source##*/}"
cat "$source"
