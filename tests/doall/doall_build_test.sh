#!/usr/bin/env bash
# Runs ./doall.sh with no --build, as a jury does on a fresh clone: it builds the package itself in
# build/ as Release and reuses that build on the next run, shows the build's log when the build
# fails, and exports the testlib.h that a build tree of the jury's own was compiled against. Each
# clone is a copy of the sources with no build folder; the three builds run side by side.
# Usage: tests/doall/doall_build_test.sh BUILD
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"
# Its jobs build, or judge beside a build: on every processor.
job_cpus=all

# Makes $tmp/$1, a copy of the sources that a clone holds, with no build folder, and with its C++
# solutions only: the build is what is tested here, and Python's runs would cost the jobs more
# than the rest of them.
clone() {
  mkdir "$tmp/$1"
  cp -r "$root"/{CMakeLists.txt,cmake,doall.sh,problem.yaml,lib,solutions,validator,generator,testlib,runner,judge,tests,samples,statement,export} "$tmp/$1/"
  rm "$tmp/$1"/solutions/*/*.py
}

fresh=$tmp/fresh broken=$tmp/broken upstream=$tmp/upstream
clone fresh
clone upstream
# A jury's own solutions that the judges compile with warnings: in the folders of 2025-09's
# rejected and brute_force rules (one that crashes on an empty last slot).
mkdir "$fresh/solutions/rejected" "$fresh/solutions/brute_force"
cp "$root/tests/doall/lax.cpp" "$fresh/solutions/rejected/"
sed 's/^  int count = 0;$/  if (a[3] == 0) abort();\n&/' "$root/solutions/accepted/vorna_strict.cpp" \
  >"$fresh/solutions/brute_force/aborts.cpp"
clone broken
changed "$broken/solutions/wrong_answer/vorna_plain.cpp" 's/^  int count = 0;$/  int count = 0/' || fail "broken: no syntax error"
mkdir "$tmp/marked"
{ echo "// marked copy for the test" && cat "$root/testlib/testlib.h"; } >"$tmp/marked/testlib.h"

# Two runs in the fresh clone, from its top as the README has it; what the second must leave as
# it was is kept aside in between.
twice() {
  cd "$fresh"
  doall_into first "$fresh" --out "$tmp/first-set"
  { stat -c %y build/CMakeCache.txt >"$tmp/first-cache-time" && cp build/CMakeCache.txt "$tmp/first-cache" &&
    cp build/doall-build.log "$tmp/first.log"; } || true
  doall_into second "$fresh" --out "$tmp/second-set"
}

# A build tree outside build/ against the marked testlib.h, of a clone with the package's own
# solutions, taken through the job to the package.
upstream() {
  local log=$tmp/upstream-build.log program
  # Only gen and the validator use testlib; the other programs, and the solutions' ICPC forms,
  # are this build's.
  if cmake -S "$upstream" -B "$tmp/upstream-build" -DTESTLIB_DIR="$tmp/marked" >"$log" 2>&1 &&
    cmake --build "$tmp/upstream-build" --parallel "$(nproc)" --target gen validator >>"$log" 2>&1; then
    for program in runner judge vorna_strict vorna_plain icpc-forms; do
      ln -s "$build/$program" "$tmp/upstream-build/$program"
    done
    doall_into upstream "$upstream" --build "$tmp/upstream-build" --out "$tmp/upstream-set" --icpc "$tmp/pkg"
  else
    echo "build of $tmp/upstream-build failed: $(<"$log")" >"$tmp/upstream.err"
    echo 1 >"$tmp/upstream.status"
    : >"$tmp/upstream.out"
  fi
}

spawn twice
# First a configure that fails, which leaves a CMakeCache.txt behind; once the CMakeLists.txt is
# mended, the next run must configure again and get as far as the compiler.
broken_twice() {
  cd "$broken"
  doall_into unconfigured "$broken" --out "$tmp/broken-set"
  cp "$root/CMakeLists.txt" "$broken/CMakeLists.txt"
  # A second job at once on the same tree waits for the first, and fails as it does, not on
  # the first one's half-built files.
  doall_into rival "$broken" --out "$tmp/rival-set" &
  doall_into broken "$broken" --out "$tmp/broken-set"
  wait
}

changed "$broken/CMakeLists.txt" '1a message(FATAL_ERROR "broken on purpose")' || fail "unconfigured: no change"
spawn broken_twice
spawn upstream
wait

result first
[[ $status == 0 ]] || fail "fresh clone: status $status: $err"
grep -qx 'CMAKE_BUILD_TYPE:STRING=Release' "$fresh/build/CMakeCache.txt" 2>/dev/null ||
  fail "fresh clone: build/ is no Release build: $(grep '^CMAKE_BUILD_TYPE:' "$fresh/build/CMakeCache.txt" 2>&1)"
grep -qxF "programs of the build $fresh/build (Release)" <<<"$out" ||
  fail "fresh clone: the report names another build: $(grep '^programs of the build' <<<"$out")"
{ grep -q -e '-- Configuring done' "$tmp/first.log" && grep -qF 'vorna_strict.cpp.o' "$tmp/first.log"; } ||
  fail "fresh clone: build/doall-build.log is not the log of the configure and the build: $(cat "$tmp/first.log")"
grep -qE '^lax +rejected +C\+\+, [1-9][0-9]* warnings? +36 OK, 18 WA .* as expected$' <<<"$out" ||
  fail "fresh clone: the line of a solution with warnings: $(grep '^lax ' <<<"$out")"
grep -qE '^aborts +brute_force +C\+\+ +[0-9]+ OK, [0-9]+ RE .* as expected$' <<<"$out" ||
  fail "fresh clone: the line of a brute_force solution: $(grep '^aborts ' <<<"$out")"
grep -qE 'solutions/rejected/lax\.cpp:[0-9]+:[0-9]+: warning' "$tmp/first.log" ||
  fail "fresh clone: the build's log shows no warning of lax.cpp"
build=$fresh/build gen_tests direct vorna || fail "fresh clone: its gen did not run"
same_tests "$tmp/first-set" "$tmp/direct" || fail "fresh clone: the tests are not those of gen vorna"

result second
[[ $status == 0 ]] || fail "second run: status $status: $err"
[[ $(stat -c %y "$fresh/build/CMakeCache.txt") == "$(<"$tmp/first-cache-time")" ]] ||
  fail "second run: CMakeCache.txt was written again"
cmp -s "$fresh/build/CMakeCache.txt" "$tmp/first-cache" || fail "second run: CMakeCache.txt changed"
# The build's check that all is up to date still writes to the log.
{ [[ -s $fresh/build/doall-build.log ]] && ! grep -q -e '-- Configuring' "$fresh/build/doall-build.log"; } ||
  fail "second run: its log is not one build without a configure: $(cat "$fresh/build/doall-build.log")"
diff -r "$tmp/first-set" "$tmp/second-set" >/dev/null || fail "second run: other tests or answers than the first"

result unconfigured
[[ $status == 1 && $err == *"broken on purpose"*"doall: the build failed (its log: $broken/build/doall-build.log)" ]] ||
  fail "a configure that fails: status $status: $err"
# The two jobs on the broken source: each prints the build's log (the one that waited, after the
# line that says so) and the reason, and the log is the last one's.
log=$broken/build/doall-build.log
logged=no
for name in broken rival; do
  result "$name"
  [[ $status == 1 && -z $out ]] || fail "$name: status $status: $out"
  grep -qE 'vorna_plain\.cpp:[0-9]+:[0-9]+: error' <<<"$err" || fail "$name: no compiler's error on vorna_plain.cpp: $err"
  ! grep -qiE 'undefined reference|ld returned|No such file' <<<"$err" || fail "$name met the other job's build: $err"
  [[ ! -e $tmp/$name-set ]] || fail "$name: a test set was written: $(ls -A "$tmp/$name-set")"
  { cat "$log" && echo "doall: solutions/wrong_answer/vorna_plain.cpp does not compile: the compiler's messages are above (the build's log: $log)"; } 2>/dev/null |
    cmp -s - <(grep -vx "doall: waiting for the other ./doall.sh on build/ to finish" "$tmp/$name.err") && logged=yes
done
[[ $logged == yes ]] || fail "broken source: stderr is not the build's log and then the file that does not compile: $err"

result upstream
[[ $status == 0 ]] || fail "upstream testlib: status $status: $err"
cmp -s "$tmp/marked/testlib.h" "$tmp/pkg/vorna/input_validators/validator/testlib.h" ||
  fail "upstream testlib: the package's testlib.h is not the one the build used"

finish "doall build"
