// The host's module reader on bytes that may be anything. The first byte chooses what reads the
// rest: the module file (ELF sections, then the resource table and package information in it),
// a resource table alone, or package information alone. Each either gives a result or throws
// its own error; a result written out again reads back the same.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/host/ModuleFile.h"
#include "platform/host/PackageInfo.h"
#include "platform/host/ResourceTable.h"

namespace {

[[noreturn]] void Fail(const char* What) {
    std::fprintf(stderr, "%s\n", What);
    std::abort();
}

// Tables store names in capitals, so a name read in small letters is written back in capitals.
std::string Upper(std::string S) {
    for (char& C : S)
        if (C >= 'a' && C <= 'z') C = static_cast<char>(C - 32);
    return S;
}

void CheckResourceTable(std::span<const uint8_t> Bytes) {
    std::vector<Host::TResource> Resources;
    try {
        Resources = Host::ParseResourceTable(Bytes);
    } catch (const Host::EResourceError&) {
        return;
    }
    std::vector<Host::TResource> Again = Host::ParseResourceTable(Host::BuildResourceTable(Resources));
    if (Again.size() != Resources.size()) Fail("a rebuilt resource table lost entries");
    for (size_t I = 0; I < Again.size(); ++I)
        if (Again[I].Name != Upper(Resources[I].Name) || Again[I].Type != Resources[I].Type ||
            Again[I].Language != Resources[I].Language || Again[I].Data != Resources[I].Data)
            Fail("a rebuilt resource table reads back different");
    if (const Host::TResource* Info = Host::FindResource(Resources, "PACKAGEINFO", Host::rtRCData)) {
        try {
            Host::DecodePackageInfo(Info->Data);
        } catch (const Host::EResourceError&) {
        }
    }
}

void CheckPackageInfo(std::span<const uint8_t> Bytes) {
    Host::TPackageInfo Info;
    try {
        Info = Host::DecodePackageInfo(Bytes);
    } catch (const Host::EResourceError&) {
        return;
    }
    Host::TPackageInfo Again = Host::DecodePackageInfo(Host::EncodePackageInfo(Info));
    if (Again.Flags != Info.Flags || Again.Requires != Info.Requires || Again.Contains != Info.Contains)
        Fail("re-encoded package information reads back different");
}

void CheckModuleFile(std::span<const uint8_t> Bytes) {
    // The reader takes a path, so the bytes become an anonymous in-memory file.
    int Fd = memfd_create("module", MFD_CLOEXEC);
    if (Fd < 0) Fail("memfd_create failed");
    if (!Bytes.empty() && write(Fd, Bytes.data(), Bytes.size()) != static_cast<ssize_t>(Bytes.size()))
        Fail("writing the in-memory file failed");
    const std::string Path = "/proc/self/fd/" + std::to_string(Fd);
    try {
        Host::TModuleFile Module(Path);
        if (const Host::TModuleSection* S = Module.Section(Host::ResourceSection)) CheckResourceTable(Module.Read(*S));
        if (const Host::TModuleSection* S = Module.Section(Host::DescriptionSection)) Module.Read(*S);
    } catch (const SysUtils::Exception&) {
    }
    close(Fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    if (Size == 0) return 0;
    std::span<const uint8_t> Rest(Data + 1, Size - 1);
    switch (Data[0] % 3) {
        case 0: CheckModuleFile(Rest); break;
        case 1: CheckResourceTable(Rest); break;
        case 2: CheckPackageInfo(Rest); break;
    }
    return 0;
}
