#!/usr/bin/env bash
# Compiles, for the submission test, the C++ idiom SOURCE into DIR: DIR/NAME its form in the ICPC
# packages, built by export/icpc/forms.sh as the job builds it, DIR/NAME.plain the idiom as it is,
# and DIR/NAME.cpp.COMPILER.log the messages of each compiler: forms.sh's and those of the other
# dialects and compiler that judges use, which are only checked. DIR/NAME.done comes last. A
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

# Ubuntu's g++ sets _FORTIFY_SOURCE=2 at -O2 by itself, which declares open anew. What the
# dialects change is checked by g++ with the standard headers under the prelude's macros; clang++
# reads the prelude's own code in another way, in one dialect.
dialects="
g++ -O2 -std=gnu++17 -D_FORTIFY_SOURCE=2
g++ -O2 -std=gnu++20
clang++ -O2 -std=gnu++17
"

# forms.sh writes the form as DIR/idioms/NAME.cpp, with its compiler's messages beside it, and
# says on stderr that it did not compile, which that log shows.
form=$dir/idioms/$name
"$root/export/icpc/forms.sh" "$dir" "$source" 2>/dev/null
mv "$form.log" "$dir/$name.forms.sh.log" 2>/dev/null ||
  echo "forms.sh made no form of $name" >"$dir/$name.forms.sh.log"
while read -r -a flags; do
  ((${#flags[@]})) || continue
  (IFS=, && exec "${flags[@]}" -Wall -Wextra -fsyntax-only "$form" >"$dir/$name.${flags[*]}.log" 2>&1) &
done <<<"$dialects"
# As it is, it needs no more than to run.
g++ -o "$program.plain" "$source" >"$dir/$name.plain.log" 2>&1
wait
touch "$program.done"
