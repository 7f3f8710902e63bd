# Using the latency fixture from a test script: whether it can run here, mounting it over a
# source directory at $work/mnt, and unmounting it. Sourced by a script that has set `bin` (where
# latencyfs was built) and defined `skip` (exits 77 with the reason) and `fail`; `work` (a
# directory of the script's own) must be set before mounting.

# Skips the script where the fixture was not built or FUSE is not allowed to run it.
fixture_usable() {
  [[ -x "$bin/latencyfs" ]] || skip "the latency fixture was not built (libfuse3-dev is missing: scripts/deps.sh)"
  [[ -e /dev/fuse ]] || skip "there is no /dev/fuse on this machine"
  if [[ $(id -u) -ne 0 ]] && ! command -v fusermount3 >/dev/null; then
    skip "not root and no fusermount3 (package fuse3)"
  fi
}

pid=
mounted() { grep -q " $work/mnt " /proc/self/mountinfo; }
# mount_fixture DELAY_US SOURCE: the fixture mirroring SOURCE at $work/mnt, waiting DELAY_US a
# round trip; skips where FUSE refuses the mount.
mount_fixture() {
  mkdir -p "$work/mnt"
  "$bin/latencyfs" --delay-us "$1" "$2" "$work/mnt" >"$work/out" 2>"$work/err" &
  pid=$!
  for _ in $(seq 1 100); do
    if grep -q ready "$work/out" && mounted; then return 0; fi
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid" 2>/dev/null || true
      pid=
      skip "FUSE is not allowed here: $(tr '\n' ' ' <"$work/err")"
    fi
    sleep 0.05
  done
  fail "the fixture did not come up within 5 s: $(cat "$work/err")"
}
# Ends the fixture, and takes its mount away if it is still there.
unmount() {
  if [[ -n "$pid" ]]; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=
  fi
  if mounted; then umount -l "$work/mnt" 2>/dev/null || fusermount3 -uz "$work/mnt" || true; fi
}
