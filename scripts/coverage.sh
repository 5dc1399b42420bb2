#!/usr/bin/env bash
# What no test runs. Builds the tests with clang's source-based coverage,
# runs them all, and lists every function under src/ that none of them
# entered, with its file and line. Each row of the dispatch table is a
# function of its own (its handler's instantiation), so an unrun row is
# listed by its message class and handler.
#
#   scripts/coverage.sh                  the unrun functions, then a summary per file
#   scripts/coverage.sh src/QDDispatch.cpp   that file line by line, counts in the margin
#                                        (a 0 marks a line no test ran)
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
cov=(-instr-profile=build/coverage/tests.profdata "$binary")

if [ $# -gt 0 ]; then
  llvm-cov-14 show "${cov[@]}" -show-line-counts "$@"
  exit $status
fi

echo
echo "==== functions no test runs (file:line function)"
llvm-cov-14 export "${cov[@]}" -skip-expansions src/ |
  jq -r '.data[0].functions[] | select(.count == 0) | select(.filenames[0] | test("(^|/)src/"))
         | "\(.filenames[0] | sub("^.*?(?=src/)"; "")):\(.regions[0][0]) \(.name | sub("^[^:]*:"; ""))"' |
  llvm-cxxfilt-14 | sort -t: -k1,1 -k2,2n | uniq
echo
echo "==== per file"
llvm-cov-14 report "${cov[@]}" src/
exit $status
