#!/usr/bin/env bash
# Static analysis of the programs, the kernels, the limits, the platform library and the plug-in loader: clang-tidy (checks in .clang-tidy)
# and cppcheck. Both must report nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake -S . -B build/lint -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ >/dev/null
# The other targets' seam files are not in this build's compile database.
sources=$(git ls-files 'driver/*.cpp' 'kernels/*.cpp' 'measure/*.cpp' 'cores/*.cpp' 'limits/*.cpp' \
  'plugin/*.cpp' 'check/*.cpp' 'platform/*.cpp' | grep -v -E '_(windows|aarch64)\.cpp$')

echo "-- clang-tidy"
status=0
# shellcheck disable=SC2086
report=$(clang-tidy -p build/lint --quiet $sources 2>&1) || status=$?
# Hide only the counts of warnings in system headers, which the checks ignore.
grep -v 'warnings generated\.$' <<<"$report" || true
[ "$status" -eq 0 ] || { echo "clang-tidy found problems"; exit 1; }

echo "-- cppcheck"
# shellcheck disable=SC2086
cppcheck --std=c++20 --language=c++ --enable=warning,style,performance,portability \
  --inline-suppr --error-exitcode=1 --quiet -Idriver -Ikernels -Imeasure -Icores -Ilimits \
  -Iplugin -Icheck -Iplatform \
  --suppress=missingIncludeSystem $sources
