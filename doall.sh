#!/usr/bin/env bash
# From sources to a verified test set: build, generate, validate, answer, compare.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
build="$root/build"
default_seed=vorna

usage() {
  cat <<EOF
Usage: ./doall.sh [--out DIR] [--] [GEN_ARG...]

Builds the package (Release, in build/), runs gen in DIR with GEN_ARG... as its
command line (with none, the fixed seed "$default_seed"), checks that the validator
rejects every input of tests/reject/, and then for each test 3 to 54 runs the
validator, stores the answer of vorna_strict as DIR/N.a and compares the
answer of vorna_plain with it.

  --out DIR   where the tests and answers go (default: build/testset)
  --help      show this text
  --          the rest are GEN_ARGs, even those that start with -

Exits 0 when every test is valid and vorna_strict answered every test; a WA of
vorna_plain is expected and reported, not a failure.
EOF
}

die() {
  echo "doall: $*" >&2
  exit 1
}

out="$build/testset"
args=()
while (($#)); do
  case $1 in
    --out)
      (($# >= 2)) || { usage >&2; exit 2; }
      out=$2
      shift 2
      ;;
    --out=*) out=${1#--out=}; shift ;;
    -h | --help) usage; exit 0 ;;
    --) shift; args+=("$@"); break ;;
    -*) echo "doall: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
((${#args[@]})) || args=("$default_seed")

log="$build/doall-build.log"
mkdir -p "$build"
if ! { [[ -f $build/CMakeCache.txt ]] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release; } >"$log" 2>&1 ||
  ! cmake --build "$build" --parallel "$(nproc)" --target gen validator vorna_strict vorna_plain >>"$log" 2>&1; then
  cat "$log" >&2
  die "the build failed"
fi

mkdir -p "$out" || die "cannot create $out"
out=$(cd "$out" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs program $1 on stdin $2 in directory $3 (default: the scratch directory); fills $status
# and $message (its stderr, on one line).
run() {
  status=0
  (cd "${3:-$scratch}" && "$1") <"$2" 2>"$scratch/err" || status=$?
  message=$(tr '\n' ' ' <"$scratch/err")
}

for file in "$root"/tests/reject/*; do
  name=${file##*/}
  [[ $name == README.md ]] && continue
  run "$build/validator" "$file"
  ((status == 3)) || die "validator gave exit status $status, not 3, to tests/reject/$name, which it must reject"
  task=no
  [[ $(<"$scratch/err") == "FAIL test contains numbers 1..5" ]] && task=yes
  [[ $task == yes && $name == 1to5-* || $task == no && $name != 1to5-* ]] ||
    die "validator rejected tests/reject/$name with the wrong message: $message"
done

(cd "$out" && "$build/gen" "${args[@]}") || die "gen failed"

# Runs solution $1 on test $2 in a fresh directory; fills $answer, or $status and $message.
solve() {
  local dir
  dir=$(mktemp -d "$scratch/run.XXXXXX")
  cp "$2" "$dir/vorna.in"
  run "$1" /dev/null "$dir"
  answer=
  # An answer is exactly one digit 0 to 3 and a line end.
  if ((status == 0)) && [[ -f $dir/vorna.out && $(wc -c <"$dir/vorna.out") -eq 2 ]]; then
    answer=$(<"$dir/vorna.out")
    [[ $answer =~ ^[0-3]$ ]] || answer=
  fi
}

format='%4s  %4s %4s %4s %4s  %6s %5s  %s\n'
# shellcheck disable=SC2059
printf "$format" test 'a[0]' 'a[1]' 'a[2]' 'a[3]' strict plain verdict
tests=0
wrong=()
for n in $(seq 3 54); do
  test=$out/$n
  [[ -f $test ]] || die "gen wrote no test $n"
  run "$build/validator" "$test"
  ((status == 0)) || die "test $n: validator rejected it (exit status $status): $message"

  solve "$build/vorna_strict" "$test"
  [[ -n $answer ]] || die "test $n: vorna_strict gave no answer (exit status $status): $message"
  strict=$answer
  printf '%s\n' "$strict" >"$out/$n.a"

  solve "$build/vorna_plain" "$test"
  plain=${answer:-RE}
  verdict=OK
  [[ $plain == "$strict" ]] || { verdict=WA; wrong+=("$n"); }

  read -r a0 a1 a2 a3 <"$test"
  # shellcheck disable=SC2059
  printf "$format" "$n" "$a0" "$a1" "$a2" "$a3" "$strict" "$plain" "$verdict"
  tests=$((tests + 1))
done

echo "$tests tests, ${#wrong[@]} WA${wrong[*]:+: ${wrong[*]}}"
echo "tests and answers of vorna_strict (N.a) are in $out"
