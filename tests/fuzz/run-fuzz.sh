#!/usr/bin/env bash
# run-fuzz.sh FUZZER SEEDS REGRESSIONS SECONDS
# Replays every regression case, then fuzzes for SECONDS starting from the seeds. New inputs go
# to a scratch folder, never into the repository; a crash is kept there and named in the output.
set -euo pipefail
fuzzer=$1 seeds=$2 regressions=$3 seconds=$4
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if compgen -G "$regressions/*" > /dev/null; then
  "$fuzzer" -runs=1 "$regressions"/*
fi
mkdir -p "$scratch/corpus" "$scratch/crash"
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$scratch/crash/" "$scratch/corpus" "$seeds" || {
  status=$?
  for f in "$scratch"/crash/*; do
    [[ -e "$f" ]] || continue
    keep="${TMPDIR:-/tmp}/$(basename "$fuzzer")-$(basename "$f")"
    cp "$f" "$keep"
    echo "fuzz failure input kept at $keep (add it to $regressions once fixed)"
  done
  exit "$status"
}
