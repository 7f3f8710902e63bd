#pragma once
// The package loader: checks a module is a package the designer can use and that the packages
// it requires are present, loads it (its start-up code registers it in the module list),
// initialises its units and calls the Register procedure of each unit it contains. Unloading
// takes out what it registered, finalises the units and detaches the module.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/ModuleFile.h"
#include "platform/host/PackageInfo.h"
#include "platform/host/ResourceTable.h"
#include "platform/rtl/MetaClass.h"

namespace Host {

class TPackage {
public:
    ~TPackage();
    TPackage(const TPackage&) = delete;
    TPackage& operator=(const TPackage&) = delete;

    const std::string& FileName() const { return FFileName; }
    // The file name without its directory and extension: "DowserPackage".
    std::string Name() const;
    const TPackageInfo& Info() const { return FInfo; }
    // The module's base address, as the module list knows it.
    const void* Instance() const { return FInstance; }

    // The file the module list says its resources come from (a language resource module or the
    // package itself), and those resources.
    std::string ResourceFileName() const;
    std::vector<TResource> Resources() const;
    // The "DESCRIPTION" resource's text.
    std::string Description() const;
    // The description string the module carries beside its resources.
    std::string ModuleDescription() const;

    // An entry point by its name in the module's export directory, else by its name in the
    // dynamic symbol table; null when there is neither.
    void* GetProcAddress(std::string_view Name) const;

    // The component classes its units registered for the palette.
    const std::vector<const System::TMetaClass*>& RegisteredClasses() const { return FClasses; }

private:
    friend std::unique_ptr<TPackage> LoadPackage(const std::string& Path);
    TPackage() = default;
    void Unload();

    std::string FFileName;
    TPackageInfo FInfo;
    void* FHandle = nullptr;
    const void* FInstance = nullptr;
    std::vector<std::pair<std::string, const void*>> FExports;
    std::vector<void*> FRequired;  // required packages this loader had to load itself
    std::vector<const System::TMetaClass*> FClasses;
    bool FInitialized = false;
};

// Loads the package at Path. Throws EPackageError naming the file and what is wrong: not a
// package, a run-time-only package, a missing entry point, a required package that is missing,
// a package loaded already (by its name, or by its main unit under another file name: then the
// message names both files).
std::unique_ptr<TPackage> LoadPackage(const std::string& Path);

// The packages loaded now, in load order.
std::vector<TPackage*> LoadedPackages();
// A loaded package by name (case-insensitive) or file name, or null.
TPackage* FindPackage(std::string_view NameOrFile);
// The package whose Register procedures are running, or null.
TPackage* RegisteringPackage();

// The resources of a module file, read without loading it; throws EPackageError.
std::vector<TResource> ReadModuleResources(const std::string& Path);

// The name under which the toolchain exports a unit's procedure: Unit::Name().
std::string UnitProcSymbol(std::string_view Unit, std::string_view Proc);

}  // namespace Host
