#include "platform/host/ModuleFile.h"

#include <cerrno>
#include <cstring>

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Host {

namespace {

// The section headers come from the file itself, so every offset and size is checked against the
// file's length before anything is allocated for it.
std::vector<uint8_t> ReadAt(int Fd, uint64_t Length, uint64_t Offset, uint64_t Size, const std::string& Path) {
    if (Offset > Length || Size > Length - Offset)
        throw EPackageError(Path + " is not a package: a section runs past the end of the file");
    std::vector<uint8_t> Bytes(Size);
    uint64_t Done = 0;
    while (Done < Size) {
        const ssize_t N = ::pread(Fd, Bytes.data() + Done, Size - Done, static_cast<off_t>(Offset + Done));
        if (N < 0 && errno == EINTR) continue;
        if (N < 0) throw EPackageError("Cannot read " + Path + ": " + std::strerror(errno));
        if (N == 0) throw EPackageError(Path + " is not a package: the file is cut short");
        Done += static_cast<uint64_t>(N);
    }
    return Bytes;
}

}  // namespace

TModuleFile::TModuleFile(const std::string& Path) : FPath(Path) {
    // Non-blocking, so that opening a FIFO returns at once; a regular file reads as usual.
    FFd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (FFd < 0) throw EPackageError("Cannot open " + Path + ": " + std::strerror(errno));
    struct stat St {};
    if (::fstat(FFd, &St) != 0) {
        const int Error = errno;
        ::close(FFd);
        throw EPackageError("Cannot read " + Path + ": " + std::strerror(Error));
    }
    if (!S_ISREG(St.st_mode)) {
        ::close(FFd);
        throw EPackageError(Path + " is not a package: it is not a shared module");
    }
    FLength = static_cast<uint64_t>(St.st_size);
    try {
        Elf64_Ehdr H{};
        if (FLength < sizeof H) throw EPackageError(Path + " is not a package: it is not a shared module");
        std::memcpy(&H, ReadAt(FFd, FLength, 0, sizeof H, Path).data(), sizeof H);
        if (std::memcmp(H.e_ident, ELFMAG, SELFMAG) != 0)
            throw EPackageError(Path + " is not a package: it is not a shared module");
        if (H.e_ident[EI_CLASS] != ELFCLASS64 || H.e_ident[EI_DATA] != ELFDATA2LSB || H.e_type != ET_DYN)
            throw EPackageError(Path + " is not a package: it is not a 64-bit shared module");
        if (H.e_shentsize != sizeof(Elf64_Shdr) || H.e_shnum == 0 || H.e_shstrndx >= H.e_shnum)
            throw EPackageError(Path + " is not a package: it has no section table");
        std::vector<uint8_t> Table = ReadAt(FFd, FLength, H.e_shoff, uint64_t{H.e_shnum} * sizeof(Elf64_Shdr), Path);
        std::vector<Elf64_Shdr> Headers(H.e_shnum);
        std::memcpy(Headers.data(), Table.data(), Table.size());
        const Elf64_Shdr& StrHdr = Headers[H.e_shstrndx];
        std::vector<uint8_t> Names = ReadAt(FFd, FLength, StrHdr.sh_offset, StrHdr.sh_size, Path);
        for (const Elf64_Shdr& S : Headers) {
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
    } catch (...) {
        ::close(FFd);
        throw;
    }
}

TModuleFile::~TModuleFile() { ::close(FFd); }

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
    return ReadAt(FFd, FLength, Section.Offset, Section.Size, FPath);
}

}  // namespace Host
