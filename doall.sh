#!/usr/bin/env bash
# From sources to a verified test set: build, check the reject set, generate, validate, answer,
# compare; with --icpc, the ICPC problem package too.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
default_seed=vorna
first=1 last=54 samples=2

usage() {
  cat <<EOF
Usage: ./doall.sh [--out DIR] [--icpc PKGDIR] [--build BUILD] [--] [GEN_ARG...]

Builds the package (Release, in build/), checks that the validator rejects every
input of tests/reject/, runs gen in DIR with GEN_ARG... as its command line (with
none, the fixed seed "$default_seed") for tests 3 to 54, copies the samples of
samples/ to DIR as tests 1 and 2, and then for each test 1 to 54 runs the
validator, stores the answer of vorna_strict as DIR/N.a and compares the answer
of vorna_plain with it. With --icpc, when every check has passed, it writes the
ICPC problem package (DOMjudge, Kattis) as PKGDIR/vorna/ and PKGDIR/vorna.zip.

  --out DIR      where the tests and answers go (default: testset in the build
                 tree, build/testset)
  --icpc PKGDIR  where the ICPC problem package goes
  --build BUILD  use the programs already built in the CMake build tree BUILD
                 as they are, and build nothing
  --help         show this text
  --             the rest are GEN_ARGs, even those that start with -

Exits 0 when every test is valid and vorna_strict answered every test; a WA of
vorna_plain is expected and reported, not a failure.
EOF
}

die() {
  echo "doall: $*" >&2
  exit 1
}

lacks_value() {
  echo "doall: $1 needs a value" >&2
  usage >&2
  exit 2
}

out='' pkg='' prebuilt=''
args=()
while (($#)); do
  case $1 in
    --out | --icpc | --build)
      (($# >= 2)) || lacks_value "$1"
      case $1 in
        --out) out=$2 ;;
        --icpc) pkg=$2 ;;
        --build) prebuilt=$2 ;;
      esac
      shift 2
      ;;
    --out=*) out=${1#*=}; shift ;;
    --icpc=*) pkg=${1#*=}; shift ;;
    --build=*) prebuilt=${1#*=}; shift ;;
    -h | --help) usage; exit 0 ;;
    --) shift; args+=("$@"); break ;;
    -*) echo "doall: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
((${#args[@]})) || args=("$default_seed")

programs=(gen validator vorna_strict vorna_plain)
if [[ -n $prebuilt ]]; then
  build=$(cd "$prebuilt" 2>/dev/null && pwd) || die "no build tree $prebuilt"
  for program in "${programs[@]}"; do
    [[ -x $build/$program ]] || die "$build holds no built $program"
  done
else
  build=$root/build
  log="$build/doall-build.log"
  mkdir -p "$build"
  if ! { [[ -f $build/CMakeCache.txt ]] || cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release; } >"$log" 2>&1 ||
    ! cmake --build "$build" --parallel "$(nproc)" --target programs >>"$log" 2>&1; then
    cat "$log" >&2
    die "the build failed"
  fi
fi

out=${out:-$build/testset}
mkdir -p "$out" || die "cannot create $out"
out=$(cd "$out" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Runs the command with its stderr in $scratch/err; the caller redirects its stdin. Fills $status.
run() {
  status=0
  "$@" 2>"$scratch/err" || status=$?
}

# Fills $message with what the last run wrote to stderr, on one line.
read_message() {
  message=
  IFS= read -r -d '' message <"$scratch/err" || true
  message=${message%$'\n'}
  message=${message//$'\n'/ }
}

for file in "$root"/tests/reject/*; do
  name=${file##*/}
  [[ $name == README.md ]] && continue
  run "$build/validator" <"$file"
  ((status == 3)) || die "validator gave exit status $status, not 3, to tests/reject/$name, which it must reject"
  read_message
  task=no
  [[ $message == "FAIL test contains numbers 1..5" ]] && task=yes
  [[ $task == yes && $name == 1to5-* || $task == no && $name != 1to5-* ]] ||
    die "validator rejected tests/reject/$name with the wrong message: $message"
done

(cd "$out" && exec "$build/gen" "${args[@]}") || die "gen failed"
cp "$root/samples/1" "$root/samples/2" "$out/" || die "cannot copy the samples to $out"

# A fresh working directory for every run of a solution, all made by one mkdir.
dirs=()
for ((n = first; n <= last; n++)); do dirs+=("$scratch/$n-strict" "$scratch/$n-plain"); done
mkdir "${dirs[@]}"

# Runs solution $1 in the fresh directory $2 on the test line $3; fills $answer, empty when the
# solution gave none, and $status.
solve() {
  local content=
  printf '%s\n' "$3" >"$2/vorna.in"
  (cd "$2" && exec "$1") </dev/null 2>"$scratch/err" && status=0 || status=$?
  answer=
  # An answer is exactly one digit 0 to 3 and a line end; read stops at a NUL byte and succeeds.
  if ((status == 0)) && [[ -f $2/vorna.out ]] && ! IFS= read -r -d '' content <"$2/vorna.out" &&
    [[ $content == [0-3]$'\n' ]]; then
    answer=${content%$'\n'}
  fi
}

format='%4s  %4s %4s %4s %4s  %6s %5s  %s\n'
# shellcheck disable=SC2059
printf "$format" test 'a[0]' 'a[1]' 'a[2]' 'a[3]' strict plain verdict
tests=0
wrong=()
for ((n = first; n <= last; n++)); do
  test=$out/$n
  [[ -f $test ]] || die "gen wrote no test $n"
  run "$build/validator" <"$test"
  ((status == 0)) || { read_message; die "test $n: validator rejected it (exit status $status): $message"; }
  # The validator has accepted the test, so these four values and a line end are all of it.
  read -r -a a <"$test"

  solve "$build/vorna_strict" "$scratch/$n-strict" "${a[*]}"
  [[ -n $answer ]] || { read_message; die "test $n: vorna_strict gave no answer (exit status $status): $message"; }
  strict=$answer
  printf '%s\n' "$strict" >"$out/$n.a"

  solve "$build/vorna_plain" "$scratch/$n-plain" "${a[*]}"
  plain=${answer:-RE}
  verdict=OK
  [[ $plain == "$strict" ]] || { verdict=WA; wrong+=("$n"); }
  ((n > samples)) || verdict+="  sample"

  # shellcheck disable=SC2059
  printf "$format" "$n" "${a[@]}" "$strict" "$plain" "$verdict"
  tests=$((tests + 1))
done

echo "$tests tests ($samples samples), ${#wrong[@]} WA${wrong[*]:+: ${wrong[*]}}"
echo "tests and answers of vorna_strict (N.a) are in $out"

if [[ -n $pkg ]]; then
  "$root/icpc/export.sh" "$build" "$out" "$pkg" || die "the ICPC export failed"
  pkg=$(cd "$pkg" && pwd)
  echo "ICPC problem package: $pkg/vorna and $pkg/vorna.zip"
fi
