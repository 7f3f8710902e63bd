#pragma once
// The base of the platform's exceptions: a message naming what failed.

#include <stdexcept>
#include <string>

namespace SysUtils {

// Visible from every library that holds a copy of its type information (its members are inline,
// so each user makes one), so that one thrown across a library's edge is caught by its type.
class __attribute__((visibility("default"))) Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
    std::string Message() const { return what(); }
};

}  // namespace SysUtils
