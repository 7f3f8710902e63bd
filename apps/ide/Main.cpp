// ide: the host that loads component packages, shows their palette and edits forms with them.
//
//   ide [--package PATH]... COMMAND ARGS...
//
// By default the built DowserPackage (../lib/DowserPackage.so beside this program) is loaded;
// each --package PATH loads that package instead.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "apps/StandardOutput.h"
#include "apps/ide/Trace.h"
#include "apps/ide/design/Designer.h"
#include "platform/designer/StandardEditors.h"
#include "platform/host/ComponentExecute.h"
#include "platform/host/FormDesigner.h"
#include "platform/host/Inspector.h"
#include "platform/host/PackageLoader.h"
#include "platform/host/Palette.h"
#include "platform/host/Png.h"
#include "platform/rtl/MetaClass.h"
#include "platform/rtl/UnitEntry.h"
#include "platform/vcl/Forms.h"
#include "search/DowserEvents.h"

namespace {

const char* const Usage =
    "usage: ide [--package PATH]... COMMAND ARGS...\n"
    "       ide --help | --version\n"
    "  packages                     the loaded packages and what their information says\n"
    "  palette [--png FILE]         the palette's pages and components; --png draws their bitmaps\n"
    "  resources PACKAGE            a package's resources (a loaded package's name or a file)\n"
    "  resource PACKAGE NAME        one resource's bytes, to standard output\n"
    "  new FORM                     makes an empty form file\n"
    "  add FORM CLASS [NAME]        puts a component on the form (named Dowser1... when no NAME)\n"
    "  inspect FORM NAME...         the named components, where they sit, and their properties\n"
    "  set FORM NAME.PROP VALUE     sets a property through its editor\n"
    "  edit FORM NAME.PROP          runs the property editor's Edit (its dialog)\n"
    "  run FORM NAME                runs the component's search, printing its events\n"
    "  design [FORM]                the visual designer on FORM (a new form when it does not exist)\n"
    "The built DowserPackage is loaded unless --package names the packages to load.\n";

// A mistake in the command line. It has its own type so that main can add the usage text and
// return 2, where other exceptions give 1.
class EUsage : public SysUtils::Exception {
public:
    using SysUtils::Exception::Exception;
};

std::string DefaultPackage() {
    std::error_code Ec;
    const std::filesystem::path Exe = std::filesystem::read_symlink("/proc/self/exe", Ec);
    return (Exe.parent_path().parent_path() / DOWSER_LIBDIR / "DowserPackage.so").string();
}

std::string Join(const std::vector<std::string>& Items, const std::string& Sep) {
    std::string Out;
    // Sep goes before each item but the first, so two items a and b give "a, b" and an empty list
    // gives an empty string.
    for (size_t I = 0; I < Items.size(); ++I) Out += (I ? Sep : "") + Items[I];
    return Out;
}

// The words left once main has taken its options: Args[0] is the command and its operands start at
// 1. It is filled before Dispatch runs and not changed afterwards, so references into it stay good
// for the whole command.
std::vector<std::string> Args;

// What names the operand in the error message, as in "missing FORM". The result refers into Args
// and is not a copy.
const std::string& Arg(size_t I, const char* What) {
    if (I >= Args.size()) throw EUsage(std::string("missing ") + What);
    return Args[I];
}

// N counts the command word too, so a command with one operand passes 2.
void NoMoreThan(size_t N) {
    if (Args.size() > N) throw EUsage("too many arguments");
}

// Splits NAME.PROP.
std::pair<std::string, std::string> Target(const std::string& S) {
    // The split is at the first dot, so A.B.C gives A and B.C. A missing dot, or nothing on either
    // side of it, is a usage error.
    const size_t Dot = S.find('.');
    if (Dot == std::string::npos || Dot == 0 || Dot + 1 == S.size()) throw EUsage("expected NAME.PROP, not '" + S + "'");
    return {S.substr(0, Dot), S.substr(Dot + 1)};
}

// Turns a failed lookup into an exception, so callers can use the result without a null test. File
// serves only the message.
Classes::TComponent& Component(Host::TFormDesigner& Form, const std::string& Name, const std::string& File) {
    Classes::TComponent* C = Form.FindComponent(Name);
    if (!C) throw SysUtils::Exception(File + " has no component named " + Name);
    return *C;
}

int Packages() {
    NoMoreThan(1);
    for (Host::TPackage* P : Host::LoadedPackages()) {
        const Host::TPackageInfo& I = P->Info();
        std::vector<std::string> Contains;
        // A unit with both flags is shown as the main unit, since that flag is tested first.
        for (const Host::TPackageUnit& U : I.Contains)
            Contains.push_back(U.Name + ((U.Flags & Host::ufMainUnit) ? " (main unit)" : (U.Flags & Host::ufStartupUnit) ? " (start-up unit)" : ""));
        std::vector<std::string> Use;
        if (I.Flags & Host::pfDesignOnly) Use.push_back("design-only");
        if (I.Flags & Host::pfRunOnly) Use.push_back("run-only");
        char Flags[16];
        // "0x", eight digits and the final NUL take 11 of the 16 bytes.
        std::snprintf(Flags, sizeof Flags, "0x%08X", I.Flags);
        auto* Table = reinterpret_cast<const System::TPackageInfoTable* (*)()>(P->GetProcAddress("@GetPackageInfoTable"))();
        std::printf("%s\t%s\n", P->Name().c_str(), P->FileName().c_str());
        std::printf("  Description: %s\n", P->Description().c_str());
        std::printf("  Flags: %s (package%s%s)\n", Flags, Use.empty() ? "" : ", ", Join(Use, ", ").c_str());
        std::printf("  Requires: %s\n", Join(I.Requires, ", ").c_str());
        std::printf("  Contains: %s\n", Join(Contains, ", ").c_str());
        // This count comes from the table the package exports, not from the Contains list printed
        // above.
        std::printf("  Units: %d\n", Table->UnitCount);
        std::printf("  Resources: %s\n", P->ResourceFileName().c_str());
    }
    return 0;
}

int ShowPalette(const Host::TPalette& Palette) {
    std::string Png;
    for (size_t I = 1; I < Args.size(); ++I) {
        if (Args[I] == "--png") Png = Arg(++I, "FILE after --png");
        else throw EUsage("unknown argument " + Args[I]);
        if (Png.empty()) throw EUsage("--png needs a FILE, not an empty name");
    }
    for (const std::string& Page : Palette.Pages()) {
        std::printf("%s\n", Page.c_str());
        for (const Host::TPaletteEntry& E : Palette.Entries(Page)) {
            Host::TPackage* P = Host::FindPackage(E.PackageFile);
            std::printf("  %s\t%s\t%s\n", std::string(E.Class->ClassName()).c_str(), P ? P->Name().c_str() : "",
                        Host::TPalette::Bitmap(E) ? "bitmap" : "no bitmap");
        }
    }
    if (!Png.empty()) {
        const std::vector<uint8_t> Bytes = Host::EncodePng(Palette.Render());
        Host::ReplaceFile(Png, std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()));
    }
    return 0;
}

// A loaded package's name is tried first; anything else is read as a module file, so a package's
// resources can be listed without loading it.
std::vector<Host::TResource> ResourcesOf(const std::string& Package) {
    if (Host::TPackage* P = Host::FindPackage(Package)) return P->Resources();
    return Host::ReadModuleResources(Package);
}

int Resources() {
    NoMoreThan(2);
    // The columns are name, type, language and size in bytes.
    for (const Host::TResource& R : ResourcesOf(Arg(1, "PACKAGE")))
        std::printf("%s\t%s\t%u\t%zu\n", R.Name.c_str(), Host::ResourceTypeName(R.Type).c_str(), R.Language, R.Data.size());
    return 0;
}

int Resource() {
    NoMoreThan(3);
    const std::string& Name = Arg(2, "NAME");
    for (const Host::TResource& R : ResourcesOf(Arg(1, "PACKAGE")))
        if (System::SameText(R.Name, Name)) {
            std::fwrite(R.Data.data(), 1, R.Data.size(), stdout);  // checked by FinishOutput
            return 0;
        }
    throw SysUtils::Exception("No resource named " + Name + " in " + Args[1]);
}

int New() {
    NoMoreThan(2);
    const std::string& File = Arg(1, "FORM");
    std::error_code Ec;
    if (std::filesystem::exists(File, Ec)) throw SysUtils::Exception(File + " exists already");
    if (Ec) throw SysUtils::Exception("Cannot make " + File + ": " + Ec.message());
    std::string Root = std::filesystem::path(File).stem().string();
    if (!Classes::IsValidIdent(Root)) Root = "Form1";
    Host::TFormDesigner Form(Root, "T" + Root);
    Form.SaveNew(File);
    return 0;
}

int Add() {
    NoMoreThan(4);
    const std::string& File = Arg(1, "FORM");
    auto Form = Host::TFormDesigner::Open(File);
    // A NAME given, even an empty one, is the user's: it keeps the rule or is refused.
    if (Args.size() > 3) Form->CheckName(Args[3]);
    Classes::TComponent& C = Form->AddComponent(Arg(2, "CLASS"), Args.size() > 3 ? Args[3] : "");
    Form->Save(File);
    std::printf("%s\n", C.GetName().c_str());
    return 0;
}

// A value as inspect and set print it: as it is, unless a control character would break its
// line or a leading quote or '#' would make it read as quoted; then as the form file writes it
// ('a'#9'b').
std::string Shown(const std::string& Value) {
    const auto Control = [](char C) { return static_cast<unsigned char>(C) < 0x20 || C == 0x7F; };
    const bool Plain = std::none_of(Value.begin(), Value.end(), Control) && !Value.starts_with('\'') && !Value.starts_with('#');
    return Plain ? Value : Host::QuoteFormString(Value);
}

int Inspect() {
    const std::string& File = Arg(1, "FORM");
    Arg(2, "NAME");
    auto Form = Host::TFormDesigner::Open(File);
    std::vector<Classes::TComponent*> Selection;
    for (size_t I = 2; I < Args.size(); ++I) Selection.push_back(&Component(*Form, Args[I], File));
    // One line a component, "Dowser1: TDowser at 24,16" where the designer placed it; then the
    // properties the inspector offers for all of them together.
    for (Classes::TComponent* C : Selection) {
        std::printf("%s: %s", C->GetName().c_str(), C->ClassName().c_str());
        if (const auto Where = Form->Position(*C)) std::printf(" at %d,%d", Where->Left, Where->Top);
        std::printf("\n");
    }
    for (auto& E : Host::InspectorEditors(*Form, Selection)) {
        const std::string Value = E->AllEqual() ? Shown(E->GetValue()) : "";
        std::printf("%s\t%s\t%s\t%s\t%s\n", E->GetName().c_str(), std::string(E->GetPropType().Name).c_str(),
                    Value.c_str(), E->ClassName().c_str(), Host::AttributesText(E->GetAttributes()).c_str());
    }
    return 0;
}

int SetOrEdit(bool Edit) {
    NoMoreThan(Edit ? 3 : 4);
    const std::string& File = Arg(1, "FORM");
    const auto [Name, Prop] = Target(Arg(2, "NAME.PROP"));
    const std::string* Value = Edit ? nullptr : &Arg(3, "VALUE");
    auto Form = Host::TFormDesigner::Open(File);
    Classes::TComponent& C = Component(*Form, Name, File);
    auto E = Host::InspectorEditor(*Form, {&C}, Prop);
    if (Value && System::SameText(E->GetName(), "Name")) Form->CheckName(*Value, &C);
    // An editor with a dialog needs the display: without one that is an error of its own, found
    // before anything is shown or changed.
    if (Edit && DsgnIntf::HasAttribute(E->GetAttributes(), DsgnIntf::paDialog)) Forms::Application->OpenDisplay();
    E->Activate();
    if (Edit) E->Edit();
    else E->SetValue(*Value);
    if (!Form->IsModified()) {
        std::printf("%s.%s unchanged\n", Name.c_str(), E->GetName().c_str());
        return 0;
    }
    Form->Save(File);
    std::printf("%s.%s = %s\n", Name.c_str(), E->GetName().c_str(), Shown(E->GetValue()).c_str());
    return 0;
}

int RunSearch(const Host::TPalette& Palette) {
    NoMoreThan(3);
    const std::string& File = Arg(1, "FORM");
    auto Form = Host::TFormDesigner::Open(File);
    const int Status = Ide::RunTraced(Palette, Component(*Form, Arg(2, "NAME"), File));
    Form.reset();
    std::fflush(stdout);
    return Status;
}

// Runs the command named by the first word and returns its exit status; failures leave as
// exceptions for main to turn into messages.
int Dispatch(const Host::TPalette& Palette) {
    const std::string& Command = Arg(0, "COMMAND");
    if (Command == "packages") return Packages();
    if (Command == "palette") return ShowPalette(Palette);
    if (Command == "resources") return Resources();
    if (Command == "resource") return Resource();
    if (Command == "new") return New();
    if (Command == "add") return Add();
    if (Command == "inspect") return Inspect();
    if (Command == "set") return SetOrEdit(false);
    if (Command == "edit") return SetOrEdit(true);
    if (Command == "run") return RunSearch(Palette);
    if (Command == "design") {
        NoMoreThan(2);
        // An empty name stands for no FORM given.
        return Ide::Design(Palette, Args.size() > 1 ? Args[1] : "");
    }
    throw EUsage("unknown command " + Command);
}

}  // namespace

int main(int Argc, char** Argv) {
    // A reader that went away shows as EPIPE, which FinishOutput takes as the quiet end it is.
    signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> PackageFiles;
    for (int I = 1; I < Argc; ++I) {
        const std::string A = Argv[I];
        if (Args.empty() && A == "--package") {
            if (I + 1 == Argc) {
                std::fprintf(stderr, "ide: --package needs a PATH\n%s", Usage);
                return 2;
            }
            PackageFiles.push_back(Argv[++I]);
        } else if (Args.empty() && (A == "-h" || A == "--help")) {
            std::fputs(Usage, stdout);
            return Apps::FinishOutput("ide");
        } else if (Args.empty() && A == "--version") {
            std::printf("ide %s\n", DOWSER_VERSION);
            return Apps::FinishOutput("ide");
        } else {
            Args.push_back(A);
        }
    }
    if (PackageFiles.empty()) PackageFiles.push_back(DefaultPackage());
    // Outside the try: an exception thrown by a package's code is read by the handlers below
    // while its module is still loaded.
    std::vector<std::unique_ptr<Host::TPackage>> Loaded;
    try {
        Host::TPalette Palette;
        for (const std::string& F : PackageFiles) Loaded.push_back(Host::LoadPackage(F));
        const int Result = Dispatch(Palette);
        const int Output = Apps::FinishOutput("ide");
        // Packages unload last-loaded first, after everything made with them is gone.
        while (!Loaded.empty()) Loaded.pop_back();
        return Output ? Output : Result;
    } catch (const EUsage& E) {
        std::fprintf(stderr, "ide: %s\n%s", E.what(), Usage);
        return 2;
    } catch (const Host::EFormTooDeep& E) {
        std::fprintf(stderr, "ide: %s\n", E.what());
        return 2;
    } catch (const Forms::EDisplayError& E) {
        std::fprintf(stderr, "ide: %s\n", E.what());
        return 2;
    } catch (const std::exception& E) {
        std::fprintf(stderr, "ide: %s\n", E.what());
        return 1;
    }
}
