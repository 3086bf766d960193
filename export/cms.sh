#!/usr/bin/env bash
# Writes the task folder that CMS imports (its italy_yaml format) from a verified test set:
# PKGDIR/vorna/ and PKGDIR/vorna.zip, which holds the folder vorna/, both complete or neither
# replaced. CMS's importer takes a missing or misspelt key, or a count that does not add up, in
# silence, so the export checks the folder itself and writes nothing that fails. With --statement
# it takes that rendered statement PDF, else it renders one.
# Usage: export/cms.sh [--statement PDF] BUILD TESTSET PKGDIR   (./doall.sh --cms runs it once
# every check has passed; a jury imports the folder with cmsImportTask PKGDIR/vorna). BUILD is
# there for the command line the ICPC export has: the task folder needs nothing of the build.
set -euo pipefail

# shellcheck source=export/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
usage="usage: export/cms.sh [--statement PDF] BUILD TESTSET PKGDIR"
read_command_line 3 3 "$@"
tests=${args[1]}
# The score: the samples, public, as a group worth nothing, then every other test as one group
# that scores only when each of its tests is right, as the ICPC package's pass or fail.
groups=("0 $sample_count" "100 $((test_count - sample_count))")
public=0
for ((k = 1; k < sample_count; k++)); do public+=", $k"; done

# Stops the export with the message $*.
die() {
  echo "cms export: $*" >&2
  exit 1
}

# Stops unless CMS takes the short name and the limits as they are meant: it would refuse the
# name only at import, and read a limit written otherwise as another value or as none.
check_for_cms() {
  local time=${meta[limits.time_limit]} memory=${meta[limits.memory]}
  [[ $short_name =~ ^[A-Za-z0-9_-]+$ ]] ||
    die "the short name $short_name is not one that CMS takes (letters, digits, _ and - only)"
  [[ $time =~ ^(0|[1-9][0-9]*)(\.[0-9]+)?$ && $time =~ [1-9] ]] ||
    die "limits: time_limit is $time, not a positive number of seconds as CMS reads one"
  [[ $memory =~ ^[1-9][0-9]*$ ]] || die "limits: memory is $memory, not a positive whole number of MiB as CMS needs"
}

# Fills $in and $ans with the paths of test $1 and its answer: input/input0.txt for test 1.
test_paths() {
  in=input/input$(($1 - 1)).txt ans=output/output$(($1 - 1)).txt
}

# Prints the group list of task.yaml, [[POINTS, TESTS], ...].
group_list() {
  local group list=''
  for group in "${groups[@]}"; do list+=", [${group/ /, }]"; done
  echo "[${list#, }]"
}

# Prints task.yaml from the one set of metadata. The title is quoted, so that YAML reads any name
# as the text it is.
task_yaml() {
  local quoted=${title//\\/\\\\}
  quoted=${quoted//\"/\\\"}
  cat <<YAML
name: $short_name
title: "$quoted"
time_limit: ${meta[limits.time_limit]}
memory_limit: ${meta[limits.memory]}
infile: $short_name.in
outfile: $short_name.out
primary_language: en
n_input: $test_count
public_testcases: "$public"
score_type: GroupMin
score_type_parameters: $(group_list)
token_mode: disabled
YAML
}

# Stops unless the counts agree, as CMS does not check: n_input, the input files, the output
# files and the tests of the groups; and unless the public tests are the samples, and the group
# worth nothing holds them and no other test.
check_counts() {
  local group covered=0 k
  local -a inputs=("$package"/input/*) outputs=("$package"/output/*) shown
  IFS=, read -r -a shown <<<"$public"
  for group in "${groups[@]}"; do covered=$((covered + ${group#* })); done
  ((${#inputs[@]} == test_count && ${#outputs[@]} == test_count && covered == test_count)) ||
    die "counts: n_input is $test_count, but there are ${#inputs[@]} input files, ${#outputs[@]} output files" \
      "and $covered tests in the groups"
  [[ ${#shown[@]} == "$sample_count" && ${groups[0]} == "0 $sample_count" ]] ||
    die "public tests: $public, but the samples are the first $sample_count tests, in a group worth 0"
  for ((k = 0; k < sample_count; k++)); do
    { ((shown[k] == k)) && cmp -s "$package/input/input$k.txt" "$package_root/samples/$((k + 1))"; } ||
      die "public tests: test $k is not the sample samples/$((k + 1))"
  done
}

read_problem
read_solutions || die "$solutions_error"
check_for_cms
stage_package "${args[2]}"
mkdir "$package"/{input,output,statement,sol} || die "layout: cannot create the folders"
copy_tests test_paths
check_counts
task_yaml >"$package/task.yaml" || die "metadata: cannot write task.yaml"
put_statement statement/english.pdf
# Every solution as it is: CMS, too, gives a submission the test in vorna.in and takes its answer
# from vorna.out.
cp "${solutions[@]/#/$package_root/solutions/}" "$package/sol/" || die "solutions: cannot copy them"
seal_package folder
place_package
