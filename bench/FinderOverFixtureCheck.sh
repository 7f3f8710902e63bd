#!/usr/bin/env bash
# Across a file system whose calls wait, the finder's walk takes what its read-ahead helpers
# prepare as it is, and knows the directories it enters by the stat of what the helpers opened
# (the fixture's listings are not taken for identities): it must still list what it lists of the
# same tree on the local disk, line for line and in the same order, plain and with -l, links not
# entered and nothing lost. Exits 77 (skipped), saying why, where the fixture was not built or
# FUSE is not allowed.
#   FinderOverFixtureCheck.sh BINDIR
set -euo pipefail
bin=$1
# As root, in a mount namespace of its own: the bind mount below cannot outlive the script.
if [[ $(id -u) -eq 0 && -z "${FINDER_OVER_FIXTURE_NS:-}" ]] && command -v unshare >/dev/null &&
   unshare --mount --propagation private true 2>/dev/null; then
  FINDER_OVER_FIXTURE_NS=1 exec unshare --mount --propagation private bash "$0" "$@"
fi
skip() { echo "SKIPPED: bench_finder_over_fixture: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
[[ -x "$bin/dowser" ]] || skip "the finder was not built"

source "$(dirname "$0")/LatencyFixture.sh"
fixture_usable

work=$(mktemp -d)
bound=
trap 'unmount; [[ -z "$bound" ]] || umount -l "$bound"; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

src=$work/src
"$bin/treegen" --seed 3 --files 1500 "$src" >/dev/null
# Awkward cases among them: links to directories above and beside (never entered), a directory
# with an extension (not entered), a hidden one, an empty one, one deep chain.
ln -s .. "$src/up"
first=$(find "$src" -mindepth 1 -maxdepth 1 -type d ! -name '*.*' | sort | head -1)
ln -s "$first" "$src/beside"
mkdir -p "$src/Kept.d" "$src/.hidden" "$src/empty" "$src/c1/c2/c3/c4/c5/c6"
touch "$src/Kept.d/no.txt" "$src/.hidden/h.txt" "$src/c1/c2/c3/c4/c5/c6/deep.txt" "$src/c1/c2/mid.txt"
# As root, a loop through a bind mount as well: the walk knows it by the identities it takes.
if [[ -n "${FINDER_OVER_FIXTURE_NS:-}" ]] && mkdir "$src/c1/c2/loop" && mount --bind "$src/c1" "$src/c1/c2/loop" 2>/dev/null; then
  bound=$src/c1/c2/loop
fi

# A tenth of a millisecond or more a round trip: the walk's calls wait, so it trusts the helpers.
mount_fixture 300 "$src"
# Plain, the reference walker (one thread, no read-ahead) says what is to be listed, but for the
# loop: it goes once round before it sees it, where the finder enters no directory that is one
# of those it is in. With -l, the finder on the source.
for args in "" "-l"; do
  if [[ -z "$args" ]]; then
    want=$(timeout 60 "$bin/refwalk" --below "$src" '*.txt' | sed "s|$src|ROOT|g" | grep -v '^ROOT/c1/c2/loop/')
  else
    want=$("$bin/dowser" -r --below -l "$src" '*.txt' | sed "s|$src|ROOT|g")
  fi
  # shellcheck disable=SC2086
  got=$(timeout 60 "$bin/dowser" -r --below $args "$work/mnt" '*.txt' | sed "s|$work/mnt|ROOT|g")
  [[ -n "$want" ]] || fail "the walk of the source listed nothing"
  if [[ "$got" != "$want" ]]; then
    diff <(printf '%s\n' "$want") <(printf '%s\n' "$got") | head -5 >&2
    fail "across the fixture the finder lists otherwise than the source asks for (dowser -r --below $args)"
  fi
done
echo "the finder lists the same across the fixture: $(printf '%s\n' "$want" | wc -l) lines${bound:+, a loop through a bind mount among them}"
