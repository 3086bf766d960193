# shellcheck shell=bash disable=SC2034
# What the shell tests share; sourced with the build tree to test as the script's argument.
# Sets $root, $build and a scratch $tmp, and counts failed checks for finish.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:?usage: ${BASH_SOURCE[1]} BUILD}" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

# Ends the script with the outcome of the checks named $1.
finish() {
  if ((failures)); then
    echo "$failures $1 checks failed" >&2
    exit 1
  fi
  echo "$1 checks passed"
}
