#pragma once
// A directory's place in its walk's order, as the helpers' queue sorts it. Internal to the
// read-ahead.
//
//   walk (3 bytes) | start (3 bytes) | index at level 1 (3) | index at level 2 (3) | ...
//
// The walk's own three bytes, three for the directory without a node that what lies below starts
// from, then for each level the directory's index among its parent's subdirectories, big-endian:
// byte order is then the walk's order (pre-order: a directory before everything below it, and
// that before its next sibling), and every place of a walk shares its first three bytes.

#include <cstddef>
#include <string>

namespace SysUtils {

// The place of the Index-th subdirectory of the directory at Parent (Index at most 0xFFFFFF; more
// share the last place). With an empty Parent, the first three bytes of a walk's places.
std::string ChildPlace(const std::string& Parent, size_t Index);

// The first place after every place that starts with Prefix (empty: none is after them all).
std::string PastPrefix(std::string Prefix);

}  // namespace SysUtils
