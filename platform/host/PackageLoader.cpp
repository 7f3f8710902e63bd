#include "platform/host/PackageLoader.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ranges>

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include "platform/designer/EditorRegistry.h"
#include "platform/host/ExportDirectory.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/ModuleList.h"
#include "platform/rtl/UnitEntry.h"

namespace Host {

namespace {

// The list does not own the packages; Unload takes each one out before it dies.
std::vector<TPackage*>& Loaded() {
    static std::vector<TPackage*> L;
    return L;
}

TPackage* Registering = nullptr;

std::string BaseName(const std::string& Path) { return std::filesystem::path(Path).filename().string(); }

// "/opt/libFoo.so.1" becomes "Foo": the directory goes first, then the "lib" prefix, then
// everything from ".so" on.
std::string PackageNameOf(const std::string& File) {
    std::string N = BaseName(File);
    if (N.size() > 3 && N.starts_with("lib")) N.erase(0, 3);
    if (const size_t Dot = N.find(".so"); Dot != std::string::npos) N.erase(Dot);
    return N;
}

// True when a shared object of the package Name is loaded in the process.
bool PackageIsLoaded(const std::string& Name) {
    struct TQuery {
        const std::string* Name;
        bool Found;
    } Q{&Name, false};
    dl_iterate_phdr(
        [](dl_phdr_info* Info, size_t, void* Data) {
            auto* Q = static_cast<TQuery*>(Data);
            // The main program is reported with an empty name and is skipped.
            if (Info->dlpi_name && *Info->dlpi_name && System::SameText(PackageNameOf(Info->dlpi_name), *Q->Name))
                Q->Found = true;
            // A nonzero result ends the walk early.
            return Q->Found ? 1 : 0;
        },
        &Q);
    if (Q.Found) return true;
    for (TPackage* P : Loaded())
        if (System::SameText(P->Name(), Name)) return true;
    return false;
}

// The file of the package Name beside Dir or on the library path, or empty.
std::string FindPackageFile(const std::string& Name, const std::string& Dir) {
    // Dir is searched before LD_LIBRARY_PATH, and in each directory the name with "lib" is tried
    // first.
    std::vector<std::string> Dirs{Dir};
    if (const char* P = std::getenv("LD_LIBRARY_PATH"))
        for (const auto& Part : std::views::split(std::string_view(P), ':')) Dirs.emplace_back(Part.begin(), Part.end());
    for (const std::string& D : Dirs)
        for (const std::string& F : {"lib" + Name + ".so", Name + ".so"}) {
            // An empty entry stands for the current directory: "/a::/b" is searched as /a, ".",
            // /b.
            const std::string Path = (std::filesystem::path(D.empty() ? "." : D) / F).string();
            if (::access(Path.c_str(), R_OK) == 0) return Path;
        }
    return "";
}

// The name of the package's own main unit, which names the package whatever its file is called.
std::string MainUnitOf(const TPackageInfo& Info) {
    for (const TPackageUnit& U : Info.Contains)
        if (U.Flags & ufMainUnit) return U.Name;
    return "";
}

// A loaded package whose main unit is Unit, or null.
const TPackage* PackageWithMainUnit(const std::string& Unit) {
    if (Unit.empty()) return nullptr;
    for (const TPackage* P : Loaded())
        if (System::SameText(MainUnitOf(P->Info()), Unit)) return P;
    return nullptr;
}

bool InModule(const void* Address, const void* Instance) {
    if (!Address) return false;
    Dl_info Info{};
    // dladdr fails for an address outside every loaded module, such as one on the heap, and the
    // answer is then false.
    return dladdr(Address, &Info) && Info.dli_fbase == Instance;
}

TPackageInfo ReadPackageInfo(const std::string& Path, const std::vector<TResource>& Resources) {
    const TResource* R = FindResource(Resources, "PACKAGEINFO", rtRCData);
    if (!R) throw EPackageError(Path + " is not a package: it has no package information");
    try {
        return DecodePackageInfo(R->Data);
    } catch (const EResourceError& E) {
        // Damaged package information is reported as EPackageError, with the file's path, so
        // callers of the loader meet one kind of error for a bad file.
        throw EPackageError(Path + " is not a package: " + E.what());
    }
}

}  // namespace

std::vector<TResource> ReadModuleResources(const std::string& Path) {
    TModuleFile File(Path);
    const TModuleSection* S = File.Section(ResourceSection);
    if (!S) throw EPackageError(Path + " is not a package: it carries no resources");
    try {
        return ParseResourceTable(File.Read(*S));
    } catch (const EResourceError& E) {
        throw EPackageError(Path + ": " + E.what());
    }
}

std::string UnitProcSymbol(std::string_view Unit, std::string_view Proc) {
    // Builds the Itanium C++ mangled name of a function without parameters in the namespace Unit:
    // "Foo" and "Register" give "_ZN3Foo8RegisterEv".
    return "_ZN" + std::to_string(Unit.size()) + std::string(Unit) + std::to_string(Proc.size()) + std::string(Proc) + "Ev";
}

std::unique_ptr<TPackage> LoadPackage(const std::string& PathIn) {
    std::error_code Ec;
    const std::string Path = std::filesystem::absolute(PathIn, Ec).lexically_normal().string();
    const std::vector<TResource> Resources = ReadModuleResources(Path);
    std::unique_ptr<TPackage> P(new TPackage);
    P->FFileName = Path;
    P->FInfo = ReadPackageInfo(Path, Resources);
    const uint32_t Flags = P->FInfo.Flags;
    if ((Flags & pfModuleKindMask) != pfPackageModule)
        throw EPackageError(Path + " is not a package: its package information names another kind of module");
    if (Flags & pfRunOnly) throw EPackageError(Path + " is a run-time package and cannot be used by the designer");
    if (const TPackage* Other = FindPackage(P->Name()))
        throw EPackageError("Cannot load " + Path + ": a package named " + P->Name() + " is loaded already, from " +
                            Other->FileName());
    // The same module under another file name (a copy, a link) would register its classes twice.
    if (const TPackage* Other = PackageWithMainUnit(MainUnitOf(P->FInfo)))
        throw EPackageError("Cannot load " + Path + ": it is the package " + MainUnitOf(P->FInfo) +
                            ", loaded already from " + Other->FileName());

    const std::string Dir = std::filesystem::path(Path).parent_path().string();
    for (const std::string& Required : P->FInfo.Requires) {
        if (PackageIsLoaded(Required)) continue;
        const std::string File = FindPackageFile(Required, Dir);
        if (File.empty())
            throw EPackageError(Path + " requires the package " + Required + ", which is neither loaded nor found");
        try {
            TModuleFile Check(File);  // no FIFO or device may reach dlopen
        } catch (const EPackageError& E) {
            throw EPackageError(Path + " requires the package " + Required + ", which cannot be loaded: " + E.what());
        }
        void* H = dlopen(File.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!H) throw EPackageError(Path + " requires the package " + Required + ", which cannot be loaded: " + dlerror());
        P->FRequired.push_back(H);
    }

    P->FHandle = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!P->FHandle) throw EPackageError("Cannot load " + Path + ": " + dlerror());
    link_map* Map = nullptr;
    if (dlinfo(P->FHandle, RTLD_DI_LINKMAP, &Map) != 0 || !Map)
        throw EPackageError("Cannot find where " + Path + " was loaded");
    P->FInstance = reinterpret_cast<const void*>(Map->l_addr);

    TModuleFile File(Path);
    if (const TModuleSection* S = File.Section(ExportSection)) {
        const auto* Entries = reinterpret_cast<const TExportEntry*>(Map->l_addr + S->Address);
        for (size_t I = 0; I < S->Size / sizeof(TExportEntry); ++I)
            if (Entries[I].Name) P->FExports.emplace_back(Entries[I].Name, Entries[I].Address);
    }
    for (const char* Entry : {"Initialize", "Finalize", "@GetPackageInfoTable"}) {
        const bool Found = std::any_of(P->FExports.begin(), P->FExports.end(),
                                       [&](const auto& E) { return E.first == Entry && E.second; });
        if (!Found) throw EPackageError(Path + " is not a package: it lacks the entry point " + Entry);
    }
    if (!System::FindModule(P->FInstance))
        throw EPackageError(Path + " is not a package: its start-up code did not register it");

    reinterpret_cast<void (*)()>(P->GetProcAddress("Initialize"))();
    P->FInitialized = true;
    Loaded().push_back(P.get());

    // Register each unit, noting the classes it puts on the palette.
    TPackage* Self = P.get();
    auto Previous = Classes::SetRegisterComponentsProc(nullptr);
    Classes::SetRegisterComponentsProc(
        [Self, Previous](const std::string& Page, std::span<const System::TMetaClass* const> List) {
            Self->FClasses.insert(Self->FClasses.end(), List.begin(), List.end());
            if (Previous) Previous(Page, List);
        });
    struct TRestore {
        Classes::TRegisterComponentsProc Previous;
        ~TRestore() {
            Registering = nullptr;
            Classes::SetRegisterComponentsProc(Previous);
        }
    } Restore{Previous};
    Registering = Self;
    for (const TPackageUnit& U : P->FInfo.Contains) {
        if (U.Flags & (ufMainUnit | ufStartupUnit)) continue;
        if (void* Register = dlsym(P->FHandle, UnitProcSymbol(U.Name, "Register").c_str()))
            reinterpret_cast<void (*)()>(Register)();
    }
    return P;
}

TPackage::~TPackage() { Unload(); }

// The order matters: registrations that may point into the module are removed while it is still
// mapped, then Finalize runs, then the module is closed, and the packages it required go last.
void TPackage::Unload() {
    std::erase(Loaded(), this);
    if (FInstance) {
        const void* Base = FInstance;
        DsgnIntf::UnregisterPropertyEditors([Base](const DsgnIntf::TEditorBinding& B) {
            // A binding goes when any of its three parts lies in this module, even if the others
            // belong to another one, since that part disappears with dlclose.
            return InModule(B.EditorClass, Base) || InModule(B.ComponentClass, Base) || InModule(B.PropertyType, Base);
        });
    }
    for (const System::TMetaClass* C : FClasses) Classes::UnRegisterClass(*C);
    FClasses.clear();
    if (FInitialized) reinterpret_cast<void (*)()>(GetProcAddress("Finalize"))();
    FInitialized = false;
    if (FHandle) dlclose(FHandle);
    FHandle = nullptr;
    // Required packages are closed in the reverse of the order they were opened.
    for (auto It = FRequired.rbegin(); It != FRequired.rend(); ++It) dlclose(*It);
    FRequired.clear();
}

std::string TPackage::Name() const { return PackageNameOf(FFileName); }

std::string TPackage::ResourceFileName() const {
    // A registered module may name another file for its resources; without a registration the
    // module's own file is used.
    if (auto M = System::FindModule(FInstance)) return M->ResFileName;
    return FFileName;
}

std::vector<TResource> TPackage::Resources() const { return ReadModuleResources(ResourceFileName()); }

std::string TPackage::Description() const {
    // D points into R, so the list has to stay alive until the text is converted.
    const std::vector<TResource> R = Resources();
    const TResource* D = FindResource(R, "DESCRIPTION", rtRCData);
    return D ? FromUtf16Le(D->Data) : "";
}

std::string TPackage::ModuleDescription() const {
    TModuleFile File(FFileName);
    const TModuleSection* S = File.Section(DescriptionSection);
    if (!S) return "";
    std::vector<uint8_t> Bytes = File.Read(*S);
    // The text ends at the first zero byte, or at the end of the section when there is none.
    return std::string(reinterpret_cast<const char*>(Bytes.data()), strnlen(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()));
}

void* TPackage::GetProcAddress(std::string_view Name) const {
    // The export table comes before dlsym, and a name listed there with a null address gives null
    // without a further search.
    for (const auto& [N, Address] : FExports)
        if (N == Name) return const_cast<void*>(Address);
    if (!FHandle) return nullptr;
    return dlsym(FHandle, std::string(Name).c_str());
}

// Returns a copy, so a caller can unload packages while going through it.
std::vector<TPackage*> LoadedPackages() { return Loaded(); }

TPackage* FindPackage(std::string_view NameOrFile) {
    // A name is compared with SameText, but a file must equal the stored absolute, normalized path
    // exactly.
    for (TPackage* P : Loaded())
        if (System::SameText(P->Name(), NameOrFile) || P->FileName() == NameOrFile) return P;
    return nullptr;
}

// Null except while LoadPackage is calling the units' Register functions.
TPackage* RegisteringPackage() { return Registering; }

}  // namespace Host
