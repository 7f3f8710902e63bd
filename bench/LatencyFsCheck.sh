#!/usr/bin/env bash
# The latency fixture must mirror its source exactly, read-only, and make every round trip wait:
# a stat waits, the same stat again waits again (nothing cached), a big directory waits once for
# every page of records, and requests side by side wait side by side. Exits 77 (skipped), saying
# why, where the fixture was not built or FUSE is not allowed.
#   LatencyFsCheck.sh BINDIR
set -euo pipefail
bin=$1
skip() { echo "SKIPPED: bench_latencyfs, the latency fixture's own test: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$(dirname "$0")/LatencyFixture.sh"
fixture_usable

work=$(mktemp -d)
trap 'unmount; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

src=$work/src
mkdir -p "$src"/{a/b,.hidden,big}
printf 'the mirror reads the source\n' >"$src/a/text.txt"
truncate -s 123456 "$src/a/b/sized.bin"
touch "$src/.hidden/h.txt" "$src/top"
ln -s ../top "$src/a/link"
for i in $(seq 1 16); do touch "$src/a/b/f$i.txt"; done
# Enough records for several pages of a directory read.
(cd "$src/big" && seq -f 'a-rather-long-name-for-a-record-%04g' 1 1500 | xargs touch)

now_us() { echo "${EPOCHREALTIME/./}"; }

# Without waits: the mirror is the source, names, types, sizes, link targets and inode numbers.
mount_fixture 0 "$src"
listing() { (cd "$1" && find . -printf '%P %y %s %i %l\n' | sort); }
[[ "$(listing "$work/mnt")" == "$(listing "$src")" ]] || {
  diff <(listing "$src") <(listing "$work/mnt") | head -5 >&2
  fail "the mirror lists other entries than the source"
}
cmp -s "$src/a/text.txt" "$work/mnt/a/text.txt" || fail "a file reads otherwise through the mirror"
if touch "$work/mnt/a/new" 2>/dev/null || rm -f "$work/mnt/top" 2>/dev/null; then
  fail "the mirror can be written to"
fi
[[ -e "$src/top" ]] || fail "the mirror removed a file of its source"
unmount
mounted && fail "the fixture did not unmount when told to end"

# With waits of 50 ms.
delay_ms=50
mount_fixture $((delay_ms * 1000)) "$src"
ls "$work/mnt" >/dev/null  # the mount's root is looked up once by whatever comes first
elapsed_ms() {  # elapsed_ms COMMAND...: runs it, prints its wall time
  local t0
  t0=$(now_us)
  "$@" >/dev/null
  echo $((($(now_us) - t0) / 1000))
}
t=$(elapsed_ms stat "$work/mnt/top")
((t >= delay_ms)) || fail "a stat took $t ms, under one wait of $delay_ms ms"
t=$(elapsed_ms stat "$work/mnt/top")
((t >= delay_ms)) || fail "the same stat again took $t ms: something was cached"
# ls -f reads the names alone: the time is the directory reads'.
t=$(elapsed_ms ls -f "$work/mnt/big")
[[ $(ls -f "$work/mnt/big" | wc -l) -eq 1502 ]] || fail "the big directory lists otherwise through the mirror"
((t >= 3 * delay_ms)) || fail "reading a directory of 1500 records took $t ms, not a wait for each page"
# Sixteen stats side by side, each waiting for at least two round trips: one after the other they
# would take 1.6 s. (The kernel looks up a name it has never seen one at a time in a directory;
# names it has seen are checked again side by side. The benchmark times a walk after a first one.)
wait_all() { for j in $(jobs -p); do [[ $j == "$pid" ]] || wait "$j"; done; }
stat "$work/mnt"/a/b/f*.txt >/dev/null
t0=$(now_us)
for i in $(seq 1 16); do stat "$work/mnt/a/b/f$i.txt" >/dev/null & done
wait_all
t=$((($(now_us) - t0) / 1000))
((t < 16 * 2 * delay_ms / 2)) || fail "16 stats side by side took $t ms: requests are served one at a time"
unmount
mounted && fail "the fixture did not unmount when told to end"
echo "the fixture mirrors its source and waits $delay_ms ms a round trip, requests side by side"
