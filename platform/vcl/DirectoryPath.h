#pragma once
// Directory paths as the directory list handles them.

#include <functional>
#include <string>
#include <vector>

namespace FileCtrl {

// The directory the list shows for Path: an empty path is the current working directory; a
// relative one counts from it; ".", ".." and repeated separators are resolved in the text
// (links are not followed); no trailing separator except on "/"; and a path that is not an
// existing directory gives its nearest ancestor that is one ("/" at worst).
std::string ExpandDirectory(const std::string& Path);

// The names along an absolute, expanded path: "/a/b" gives {"/", "a", "b"}.
std::vector<std::string> PathLevels(const std::string& Dir);

// Text shortened in the middle with "..." so that Measure(result) <= MaxWidth, keeping as much
// of both ends as fits (the end a little more, it names the place); Text itself when it fits.
// Never splits a UTF-8 sequence.
std::string MinimizeMiddle(const std::string& Text, int MaxWidth, const std::function<int(const std::string&)>& Measure);

}  // namespace FileCtrl
