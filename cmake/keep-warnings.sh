#!/bin/sh
# Runs the compiler's command COMPILER ARG... with its messages on stderr as ever, and keeps them in
# FILE too, so that the report can count a solution's warnings from its one compile.
# Usage: cmake/keep-warnings.sh FILE COMPILER ARG...
file=$1
shift
mkdir -p "$(dirname "$file")"
"$@" 2>"$file.new"
status=$?
cat "$file.new" >&2
mv "$file.new" "$file"
exit "$status"
