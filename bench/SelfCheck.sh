#!/usr/bin/env bash
# The benchmarks compare like with like only if the tools agree: on a generated tree and on a
# small tree of awkward cases, the reference walker, the parallel floor, GNU find, bfs and fd in
# the forms `make bench` runs them must list the same entries, and the finder what they list.
#   SelfCheck.sh BINDIR
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
"$bin/treegen" --seed 7 --files 6000 "$tree" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
same() {  # same NAME A B
  if [[ "$2" != "$3" ]]; then
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | head -5 >&2
    fail "$1"
  fi
}

have() { command -v "$1" >/dev/null; }
# The search of `dowser -r --below DIR MASK` in each peer's terms: enter no directory whose name
# has a '.', search only below DIR, follow DIR where it is a link and no link below it (-H; fd
# does so by default). GNU find's -mindepth is global, so the depth test is a -path.
find_below() { find -H "$1" -mindepth 1 -type d -name '*.*' -prune -o -path "$1/*/*" -iname "$2" -print; }
bfs_below() { bfs -H "$1" -mindepth 1 -type d -name '*.*' -prune -o -path "$1/*/*" -iname "$2" -print; }
fd_below() { fdfind -u -g -i --min-depth 2 -E '*.*/' "$2" "$1"; }

below=(-r)
if [[ -x "$bin/dowser" ]] && "$bin/dowser" --help 2>&1 | grep -q -- --below; then below=(-r --below); fi

# Every tool's --below listing of DIR for MASK must be the reference walker's; prints that.
agree_below() {  # agree_below DIR MASK
  local ref
  ref=$("$bin/refwalk" --below "$1" "$2" | sort)
  same "the parallel floor and the reference walker differ for $2 in $1" "$("$bin/floorwalk" "$1" "$2" | sort)" "$ref"
  same "the parallel floor on 64 threads and the reference walker differ for $2 in $1" \
    "$("$bin/floorwalk" --threads 64 "$1" "$2" | sort)" "$ref"
  same "the parallel floor on one thread and the reference walker differ for $2 in $1" \
    "$("$bin/floorwalk" --threads 1 "$1" "$2" | sort)" "$ref"
  same "GNU find and the reference walker differ for $2 in $1" "$(find_below "$1" "$2" | sort)" "$ref"
  if have bfs; then same "bfs and the reference walker differ for $2 in $1" "$(bfs_below "$1" "$2" | sort)" "$ref"; fi
  if have fdfind; then same "fd and the reference walker differ for $2 in $1" "$(fd_below "$1" "$2" | sort)" "$ref"; fi
  if [[ -x "$bin/dowser" ]]; then
    same "dowser ${below[*]} and the reference walker differ for $2 in $1" \
      "$("$bin/dowser" "${below[@]}" "$1" "$2" | sort)" "$ref"
  fi
  printf '%s\n' "$ref"
}

# Masks that match no directory name with an extension: the peers prune those unlisted, the walk
# lists them.
for mask in '*.cpp' '*.H' 'alpha_*' '*_1?.txt'; do
  ref=$(agree_below "$tree" "$mask")
  [[ -n "$ref" ]] || fail "the reference walker found nothing for $mask"
done

# Under a low descriptor limit the floor opens by path what it cannot hold open: nothing is lost.
ref=$("$bin/refwalk" --below "$tree" '*.cpp' | sort)
for fds in 12 32; do
  got=$(ulimit -n "$fds" && "$bin/floorwalk" --threads 8 "$tree" '*.cpp' | sort)
  same "the parallel floor under ulimit -n $fds and the reference walker differ" "$got" "$ref"
done

# The awkward cases: a directory with an extension straight below DIR (GNU find with a second
# -mindepth never prunes it), a hidden one, links to a directory (never entered) and to a file
# (listed), a match in DIR itself (not searched), and DIR given as a link (followed).
odd=$work/odd
mkdir -p "$odd"/{a/b,x.old/deep,.hidden,other}
touch "$odd"/top.txt "$odd"/a/one.txt "$odd"/a/.two.txt "$odd"/a/b/three.TXT "$odd"/x.old/four.txt \
  "$odd"/x.old/deep/five.txt "$odd"/.hidden/six.txt "$odd"/other/seven.txt
ln -s ../other "$odd"/a/linkdir
ln -s one.txt "$odd"/a/alias.txt
ln -s nowhere "$odd"/a/dangling.txt
want=$(printf '%s\n' "$odd"/a/.two.txt "$odd"/a/alias.txt "$odd"/a/b/three.TXT "$odd"/a/dangling.txt \
  "$odd"/a/one.txt "$odd"/other/seven.txt | sort)
got=$(agree_below "$odd" '*.txt')
same "the reference walker's listing of the awkward cases is wrong" "$got" "$want"
ln -s odd "$work/oddlink"
got=$(agree_below "$work/oddlink" '*.txt')
same "the reference walker's listing of the awkward cases through a link to DIR is wrong" "$got" \
  "$(sed "s|^$odd/|$work/oddlink/|" <<<"$want")"

ref=$("$bin/refwalk" -r "$tree" '*.cpp' | sort)
fnd=$(find "$tree" -mindepth 1 -type d -name '*.*' -prune -o -iname '*.cpp' -print | sort)
same "reference walker -r and find differ" "$ref" "$fnd"
if [[ ${#below[@]} -eq 2 ]]; then  # a finder whose -r includes DIR's own entries
  same "dowser -r and the reference walker differ" "$("$bin/dowser" -r "$tree" '*.cpp' | sort)" "$ref"
fi
ref=$("$bin/refwalk" "$tree" '*.h' | sort)
fnd=$(find "$tree" -mindepth 1 -maxdepth 1 -iname '*.h' -print | sort)
same "reference walker (one directory) and find differ" "$ref" "$fnd"
[[ -n "$ref" ]] || fail "the tree's top holds no *.h"
if [[ ${#below[@]} -eq 2 ]]; then
  same "dowser (one directory) and the reference walker differ" "$("$bin/dowser" "$tree" '*.h' | sort)" "$ref"
fi
# What bench_pass times must be the same walk: as many matches in every pass as the finder lists.
if [[ -x "$bin/bench_pass" ]]; then
  small=$work/small
  "$bin/treegen" --seed 3 --files 500 "$small" >/dev/null
  want=$("$bin/refwalk" --below "$small" '*.cpp' | wc -l)
  out=$("$bin/bench_pass" '*.cpp' "$small" "$tree")
  got=$(awk 'NR == 1 { print $3 }' <<<"$out")
  [[ "$got" == "$want" ]] || fail "bench_pass counts $got matches in the small tree, the reference walker $want"
  got=$(awk 'NR == 2 { print $3 }' <<<"$out")
  want=$("$bin/refwalk" --below "$tree" '*.cpp' | wc -l)
  [[ "$got" == "$want" ]] || fail "bench_pass counts $got matches in the tree, the reference walker $want"
fi
have bfs || echo "note: bfs is not installed (scripts/deps.sh --bench): its form was not checked"
have fdfind || echo "note: fd is not installed (scripts/deps.sh --bench): its form was not checked"
echo "the tools agree"
