#pragma once
// A module's file read as an ELF shared object: its sections by name, so that the loader can
// read a module's resources before loading it and find its export directory once loaded.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Exception.h"

namespace Host {

// A file that cannot be a package, or a package that cannot be loaded.
class EPackageError : public SysUtils::Exception {
public:
    using SysUtils::Exception::Exception;
};

struct TModuleSection {
    std::string Name;
    uint64_t Address = 0;  // where it sits in the loaded module, relative to the base
    uint64_t Offset = 0;   // where it sits in the file
    uint64_t Size = 0;
    uint32_t Type = 0;
};

class TModuleFile {
public:
    // Reads the section headers; throws EPackageError for a file that is not a 64-bit
    // little-endian ELF shared object. What is not a regular file (a FIFO, a device) is refused
    // before anything is read from it, so that nothing can keep the reader waiting.
    explicit TModuleFile(const std::string& Path);
    ~TModuleFile();
    TModuleFile(const TModuleFile&) = delete;
    TModuleFile& operator=(const TModuleFile&) = delete;

    const std::string& Path() const { return FPath; }
    // A section by name, or null.
    const TModuleSection* Section(std::string_view Name) const;
    // A section's bytes as the file holds them (before any relocation).
    std::vector<uint8_t> Read(const TModuleSection& Section) const;

private:
    std::string FPath;
    int FFd = -1;         // the file as it was checked; every read goes through it
    uint64_t FLength = 0;  // its length then
    std::vector<TModuleSection> FSections;
};

}  // namespace Host
