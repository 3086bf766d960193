#!/usr/bin/env bash
# problem.yaml's reader, lib/metadata.sh, through its interface (read_metadata fills meta and time_ms,
# or $metadata_error): from a table of files, the values it reads, the time limit to the
# millisecond, and each malformed file it refuses with a message that names the file and the line.
# Then that ./doall.sh stops on such a file with that message before it builds or runs anything,
# that export/icpc.sh run on its own stops as well, and that the job judges and reports under the
# limits it read.
# Usage: tests/lib/metadata_test.sh BUILD
set -euo pipefail

# shellcheck source=tests/checks.sh
source "$(dirname "${BASH_SOURCE[0]}")/../checks.sh"
# The runs of these jobs need not be contained: what is tested is the job around them.
bare=$tmp/bare
bare_build bare
# shellcheck source=lib/metadata.sh
source "$root/lib/metadata.sh"

uuid=b4619d14-11a9-4ee1-b177-cb46ea166411
# The file that each case changes: lines 1 to 6.
base="name: Vorna
uuid: $uuid
limits:
  time_limit: 1
  memory: 256
reference: vorna_strict"

# Writes the case file $tmp/cases/$1.yaml: the base file changed by the sed script $2, or, for
# the script "unterminated", with no line end after its last line.
case_file() {
  local file=$tmp/cases/$1.yaml
  printf '%s\n' "$base" >"$file"
  if [[ $2 == unterminated ]]; then
    printf '%s' "$base" >"$file"
  elif [[ -n $2 ]]; then
    changed "$file" "$2" || fail "$1: the case is the base file"
  fi
  metadata_file=$file
}
mkdir "$tmp/cases"

# Files that the reader takes: SED SCRIPT|TIME_MS MEMORY NAME as read.
reads='
|1000 256 Vorna
s/ 1$/ 0.25/|250 256 Vorna
s/ 1$/ 0.5/|500 256 Vorna
s/ 1$/ 2.5/|2500 256 Vorna
s/ 1$/ 0.001/|1 256 Vorna
s/ 1$/ 0.08/|80 256 Vorna
s/ 1$/ 0.080/|80 256 Vorna
s/ 1$/ 1.000/|1000 256 Vorna
s/ 1$/ 10000/|10000000 256 Vorna
s/ 256$/ 1234567/|1000 1234567 Vorna
s/ 256$/ 64   /|1000 64 Vorna
s/^name: Vorna$/name:    Vorna of the  slots  /|1000 256 Vorna of the  slots
s/$/\r/|1000 256 Vorna
unterminated|1000 256 Vorna
s/^limits:$/# a comment\n\n   \n&\n  # an indented comment/|1000 256 Vorna
s/^  /    /|1000 256 Vorna
s/^name: Vorna$/name: Vorna-2 http:x a#1/|1000 256 Vorna-2 http:x a#1
'
n=0
while IFS='|' read -r script want; do
  [[ -n $script$want ]] || continue
  n=$((n + 1))
  case_file "read$n" "$script"
  if ! read_metadata; then
    fail "reads: $script: $metadata_error"
  elif [[ "$time_ms ${meta[limits.memory]} ${meta[name]}" != "$want" || ${meta[uuid]} != "$uuid" ]]; then
    fail "reads: $script: $(declare -p time_ms meta)"
  fi
done <<<"$reads"
case_file extra 's/^name: Vorna$/&\nauthor: The jury\nlicense: cc by-sa\nrights_owner: The jury/'
{ read_metadata && [[ ${meta[author]}/${meta[license]}/${meta[rights_owner]}/${meta[reference]} == "The jury/cc by-sa/The jury/vorna_strict" ]]; } ||
  fail "reads: the other keys: $metadata_error $(declare -p meta)"
for license in unknown 'public domain' cc0 'cc by' 'cc by-sa' educational permission; do
  case_file "license-${license// /-}" "s/^name: Vorna$/&\nlicense: $license/"
  { read_metadata && [[ ${meta[license]} == "$license" ]]; } || fail "reads: license $license: $metadata_error"
done

# Files that it refuses: SED SCRIPT|the message after the file's name.
time_rule=", not $metadata_time_rule"
memory_rule=", not $metadata_memory_rule"
time_max=", more than 10000 s, the largest time limit that the runs take"
refusals="
s/ 1$/ 0/|, line 4: limits.time_limit is 0$time_rule
s/ 1$/ 0.0/|, line 4: limits.time_limit is 0.0$time_rule
s/ 1$/ -1/|, line 4: limits.time_limit is -1$time_rule
s/ 1$/ 1s/|, line 4: limits.time_limit is 1s$time_rule
s/ 1$/ 0.0001/|, line 4: limits.time_limit is 0.0001$time_rule
s/ 1$/ 1.2500/|, line 4: limits.time_limit is 1.2500$time_rule
s/ 1$/ 01/|, line 4: limits.time_limit is 01$time_rule
s/ 1$/ 00.5/|, line 4: limits.time_limit is 00.5$time_rule
s/ 1$/ .5/|, line 4: limits.time_limit is .5$time_rule
s/ 1$/ 1./|, line 4: limits.time_limit is 1.$time_rule
s/ 1$/ 1e3/|, line 4: limits.time_limit is 1e3$time_rule
s/ 1$/ 1,5/|, line 4: limits.time_limit is 1,5$time_rule
s/ 1$/ 1234567/|, line 4: limits.time_limit is 1234567$time_rule
s/ 1$/ 10000.001/|, line 4: limits.time_limit is 10000.001$time_max
s/ 1$/ 40000/|, line 4: limits.time_limit is 40000$time_max
s/: 1$/:/|, line 4: limits.time_limit has no value
s/ 256$/ 0/|, line 5: limits.memory is 0$memory_rule
s/ 256$/ 08/|, line 5: limits.memory is 08$memory_rule
s/ 256$/ 1.5/|, line 5: limits.memory is 1.5$memory_rule
s/ 256$/ 256 MiB/|, line 5: limits.memory is 256 MiB$memory_rule
s/ 256$/ 12345678/|, line 5: limits.memory is 12345678$memory_rule
s/ 256$/ 256 # MiB/|, line 5: a comment after limits.memory:; a comment takes a line of its own
s/^limits:$/limits: # the judge's/|, line 3: a comment after limits:; a comment takes a line of its own
s/ 256$/ \"256\"/|, line 5: limits.memory is \"256\", which YAML reads as more than plain text; write it without quotes, marks or ': '
s/^name: Vorna$/name: 'Vorna'/|, line 1: name is 'Vorna', which YAML reads as more than plain text; write it without quotes, marks or ': '
s/^name: Vorna$/name: [Vorna]/|, line 1: name is [Vorna], which YAML reads as more than plain text; write it without quotes, marks or ': '
s/^name: Vorna$/name: - Vorna/|, line 1: name is - Vorna, which YAML reads as more than plain text; write it without quotes, marks or ': '
s/^name: Vorna$/name: Vorna: the sequel/|, line 1: name is Vorna: the sequel, which YAML reads as more than plain text; write it without quotes, marks or ': '
s/^name: Vorna$/name:/|, line 1: name has no value
s/^name: Vorna$/name:Vorna/|, line 1: not a line of the form key: value
s/^name: Vorna$/- name: Vorna/|, line 1: not a line of the form key: value
s/^name: Vorna$/---\n&/|, line 1: not a line of the form key: value
s/^name: Vorna$/ &/|, line 1: indented, with no key above it
s/^name: Vorna$/Name: Vorna/|, line 1: unknown key Name
s/^  memory: 256$/&\n  memory: 64/|, line 6: limits.memory stands twice
s/^name: Vorna$/&\nname: Vorna/|, line 2: name stands twice
s/^limits:$/&\n  time_limit: 2\nlimits:/|, line 5: limits stands twice
s/^limits:$/limits: 1/|, line 3: limits holds keys, not a value
s/time_limit/timelimit/|, line 4: unknown key limits.timelimit
s/^limits:$/time_limit: 1\n&/|, line 3: time_limit belongs under limits:, indented
s/^  memory/memory/|, line 5: memory belongs under limits:, indented
s/^name: Vorna$/&\n  memory: 64/|, line 2: memory is indented under name, which takes a value, not keys
s/^  memory/   memory/|, line 5: indented by 3 spaces, the keys of limits: above by 2
s/^  time_limit/\ttime_limit/|, line 4: a tab; this file is indented and spaced with spaces only
s/^name: Vorna$/name:\tVorna/|, line 1: a tab; this file is indented and spaced with spaces only
s/^name: Vorna$/name: Vo\rrna/|, line 1: a control character
s/^uuid: .*$/# no uuid/|: no uuid
/^reference/d|: no reference
s/^reference: .*/reference: vorna strict/|, line 6: reference is vorna strict, not the name of a solution (letters, digits, _ and - only)
s/^reference: .*/reference: solutions\/vorna_strict.cpp/|, line 6: reference is solutions/vorna_strict.cpp, not the name of a solution (letters, digits, _ and - only)
s/^name: Vorna$/&\nlicense: MIT/|, line 2: license is MIT, not one of the ICPC format's: unknown, public domain, cc0, cc by, cc by-sa, educational, permission
s/^name: Vorna$/&\nlicense: CC BY/|, line 2: license is CC BY, not one of the ICPC format's: unknown, public domain, cc0, cc by, cc by-sa, educational, permission
s/^name: Vorna$/&\nlicense: cc0, cc by/|, line 2: license is cc0, cc by, not one of the ICPC format's: unknown, public domain, cc0, cc by, cc by-sa, educational, permission
s/^uuid: .*$/uuid: b4619d14-11a9-4ee1-b177/|, line 2: uuid is b4619d14-11a9-4ee1-b177, not a UUID (8-4-4-4-12 hex digits)
/^  memory/d|: no limits.memory
s/^limits:$//;/^  /d|: no limits.time_limit
"
n=0
while IFS='|' read -r script want; do
  [[ -n $script ]] || continue
  n=$((n + 1))
  case_file "refused$n" "$script"
  if read_metadata; then
    fail "refused: $script: read as $(declare -p meta)"
  elif [[ $metadata_error != "$metadata_file$want" ]]; then
    fail "refused: $script: $metadata_error"
  fi
done <<<"$refusals"
: >"$tmp/cases/empty.yaml"
for metadata_file in "$tmp/cases/empty.yaml" "$tmp/cases/none.yaml"; do
  want="$metadata_file: no name"
  [[ $metadata_file == */none.yaml ]] && want="$metadata_file: cannot be read"
  read_metadata 2>"$tmp/err" && fail "$metadata_file: read"
  [[ $metadata_error == "$want" && ! -s $tmp/err ]] || fail "$metadata_file: $metadata_error $(<"$tmp/err")"
done

# A text value as YAML reads it, by PyYAML, a YAML 1.1 reader, and by metadata.sh: VALUE|what the
# reader refuses it as, none when it takes it as text, "marks" for more than plain text. It must
# refuse exactly what PyYAML reads as other than text (or cannot read), and also y and n, booleans
# of YAML 1.1 that PyYAML reads as text.
yaml_values='
The jury|
Vorna 2|
nULL|
yES|
0o17|
1e3|
08|
_1|
.|
-.5|
+|
1:60|
2001-1-1|
0x|
y|a boolean
Y|a boolean
n|a boolean
N|a boolean
yes|a boolean
No|a boolean
TRUE|a boolean
off|a boolean
On|a boolean
~|null
null|null
Null|null
NULL|null
0|a number
-1|a number
+12|a number
1_000|a number
0b101|a number
017|a number
0x1F|a number
0x_|a number
1:30|a number
190:20:30.15|a number
1.5|a number
1.|a number
.5|a number
1.0e+3|a number
.inf|a number
-.Inf|a number
.NaN|a number
2001-12-14|a date
2001-12-14 21:59:43.10 -5|a date
2001-1-1 1:00:00|a date
2001-12-14t21:59:43Z|a date
2001-13-45|a date
<<|marks
=|marks
'
files=() kinds=() texts=()
while IFS='|' read -r value kind; do
  [[ -n $value ]] || continue
  case_file "yaml${#files[@]}" ''
  printf 'author: %s\n' "$value" >>"$metadata_file"
  files+=("$metadata_file") kinds+=("$kind") texts+=("$value")
  want="$metadata_file, line 7: author is $value, which YAML reads as $kind, not as text"
  [[ $kind != marks ]] ||
    want="$metadata_file, line 7: author is $value, which YAML reads as more than plain text; write it without quotes, marks or ': '"
  if read_metadata; then
    [[ -z $kind && ${meta[author]} == "$value" ]] || fail "yaml: $value: read as ${meta[author]}"
  elif [[ -n $kind && $metadata_error == "$want" ]]; then
    :
  else
    fail "yaml: $value: $metadata_error"
  fi
done <<<"$yaml_values"
# What PyYAML reads each file's author as: the type's name, or error.
mapfile -t read_as < <(python3 -c '
import sys, yaml
for name in sys.argv[1:]:
    try:
        with open(name) as f:
            print(type(yaml.safe_load(f)["author"]).__name__)
    except yaml.YAMLError:
        print("error")
    except ValueError:
        print("error")
' "${files[@]}") || fail "yaml: python3 with PyYAML (python3-yaml) cannot read the cases"
declare -A as_kind=([str]='' [bool]='a boolean' [NoneType]=null [int]='a number' [float]='a number' [date]='a date'
  [datetime]='a date')
for i in "${!files[@]}"; do
  type=${read_as[i]:-none}
  if [[ ${texts[i]} == [yYnN] ]]; then
    [[ $type == str ]] || fail "yaml: PyYAML reads ${texts[i]} as $type"
  elif [[ $type == error ]]; then
    [[ -n ${kinds[i]} ]] || fail "yaml: the reader takes ${texts[i]}, which PyYAML cannot read"
  elif [[ -z ${as_kind[$type]+set} || ${as_kind[$type]} != "${kinds[i]}" ]]; then
    fail "yaml: PyYAML reads ${texts[i]} as $type, the reader as ${kinds[i]:-text}"
  fi
done
# Every key that takes text takes it so.
for key in name license rights_owner reference; do
  case_file "yaml-$key" "\$a$key: off"$'\n'"/^$key:/d"
  read_metadata && fail "yaml: $key: off: read"
  [[ $metadata_error == *", line "*": $key is off, which YAML reads as a boolean, not as text" ]] ||
    fail "yaml: $key: off: $metadata_error"
done

# The package's own file reads.
metadata_file=$root/problem.yaml
read_metadata || fail "problem.yaml: $metadata_error"

# The job and the export, each in a copy of the tree with one change to problem.yaml: the line
# that changed, for the message.
changed_line() { grep -nxF -- "$2" "$tmp/$1/problem.yaml" | cut -d: -f1; }

copy_tree leading-zero problem.yaml 's/^  memory: 256$/  memory: 08/'
spawn doall_into leading-zero "$tmp/leading-zero" --build "$bare" --out "$tmp/leading-zero-out"
copy_tree tab problem.yaml 's/^  time_limit: 1$/\ttime_limit: 1/'
spawn doall_into tab "$tmp/tab" --build "$bare" --out "$tmp/tab-out"

# With no build tree yet, as a fresh clone: the job must stop before it builds anything.
mkdir "$tmp/clone"
cp -r "$root"/{CMakeLists.txt,cmake,doall.sh,problem.yaml,lib,solutions,validator,generator,testlib,runner,judge,tests,samples,statement,export} "$tmp/clone/"
changed "$tmp/clone/problem.yaml" 's/^  time_limit: 1$/  time_limit: 01/' || fail "clone: no change"
spawn doall_into clone "$tmp/clone"

copy_tree export problem.yaml 's/^  memory: 256$/&\n  memory: 64/'
spawn run_into export "$tmp/export/export/icpc.sh" "$build" "$tmp/export-tests" "$tmp/export-pkg"

# A CRLF file with a time limit of 0.08 s under which vorna_strict loops: the job must stop it at
# 80 ms. And a file with no line end after its last line, 64 MiB, whose job the report states.
copy_tree spins problem.yaml 's/^  time_limit: 1$/  time_limit: 0.08/;s/$/\r/'
fixture_build spins-build
rm "$tmp/spins-build/vorna_strict"
printf '#!/bin/sh\nwhile :; do :; done\n' >"$tmp/spins-build/vorna_strict"
chmod +x "$tmp/spins-build/vorna_strict"
spawn doall_into spins "$tmp/spins" --build "$tmp/spins-build" --out "$tmp/spins-out"
copy_tree unterminated problem.yaml 's/^  time_limit: 1$/  time_limit: 2.5/;s/^  memory: 256$/  memory: 64/'
printf '%s' "$(<"$tmp/unterminated/problem.yaml")" >"$tmp/unterminated/problem.yaml.new"
mv "$tmp/unterminated/problem.yaml.new" "$tmp/unterminated/problem.yaml"
[[ $(tail -c 1 "$tmp/unterminated/problem.yaml") != "" ]] || fail "unterminated: ends with a line end"
spawn doall_into unterminated "$tmp/unterminated" --build "$bare" --out "$tmp/unterminated-out"
wait

# Fails unless the run $1 stopped with status 1, nothing on stdout, and the message $2 alone.
stopped() {
  result "$1"
  [[ $status == 1 && -z $out && $err == "$2" ]] || fail "$1: status $status: $out $err"
}
file=$tmp/leading-zero/problem.yaml
stopped leading-zero "doall: $file, line $(changed_line leading-zero '  memory: 08'): limits.memory is 08$memory_rule"
[[ ! -e $tmp/leading-zero-out ]] || fail "leading-zero: DIR was made"
file=$tmp/tab/problem.yaml
stopped tab "doall: $file, line $(changed_line tab $'\ttime_limit: 1'): a tab; this file is indented and spaced with spaces only"
file=$tmp/clone/problem.yaml
stopped clone "doall: $file, line $(changed_line clone '  time_limit: 01'): limits.time_limit is 01$time_rule"
[[ ! -e $tmp/clone/build ]] || fail "clone: the job made build/ before it refused problem.yaml"
file=$tmp/export/problem.yaml
line=$(grep -nx '  memory: 64' "$file" | cut -d: -f1)
stopped export "icpc export: $file, line $line: limits.memory stands twice"
[[ ! -e $tmp/export-pkg ]] || fail "export: PKGDIR was made"

result spins
# At 80 ms of CPU time, or at the wall-clock bound that it gives, 3 * 80 ms and a second, should a
# loaded machine give the loop too little of the CPU.
[[ $status == 1 && $err == "judge: test 1"*": vorna_strict gave no answer (stopped at "@(*" 80 ms of CPU time"|*" 1.24 s "*)")" ]] ||
  fail "spins: status $status: $err"
result unterminated
[[ $status == 0 ]] || fail "unterminated: status $status: $err"
grep -qxF "limits: 2.5 s of CPU time, 64 MiB of memory and 4 MiB of output per run (problem.yaml)" <<<"$out" ||
  fail "unterminated: the report states other limits: $(grep '^limits' <<<"$out")"

finish "metadata"
