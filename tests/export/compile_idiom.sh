#!/usr/bin/env bash
# Compiles, for the submission test, the C++ idiom SOURCE into DIR: DIR/NAME the idiom's form in
# the ICPC packages compiled as the ICPC tools compile a submission, DIR/NAME.plain the idiom as it
# is, and DIR/NAME.cpp.COMPILER.log the messages of each compiler: the judged one's and those of the
# other dialects and compiler that judges use, which are only checked. DIR/NAME.done comes last. A
# compile that fails leaves its log for the test to show, and this still succeeds: the build goes
# on, and the test fails.
# Usage: tests/export/compile_idiom.sh DIR SOURCE
set -uo pipefail

dir=${1:?usage: tests/export/compile_idiom.sh DIR SOURCE}
source=${2:?usage: tests/export/compile_idiom.sh DIR SOURCE}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
name=${source##*/}
program=$dir/${name%.cpp}
mkdir -p "$dir"
rm -f "$program" "$program.plain" "$program.done" "$dir/$name".*.log

# How the ICPC tools compile a submission, which is the one that runs, and how other judges do,
# only checked: Ubuntu's g++ sets _FORTIFY_SOURCE=2 at -O2 by itself, which declares open anew.
# What the dialects change is checked by g++ with the standard headers under the prelude's
# macros; clang++ reads the prelude's own code in another way, in one dialect.
judged=(g++ -O2 -std=gnu++23 -static)
dialects="
g++ -O2 -std=gnu++17 -D_FORTIFY_SOURCE=2
g++ -O2 -std=gnu++20
clang++ -O2 -std=gnu++17
"

form=$dir/$name
"$root/export/icpc/submission.sh" "$source" >"$form" || exit 1
while read -r -a flags; do
  ((${#flags[@]})) || continue
  (IFS=, && exec "${flags[@]}" -Wall -Wextra -fsyntax-only "$form" >"$form.${flags[*]}.log" 2>&1) &
done <<<"$dialects"
(IFS=, && exec "${judged[@]}" -o "$program" "$form" >"$form.${judged[*]}.log" 2>&1) &
# As it is, it needs no more than to run.
g++ -o "$program.plain" "$source" >"$form.plain.log" 2>&1
wait
touch "$program.done"
