#!/usr/bin/env bash
# A walk over a file system that makes every round trip wait gives exactly what the same walk
# gives over the tree itself: the same events in the same order, with the same values (--trace),
# and the same matches, on all cores and pinned to two, with its descriptors limited and not.
# There the walk is seen waiting and reads ahead with helpers, also where the cores alone would
# give it none; the check makes sure it did. Runs over the latency fixture; exits 77 (skipped),
# saying why, where the fixture was not built or FUSE is not allowed.
#   LatencyWalkCheck.sh BINDIR
set -euo pipefail
bin=$1
skip() { echo "SKIPPED: finder_latency_walk, a walk over the latency fixture: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

source "$(dirname "$0")/../../bench/LatencyFixture.sh"
fixture_usable
[[ -x "$bin/treegen" && -x "$bin/dowser" ]] || skip "treegen or dowser was not built"

work=$(mktemp -d)
trap 'unmount; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

# A tree with some depth and breadth, links to a directory and a directory with an extension,
# none of them entered.
src=$work/src
"$bin/treegen" --seed 7 --files 2000 --dirs 160 "$src" >/dev/null
first=$(find "$src" -mindepth 1 -maxdepth 1 -type d -name '[a-z]*' | sort | head -1)
ln -s "$first" "$src/linkdir"
mkdir -p "$src/with.ext/below"
touch "$src/with.ext/below/e.txt" "$src/with.ext/x.txt"

# 2 ms a round trip: a walk that read every directory itself, one round trip after another,
# would take seconds; the read-ahead's threads are there long enough to be seen.
mount_fixture 2000 "$src"

# The same command over the source and over the mirror, the mirror's paths named as the source's.
over() {  # over ROOT PREFIX... ARGS...: runs dowser with ROOT for @, its root shown as "ROOT"
  local root=$1
  shift
  local args=()
  for a in "$@"; do args+=("${a//@/$root}"); done
  "${prefix[@]}" "$bin/dowser" "${args[@]}" | sed "s|$root|ROOT|g"
}
# The most threads the running process PID had, looked at every few milliseconds until it ends.
most_threads() {
  local most=0 n
  while [[ -d /proc/$1/task ]]; do
    n=$(ls /proc/"$1"/task 2>/dev/null | wc -l)
    ((n > most)) && most=$n
    sleep 0.005
  done
  echo "$most"
}

checks=0
for cores in all two; do
  for limit in none 256; do
    prefix=()
    [[ $cores == two ]] && prefix+=(taskset -c 0,1)
    what="$cores cores, descriptor limit $limit"
    run() { if [[ $limit == none ]]; then over "$@"; else (ulimit -n "$limit" && over "$@"); fi; }
    for form in "--trace -r @ *.txt" "-r --below @ *" ; do
      read -r -a argv <<<"$form"
      run "$src" "${argv[@]}" >"$work/want"
      run "$work/mnt" "${argv[@]}" >"$work/got" || true
      [[ -s "$work/want" ]] || fail "$what: dowser $form found nothing over the source"
      if ! cmp -s "$work/want" "$work/got"; then
        diff "$work/want" "$work/got" | head -5 >&2
        fail "$what: dowser $form gives otherwise over the latency fixture"
      fi
      checks=$((checks + 1))
      [[ $form == --trace* ]] && cp "$work/got" "$work/trace"
    done
    # The walk over the mirror waits on every call: it reads ahead, with threads of its own.
    if [[ $limit == none ]]; then
      "${prefix[@]}" "$bin/dowser" -r --below "$work/mnt" '*.txt' >/dev/null &
      walker=$!
      threads=$(most_threads "$walker")
      wait "$walker"
      ((threads > 3)) || fail "$what: the walk over the latency fixture had $threads threads, no read-ahead helpers"
    fi
  done
done
# A process that walked the fixture keeps the helpers it started for it, but a walk over a tree
# that does not wait is read by no more of them at once than the cores give.
if [[ -x "$bin/readahead_probe" ]]; then
  for cores in all two; do
    prefix=()
    [[ $cores == two ]] && prefix+=(taskset -c 0,1)
    "${prefix[@]}" "$bin/readahead_probe" "$src" "$work/mnt" >"$work/probe" || fail "$cores cores: readahead_probe failed"
    read -r _ base < <(grep '^cores ' "$work/probe")
    read -r _ grown < <(grep '^grown ' "$work/probe")
    read -r _ reading < <(grep '^reading ' "$work/probe")
    ((grown > base)) || fail "$cores cores: no more helpers for the walk over the fixture ($base, then $grown)"
    ((reading > 0 && reading <= base)) ||
      fail "$cores cores: $reading helpers read at once over the tree after the fixture, where the cores give $base"
    checks=$((checks + 1))
  done
fi
# What the walk enters and does not, as over any tree.
if grep -q 'ROOT/linkdir/\|with\.ext/below' "$work/trace"; then fail "the walk entered a link or a directory with an extension"; fi
echo "$checks walks over the latency fixture gave what they give over the tree itself"
