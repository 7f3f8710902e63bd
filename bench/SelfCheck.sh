#!/usr/bin/env bash
# The benchmarks compare like with like only if the tools agree: on a generated tree the reference
# walker must list what GNU find's equivalent expression lists, and the finder what the reference
# walker lists.
#   SelfCheck.sh BINDIR
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
"$bin/treegen" --seed 7 --files 6000 "$tree" >/dev/null

fail() { echo "FAIL: $*"; exit 1; }
same() {  # same NAME A B
  if [[ "$2" != "$3" ]]; then
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") | head -5
    fail "$1"
  fi
}

below=(-r)
if [[ -x "$bin/dowser" ]] && "$bin/dowser" --help 2>&1 | grep -q -- --below; then below=(-r --below); fi

# Masks that match no directory name with an extension: find prunes those, the walk lists them.
for mask in '*.cpp' '*.H' 'alpha_*' '*_1?.txt'; do
  ref=$("$bin/refwalk" --below "$tree" "$mask" | sort)
  [[ -n "$ref" ]] || fail "the reference walker found nothing for $mask"
  fnd=$(find "$tree" -mindepth 1 -type d -name '*.*' -prune -o -mindepth 2 -iname "$mask" -print | sort)
  same "reference walker --below and find differ for $mask" "$ref" "$fnd"
  if [[ -x "$bin/dowser" ]]; then
    dws=$("$bin/dowser" "${below[@]}" "$tree" "$mask" | sort)
    same "dowser ${below[*]} and the reference walker differ for $mask" "$dws" "$ref"
  fi
done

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
echo "the tools agree"
