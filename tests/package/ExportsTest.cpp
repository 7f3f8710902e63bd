// What the built module shows the dynamic linker: the entry points and the Dowser unit's names,
// nothing else of ours and nothing of the standard library.
#include <gtest/gtest.h>

#include <set>
#include <sstream>

#include "tests/package/Shell.h"

namespace {

using PackageTest::Quote;
using PackageTest::Shell;

// The module's dynamic symbols are read with binutils, demangled, and compared with fixed lists in
// both directions: one test rejects an export outside the lists, another reports a listed name
// that is absent. Exports supplies both with a set of names, built by splitting the tool's output
// into non-empty lines. A last test reads the module's dynamic section and its description section
// instead of its symbols.
std::set<std::string> Lines(const std::string& Text) {
    std::set<std::string> Out;
    std::istringstream In(Text);
    for (std::string L; std::getline(In, L);)
        if (!L.empty()) Out.insert(L);
    return Out;
}

// The demangled names of the module's defined dynamic symbols.
std::set<std::string> Exports() {
    // Only defined symbols are listed, so what the module imports from other libraries does not
    // count as an export. Constructor or destructor variants that demangle to the same text fold
    // into one entry of the set.
    auto R = Shell("nm -D --defined-only --format=just-symbols " + Quote(PACKAGE_FILE) + " | c++filt");
    EXPECT_EQ(R.Status, 0) << R.Err;
    return Lines(R.Out);
}

TEST(PackageExports, AreTheEntryPointsAndTheDowserUnitOnly) {
    const std::set<std::string> Names = Exports();
    const std::set<std::string> Classes = {"TDowser", "TDowserThread", "TSelectDirectoryDialog", "TInitialDirProperty"};
    const std::set<std::string> Free = {"Dowser::Register()", "Dowser::Initialization()", "Dowser::Finalization()",
                                        "Dowser::TypeInfo_TProgressEvent", "Dowser::TypeInfo_TMatchFoundEvent"};
    for (const std::string& N : Names) {
        // These names must match whole, parameter list included, so an overload such as
        // Dowser::Register(int) would not pass here.
        if (N == "Initialize" || N == "Finalize" || N == "GetPackageInfoTable" || Free.count(N)) continue;
        // vtable / typeinfo / typeinfo name of a class, or a member of one.
        std::string Rest = N;
        // Stripping the prefix lets one class check serve both kinds of name: "vtable for
        // Dowser::TDowser" becomes "Dowser::TDowser". A symbol with some other prefix keeps it and
        // is reported.
        for (const char* Prefix : {"vtable for ", "typeinfo for ", "typeinfo name for "})
            if (Rest.starts_with(Prefix)) Rest = Rest.substr(std::string(Prefix).size());
        bool Ours = false;
        for (const std::string& C : Classes) {
            const std::string Q = "Dowser::" + C;
            // The name must end after the class or go on with "::". A bare prefix test would let
            // Dowser::TDowserOther::Run() pass as a member of TDowser.
            if (Rest == Q || Rest.starts_with(Q + "::")) Ours = true;
        }
        EXPECT_TRUE(Ours) << "exported but not in the list: " << N;
    }
}

TEST(PackageExports, HoldEveryListedName) {
    const std::set<std::string> Names = Exports();
    std::vector<std::string> Required = {
        "Initialize", "Finalize", "GetPackageInfoTable",
        "Dowser::Register()", "Dowser::Initialization()", "Dowser::Finalization()",
        "Dowser::TypeInfo_TProgressEvent", "Dowser::TypeInfo_TMatchFoundEvent",
        "Dowser::TDowser::Execute()", "Dowser::TDowser::TDowser(Classes::TComponent*)", "Dowser::TDowser::~TDowser()",
        "Dowser::TDowser::GetSearchSubDirs() const", "Dowser::TDowser::SetSearchSubDirs(bool)",
        "Dowser::TDowserThread::Execute()", "Dowser::TInitialDirProperty::Edit()",
        "Dowser::TInitialDirProperty::GetAttributes()", "Dowser::TSelectDirectoryDialog::Execute()",
    };
    // Adds eight names, a vtable and a typeinfo for each of the four classes. The "typeinfo name
    // for" symbols are allowed by the test above but not required here.
    for (const char* C : {"TDowser", "TDowserThread", "TSelectDirectoryDialog", "TInitialDirProperty"})
        for (const char* Kind : {"vtable for ", "typeinfo for "}) Required.push_back(std::string(Kind) + "Dowser::" + C);
    for (const std::string& R : Required) EXPECT_TRUE(Names.count(R)) << "missing export: " << R;
    // The '@' name cannot be an ELF symbol; it lives in the module's export directory.
    EXPECT_FALSE(Names.count("@GetPackageInfoTable"));
}

TEST(PackageExports, TheModuleNeedsItsTwoPlatformPackages) {
    auto R = Shell("readelf -d " + Quote(PACKAGE_FILE));
    ASSERT_EQ(R.Status, 0) << R.Err;
    // readelf prints library names in square brackets, so including them matches the whole name
    // and not part of a longer one.
    EXPECT_NE(R.Out.find("[libvcl30.so]"), std::string::npos) << R.Out;
    EXPECT_NE(R.Out.find("[libVCLX30.so]"), std::string::npos) << R.Out;
    auto D = Shell("readelf -p .dowser.description " + Quote(PACKAGE_FILE));
    EXPECT_NE(D.Out.find("Third Party Dowser Component"), std::string::npos) << D.Out << D.Err;
}

}  // namespace
