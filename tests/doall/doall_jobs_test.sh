#!/usr/bin/env bash
# What ./doall.sh does to DIR and PKGDIR under ordinary faults: two jobs at once on one build tree,
# a job that fails, a job interrupted by a signal, folders it must refuse, the samples a jury may
# set, and starts through a symbolic link or by sh.
# Usage: tests/doall/doall_jobs_test.sh BUILD
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"
# The runs of these jobs need not be contained: what is tested is the job around them.
bare=$tmp/bare
bare_build bare

# What the folder $1 holds: names, types, sizes, times and contents; "absent" when it is not there.
snapshot() {
  [[ -e $1 ]] || { echo absent && return; }
  (cd "$1" && find . -printf '%P %y %s %T@\n' | LC_ALL=C sort && find . -type f -exec cksum {} + | LC_ALL=C sort)
}

# Fails unless no process has the folder $2 (or one below it) as its working directory, nor a
# pid listed in the files of $2; $1 names the case.
none_running() {
  local pid cwd
  while read -r pid; do
    ! still_runs "$pid" || fail "$1: process $pid of a run still runs"
  done < <(cat "$2"/pids/* 2>/dev/null)
  while IFS= read -r cwd; do
    [[ $cwd != "$2"* ]] || fail "$1: a process still runs in $cwd"
  done < <(process_folders)
}

# The files of the package's sources, but for its build trees.
sources_state() {
  (cd "$root" && find . -path './build*' -prune -o -printf '%P %s %T@\n' | LC_ALL=C sort)
}

# The reference: the test set that one job alone writes for each seed, and the earlier test set of
# the jobs below; the first through a symbolic link from another folder.
copy_tree tree
mkdir "$tmp/cwd"
ln -s "$tmp/tree/doall.sh" "$tmp/cwd/doall"
spawn in_dir "$tmp/cwd" run_into alone-a ./doall --build "$bare" --out "$tmp/alone-a" -- a
spawn doall_into alone-b "$tmp/tree" --build "$bare" --out "$tmp/alone-b" -- b
wait

# Two jobs at once on one build tree and its DIR: the second waits, and each job's report and
# files are its own.
fixture_build shared
for seed in a b; do
  spawn doall_into "shared-$seed" "$tmp/tree" --build "$tmp/shared" -- "$seed"
done

# A build tree for each signal whose vorna_plain sleeps on every test and notes its pid, so that
# the signal meets the job while it judges; DIR holds an earlier test set. Its runner forgoes
# namespaces, in which the notes could not be written.
slow_build() {
  local slow=$tmp/slow-$1
  fixture_build "slow-$1"
  printf '#!/bin/sh\necho $$ >%s/pids/$$\nsleep 0.2\nexec %s\n' "$slow" "$build/vorna_plain" >"$slow/vorna_plain.new"
  printf '#!/bin/sh\nexec %s --no-namespaces "$@"\n' "$build/runner" >"$slow/runner.new"
  mkdir "$slow/pids"
  chmod +x "$slow/vorna_plain.new" "$slow/runner.new"
  mv -f "$slow/vorna_plain.new" "$slow/vorna_plain"
  mv -f "$slow/runner.new" "$slow/runner"
}
interrupt() {
  local signal=$1 pid
  slow_build "$signal"
  cp -a "$tmp/alone-a" "$tmp/set-$signal"
  snapshot "$tmp/set-$signal" >"$tmp/set-$signal.before"
  # A background job starts with SIGINT ignored; a jury's Ctrl-C meets a job that has it.
  mkdir "$tmp/private-$signal"
  TMPDIR=$tmp/private-$signal env --default-signal=INT "$tmp/tree/doall.sh" --build "$tmp/slow-$signal" --out "$tmp/set-$signal" \
    --cms "$tmp/pkg-$signal/new/cms" -- after >"$tmp/$signal.out" 2>"$tmp/$signal.err" &
  pid=$!
  # Once the judge has started vorna_plain's runs.
  until [[ -n $(ls "$tmp/slow-$signal/pids") ]]; do sleep 0.05; done
  kill "-$signal" "$pid"
  status=0
  wait "$pid" || status=$?
  echo "$status" >"$tmp/$signal.status"
}
for signal in INT TERM HUP; do spawn interrupt "$signal"; done

# A job that fails on test 1, over an earlier test set, and one into folders that are not there,
# some of their parents neither: it removes those that it made, and only those.
fixture_build failing
printf '#!/bin/sh\necho 7 >vorna.out\n' >"$tmp/failing/vorna_strict.new"
chmod +x "$tmp/failing/vorna_strict.new"
mv -f "$tmp/failing/vorna_strict.new" "$tmp/failing/vorna_strict"
failing() {
  cp -a "$tmp/alone-a" "$tmp/failing-set"
  snapshot "$tmp/failing-set" >"$tmp/failing-set.before"
  doall_into failing "$tmp/tree" --build "$tmp/failing" --out "$tmp/failing-set" --icpc "$tmp/failing-pkg"
  mkdir "$tmp/empty"
  doall_into failing-new "$tmp/tree" --build "$tmp/failing" --out "$tmp/no/such/set" --icpc "$tmp/empty/p/q" --cms "$tmp/no/cms"
}
spawn failing

# Samples of the jury's own that repeat: each other, or a test of gen.
repeats() {
  copy_tree same-samples
  cp "$root/samples/1" "$tmp/same-samples/samples/2"
  doall_into same-samples "$tmp/same-samples" --build "$bare" --out "$tmp/same-samples-set"
  copy_tree secret-sample
  cp "$tmp/alone-a/40" "$tmp/secret-sample/samples/2"
  doall_into secret-sample "$tmp/secret-sample" --build "$bare" --out "$tmp/secret-sample-set" -- a
}
spawn repeats
wait

for seed in a b; do
  result "alone-$seed"
  [[ $status == 0 ]] || fail "alone $seed: status $status: $err"
done
waited=
for seed in a b; do
  result "shared-$seed"
  [[ $status == 0 ]] || fail "shared $seed: status $status: $err"
  [[ -z $err || $err == "doall: waiting for the other ./doall.sh on $tmp/shared/testset/ to finish" ]] ||
    fail "shared $seed: $err"
  [[ -z $err ]] || waited+=$seed
  # The report's rows are the tests of its own seed.
  gen_tests "gen-$seed" "$seed"
  for n in 3 20 54; do
    [[ $(sed -n "$((n + 1))p" <<<"$out" | tr -s ' ' | cut -d ' ' -f 4-7) == "$(<"$tmp/gen-$seed/$n")" ]] ||
      fail "shared $seed: row $n is not test $n of gen $seed"
  done
  [[ $out == *"gen's command line: gen $seed"$'\n'* ]] || fail "shared $seed: the report names another seed"
done
[[ ${#waited} == 1 ]] || fail "shared: not one job waited for the other: ${waited:-none}"
diff -r "$tmp/shared/testset" "$tmp/alone-${waited:-a}" >/dev/null ||
  fail "shared: DIR is not what the job alone writes for the seed of the last job"

for signal in INT TERM HUP; do
  status=$(<"$tmp/$signal.status")
  err=$(grep -v '^judge: warning: sample' "$tmp/$signal.err" || true)
  case $signal in INT) want=130 ;; TERM) want=143 ;; HUP) want=129 ;; esac
  [[ $status == "$want" && $err == "doall: interrupted" ]] || fail "$signal: status $status: $err"
  [[ $(snapshot "$tmp/set-$signal") == "$(<"$tmp/set-$signal.before")" ]] || fail "$signal: DIR changed"
  [[ ! -e $tmp/pkg-$signal ]] || fail "$signal: PKGDIR was made: $(ls -A "$tmp/pkg-$signal")"
  none_running "$signal" "$tmp/private-$signal"
  [[ -z $(ls -A "$tmp/private-$signal") ]] || fail "$signal: the job left $(ls -A "$tmp/private-$signal")"
done
for signal in INT TERM HUP; do none_running "interrupted by $signal" "$tmp/slow-$signal"; done

result same-samples
line=$(<"$root/samples/1")
[[ $status == 0 && $warnings == "judge: warning: samples 1 and 2 are the same test, $line: the second shows contestants nothing new (choose another sample in samples/2)"* ]] ||
  fail "same samples: status $status: $err"
result secret-sample
line=$(<"$tmp/alone-a/40")
wanted="judge: warning: sample 2 and secret test 40 are the same test, $line: the sample shows contestants a secret test (choose another sample in samples/2, or another seed for gen)"
[[ $status == 0 && $(grep -v 'sample 1 and' <<<"$warnings") == "$wanted" ]] || fail "a sample that is a secret test: status $status: $warnings"

result failing
[[ $status == 1 && $err == "judge: test 1 ($(<"$root/samples/1")): vorna_strict gave no answer (exit status 0, vorna.out holds \$'7\\n')" ]] ||
  fail "failing: status $status: $err"
[[ $(snapshot "$tmp/failing-set") == "$(<"$tmp/failing-set.before")" ]] || fail "failing: DIR changed"
[[ ! -e $tmp/failing-pkg ]] || fail "failing: PKGDIR was made"
result failing-new
[[ $status == 1 && ! -e $tmp/no && -d $tmp/empty && -z $(ls -A "$tmp/empty") ]] ||
  fail "failing into new folders: status $status, left: $(ls -A "$tmp/no" "$tmp/empty" 2>&1)"

# Folders that would mix the job's files into the package's sources or into other files: each is
# refused before anything is built or written. @ stands for the package's root.
mkdir "$tmp/foreign"
echo notes >"$tmp/foreign/notes.txt"
echo file >"$tmp/a-file"
while IFS='|' read -r args message; do
  [[ -n $args ]] || continue
  read -r -a words <<<"${args//@/$root}"
  before=$(sources_state)
  doall "$root" "${words[@]}"
  [[ $status == 1 && -z $out && $err == "doall: ${message//@/$root}" ]] || fail "$args: status $status: $err$out"
  [[ $(sources_state) == "$before" ]] ||
    fail "$args: the sources changed"
done <<EOF
--build $build --out @/samples|--out @/samples is in the package's sources: give a folder outside them, or in the build tree $build
--build $build --out @|--out @ is in the package's sources: give a folder outside them, or in the build tree $build
--build $build --out $tmp/o1 --icpc @/export|--icpc @/export is in the package's sources: give a folder outside them, or in the build tree $build
--build $build --out $tmp/o2 --cms @/tests/new|--cms @/tests/new is in the package's sources: give a folder outside them, or in the build tree $build
--build $build --out $tmp/foreign|DIR $tmp/foreign holds notes.txt, which is no file of a test set: give a new or empty folder, or one with an earlier test set
--build $build --out $tmp/a-file|DIR $tmp/a-file is no folder: give a new or empty folder, or one with an earlier test set
--build $build --out $tmp/o3 --icpc $tmp/p --cms $tmp/p|--icpc and --cms need folders of their own, not both $tmp/p
--build $build --out $tmp/p --icpc $tmp/p|DIR $tmp/p is also a PKGDIR: give each a folder of its own
--build $build --out $tmp/x/vorna --icpc $tmp/x|DIR $tmp/x/vorna lies inside --icpc $tmp/x: give each a folder of its own, neither inside another
--build $build --out $tmp/x/vorna.zip/set --cms $tmp/x|DIR $tmp/x/vorna.zip/set lies inside --cms $tmp/x: give each a folder of its own, neither inside another
--build $build --out $tmp/o4 --icpc $tmp/x --cms $tmp/x/vorna|--cms $tmp/x/vorna lies inside --icpc $tmp/x: give each a folder of its own, neither inside another
--build $build --out $tmp/x --icpc $tmp/x/tests/icpc|--icpc $tmp/x/tests/icpc lies inside DIR $tmp/x: give each a folder of its own, neither inside another
EOF
[[ $(<"$tmp/foreign/notes.txt") == notes && ! -e $tmp/o1 && ! -e $tmp/o2 && ! -e $tmp/o3 && ! -e $tmp/o4 && ! -e $tmp/x ]] ||
  fail "a refused job wrote: $(ls -A "$tmp")"

# Every job above has ended: none left a stage or DIR's lock file beside its DIR or in a PKGDIR.
left=$(find "$tmp" -name '.*.doall[.-]*' -printf '%P ')
[[ -z $left ]] || fail "the jobs left $left"

# Started through a symbolic link (above), and by sh.
gen_tests gen-a a
same_tests "$tmp/alone-a" "$tmp/gen-a" || fail "through a link: not the tests of gen a"
run_into sh sh "$root/doall.sh" --help
result sh
[[ $status == 2 && -z $out && $err == "doall: run it with bash: ./doall.sh or bash doall.sh" ]] || fail "sh: status $status: $err"

finish "doall jobs"
