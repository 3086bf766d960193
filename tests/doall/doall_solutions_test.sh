#!/usr/bin/env bash
# The solutions that ./doall.sh takes from solutions/FOLDER/: what it refuses before it builds, a
# Python solution that does not compile, and a jury's own solutions in C++ and Python, in each
# folder, judged through the whole job, those that keep their folder's rule and those that break it.
# The jobs whose solutions break their rules run with a time limit of 0.25 s, set in a copy of the
# limits file; the jury's set, whose Python solutions must keep to half the limit on a busy
# machine, with the package's own.
# Usage: tests/doall/doall_solutions_test.sh BUILD
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"
# The runs of these jobs need not be contained: what is tested is the job around them.
bare=$tmp/bare
bare_build bare

# Refused before anything is built or locked: NAME|CHANGE|MESSAGE, where CHANGE is a shell script
# run in a copy of the tree and MESSAGE the message after "doall: ".
refusals='
stray file|touch solutions/README|solutions/README is no folder of solutions: solutions/ holds only the folders accepted wrong_answer time_limit_exceeded run_time_error rejected brute_force; move it out
another folder|mkdir solutions/slow|solutions/slow is no folder of solutions: solutions/ holds only the folders accepted wrong_answer time_limit_exceeded run_time_error rejected brute_force; move it out
a link for a folder|mv solutions/wrong_answer solutions/wa && ln -s wa solutions/wrong_answer|solutions/wa is no folder of solutions: solutions/ holds only the folders accepted wrong_answer time_limit_exceeded run_time_error rejected brute_force; move it out
another extension|touch solutions/accepted/fast.java|solutions/accepted/fast.java is no solution: a solution is a file NAME.cpp (C++) or NAME.py (Python 3); move anything else out of solutions/
no extension|touch solutions/wrong_answer/notes|solutions/wrong_answer/notes is no solution: a solution is a file NAME.cpp (C++) or NAME.py (Python 3); move anything else out of solutions/
a dot file|touch solutions/accepted/.fast.py|solutions/accepted/.fast.py: a solution'"'"'s name takes letters, digits, _ and - only (at most 64, not starting with -): rename it
a folder for a solution|mkdir solutions/accepted/fast.py|solutions/accepted/fast.py is no solution: a solution is a file NAME.cpp (C++) or NAME.py (Python 3); move anything else out of solutions/
a link for a solution|ln -s vorna_strict.cpp solutions/accepted/again.cpp|solutions/accepted/again.cpp is no solution: a solution is a file NAME.cpp (C++) or NAME.py (Python 3); move anything else out of solutions/
a dot in the name|touch solutions/accepted/fast.v2.py|solutions/accepted/fast.v2.py: a solution'"'"'s name takes letters, digits, _ and - only (at most 64, not starting with -): rename it
a program'"'"'s name|mkdir solutions/run_time_error && touch solutions/run_time_error/gen.py|solutions/run_time_error/gen.py: gen is the name of another program of the package or build: rename it
a name CMS takes apart|touch solutions/accepted/grader.cpp|solutions/accepted/grader.cpp: grader is the name of another program of the package or build: rename it
two of one name|mkdir solutions/time_limit_exceeded && touch solutions/time_limit_exceeded/vorna_plain.py|solutions/time_limit_exceeded/vorna_plain.py and solutions/wrong_answer/vorna_plain.cpp are two solutions named vorna_plain: a name is the program'"'"'s, so rename one
no accepted one|mv solutions/accepted/* solutions/wrong_answer/|solutions/accepted/ holds no solution: a task needs at least one accepted solution, the reference among them
no reference|rm solutions/accepted/vorna_strict.cpp && touch solutions/accepted/other.py|the reference solution vorna_strict of problem.yaml is not in solutions/: put it in solutions/accepted/, or name another
a reference not accepted|sed -i "s/^reference: .*/reference: vorna_plain/" problem.yaml|the reference solution vorna_plain is solutions/wrong_answer/vorna_plain.cpp, not an accepted one: move it to solutions/accepted/, or name another
'
while IFS='|' read -r name change message; do
  [[ -n $name ]] || continue
  copy_tree "refused $name"
  (cd "$tmp/refused $name" && eval "$change") || fail "$name: $change failed"
  spawn doall_into "refused $name" "$tmp/refused $name" --build "$bare" --out "$tmp/refused $name/out"
done <<<"$refusals"

# Every target of the build is a name that a solution may not take, as the build would refuse to
# configure with two targets of one name.
# shellcheck source=/dev/null disable=SC2154 # its names alone, in a shell of their own
reserved=$(source "$root/lib/solutions.sh" && echo "$reserved_names")
while read -r target; do
  [[ $reserved == *" $target "* ]] || fail "the build's target $target is no reserved name"
done < <(cd "$root" && grep -rhoE 'add_(executable|library|custom_target)\([A-Za-z0-9_]+' --include=CMakeLists.txt . |
  sed 's/.*(//' | sort -u)

# A C++ solution that the build tree lacks: a --build tree is used as it is.
copy_tree unbuilt
cp "$root/solutions/accepted/vorna_strict.cpp" "$tmp/unbuilt/solutions/accepted/strict_again.cpp"
spawn doall_into unbuilt "$tmp/unbuilt" --build "$bare" --out "$tmp/unbuilt-out"

# A Python solution with a syntax error stops the job before any run, with Python's message.
copy_tree syntax
printf 'with open("vorna.in") as test:\n    a = [int(v) for v in test.read().split()\n' >"$tmp/syntax/solutions/wrong_answer/broken.py"
spawn doall_into syntax "$tmp/syntax" --build "$bare" --out "$tmp/syntax-out"

# A jury's own set, in every folder and both languages, in a build tree for --build that holds
# the C++ ones: a second accepted one in each language, a wrong one in Python, a slow one that
# loops on 0 0 0 0, one that crashes when the last slot is empty.
copy_tree jury
fixture_build jury-build
solutions=$tmp/jury/solutions
mkdir "$solutions/time_limit_exceeded" "$solutions/run_time_error"
cp "$root/solutions/accepted/vorna_strict.cpp" "$solutions/accepted/strict_copy.cpp"
cat >"$solutions/accepted/by_pairs.py" <<'EOF'
with open("vorna.in") as test:
    a = list(map(int, test.read().split()))
with open("vorna.out", "w") as answer:
    print(sum(a[i] != 0 and a[i] in a[i + 1 :] for i in range(4)), file=answer)
EOF
cat >"$solutions/wrong_answer/plain_py.py" <<'EOF'
with open("vorna.in") as test:
    a = list(map(int, test.read().split()))
with open("vorna.out", "w") as answer:
    print(sum(a[i] in a[i + 1 :] for i in range(4)), file=answer)
EOF
sed 's/^  int count = 0;$/  for (volatile int spin = 0; a[0] + a[1] + a[2] + a[3] == 0; spin = spin + 1) {\n  }\n&/' \
  "$root/solutions/accepted/vorna_strict.cpp" >"$solutions/time_limit_exceeded/loops_on_empty.cpp"
sed 's/^  int count = 0;$/  if (a[3] == 0) abort();\n&/' "$root/solutions/accepted/vorna_strict.cpp" \
  >"$solutions/run_time_error/aborts_on_empty.cpp"
for program in strict_copy loops_on_empty aborts_on_empty; do
  source=$(echo "$solutions"/*/"$program.cpp")
  g++ -std=c++17 -O2 -include cstdlib -o "$tmp/jury-build/$program" "$source" || fail "$program does not compile"
done
# Its hundreds of Python runs take every processor.
job_cpus=all spawn doall_into jury "$tmp/jury" --build "$tmp/jury-build" --out "$tmp/jury-out" --icpc "$tmp/jury-icpc" --cms "$tmp/jury-cms"

# The shipped C++ ones with one solution that breaks its folder's rule, each a job of its own that
# stops: NAME|FILE|LINE, FILE a copy of vorna_strict.cpp with the C++ LINE before its count, built
# into a build tree of the job's own. C++, not Python, since every job runs it on every test.
breaking='
accepted-wrong-once|accepted/wrong_once.cpp|if (a[0] + a[1] + a[2] + a[3] == 0) return printf("3\n") < 0;
accepted-blank-line|accepted/blank_line.cpp|printf("\n");
wrong-never-wrong|wrong_answer/never_wrong.cpp|
wrong-crashes|wrong_answer/crashes.cpp|return 1;
slow-never-slow|time_limit_exceeded/never_slow.cpp|
accepted-opens-a-path|accepted/by_path.cpp|if (FILE* file = fopen("./vorna.in", "r")) fclose(file); else return 1;
'
# Makes the tree and the build of the breaking case $1 with the solution $2 of the line $3.
make_breaking() {
  local source=$tmp/$1/solutions/$2 program=${2#*/}
  copy_tree "$1" problem.yaml 's/^  time_limit: 1$/  time_limit: 0.25/'
  mkdir -p "${source%/*}"
  while IFS= read -r line; do
    [[ $line != "  int count = 0;" ]] || printf '  %s\n' "$3"
    printf '%s\n' "$line"
  done <"$root/solutions/accepted/vorna_strict.cpp" >"$source"
  bare_build "$1-build"
  g++ -std=c++17 -O1 -o "$tmp/$1-build/${program%.cpp}" "$source" || fail "$1: does not compile"
  # The one that only its ICPC form breaks, with the ICPC package asked for.
  [[ $1 != accepted-opens-a-path ]] || set -- "$@" --icpc "$tmp/$1-icpc"
  doall_into "$1" "$tmp/$1" --build "$tmp/$1-build" --out "$tmp/$1-out" "${@:4}"
}
while IFS='|' read -r name file line; do
  [[ -n $name ]] && spawn make_breaking "$name" "$file" "$line"
done <<<"$breaking"
wait

while IFS='|' read -r name change message; do
  [[ -n $name ]] || continue
  result "refused $name"
  [[ $status == 1 && -z $out && $err == "doall: $message" ]] || fail "$name: status $status: $err"
  [[ ! -e "$tmp/refused $name/out" ]] || fail "$name: DIR was made"
done <<<"$refusals"

result unbuilt
[[ $status == 1 && $err == "doall: $bare holds no built strict_again" ]] || fail "unbuilt: status $status: $err"

result syntax
[[ $status == 1 && -z $out && $err == "doall: solutions/wrong_answer/broken.py does not compile: '[' was never closed (line 2)"* ]] ||
  fail "syntax error: status $status: $out$err"

# The jury's set: every column, and each solution's verdicts where its rule wants them.
result jury
[[ $status == 0 ]] || fail "jury's set: status $status: $err"
header=$(head -n 1 <<<"$out")
read -r -a words <<<"$header"
[[ "${words[*]:7}" == "by_pairs strict_copy vorna_strict plain_py vorna_plain loops_on_empty aborts_on_empty" ]] ||
  fail "jury's set: the columns are not the solutions by folder, then by name: $header"
for n in $(seq 1 54); do
  row=$(sed -n "$((n + 1))p" <<<"$out")
  read -r -a cells <<<"$row"
  line=$(<"$tmp/jury-out/$n")
  oracle "$line"
  verdicts=(OK OK OK)
  if ((plain_answer == strict_answer)); then verdicts+=(OK OK); else verdicts+=(WA WA); fi
  if [[ $line == "0 0 0 0" ]]; then verdicts+=(TL); else verdicts+=(OK); fi
  if [[ ${line##* } == 0 ]]; then verdicts+=(RE); else verdicts+=(OK); fi
  [[ ${cells[0]} == "$n" && "${cells[*]:7:7}" == "${verdicts[*]}" ]] || fail "jury's set, test $n: $row, not ${verdicts[*]}"
  [[ $line != "0 0 0 0" || $row == *"loops_on_empty (CPU time)"* ]] || fail "jury's set, test $n: no note of the CPU time: $row"
done
for line in 'by_pairs +accepted +Python 3 +54 OK .* as expected' 'plain_py +wrong_answer +Python 3 +[0-9]+ OK, [0-9]+ WA .* as expected' \
  'loops_on_empty +time_limit_exceeded +C\+\+ +53 OK, 1 TL .* as expected' \
  'aborts_on_empty +run_time_error +C\+\+ +[0-9]+ OK, [0-9]+ RE .* as expected'; do
  grep -qE "^$line\$" <<<"$out" || fail "jury's set: no line $line: $out"
done
grep -qF "limits: 1 s of CPU time (time_limit_exceeded solutions run to 1.5 times it)" <<<"$out" ||
  fail "jury's set: the limits line: $out"
for file in accepted/by_pairs.py wrong_answer/plain_py.py time_limit_exceeded/loops_on_empty.cpp run_time_error/aborts_on_empty.cpp; do
  [[ -f $tmp/jury-icpc/vorna/submissions/$file && -f $tmp/jury-cms/vorna/sol/${file#*/} ]] ||
    fail "jury's set: $file is not in both packages"
done

# Each breaking one stops the job, names itself, the test and the rule, and leaves no DIR.
while IFS="|" read -r name file _; do
  [[ -n $name ]] || continue
  result "$name"
  solution=${file#*/}
  solution=${solution%.cpp}
  case $name in
    accepted-wrong-once) wanted="judge: $solution \\(accepted\\) got WA on test [0-9]+ \\(0 0 0 0\\), but an accepted solution must get OK on every test" ;;
    accepted-blank-line) wanted="judge: $solution \\(accepted\\) got WA by CMS's comparison on test 1 \\([0-9 ]+\\), but an accepted solution must get OK on every test" ;;
    wrong-never-wrong) wanted="judge: $solution \\(wrong_answer\\) got no WA, which a wrong_answer solution must get on some test" ;;
    wrong-crashes) wanted="judge: $solution \\(wrong_answer\\) got RE on test [0-9]+ \\([0-9 ]+\\), but a wrong_answer solution may get only OK and WA" ;;
    slow-never-slow) wanted="judge: $solution \\(time_limit_exceeded\\) got no TL, which a time_limit_exceeded solution must get on some test" ;;
    accepted-opens-a-path) wanted="judge: $solution \\(accepted\\) got OK on test 1 \\([0-9 ]+\\), but its form in the ICPC packages, on the standard streams, got RE: the ICPC systems would judge it otherwise, so no package is written" ;;
  esac
  [[ $status == 1 && $err =~ ^$wanted$ ]] || fail "$name: status $status: $err"
  [[ ! -e $tmp/$name-out && ! -e $tmp/$name-icpc ]] || fail "$name: DIR or PKGDIR was written"
done <<<"$breaking"

finish "doall solutions"
