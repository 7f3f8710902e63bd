#pragma once
// A package module's export directory, in its section ".dowser.exports": the entry points the
// package loader looks up by name. Its names are the module format's own, so they may hold
// characters a linker's symbol table cannot ("@GetPackageInfoTable").

namespace Host {

inline constexpr const char* ExportSection = ".dowser.exports";

struct TExportEntry {
    const char* Name;
    const void* Address;
};

}  // namespace Host
