/*
 * Collects the component classes that get registered, by holding the RegisterComponents hook for
 * as long as a palette lives, and draws them as a picture. Each registration appends to one list,
 * and the pages are worked out from that list's order whenever they are asked for. Bitmaps are
 * fetched through the package loader at each call, so an entry's package must still be loaded for
 * its picture to be found.
 */
#include "platform/host/Palette.h"

#include <algorithm>

namespace Host {

TPalette::TPalette() {
    // The hook captures this, so the palette must stay at one address while installed. The
    // previous hook is kept but not called in the meantime.
    FPrevious = Classes::SetRegisterComponentsProc(
        [this](const std::string& Page, std::span<const System::TMetaClass* const> List) {
            // Null when no package is registering; the entry then gets an empty PackageFile, for
            // which Bitmap returns nothing.
            TPackage* P = RegisteringPackage();
            for (const System::TMetaClass* C : List) FEntries.push_back({Page, C, P ? P->FileName() : ""});
        });
}

// Palettes that overlap in time must be destroyed newest first, or a hook pointing at a dead
// palette would be put back.
TPalette::~TPalette() { Classes::SetRegisterComponentsProc(FPrevious); }

std::vector<std::string> TPalette::Pages() const {
    std::vector<std::string> Pages;
    for (const TPaletteEntry& E : FEntries)
        if (std::find(Pages.begin(), Pages.end(), E.Page) == Pages.end()) Pages.push_back(E.Page);
    return Pages;
}

std::vector<TPaletteEntry> TPalette::Entries(const std::string& Page) const {
    std::vector<TPaletteEntry> Out;
    for (const TPaletteEntry& E : FEntries)
        if (E.Page == Page) Out.push_back(E);
    return Out;
}

void TPalette::Remove(const std::string& PackageFile) {
    // The match is exact, so pass the name as FileName() gives it. An empty name would drop the
    // classes registered outside any package.
    std::erase_if(FEntries, [&](const TPaletteEntry& E) { return E.PackageFile == PackageFile; });
}

std::optional<std::vector<uint8_t>> TPalette::Bitmap(const TPaletteEntry& Entry) {
    TPackage* P = Entry.PackageFile.empty() ? nullptr : FindPackage(Entry.PackageFile);
    if (!P) return std::nullopt;
    std::string Name(Entry.Class->ClassName());
    std::transform(Name.begin(), Name.end(), Name.begin(), [](char C) { return C >= 'a' && C <= 'z' ? char(C - 32) : C; });
    const std::vector<TResource> Resources = P->Resources();
    const TResource* R = FindResource(Resources, Name, rtBitmap, LangEnglishUS);
    if (!R) return std::nullopt;
    return R->Data;
}

TRgbImage TPalette::Render() const {
    constexpr int Cell = 36, Icon = 32, Pad = 2;
    const std::vector<std::string> Pages = this->Pages();
    // Starting at 1, like the minimum of one row below, keeps an empty palette a valid 36 x 36
    // picture.
    size_t Widest = 1;
    for (const std::string& Page : Pages) Widest = std::max(Widest, Entries(Page).size());
    TRgbImage Out;
    Out.Width = static_cast<int>(Widest) * Cell;
    Out.Height = std::max<int>(1, static_cast<int>(Pages.size())) * Cell;
    Out.Pixels.assign(static_cast<size_t>(Out.Width) * static_cast<size_t>(Out.Height), 0xC0C0C0);
    for (size_t Row = 0; Row < Pages.size(); ++Row) {
        const std::vector<TPaletteEntry> Items = Entries(Pages[Row]);
        for (size_t Col = 0; Col < Items.size(); ++Col) {
            TRgbImage Glyph;
            if (auto Bmp = Bitmap(Items[Col])) Glyph = DecodeBmp(*Bmp);
            // The icon sits 2 pixels inside its cell: column 2 starts at 2 * 36 + 2 = 74 and ends
            // at 105, before the next cell at 108.
            const int X0 = static_cast<int>(Col) * Cell + Pad, Y0 = static_cast<int>(Row) * Cell + Pad;
            for (int Y = 0; Y < Icon; ++Y)
                for (int X = 0; X < Icon; ++X) {
                    // A component without a bitmap shows as a grey square.
                    uint32_t C = 0x808080;
                    // A bitmap smaller than 32 x 32 leaves the rest of the square grey; a larger
                    // one is cropped to its top left part.
                    if (X < Glyph.Width && Y < Glyph.Height)
                        C = Glyph.Pixels[static_cast<size_t>(Y) * static_cast<size_t>(Glyph.Width) + static_cast<size_t>(X)];
                    Out.Pixels[static_cast<size_t>(Y0 + Y) * static_cast<size_t>(Out.Width) + static_cast<size_t>(X0 + X)] = C;
                }
        }
    }
    return Out;
}

}  // namespace Host
