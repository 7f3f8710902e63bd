/*
 * Answers ancestry and property questions by following Parent pointers from a class up to the
 * root, whose Parent is null. Ancestry compares addresses, not names, so a class must be
 * represented by a single TMetaClass object.
 */
#include "platform/rtl/MetaClass.h"

#include "platform/rtl/Exception.h"

namespace System {

// Name is kept as a view and Parent as a pointer, so what they refer to must outlive this object.
TMetaClass::TMetaClass(std::string_view Name, const TMetaClass* Parent, TFactory Factory,
                       std::vector<TPropInfo> Published)
    : Name(Name), Parent(Parent), Factory(Factory), Own(std::move(Published)) {}

bool TMetaClass::InheritsFrom(const TMetaClass& Other) const {
    for (const TMetaClass* C = this; C; C = C->Parent)
        if (C == &Other) return true;
    return false;
}

Classes::TComponent* TMetaClass::Create(Classes::TComponent* AOwner) const {
    if (!Factory) throw SysUtils::Exception("Cannot create an instance of " + std::string(Name));
    return Factory(AOwner);
}

std::vector<const TPropInfo*> TMetaClass::PublishedProperties() const {
    std::vector<const TPropInfo*> All = Parent ? Parent->PublishedProperties() : std::vector<const TPropInfo*>{};
    // These pointers lead into each class's Own and last only as long as that class reference.
    for (const TPropInfo& P : Own) All.push_back(&P);
    return All;
}

// The derived class is searched first, so a redeclared property hides the inherited one, though
// PublishedProperties lists both.
const TPropInfo* TMetaClass::FindProperty(std::string_view PropName) const {
    for (const TMetaClass* C = this; C; C = C->Parent)
        for (const TPropInfo& P : C->Own)
            if (SameText(P.Name, PropName)) return &P;
    return nullptr;
}

bool SameText(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (size_t I = 0; I < A.size(); ++I) {
        unsigned char X = static_cast<unsigned char>(A[I]), Y = static_cast<unsigned char>(B[I]);
        // Only A to Z fold: 'F' (70) becomes 'f' (102), while bytes above 127 must match exactly.
        if (X >= 'A' && X <= 'Z') X = static_cast<unsigned char>(X + 32);
        if (Y >= 'A' && Y <= 'Z') Y = static_cast<unsigned char>(Y + 32);
        if (X != Y) return false;
    }
    return true;
}

}  // namespace System
