#pragma once
// The component palette: the pages and the components registered on them, each with the
// package it came from, whose bitmap resource named after the class (in capitals) shows it.

#include <optional>
#include <string>
#include <vector>

#include "platform/host/Bitmap.h"
#include "platform/host/PackageLoader.h"
#include "platform/rtl/ClassRegistry.h"

namespace Host {

struct TPaletteEntry {
    std::string Page;
    const System::TMetaClass* Class = nullptr;
    std::string PackageFile;  // empty for a class registered outside any package
};

class TPalette {
public:
    // Installs itself as the host's RegisterComponents hook; the destructor restores the old one.
    TPalette();
    ~TPalette();
    TPalette(const TPalette&) = delete;
    TPalette& operator=(const TPalette&) = delete;

    // Pages in the order they first received a component.
    std::vector<std::string> Pages() const;
    std::vector<TPaletteEntry> Entries(const std::string& Page) const;
    const std::vector<TPaletteEntry>& Entries() const { return FEntries; }
    // Drops the entries of a package being unloaded.
    void Remove(const std::string& PackageFile);

    // The entry's palette bitmap (the BMP file), if its package has one.
    static std::optional<std::vector<uint8_t>> Bitmap(const TPaletteEntry& Entry);
    // A picture of the palette: one row a page, the components' bitmaps side by side.
    TRgbImage Render() const;

private:
    Classes::TRegisterComponentsProc FPrevious;
    std::vector<TPaletteEntry> FEntries;
};

}  // namespace Host
