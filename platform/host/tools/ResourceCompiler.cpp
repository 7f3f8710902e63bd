// rescomp: turns a module's resources into a C++ source that puts the resource table (and the
// description string) into the module's own sections.
//
//   rescomp --output FILE.cpp [--description TEXT]
//           [--package-info FLAGS REQUIRES CONTAINS]   e.g. 0x40000002 VCLX30,vcl30 Main=main,Unit,SysInit=startup
//                                                      ("-" for no required packages)
//           [--bitmap NAME LANGUAGE PICTURE.txt] [--bmp-out NAME FILE.bmp]
//           [--rcdata NAME FILE]
//
// --description makes "DESCRIPTION" (UTF-16LE) and the description string; --package-info makes
// "PACKAGEINFO" and "PACKAGEOPTIONS" (which repeats the description).

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/host/Bitmap.h"
#include "platform/host/PackageInfo.h"
#include "platform/host/ResourceTable.h"

namespace {

std::string ReadFile(const std::string& Path) {
    std::ifstream In(Path, std::ios::binary);
    if (!In) throw SysUtils::Exception("Cannot read " + Path);
    std::ostringstream S;
    S << In.rdbuf();
    return S.str();
}

std::vector<std::string> Split(const std::string& S, char Sep) {
    std::vector<std::string> Out;
    if (S.empty()) return Out;
    size_t Start = 0;
    for (;;) {
        size_t End = S.find(Sep, Start);
        Out.push_back(S.substr(Start, End - Start));
        if (End == std::string::npos) break;
        Start = End + 1;
    }
    return Out;
}

std::string CArray(const std::vector<uint8_t>& Bytes) {
    std::string Out;
    char Buf[8];
    for (size_t I = 0; I < Bytes.size(); ++I) {
        std::snprintf(Buf, sizeof Buf, "%u,", Bytes[I]);
        Out += Buf;
        if (I % 24 == 23) Out += "\n    ";
    }
    return Out;
}

std::string CString(const std::string& S) {
    std::string Out = "\"";
    char Buf[8];
    for (unsigned char C : S) {
        if (C == '"' || C == '\\') Out += '\\', Out += static_cast<char>(C);
        else if (C < 0x20 || C >= 0x7F) std::snprintf(Buf, sizeof Buf, "\\%03o", C), Out += Buf;
        else Out += static_cast<char>(C);
    }
    return Out + "\"";
}

int Run(int Argc, char** Argv) {
    std::string Output, Description;
    bool HaveDescription = false;
    std::vector<Host::TResource> Resources;
    std::vector<std::pair<std::string, std::string>> BmpOut;
    auto Need = [&](int I, int N) {
        if (I + N >= Argc) throw SysUtils::Exception(std::string(Argv[I]) + " needs " + std::to_string(N) + " argument(s)");
    };
    for (int I = 1; I < Argc; ++I) {
        const std::string A = Argv[I];
        if (A == "--output") {
            Need(I, 1);
            Output = Argv[++I];
        } else if (A == "--description") {
            Need(I, 1);
            Description = Argv[++I];
            HaveDescription = true;
            Resources.push_back({"DESCRIPTION", Host::rtRCData, Host::LangNeutral, Host::ToUtf16Le(Description)});
        } else if (A == "--package-info") {
            Need(I, 3);
            Host::TPackageInfo Info;
            Info.Flags = static_cast<uint32_t>(std::stoul(Argv[I + 1], nullptr, 0));
            if (std::string(Argv[I + 2]) != "-") Info.Requires = Split(Argv[I + 2], ',');
            for (const std::string& U : Split(Argv[I + 3], ',')) {
                const size_t Eq = U.find('=');
                Host::TPackageUnit Unit{U.substr(0, Eq), 0};
                const std::string Kind = Eq == std::string::npos ? "" : U.substr(Eq + 1);
                if (Kind == "main") Unit.Flags = Host::ufMainUnit;
                else if (Kind == "startup") Unit.Flags = Host::ufStartupUnit;
                else if (!Kind.empty()) throw SysUtils::Exception("Unknown unit kind '" + Kind + "'");
                Info.Contains.push_back(Unit);
            }
            I += 3;
            Resources.push_back({"PACKAGEINFO", Host::rtRCData, Host::LangNeutral, Host::EncodePackageInfo(Info)});
            std::string Options = "Description=" + Description + "\n";
            Options += std::string("DesignOnly=") + ((Info.Flags & Host::pfDesignOnly) ? "True" : "False") + "\n";
            Options += std::string("RunOnly=") + ((Info.Flags & Host::pfRunOnly) ? "True" : "False") + "\n";
            Resources.push_back({"PACKAGEOPTIONS", Host::rtRCData, Host::LangNeutral,
                                 std::vector<uint8_t>(Options.begin(), Options.end())});
        } else if (A == "--bitmap") {
            Need(I, 3);
            const std::string Picture = Argv[I + 3];
            Host::TIndexedImage Image = Host::ParseTextPicture(ReadFile(Picture), Picture);
            Resources.push_back({Argv[I + 1], Host::rtBitmap, static_cast<uint32_t>(std::stoul(Argv[I + 2])),
                                 Host::EncodeBmp4(Image)});
            I += 3;
        } else if (A == "--bmp-out") {
            Need(I, 2);
            BmpOut.emplace_back(Argv[I + 1], Argv[I + 2]);
            I += 2;
        } else if (A == "--rcdata") {
            Need(I, 2);
            const std::string Bytes = ReadFile(Argv[I + 2]);
            Resources.push_back({Argv[I + 1], Host::rtRCData, Host::LangNeutral,
                                 std::vector<uint8_t>(Bytes.begin(), Bytes.end())});
            I += 2;
        } else {
            throw SysUtils::Exception("Unknown argument " + A);
        }
    }
    if (Output.empty()) throw SysUtils::Exception("--output is required");

    std::string Text = "// Made by rescomp; do not edit.\n";
    Text += "alignas(8) __attribute__((section(\".dowser.resources\"), used)) static const unsigned char ResourceTable[] = {\n    ";
    Text += CArray(Host::BuildResourceTable(Resources)) + "\n};\n";
    if (HaveDescription)
        Text += "__attribute__((section(\".dowser.description\"), used)) static const char Description[] = " +
                CString(Description) + ";\n";
    std::ofstream Out(Output, std::ios::binary);
    Out << Text;
    if (!Out.flush()) throw SysUtils::Exception("Cannot write " + Output);
    for (const auto& [Name, File] : BmpOut) {
        const Host::TResource* R = Host::FindResource(Resources, Name, Host::rtBitmap);
        if (!R) throw SysUtils::Exception("No bitmap " + Name + " for --bmp-out");
        std::ofstream B(File, std::ios::binary);
        B.write(reinterpret_cast<const char*>(R->Data.data()), static_cast<std::streamsize>(R->Data.size()));
        if (!B.flush()) throw SysUtils::Exception("Cannot write " + File);
    }
    return 0;
}

}  // namespace

int main(int Argc, char** Argv) {
    try {
        return Run(Argc, Argv);
    } catch (const std::exception& E) {
        std::cerr << "rescomp: " << E.what() << "\n";
        return 1;
    }
}
