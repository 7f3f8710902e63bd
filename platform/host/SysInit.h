#pragma once
// The start-up unit every package module is built with. It provides the module's entry points
// and export directory and, when the module is attached, finds its language resource module
// and registers the module in the module list (undone when it is detached).
//
// A language resource module is a module of resources only, named after the package's file with
// the language as a suffix: DowserPackage.so.de_DE, else DowserPackage.so.de, for the language
// of LC_ALL, LC_MESSAGES or LANG (the first that is set; "C" and "POSIX" have none).

#include <string>
#include <vector>

#include "platform/rtl/UnitEntry.h"

// Each package defines its unit table (the units it uses in dependency order, its own last).
extern const System::TPackageInfoTable PackageUnitTable;

extern "C" {
// Initialises the units of the unit table, first to last.
__attribute__((visibility("default"))) void Initialize();
// Finalises them, last to first.
__attribute__((visibility("default"))) void Finalize();
// The unit table (listed in the export directory as "@GetPackageInfoTable").
__attribute__((visibility("default"))) const System::TPackageInfoTable* GetPackageInfoTable();
}

namespace SysInit {
void Initialization();
void Finalization();

// The files a language resource module of ModuleFile is looked for under, best first, for the
// locale text Locale (as LANG holds it, e.g. "de_DE.UTF-8").
std::vector<std::string> ResourceModuleCandidates(const std::string& ModuleFile, const std::string& Locale);
}  // namespace SysInit
