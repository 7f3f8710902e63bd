#pragma once
// The designer's file name box: a plain line of text the user types a path into, exactly as
// typed (no completion rewrites it), with Browse... for the toolkit's file chooser.

#include <optional>
#include <string>

namespace Ide {

// Asks for a path under Title, starting with Initial; nothing when the user cancels or leaves
// the box empty. A relative path is taken as typed, relative to the working directory.
std::optional<std::string> AskPath(const std::string& Title, const std::string& Initial);

}  // namespace Ide
