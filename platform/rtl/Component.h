#pragma once
// TComponent: a named, owned object. An owner frees what it owns; a component freed first
// leaves its owner's list.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Persistent.h"

namespace Classes {

// Raised for a bad component name: not an identifier, or taken within the same owner.
class EComponentError : public SysUtils::Exception {
public:
    using SysUtils::Exception::Exception;
};

class TComponent : public TPersistent {
public:
    // Creates a component; a non-null owner takes it into its list and frees it with itself.
    explicit TComponent(TComponent* AOwner);
    // Frees the owned components (the last inserted first), then leaves the owner's list.
    ~TComponent() override;

    static const System::TMetaClass& StaticClass();
    const System::TMetaClass& ClassType() const override;

    TComponent* Owner() const { return FOwner; }

    // Published: Name (an identifier, unique among the owner's components; empty allowed).
    const std::string& GetName() const { return FName; }
    void SetName(const std::string& NewName);
    // Published: Tag, default 0.
    int32_t GetTag() const { return FTag; }
    void SetTag(int32_t Value) { FTag = Value; }

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    TComponent* Components(int Index) const { return FComponents.at(static_cast<size_t>(Index)); }
    // An owned component by name (case-insensitive), or null.
    TComponent* FindComponent(std::string_view AName) const;

    // Moves ownership: takes AComponent out of its current owner's list into this one's.
    void InsertComponent(TComponent* AComponent);
    // Takes AComponent out of this owner's list; the caller becomes responsible for freeing it.
    void RemoveComponent(TComponent* AComponent);

private:
    TComponent* FOwner = nullptr;
    std::string FName;
    int32_t FTag = 0;
    std::vector<TComponent*> FComponents;
    // The named ones among FComponents by their name in lower case, so that a form of many
    // components is read and renamed in time linear in their number.
    std::unordered_map<std::string, TComponent*> FByName;
};

// True for a valid identifier: a letter or '_' first, then letters, digits or '_'.
bool IsValidIdent(std::string_view Ident);

}  // namespace Classes
