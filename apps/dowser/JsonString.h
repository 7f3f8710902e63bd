#pragma once
// JSON string literals for paths, which are bytes: valid UTF-8 is kept as it is, control
// characters, '"' and '\' are escaped, and each byte that is not part of a valid UTF-8 sequence
// becomes \udcXX (XX the byte), the lone-surrogate form that decoders with "surrogateescape"
// turn back into the same byte.

#include <string>
#include <string_view>

namespace Finder {

// Appends Text as a quoted JSON string to Out.
void AppendJsonString(std::string& Out, std::string_view Text);

}  // namespace Finder
