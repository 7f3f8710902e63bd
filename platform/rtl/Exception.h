#pragma once
// The base of the platform's exceptions: a message naming what failed.

#include <stdexcept>
#include <string>

namespace SysUtils {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
    std::string Message() const { return what(); }
};

}  // namespace SysUtils
