#pragma once
// Class references: a class's name, parent, factory and published properties, found by name.

#include <string_view>
#include <vector>

#include "platform/rtl/PropInfo.h"

namespace Classes {
class TComponent;
}

namespace System {

class TMetaClass {
public:
    // Creates an instance owned by AOwner: the virtual constructor of a component class.
    using TFactory = Classes::TComponent* (*)(Classes::TComponent* AOwner);

    TMetaClass(std::string_view Name, const TMetaClass* Parent, TFactory Factory,
               std::vector<TPropInfo> Published = {});

    std::string_view ClassName() const { return Name; }
    const TMetaClass* ClassParent() const { return Parent; }
    bool InheritsFrom(const TMetaClass& Other) const;

    // True for a class that can be created through its reference (a concrete component).
    bool CanCreate() const { return Factory != nullptr; }
    // Creates an instance; throws SysUtils::Exception for a class that cannot be created.
    Classes::TComponent* Create(Classes::TComponent* AOwner) const;

    // The properties this class itself publishes, in declaration order.
    const std::vector<TPropInfo>& OwnProperties() const { return Own; }
    // Every published property, the base class's first, in declaration order.
    std::vector<const TPropInfo*> PublishedProperties() const;
    // A published property by name (ASCII case-insensitive, as identifiers are), or null.
    const TPropInfo* FindProperty(std::string_view PropName) const;

private:
    std::string_view Name;
    const TMetaClass* Parent;
    TFactory Factory;
    std::vector<TPropInfo> Own;
};

// The factory of a component class whose constructor takes the owner.
template <class T>
Classes::TComponent* ComponentFactory(Classes::TComponent* AOwner) {
    return new T(AOwner);
}

// ASCII case-insensitive equality, the rule for identifiers (class, property, component names).
bool SameText(std::string_view A, std::string_view B);

}  // namespace System
