/*
 * Reads the section table of an ELF shared object and hands out section contents on demand. The
 * constructor checks the header, then loads the section headers and their names; Section finds an
 * entry by name. Read opens the file again by its path, so the file must still be there,
 * unchanged, when it is called. File reads after the header go through ReadAt.
 */
#include "platform/host/ModuleFile.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include <elf.h>

namespace Host {

namespace {

// The section headers come from the file itself, so every offset and size is checked against the
// file's length before anything is allocated for it.
std::vector<uint8_t> ReadAt(std::ifstream& In, uint64_t Offset, uint64_t Size, const std::string& Path) {
    // A failed earlier read would leave the stream in a state where seeking fails too.
    In.clear();
    In.seekg(0, std::ios::end);
    const auto End = In.tellg();
    const uint64_t Length = End < 0 ? 0 : static_cast<uint64_t>(End);
    // Subtracting avoids wrap-around: with Length 100, Offset 90 and Size 2^64-1, Size is compared
    // with 10 and refused, whereas Offset + Size would wrap to 89 and pass.
    if (Offset > Length || Size > Length - Offset)
        throw EPackageError(Path + " is not a package: a section runs past the end of the file");
    std::vector<uint8_t> Bytes(Size);
    In.clear();
    In.seekg(static_cast<std::streamoff>(Offset));
    if (!In.read(reinterpret_cast<char*>(Bytes.data()), static_cast<std::streamsize>(Size)))
        throw EPackageError(Path + " is not a package: the file is cut short");
    return Bytes;
}

}  // namespace

TModuleFile::TModuleFile(const std::string& Path) : FPath(Path) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) throw EPackageError("Cannot open " + Path + ": " + std::strerror(errno));
    Elf64_Ehdr H{};
    if (!In.read(reinterpret_cast<char*>(&H), sizeof H) || std::memcmp(H.e_ident, ELFMAG, SELFMAG) != 0)
        throw EPackageError(Path + " is not a package: it is not a shared module");
    if (H.e_ident[EI_CLASS] != ELFCLASS64 || H.e_ident[EI_DATA] != ELFDATA2LSB || H.e_type != ET_DYN)
        throw EPackageError(Path + " is not a package: it is not a 64-bit shared module");
    // The entry size must equal the struct's because the table is copied as one block, and
    // e_shstrndx must be below e_shnum because it indexes Headers.
    if (H.e_shentsize != sizeof(Elf64_Shdr) || H.e_shnum == 0 || H.e_shstrndx >= H.e_shnum)
        throw EPackageError(Path + " is not a package: it has no section table");
    std::vector<uint8_t> Table = ReadAt(In, H.e_shoff, uint64_t{H.e_shnum} * sizeof(Elf64_Shdr), Path);
    std::vector<Elf64_Shdr> Headers(H.e_shnum);
    std::memcpy(Headers.data(), Table.data(), Table.size());
    const Elf64_Shdr& StrHdr = Headers[H.e_shstrndx];
    std::vector<uint8_t> Names = ReadAt(In, StrHdr.sh_offset, StrHdr.sh_size, Path);
    for (const Elf64_Shdr& S : Headers) {
        // A header whose name lies outside the name table is left out, which also keeps the limit
        // given to strnlen at one or more.
        if (S.sh_name >= Names.size()) continue;
        const char* N = reinterpret_cast<const char*>(Names.data() + S.sh_name);
        TModuleSection Section;
        Section.Name.assign(N, strnlen(N, Names.size() - S.sh_name));
        Section.Address = S.sh_addr;
        Section.Offset = S.sh_offset;
        Section.Size = S.sh_size;
        Section.Type = S.sh_type;
        FSections.push_back(std::move(Section));
    }
}

const TModuleSection* TModuleFile::Section(std::string_view Name) const {
    // When names repeat, the first in table order wins. The result points into FSections, so it
    // must not be used after this object is gone.
    for (const TModuleSection& S : FSections)
        if (S.Name == Name) return &S;
    return nullptr;
}

std::vector<uint8_t> TModuleFile::Read(const TModuleSection& Section) const {
    // A section without bytes in the file reads as zeros; its size is the file's word only, so a
    // size no module section could have is refused rather than allocated.
    constexpr uint64_t MaxEmptySection = uint64_t{64} << 20;
    if (Section.Type == SHT_NOBITS) {
        if (Section.Size > MaxEmptySection)
            throw EPackageError(FPath + " is not a package: section " + Section.Name + " is impossibly large");
        return std::vector<uint8_t>(Section.Size, 0);
    }
    std::ifstream In(FPath, std::ios::binary);
    if (!In) throw EPackageError("Cannot open " + FPath + ": " + std::strerror(errno));
    return ReadAt(In, Section.Offset, Section.Size, FPath);
}

}  // namespace Host
