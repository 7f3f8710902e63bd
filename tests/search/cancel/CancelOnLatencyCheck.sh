#!/usr/bin/env bash
# Cancelling passes over a file system that makes every round trip wait: each cancelled pass
# reports a prefix of the whole pass and then completes, and a cancel is never waited out (the
# read-ahead helpers' waits end too). The bound is one only a hang would miss; the figures are
# printed for the reader. Exits 77 (skipped), saying why, where the fixture was not built or FUSE
# is not allowed.
#   CancelOnLatencyCheck.sh BINDIR
set -euo pipefail
bin=$1
skip() { echo "SKIPPED: search_cancel_latency, cancels over the latency fixture: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$(dirname "$0")/../../../bench/LatencyFixture.sh"
fixture_usable
[[ -x "$bin/treegen" && -x "$bin/cancel_probe" ]] || skip "treegen or cancel_probe was not built"

work=$(mktemp -d)
trap 'unmount; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

"$bin/treegen" --seed 11 --files 2000 --dirs 160 "$work/src" >/dev/null
mount_fixture 2000 "$work/src"
for cores in all two; do
  prefix=()
  [[ $cores == two ]] && prefix+=(taskset -c 0,1)
  out=$("${prefix[@]}" "$bin/cancel_probe" "$work/mnt" 30) || fail "$cores cores: $out"
  read -r _ n _ median _ worst <<<"$out"
  # A whole pass over the mirror takes far longer than this: a cancel that waited it out misses.
  awk -v w="$worst" 'BEGIN { exit !(w < 2000) }' || fail "$cores cores: a cancel took $worst ms to complete"
  echo "$cores cores: $n cancels, from Cancel to OnComplete median $median ms, worst $worst ms"
done
