#!/usr/bin/env bash
# Runs ./doall.sh with one program broken at a time, as a build tree for --build that holds the
# real programs and the broken one: each stop of a limit gets its verdict, each failure stops the
# job with its message, and a failing run leaves an earlier ICPC package as it was. The runs use
# a time limit of 0.25 s, set in a copy of the limits file, so that the limits are met soon.
# Usage: tests/doall_limits_test.sh BUILD
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/checks.sh"

copy_tree fast problem.yaml 's/^  time_limit: 1$/  time_limit: 0.25/'

# NAME|PROGRAM|what the broken PROGRAM does: a shell script (with REAL for the real program), a
# copy of another program (=OTHER), none (=), or the real source with a line before its count
# (cc: LINE). Where a solution fails on a test only, it is one with a[1] empty.
# shellcheck disable=SC2016
cases='
plain-loops|vorna_plain|read a b c d <vorna.in; [ "$b" != 0 ] || while :; do :; done; exec REAL
plain-sleeps|vorna_plain|read a b c d <vorna.in; [ "$a$b$c" != "$b$c$d" ] || [ "$a" = 0 ] || exec sleep 60; exec REAL
plain-floods|vorna_plain|read a b c d <vorna.in; [ "$b" != 0 ] || exec yes 1 >vorna.out; exec REAL
plain-floods-icpc|vorna_plain|read a b c d <vorna.in; [ "$b" != 0 ] || exec yes 1 >vorna.out; exec REAL
plain-eats-memory|vorna_plain|cc: if (a[1] == 0) for (char* volatile p;; p[0] = 1) if (!(p = static_cast<char*>(malloc(1 << 24)))) abort();
plain-silent|vorna_plain|exit 0
plain-aborts|vorna_plain|kill -ABRT $$
plain-correct|vorna_plain=vorna_strict|
strict-loops|vorna_strict|while :; do :; done
strict-slow|vorna_strict|cc: if (a[0] == a[3] && a[1] == a[3] && a[2] == a[3]) for (clock_t end = clock() + CLOCKS_PER_SEC / 6; clock() < end;) {}
strict-prints-7|vorna_strict|echo seven >&2; echo 7 >vorna.out
strict-prints-2-x|vorna_strict|REAL && read x <vorna.out && echo "$x x" >vorna.out
strict-crashes|vorna_strict|REAL; read a b c d <vorna.in; [ "$a" != 10 ]
gen-loops|gen|while :; do :; done
gen-fails|gen|echo "gen: out of luck" >&2; exit 1
gen-writes-5|gen|REAL "$@" && echo "5 0 0 0" >38
gen-repeats-a-pattern|gen|REAL "$@" && cp 3 4
validator-lax|validator|exit 0
validator-crashes-on-reject|validator|kill -ABRT $$
validator-wrong-message|validator|REAL 2>/dev/null; s=$?; [ $s != 3 ] || echo "FAIL test contains numbers 1..5" >&2; exit $s
validator-crashes-on-valid|validator|REAL || exit; kill -ABRT $$
lacks-vorna_plain|vorna_plain=|
'

make_fixture() {
  local name=$1 program=$2 does=$3 fixture=$tmp/$1 line
  fixture_build "$name"
  rm "$fixture/${program%=*}"
  if [[ $program == *=* ]]; then
    [[ -z ${program#*=} ]] || ln -s "$build/${program#*=}" "$fixture/${program%=*}"
  elif [[ $does == cc:* ]]; then
    while IFS= read -r line; do
      [[ $line != "  int count = 0;" ]] || printf '  %s\n' "${does#cc: }"
      printf '%s\n' "$line"
    done <"$root/solutions/$program.cpp" >"$fixture/$program.cpp"
    g++ -std=c++17 -O1 -include cstdlib -include ctime -o "$fixture/$program" "$fixture/$program.cpp"
  else
    printf '#!/bin/sh\n%s\n' "${does//REAL/$build/$program}" >"$fixture/$program"
    chmod +x "$fixture/$program"
  fi
}

# An ICPC package already in PKGDIR, which every failing run must leave as it is.
old=$tmp/old
mkdir -p "$old/vorna"
echo old >"$old/vorna/marker"
echo old >"$old/vorna.zip"

run_case() {
  local name=$1 args=(--build "$tmp/$1" --out "$tmp/$1-out")
  case $name in
    plain-floods-icpc | strict-* | gen-* | validator-* | lacks-*) args+=(--icpc "$old") ;;
  esac
  doall_into "$name" "$tmp/fast" "${args[@]}"
}

while IFS='|' read -r name program does; do
  [[ -n $name ]] && spawn make_fixture "$name" "$program" "$does"
done <<<"$cases"
wait
while IFS='|' read -r name program _; do
  [[ -z $name || $name == lacks-* || -x $tmp/$name/${program%=*} ]] || fail "$name: no fixture"
  # Without a memory limit, a sanitizer build would let it take the machine's memory.
  [[ -z $name || ($name == plain-eats-memory && -n $sanitized) ]] || spawn run_case "$name"
done <<<"$cases"

wait

# The verdict that vorna_plain should get on each test of DIR $1, when it does what it should
# but stops with the verdict $2 on a test for which the expression $3 on a holds.
expected_summary() {
  local n verdict
  local -A tests=()
  for n in $(seq 1 54); do
    read -r -a a <"$1/$n"
    oracle "${a[*]}"
    verdict=OK
    ((strict_answer == plain_answer)) || verdict=WA
    ! (($3)) || verdict=$2
    [[ $verdict == OK ]] || tests[$verdict]+=" $n"
  done
  summary="54 tests (2 samples)"
  for verdict in WA TL OL RE; do
    [[ -z ${tests[$verdict]:-} ]] || {
      read -r -a a <<<"${tests[$verdict]}"
      summary+=", ${#a[@]} $verdict: ${a[*]}"
    }
  done
}

# The first test of DIR $1 that the test $2 (on the values a) picks.
first_test() {
  for n in $(seq 1 54); do
    read -r -a a <"$1/$n"
    eval "$2" && return
  done
}

old_kept() {
  [[ $(ls -A "$old") == $'vorna\nvorna.zip' && $(cat "$old/vorna/marker" 2>/dev/null) == old &&
    $(cat "$old/vorna.zip") == old ]] || fail "$1: the old package in PKGDIR was touched"
}

first_reject=$(find "$root/tests/reject" -type f ! -name README.md -printf '%f\n' | LC_ALL=C sort | head -n 1)
while IFS='|' read -r name program _; do
  [[ -n $name ]] || continue
  [[ $name != plain-eats-memory || -z $sanitized ]] || continue
  result "$name"
  dir=$tmp/$name-out
  [[ $status == 0 || $name != plain-* || $name == plain-correct || $name == plain-floods-icpc ]] ||
    { fail "$name: status $status: $err"; continue; }
  case $name in
    plain-loops | plain-sleeps | plain-floods | plain-eats-memory | plain-aborts | plain-silent)
      verdict=TL
      [[ $name != plain-floods ]] || verdict=OL
      [[ $name != plain-eats-memory ]] || verdict=RE
      stops='a[1] == 0'
      [[ $name != plain-sleeps ]] || stops='a[0] != 0 && a[0] == a[1] && a[1] == a[2] && a[2] == a[3]'
      expected_summary "$dir" "$verdict" "$stops"
      [[ $name != plain-aborts && $name != plain-silent ]] || summary="54 tests (2 samples), 54 RE: $(seq -s ' ' 1 54)"
      [[ -z $err && $out == *$'\n'"$summary"$'\n'* ]] || fail "$name: not $summary: $out $err"
      [[ $(du -sb "$dir" | cut -f1) -lt 10000 ]] || fail "$name: DIR holds $(du -sb "$dir")"
      ;;
    plain-floods-icpc)
      [[ $status == 1 && $err == "doall: no ICPC package: vorna_plain got OL, and the format's verifier rejects"* ]] ||
        fail "$name: status $status: $err"
      ;;
    plain-correct)
      [[ $status == 1 && $err == "doall: vorna_plain passed every test: the tests no longer catch the wrong solution" &&
        $out == *", vorna_plain passed every test"* ]] || fail "$name: status $status: $err"
      ;;
    strict-loops)
      [[ $status == 1 && $err == "doall: test 1: vorna_strict gave no answer (stopped at its time limit of 250 ms of CPU time)" ]] ||
        fail "$name: status $status: $err"
      ;;
    strict-slow)
      first_test "$dir" '((a[0] == a[3] && a[1] == a[3] && a[2] == a[3]))'
      [[ $status == 1 && $err =~ ^"doall: vorna_strict took "1[0-9]{2}" ms on test "[0-9]+", more than 1/2 of the time limit of 250 ms: the limit is too tight to judge fairly"$ ]] ||
        fail "$name: status $status: $err"
      ;;
    strict-prints-7)
      [[ $status == 1 && $err == "doall: test 1: vorna_strict gave no answer (exit status 0, vorna.out holds $'7\\n'): seven" ]] ||
        fail "$name: status $status: $err"
      ;;
    strict-prints-2-x)
      oracle "$(<"$dir/1")"
      [[ $status == 1 && $err == "doall: test 1: vorna_strict gave no answer (exit status 0, vorna.out holds \$'$strict_answer x\\n')" ]] ||
        fail "$name: status $status: $err"
      ;;
    strict-crashes)
      first_test "$dir" '((a[0] == 10))'
      oracle "$(<"$dir/$n")"
      [[ $status == 1 && $err == "doall: test $n: vorna_strict gave no answer (exit status 1, vorna.out holds \$'$strict_answer\\n')" &&
        -f $dir/$((n - 1)).a && ! -f $dir/$n.a ]] || fail "$name: status $status: $err"
      ;;
    gen-loops)
      [[ $status == 1 && $err == "doall: gen failed (stopped at its time limit of 2500 ms of CPU time)" ]] ||
        fail "$name: status $status: $err"
      ;;
    gen-fails)
      [[ $status == 1 && $err == "doall: gen failed (exit status 1): gen: out of luck" ]] || fail "$name: status $status: $err"
      ;;
    gen-writes-5)
      [[ $status == 1 && $err == "doall: test 38: validator rejected it: FAIL test contains numbers 1..5" ]] ||
        fail "$name: status $status: $err"
      ;;
    gen-repeats-a-pattern)
      [[ $status == 1 && $err == "doall: gen's tests do not cover every equality pattern once: tests 3 4 all have the pattern xxxx" &&
        $out != *"patterns: "* ]] || fail "$name: status $status: $err"
      ;;
    validator-lax)
      [[ $status == 1 && $err == "doall: validator: tests/reject/$first_reject, which it must reject with exit status 3: exit status 0" ]] ||
        fail "$name: status $status: $err"
      ;;
    validator-crashes-on-reject)
      [[ $status == 1 && $err == "doall: validator: tests/reject/$first_reject, which it must reject with exit status 3: killed by signal 6" ]] ||
        fail "$name: status $status: $err"
      ;;
    validator-wrong-message)
      [[ $status == 1 && $err == "doall: validator rejected tests/reject/"*" with the wrong message: FAIL test contains numbers 1..5" ]] ||
        fail "$name: status $status: $err"
      ;;
    validator-crashes-on-valid)
      [[ $status == 1 && $err == "doall: test 1: validator failed on it (killed by signal 6)" ]] || fail "$name: status $status: $err"
      ;;
    lacks-vorna_plain)
      [[ $status == 1 && $err == "doall: $tmp/$name holds no built vorna_plain" ]] || fail "$name: status $status: $err"
      ;;
  esac
  [[ $name != *-icpc && $name != strict-* && $name != gen-* && $name != validator-* && $name != lacks-* ]] ||
    old_kept "$name"
done <<<"$cases"

finish "doall limits"
