#!/usr/bin/env bash
# test-summary.sh DIR SUITE...: the outcome of `make test` over all its suites, read from the
# JUnit files their ctest runs wrote (DIR/SUITE.xml). Prints a line for each suite, then one over
# all of them: "N passed, N failed", with ", N skipped" when any were. A test counts as skipped
# only when it was disabled or skipped itself; one that could not run (its program missing)
# fails, and so does a suite that wrote no results (its build failed, or it never ran), as one
# failure. Exits 0 only when nothing failed.
set -uo pipefail

dir=$1
shift

# "passed failed skipped" of one JUnit file.
count() {
  awk '
    /<testcase / {
      if (pending) failed++
      pending = 0
      if (/status="run"/) passed++
      else if (/status="disabled"/) skipped++
      else if (/status="notrun"/) pending = 1
      else failed++
      next
    }
    pending && /<skipped message="SKIP_/ { skipped++; pending = 0; next }
    pending && /<\/testcase>/ { failed++; pending = 0 }
    END { printf "%d %d %d\n", passed, failed, skipped }
  ' "$1"
}

all_passed=0 all_failed=0 all_skipped=0
for suite in "$@"; do
  file=$dir/$suite.xml
  if [[ ! -s $file ]]; then
    echo "$suite: no results (its build failed or it did not run)"
    all_failed=$((all_failed + 1))
    continue
  fi
  read -r passed failed skipped < <(count "$file")
  line="$suite: $passed passed, $failed failed"
  ((skipped > 0)) && line+=", $skipped skipped"
  echo "$line"
  all_passed=$((all_passed + passed)) all_failed=$((all_failed + failed)) all_skipped=$((all_skipped + skipped))
done

line="$all_passed passed, $all_failed failed"
((all_skipped > 0)) && line+=", $all_skipped skipped"
echo "$line"
((all_failed == 0))
