// The form reader on text that may be anything: it either reports an error naming a line or
// gives a tree that writes out and reads back as the same tree.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/host/FormFile.h"

namespace {

// Order counts: the same properties or children in another sequence make a different tree.
bool SameTree(const Host::TFormObject& A, const Host::TFormObject& B) {
    // Comparing the sizes first keeps the index loops below within both vectors.
    if (A.Name != B.Name || A.ClassName != B.ClassName || A.Properties.size() != B.Properties.size() ||
        A.Children.size() != B.Children.size())
        return false;
    for (size_t I = 0; I < A.Properties.size(); ++I)
        if (A.Properties[I].Name != B.Properties[I].Name || A.Properties[I].Value != B.Properties[I].Value) return false;
    for (size_t I = 0; I < A.Children.size(); ++I)
        if (!SameTree(A.Children[I], B.Children[I])) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    // The view carries its length because the fuzzer's bytes have no terminating NUL and may hold
    // some inside.
    std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    Host::TFormObject Form;
    try {
        // EFormError is the one accepted refusal; another exception type escapes and ends the run
        // as a finding.
        Form = Host::ParseForm(Text, "fuzz.dfm");
    } catch (const Host::EFormError& E) {
        // The file name passed to ParseForm plus its colon make nine characters. A shorter message
        // compares unequal, since substr from 0 doesn't throw.
        if (std::string_view(E.what()).substr(0, 9) != "fuzz.dfm:") {
            std::fprintf(stderr, "form error without a line: %s\n", E.what());
            std::abort();
        }
        return 0;
    }
    const std::string Written = Host::FormatForm(Form);
    Host::TFormObject Again;
    try {
        // The second name differs so that a message shows which of the two parses failed.
        Again = Host::ParseForm(Written, "written.dfm");
    } catch (const Host::EFormError& E) {
        std::fprintf(stderr, "a written form does not read back: %s\n%s", E.what(), Written.c_str());
        std::abort();
    }
    if (!SameTree(Form, Again)) {
        std::fprintf(stderr, "a written form reads back different:\n%s", Written.c_str());
        std::abort();
    }
    return 0;
}
