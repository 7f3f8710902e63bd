#include "platform/host/SysInit.h"

#include <cstdlib>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/host/ExportDirectory.h"
#include "platform/rtl/ModuleList.h"

namespace {

System::TUnitCounter SysInitUnit("SysInit");

// The used attribute keeps the table in the module although no code here refers to it.
__attribute__((section(".dowser.exports"), used)) const Host::TExportEntry ExportDirectory[] = {
    {"Initialize", reinterpret_cast<const void*>(&Initialize)},
    {"Finalize", reinterpret_cast<const void*>(&Finalize)},
    {"@GetPackageInfoTable", reinterpret_cast<const void*>(&GetPackageInfoTable)},
};

const void* ModuleBase = nullptr;
void* ResourceModule = nullptr;

std::string LocaleFromEnvironment() {
    // A variable that is set but empty counts as not set, and the next one is tried.
    for (const char* Var : {"LC_ALL", "LC_MESSAGES", "LANG"})
        if (const char* V = std::getenv(Var); V && *V) return V;
    return "";
}

// True for a regular file the process may read. Opened non-blocking, so that a FIFO of that name
// is passed over at once instead of holding dlopen, and the whole host, forever.
bool IsReadableRegularFile(const std::string& Path) {
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (Fd < 0) return false;
    struct stat St {};
    const bool Regular = ::fstat(Fd, &St) == 0 && S_ISREG(St.st_mode);
    ::close(Fd);
    return Regular;
}

__attribute__((constructor)) void AttachModule() {
    Dl_info Info{};
    if (!dladdr(reinterpret_cast<const void*>(&Initialize), &Info) || !Info.dli_fname) return;
    System::TLibModule Module;
    Module.Instance = ModuleBase = Info.dli_fbase;
    Module.FileName = Info.dli_fname;
    Module.ResFileName = Module.FileName;
    for (const std::string& Candidate : SysInit::ResourceModuleCandidates(Module.FileName, LocaleFromEnvironment())) {
        if (!IsReadableRegularFile(Candidate)) continue;
        if (void* Handle = dlopen(Candidate.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            ResourceModule = Module.ResInstance = Handle;
            Module.ResFileName = Candidate;
            break;
        }
    }
    System::RegisterModule(Module);
}

__attribute__((destructor)) void DetachModule() {
    if (ModuleBase) System::UnregisterModule(ModuleBase);
    if (ResourceModule) dlclose(ResourceModule);
    ResourceModule = nullptr;
}

}  // namespace

void Initialize() {
    const System::TPackageInfoTable& T = PackageUnitTable;
    for (int32_t I = 0; I < T.UnitCount; ++I)
        if (T.UnitInfo[I].Initialization) T.UnitInfo[I].Initialization();
}

void Finalize() {
    const System::TPackageInfoTable& T = PackageUnitTable;
    // Reverse order lets a unit still use the units it depends on while it finalises.
    for (int32_t I = T.UnitCount - 1; I >= 0; --I)
        if (T.UnitInfo[I].Finalization) T.UnitInfo[I].Finalization();
}

const System::TPackageInfoTable* GetPackageInfoTable() { return &PackageUnitTable; }

namespace SysInit {

void Initialization() { SysInitUnit.Initialize(); }
void Finalization() { SysInitUnit.Finalize(); }

std::vector<std::string> ResourceModuleCandidates(const std::string& ModuleFile, const std::string& Locale) {
    // Cuts the encoding and modifier: "de_DE.UTF-8" gives "de_DE", then "de" as the second choice.
    std::string L = Locale.substr(0, Locale.find_first_of(".@"));
    if (L.empty() || L == "C" || L == "POSIX") return {};
    std::vector<std::string> Out{ModuleFile + "." + L};
    const size_t Sep = L.find('_');
    if (Sep != std::string::npos && Sep > 0) Out.push_back(ModuleFile + "." + L.substr(0, Sep));
    return Out;
}

}  // namespace SysInit
