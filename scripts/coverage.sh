#!/usr/bin/env bash
# What no test runs. Builds the tests with clang's source-based coverage,
# runs them all, and lists every function under src/ that none of them
# entered, with its file and line. Each row of the dispatch table is a
# function of its own (its handler's instantiation), so an unrun row is
# listed by its message class and handler; a row of a data table (a
# responder's roles, a relay's rules) shows as the lines it alone reaches.
#
#   scripts/coverage.sh                    unrun functions, then a summary per file
#   scripts/coverage.sh src/stack/ src/QDGeneral.cpp
#                                          each line no test ran in those files
#
# A tool for finding what is unrun, not a figure to reach: nothing here
# fails on a number. A failing test is reported and its counts still kept.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-packages.sh cmake ninja-build clang-14 libclang-rt-14-dev llvm-14 jq libtinyxml-dev googletest \
  libgtest-dev
cmake --preset coverage >/dev/null
cmake --build --preset coverage
profiles=build/coverage/profiles
rm -rf "$profiles"
status=0
ctest --preset coverage >build/coverage/ctest.log 2>&1 || status=$?
tail -n 3 build/coverage/ctest.log
llvm-profdata-14 merge -sparse "$profiles"/*.profraw -o build/coverage/tests.profdata
binary=build/coverage/tests/qdstack_tests
# The sources are recorded relative to the tree, as seen from the build folder.
cov=(-instr-profile=build/coverage/tests.profdata "$binary" -path-equivalence=build/coverage,"$PWD")

if [ $# -gt 0 ]; then
  mapfile -t files < <(find "$@" -type f \( -name '*.cpp' -o -name '*.h' \) | sort)
  echo
  echo "==== lines no test runs (file:line: code)"
  # One file is shown without its name above it.
  llvm-cov-14 show "${cov[@]}" -show-line-counts -show-instantiations=false "${files[@]/#/$PWD/}" |
    awk -F'|' -v file="${files[0]}" '
      /^[^ ].*:$/ { file = substr($0, 1, length($0) - 1); sub(/^build\/coverage\//, "", file); next }
      NF >= 3 && $2 ~ /^ *0$/ && $3 !~ /^ *} *$/ { line = $1; gsub(/ /, "", line); code = $0; sub(/^[^|]*\|[^|]*\|/, "", code)
                                print file ":" line ":" code }'
  exit $status
fi

echo
echo "==== functions no test runs (file:line function)"
llvm-cov-14 export "${cov[@]}" -skip-expansions |
  jq -r '.data[0].functions[] | select(.count == 0) | select(.filenames[0] | test("(^|/)src/"))
         | "\(.filenames[0] | sub("^.*?(?=src/)"; "")):\(.regions[0][0]) \(.name | sub("^[^:]*:"; ""))"' |
  llvm-cxxfilt-14 | sort -t: -k1,1 -k2,2n | uniq |
  grep -v '^src/base/QDTrace.h:[0-9]* .*::\$_[0-9]*::operator()() const$' || true # each QD_LOG's limit; its line shows with the lines
echo
echo "==== per file"
llvm-cov-14 report "${cov[@]}" "$PWD/src/"
exit $status
