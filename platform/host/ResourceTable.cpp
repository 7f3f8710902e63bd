/*
 * Writes and reads the resource table and converts its text between UTF-8 and UTF-16LE. Building
 * reserves the header and entry slots, appends each name and data block behind them and writes the
 * offsets back into the slots. Parsing follows those offsets, checks them against the table's size
 * and copies the bytes out, so its result does not depend on the table's memory. Numbers are
 * handled a byte at a time, so neither alignment nor the host's byte order matters.
 */
#include "platform/host/ResourceTable.h"

#include <cstring>

#include "platform/rtl/MetaClass.h"

namespace Host {

namespace {

// Overwrites four bytes that must already exist in Out; it does not grow the vector.
void Put32(std::vector<uint8_t>& Out, size_t At, uint32_t V) {
    for (int I = 0; I < 4; ++I) Out[At + static_cast<size_t>(I)] = static_cast<uint8_t>(V >> (8 * I));
}

uint32_t Get32(std::span<const uint8_t> In, size_t At) {
    if (At + 4 > In.size()) throw EResourceError("The resource table is cut short");
    uint32_t V = 0;
    for (int I = 0; I < 4; ++I) V |= static_cast<uint32_t>(In[At + static_cast<size_t>(I)]) << (8 * I);
    return V;
}

// Pads with zeros to the next multiple of four: 39 bytes become 40, and 40 stay 40.
void Align4(std::vector<uint8_t>& Out) {
    while (Out.size() % 4) Out.push_back(0);
}

constexpr size_t HeaderSize = 16;
constexpr size_t EntrySize = 20;

}  // namespace

std::vector<uint8_t> BuildResourceTable(const std::vector<TResource>& Resources) {
    // With two resources the slots take 16 + 2 * 20 = 56 bytes, so the first name lands at offset
    // 56.
    std::vector<uint8_t> Out(HeaderSize + EntrySize * Resources.size(), 0);
    std::memcpy(Out.data(), "DRES", 4);
    Put32(Out, 4, 1);
    Put32(Out, 8, static_cast<uint32_t>(Resources.size()));
    for (size_t I = 0; I < Resources.size(); ++I) {
        const TResource& R = Resources[I];
        const size_t E = HeaderSize + EntrySize * I;
        // Out's size is the offset of whatever is appended next. For a single resource "Ab" with 5
        // data bytes, the name is at 36, its NUL at 38, the data at 40 after padding, and the
        // total is 48.
        Put32(Out, E, static_cast<uint32_t>(Out.size()));
        for (char C : R.Name) Out.push_back(static_cast<uint8_t>(C >= 'a' && C <= 'z' ? C - 32 : C));
        Out.push_back(0);
        Align4(Out);
        Put32(Out, E + 4, R.Type);
        Put32(Out, E + 8, R.Language);
        Put32(Out, E + 12, static_cast<uint32_t>(Out.size()));
        Put32(Out, E + 16, static_cast<uint32_t>(R.Data.size()));
        Out.insert(Out.end(), R.Data.begin(), R.Data.end());
        Align4(Out);
    }
    // The total is known only now that every block has been appended and padded.
    Put32(Out, 12, static_cast<uint32_t>(Out.size()));
    return Out;
}

std::vector<TResource> ParseResourceTable(std::span<const uint8_t> Table) {
    if (Table.size() < HeaderSize || std::memcmp(Table.data(), "DRES", 4) != 0)
        throw EResourceError("Not a resource table");
    if (Get32(Table, 4) != 1) throw EResourceError("Unknown resource table version " + std::to_string(Get32(Table, 4)));
    const uint32_t Count = Get32(Table, 8);
    const uint32_t Total = Get32(Table, 12);
    if (Total > Table.size() || HeaderSize + EntrySize * Count > Total)
        throw EResourceError("The resource table is cut short");
    // Bytes after the stated total are ignored, and all later bounds checks use the stated size.
    Table = Table.first(Total);
    std::vector<TResource> Out;
    for (uint32_t I = 0; I < Count; ++I) {
        const size_t E = HeaderSize + EntrySize * I;
        TResource R;
        const uint32_t NameAt = Get32(Table, E);
        // The search stops at the table's end, so a name without a NUL is rejected instead of
        // being read past it.
        const void* Nul = NameAt < Table.size() ? std::memchr(Table.data() + NameAt, 0, Table.size() - NameAt) : nullptr;
        if (!Nul) throw EResourceError("A resource name runs past the table");
        R.Name.assign(reinterpret_cast<const char*>(Table.data() + NameAt), static_cast<const uint8_t*>(Nul) - (Table.data() + NameAt));
        R.Type = Get32(Table, E + 4);
        R.Language = Get32(Table, E + 8);
        const uint32_t DataAt = Get32(Table, E + 12), Size = Get32(Table, E + 16);
        // Size is compared with the room left after DataAt because a 32-bit sum could wrap: 40 +
        // 0xFFFFFFF0 would give 24 and pass.
        if (DataAt > Table.size() || Size > Table.size() - DataAt)
            throw EResourceError("Resource " + R.Name + " runs past the table");
        R.Data.assign(Table.begin() + DataAt, Table.begin() + DataAt + Size);
        Out.push_back(std::move(R));
    }
    return Out;
}

// The result points into Resources and holds only while that vector lives unchanged; null means no
// resource has this name and type.
const TResource* FindResource(const std::vector<TResource>& Resources, std::string_view Name, uint32_t Type,
                              uint32_t Language) {
    const TResource* First = nullptr;
    for (const TResource& R : Resources) {
        if (R.Type != Type || !System::SameText(R.Name, Name)) continue;
        if (R.Language == Language) return &R;
        // Remembered in case the wanted language never turns up; an exact match further on still
        // wins.
        if (!First) First = &R;
    }
    return First;
}

std::string ResourceTypeName(uint32_t Type) {
    if (Type == rtBitmap) return "BITMAP";
    if (Type == rtRCData) return "RCDATA";
    return std::to_string(Type);
}

std::vector<uint8_t> ToUtf16Le(std::string_view Utf8) {
    std::vector<uint8_t> Out;
    auto Unit = [&](uint32_t U) {
        Out.push_back(static_cast<uint8_t>(U & 0xFF));
        Out.push_back(static_cast<uint8_t>(U >> 8));
    };
    for (size_t I = 0; I < Utf8.size();) {
        const unsigned char C = static_cast<unsigned char>(Utf8[I]);
        uint32_t Cp = C;
        size_t Len = 1;
        // The lead byte gives the sequence length and the top bits of the code point; each
        // following byte adds six bits.
        if (C >= 0xF0) Cp = C & 0x07, Len = 4;
        else if (C >= 0xE0) Cp = C & 0x0F, Len = 3;
        else if (C >= 0xC0) Cp = C & 0x1F, Len = 2;
        for (size_t K = 1; K < Len && I + K < Utf8.size(); ++K) Cp = (Cp << 6) | (static_cast<unsigned char>(Utf8[I + K]) & 0x3F);
        I += Len;
        // Code points beyond 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
        // which gives 0xD83D and 0xDE00.
        if (Cp >= 0x10000) {
            Cp -= 0x10000;
            Unit(0xD800 + (Cp >> 10));
            Unit(0xDC00 + (Cp & 0x3FF));
        } else {
            Unit(Cp);
        }
    }
    // Even an empty text therefore yields two bytes.
    Unit(0);
    return Out;
}

std::string FromUtf16Le(std::span<const uint8_t> Data) {
    std::string Out;
    // An odd byte at the end is ignored, and a block without a NUL is read to its end.
    for (size_t I = 0; I + 1 < Data.size(); I += 2) {
        uint32_t Cp = Data[I] | (static_cast<uint32_t>(Data[I + 1]) << 8);
        if (Cp == 0) break;
        if (Cp >= 0xD800 && Cp < 0xDC00 && I + 3 < Data.size()) {
            const uint32_t Lo = Data[I + 2] | (static_cast<uint32_t>(Data[I + 3]) << 8);
            // Reverses the split in ToUtf16Le: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 =
            // 0x1F600.
            Cp = 0x10000 + ((Cp - 0xD800) << 10) + (Lo - 0xDC00);
            I += 2;
        }
        if (Cp < 0x80) Out += static_cast<char>(Cp);
        else if (Cp < 0x800) Out += static_cast<char>(0xC0 | (Cp >> 6)), Out += static_cast<char>(0x80 | (Cp & 0x3F));
        else if (Cp < 0x10000)
            Out += static_cast<char>(0xE0 | (Cp >> 12)), Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F)),
                Out += static_cast<char>(0x80 | (Cp & 0x3F));
        else
            Out += static_cast<char>(0xF0 | (Cp >> 18)), Out += static_cast<char>(0x80 | ((Cp >> 12) & 0x3F)),
                Out += static_cast<char>(0x80 | ((Cp >> 6) & 0x3F)), Out += static_cast<char>(0x80 | (Cp & 0x3F));
    }
    return Out;
}

}  // namespace Host
