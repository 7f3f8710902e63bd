/*
 * Loads fixture packages and checks what a load adds to the process and that unloading takes it
 * back. LoadPackage hands out a unique_ptr, and destroying the package unloads it; a refused
 * package throws EPackageError with the reason. The module list, unit counters, class registry and
 * property editors are shared by the whole process, so each test lets go of its packages before it
 * ends, and the next one relies on that. The last test also changes the language variables of the
 * environment, which are read when a package is loaded.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/designer/EditorRegistry.h"
#include "platform/host/PackageLoader.h"
#include "platform/host/Palette.h"
#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/ModuleList.h"
#include "platform/rtl/UnitEntry.h"

namespace {

namespace fs = std::filesystem;
const std::string Fixtures = FIXTURE_DIR;

// A package that does load is unloaded at once, because the returned pointer is dropped. The test
// is then marked failed, and the "" returned makes the caller's search for a message fail too.
std::string ExpectLoadError(const std::string& Path) {
    try {
        Host::LoadPackage(Path);
    } catch (const Host::EPackageError& E) {
        return E.what();
    }
    ADD_FAILURE() << Path << " loaded";
    return "";
}

TEST(PackageLoader, LoadsInitialisesRegistersAndUnloadsAPackage) {
    // The host may have initialised DsgnIntf already, so the checks below compare with this
    // starting count. Gizmos comes only with the package, and -1 means that no such unit is known.
    const int DsgnIntfBefore = System::UnitInitCount("DsgnIntf");
    ASSERT_EQ(System::UnitInitCount("Gizmos"), -1);
    // It is not passed to LoadPackage, yet its pages fill during the load, so it has to exist
    // beforehand.
    Host::TPalette Palette;
    {
        std::unique_ptr<Host::TPackage> P = Host::LoadPackage(Fixtures + "/GizmoPackage.so");
        EXPECT_EQ(P->Name(), "GizmoPackage");
        EXPECT_EQ(P->Info().Flags, 0x40000002u);
        EXPECT_EQ(P->Info().Requires, std::vector<std::string>{"vcl30"});
        ASSERT_EQ(P->Info().Contains.size(), 3u);
        EXPECT_EQ(P->Info().Contains[0], (Host::TPackageUnit{"GizmoPackage", Host::ufMainUnit}));
        EXPECT_EQ(P->Description(), "Gizmo Test Package");
        EXPECT_EQ(P->ModuleDescription(), "Gizmo Test Package");

        // Start-up registered the module; Initialize ran the unit table.
        auto Module = System::FindModule(P->Instance());
        ASSERT_TRUE(Module.has_value());
        EXPECT_EQ(Module->FileName, P->FileName());
        EXPECT_EQ(Module->ResInstance, nullptr);
        EXPECT_EQ(System::UnitInitCount("Gizmos"), 1);
        // The package shares this unit with the host and adds one to its count; unloading takes
        // that one away again.
        EXPECT_EQ(System::UnitInitCount("DsgnIntf"), DsgnIntfBefore + 1);
        // GetProcAddress gives an untyped address, which is cast to a function returning the table
        // and called straight away.
        auto* Table = reinterpret_cast<const System::TPackageInfoTable* (*)()>(P->GetProcAddress("@GetPackageInfoTable"))();
        ASSERT_EQ(Table->UnitCount, 6);
        // The unit table has six entries against three in Contains, and Gizmos comes last, at
        // index 5. Its entry must point to the very function the module exports.
        EXPECT_EQ(reinterpret_cast<void*>(Table->UnitInfo[5].Initialization),
                  P->GetProcAddress(Host::UnitProcSymbol("Gizmos", "Initialization")));
        // The '@' name exists only in the export directory.
        EXPECT_EQ(P->GetProcAddress("GetPackageInfoTable"), P->GetProcAddress("@GetPackageInfoTable"));

        // Register put the class on its page and bound the editor to Folder alone.
        ASSERT_EQ(Palette.Pages(), std::vector<std::string>{"Gizmo Page"});
        ASSERT_EQ(Palette.Entries("Gizmo Page").size(), 1u);
        const System::TMetaClass* Gizmo = Palette.Entries("Gizmo Page")[0].Class;
        EXPECT_EQ(Gizmo->ClassName(), "TGizmo");
        // The same pointer, not merely a class of the same name: palette and class registry share
        // one metaclass.
        EXPECT_EQ(Classes::GetClass("TGizmo"), Gizmo);
        EXPECT_TRUE(Palette.Bitmap(Palette.Entries("Gizmo Page")[0]).has_value());
        EXPECT_EQ(DsgnIntf::GetEditorClass(*Gizmo->FindProperty("Folder"), *Gizmo).ClassName(), "TFolderProperty");
        // Caption has no editor bound by the package, so it gets the general one for strings.
        EXPECT_EQ(DsgnIntf::GetEditorClass(*Gizmo->FindProperty("Caption"), *Gizmo).ClassName(), "TStringProperty");
        // The lookup ignores case.
        EXPECT_EQ(Host::FindPackage("gizmopackage"), P.get());
        // A second load is refused while the first lasts, and P stays usable afterwards.
        EXPECT_NE(ExpectLoadError(Fixtures + "/GizmoPackage.so").find("loaded already"), std::string::npos);
        // Copied out because P is null after the reset. From then on it serves only as a key for
        // the lookup and is never dereferenced.
        const void* Instance = P->Instance();
        P.reset();
        EXPECT_FALSE(System::FindModule(Instance).has_value());
    }
    EXPECT_EQ(Classes::GetClass("TGizmo"), nullptr);
    EXPECT_EQ(System::UnitInitCount("Gizmos"), -1);  // the module is gone, and its counter with it
    EXPECT_EQ(System::UnitInitCount("DsgnIntf"), DsgnIntfBefore);
    for (const DsgnIntf::TEditorBinding& B : DsgnIntf::RegisteredPropertyEditors())
        EXPECT_NE(B.PropertyName, "Folder");
    EXPECT_EQ(Host::FindPackage("GizmoPackage"), nullptr);
}

TEST(PackageLoader, RefusesWhatIsNotAUsablePackageAndSaysWhy) {
    const fs::path Dir = fs::temp_directory_path() / ("loader-" + std::to_string(::getpid()));
    fs::create_directories(Dir);
    std::ofstream(Dir / "text.so") << "not a module\n";
    // Says is a part of the expected message, and the cases fail at different stages: opening the
    // file, finding resources, finding an entry point, finding a required package, and the kind of
    // package.
    struct TCase {
        std::string Path;
        std::string Says;
    } Cases[] = {
        {(Dir / "text.so").string(), "is not a package: it is not a shared module"},
        {(Dir / "absent.so").string(), "Cannot open"},
        {VCL30_FILE, "is not a package: it carries no resources"},
        {Fixtures + "/NoEntry.so", "lacks the entry point @GetPackageInfoTable"},
        {Fixtures + "/NeedsMissing.so", "requires the package NoSuchPackage, which is neither loaded nor found"},
        {Fixtures + "/RunOnly.so", "is a run-time package"},
    };
    for (const TCase& C : Cases) EXPECT_NE(ExpectLoadError(C.Path).find(C.Says), std::string::npos) << C.Path;
    // A refused package leaves nothing behind.
    EXPECT_TRUE(Host::LoadedPackages().empty());
    EXPECT_EQ(Classes::GetClass("TGizmo"), nullptr);
    fs::remove_all(Dir);
}

TEST(PackageLoader, ReadsResourcesFromTheLanguageResourceModule) {
    const fs::path Dir = fs::temp_directory_path() / ("lang-" + std::to_string(::getpid()));
    fs::create_directories(Dir);
    // Package and language module are copied side by side, as the second is looked for under the
    // package's file name with the language added, here ".de".
    fs::copy_file(Fixtures + "/GizmoPackage.so", Dir / "GizmoPackage.so");
    fs::copy_file(Fixtures + "/lang/GizmoPackage.so.de", Dir / "GizmoPackage.so.de");
    const char* Old = std::getenv("LANG");
    // The text is copied because setenv may invalidate what getenv returned. Old is used later
    // only to tell whether LANG was set at all.
    const std::string Saved = Old ? Old : "";
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    ::setenv("LANG", "de_AT.UTF-8", 1);  // no de_AT module: the language alone finds "de"
    {
        auto P = Host::LoadPackage((Dir / "GizmoPackage.so").string());
        EXPECT_EQ(P->Description(), "Gizmo-Testpaket");
        EXPECT_EQ(P->ResourceFileName(), (Dir / "GizmoPackage.so.de").string());
        // The language module is a second loaded module, recorded beside the package's own
        // instance. It stays null when no translation is found, as in the French case.
        EXPECT_NE(System::FindModule(P->Instance())->ResInstance, nullptr);
        EXPECT_EQ(P->ModuleDescription(), "Gizmo Test Package");  // the module's own string stays
    }
    ::setenv("LANG", "fr_FR.UTF-8", 1);
    {
        // The same file can be loaded again because the first package was unloaded at the end of
        // its block. With no French module there, the description comes from the package itself.
        auto P = Host::LoadPackage((Dir / "GizmoPackage.so").string());
        EXPECT_EQ(P->Description(), "Gizmo Test Package");
        EXPECT_EQ(System::FindModule(P->Instance())->ResInstance, nullptr);
    }
    if (Old) ::setenv("LANG", Saved.c_str(), 1);
    else ::unsetenv("LANG");
    fs::remove_all(Dir);
}

}  // namespace
