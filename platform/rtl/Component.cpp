#include "platform/rtl/Component.h"

#include <algorithm>
#include <iterator>

#include "platform/rtl/MetaClass.h"

namespace Classes {

namespace {

// The key a name is found under: names compare without regard to ASCII letter case.
std::string NameKey(std::string_view Name) {
    std::string Key(Name);
    for (char& C : Key)
        if (C >= 'A' && C <= 'Z') C = static_cast<char>(C + 32);
    return Key;
}

}  // namespace

TComponent::TComponent(TComponent* AOwner) {
    // The name is still empty here, so the duplicate check cannot throw.
    if (AOwner) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
    // Each owned component takes itself out of FComponents as it is destroyed.
    while (!FComponents.empty()) delete FComponents.back();
    if (FOwner) FOwner->RemoveComponent(this);
}

const System::TMetaClass& TComponent::StaticClass() {
    static const System::TMetaClass Info = [] {
        // A form file carries the name in the object's header line, not as a property.
        System::TPropInfo Name = System::Published<&TComponent::GetName, &TComponent::SetName>("Name", "FName", "SetName");
        Name.Stored = false;
        System::TPropInfo Tag = System::Published<&TComponent::FTag, &TComponent::FTag>("Tag", "FTag", "FTag", nullptr, 0);
        return System::TMetaClass("TComponent", &TPersistent::StaticClass(),
                                  &System::ComponentFactory<TComponent>, {Name, Tag});
    }();
    return Info;
}

const System::TMetaClass& TComponent::ClassType() const { return StaticClass(); }

void TComponent::SetName(const std::string& NewName) {
    if (NewName == FName) return;
    if (!NewName.empty() && !IsValidIdent(NewName))
        throw EComponentError("'" + NewName + "' is not a valid component name");
    if (!NewName.empty() && FOwner) {
        TComponent* Other = FOwner->FindComponent(NewName);
        if (Other && Other != this)
            throw EComponentError("A component named " + NewName + " already exists");
    }
    if (FOwner) {
        if (!FName.empty()) FOwner->FByName.erase(NameKey(FName));
        if (!NewName.empty()) FOwner->FByName[NameKey(NewName)] = this;
    }
    FName = NewName;
}

TComponent* TComponent::FindComponent(std::string_view AName) const {
    if (AName.empty()) return nullptr;
    const auto It = FByName.find(NameKey(AName));
    return It == FByName.end() ? nullptr : It->second;
}

void TComponent::InsertComponent(TComponent* AComponent) {
    if (AComponent->FOwner == this) return;
    if (!AComponent->FName.empty() && FindComponent(AComponent->FName))
        throw EComponentError("A component named " + AComponent->FName + " already exists");
    if (AComponent->FOwner) AComponent->FOwner->RemoveComponent(AComponent);
    FComponents.push_back(AComponent);
    if (!AComponent->FName.empty()) FByName[NameKey(AComponent->FName)] = AComponent;
    AComponent->FOwner = this;
}

void TComponent::RemoveComponent(TComponent* AComponent) {
    // From the back: an owner frees its components the last inserted first.
    const auto It = std::find(FComponents.rbegin(), FComponents.rend(), AComponent);
    if (It == FComponents.rend()) return;
    FComponents.erase(std::next(It).base());
    if (!AComponent->FName.empty()) FByName.erase(NameKey(AComponent->FName));
    AComponent->FOwner = nullptr;
}

bool IsValidIdent(std::string_view Ident) {
    auto Alpha = [](char C) { return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || C == '_'; };
    // The empty test must come first, since Ident[0] needs a character. "Btn_1" passes, "1Btn"
    // does not.
    if (Ident.empty() || !Alpha(Ident[0])) return false;
    return std::all_of(Ident.begin() + 1, Ident.end(), [&](char C) { return Alpha(C) || (C >= '0' && C <= '9'); });
}

}  // namespace Classes
