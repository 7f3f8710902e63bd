#include "platform/host/FormDesigner.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/MetaClass.h"

namespace Host {

namespace {

// The code of every handler of a form in the designer: a stand-in host has nothing to run, and
// nothing calls it (components do not run in the designer; `ide run` binds its own handlers).
void DesignTimeHandler() {}

// One spelling for every path to the same file: links followed, the directory made canonical.
std::string FileKey(const std::string& Path) {
    std::error_code Ec;
    const std::filesystem::path Key = std::filesystem::weakly_canonical(LinkTarget(Path), Ec);
    return Ec ? LinkTarget(Path) : Key.string();
}

std::string At(const std::string& File, int Line) { return File + ":" + std::to_string(Line) + ": "; }

const char* KindName(System::TTypeKind Kind) {
    switch (Kind) {
        case System::TTypeKind::String: return "a string";
        case System::TTypeKind::Integer: return "an integer";
        case System::TTypeKind::Boolean: return "True or False";
        case System::TTypeKind::Method: return "a handler name";
    }
    return "a value";
}

// True for Left or Top of a component that does not publish it: its place on the design surface.
bool IsPositionLine(const Classes::TComponent& C, const Classes::TComponent& Root, const std::string& Name) {
    return &C != &Root && (System::SameText(Name, "Left") || System::SameText(Name, "Top")) &&
           !C.ClassType().FindProperty(Name);
}

}  // namespace

TFormDesigner::TFormDesigner(const std::string& RootName, const std::string& RootClass)
    : FRoot(std::make_unique<Classes::TComponent>(nullptr)), FRootClass(RootClass) {
    FRoot->SetName(RootName);
}

TFormDesigner::~TFormDesigner() = default;

std::unique_ptr<TFormDesigner> TFormDesigner::Open(const std::string& Path) {
    TFileState File = ReadFileState(Path);
    if (!File.Exists) throw EFormError("Cannot open the form file " + Path + ": " + std::strerror(ENOENT));
    std::unique_ptr<TFormDesigner> Form = Load(ParseForm(File.Content, Path), Path);
    Form->FLineEnds = LineEndsOf(File.Content);
    Form->FFile = FileKey(Path);
    Form->FState = std::move(File);
    return Form;
}

std::unique_ptr<TFormDesigner> TFormDesigner::Load(const TFormObject& Tree, const std::string& FileName) {
    std::unique_ptr<TFormDesigner> Form;
    try {
        Form = std::make_unique<TFormDesigner>(Tree.Name, Tree.ClassName);
    } catch (const SysUtils::Exception& E) {
        throw EFormError(At(FileName, Tree.Line) + E.what());
    }
    // The root is the form itself; what it publishes is its component's (Tag).
    Form->ApplyProperties(Form->Root(), Tree, FileName);
    std::vector<const TFormObject*> Pending;
    for (const TFormObject& Child : Tree.Children) Pending.push_back(&Child);
    // Every component belongs to the form's root, however deep it was written.
    for (size_t I = 0; I < Pending.size(); ++I) {
        const TFormObject& O = *Pending[I];
        for (const TFormObject& Child : O.Children) Pending.push_back(&Child);
        const System::TMetaClass* Class = Classes::GetClass(O.ClassName);
        if (!Class)
            throw EFormError(At(FileName, O.Line) + "class " + O.ClassName +
                             " is not registered (is its package loaded?)");
        if (System::SameText(O.Name, Tree.Name))
            throw EFormError(At(FileName, O.Line) + O.Name + " is the form's own name");
        Classes::TComponent* C = nullptr;
        try {
            C = Class->Create(&Form->Root());
            C->SetName(O.Name);
        } catch (const SysUtils::Exception& E) {
            throw EFormError(At(FileName, O.Line) + E.what());
        }
        Form->ApplyProperties(*C, O, FileName);
    }
    return Form;
}

std::unique_ptr<TFormDesigner> TFormDesigner::Rebuilt(const TFormObject& Tree, const std::string& FileName) const {
    std::unique_ptr<TFormDesigner> Form = Load(Tree, FileName);
    Form->FLineEnds = FLineEnds;
    Form->FFile = FFile;
    Form->FState = FState;
    return Form;
}

void TFormDesigner::ApplyProperties(Classes::TComponent& C, const TFormObject& O, const std::string& FileName) {
    const System::TMetaClass& Class = C.ClassType();
    for (const TFormProperty& P : O.Properties) {
        if (IsPositionLine(C, *FRoot, P.Name)) {
            const int32_t* N = std::get_if<int32_t>(&P.Value);
            if (!N) throw EFormError(At(FileName, P.Line) + P.Name + " needs an integer");
            TDesignPosition& Where = FPositions[&C];
            (System::SameText(P.Name, "Left") ? Where.Left : Where.Top) = *N;
            continue;
        }
        const System::TPropInfo* Info = Class.FindProperty(P.Name);
        if (!Info || !Info->Stored)
            throw EFormError(At(FileName, P.Line) + O.ClassName + " has no stored property " + P.Name);
        if (!Info->Set) throw EFormError(At(FileName, P.Line) + P.Name + " is read-only");
        const System::TTypeKind Kind = Info->PropType->Kind;
        System::TPropValue V;
        if (Kind == System::TTypeKind::String && std::holds_alternative<std::string>(P.Value))
            V = std::get<std::string>(P.Value);
        else if (Kind == System::TTypeKind::Integer && std::holds_alternative<int32_t>(P.Value))
            V = std::get<int32_t>(P.Value);
        else if (Kind == System::TTypeKind::Boolean && std::holds_alternative<bool>(P.Value))
            V = std::get<bool>(P.Value);
        else if (Kind == System::TTypeKind::Method && std::holds_alternative<TFormIdent>(P.Value))
            V = CreateMethod(std::get<TFormIdent>(P.Value).Name, *Info->PropType);
        else
            throw EFormError(At(FileName, P.Line) + P.Name + " needs " + KindName(Kind));
        try {
            Info->Set(C, V);
        } catch (const SysUtils::Exception& E) {
            throw EFormError(At(FileName, P.Line) + E.what());
        }
    }
}

bool StoredValue(const System::TPropInfo& P, const System::TObject& Instance, DsgnIntf::IFormDesigner& Designer,
                 TFormValue& Value) {
    if (!P.Stored || !P.Get || !P.Set) return false;
    const System::TPropValue V = P.Get(Instance);
    switch (P.PropType->Kind) {
        case System::TTypeKind::String:
            if (std::get<std::string>(V).empty()) return false;
            Value = std::get<std::string>(V);
            return true;
        case System::TTypeKind::Integer:
            if (P.Default && *P.Default == std::get<int32_t>(V)) return false;
            Value = std::get<int32_t>(V);
            return true;
        case System::TTypeKind::Boolean:
            if (P.Default && (*P.Default != 0) == std::get<bool>(V)) return false;
            Value = std::get<bool>(V);
            return true;
        case System::TTypeKind::Method: {
            const System::TMethod& M = std::get<System::TMethod>(V);
            if (!M.Code) return false;
            std::string Name = Designer.GetMethodName(M);
            if (Name.empty()) return false;  // not one of this form's handlers
            Value = TFormIdent{std::move(Name)};
            return true;
        }
    }
    return false;
}

TFormObject TFormDesigner::Store() const {
    TFormObject Tree;
    Tree.Name = FRoot->GetName();
    Tree.ClassName = FRootClass;
    auto& Self = const_cast<TFormDesigner&>(*this);  // naming handlers changes nothing
    for (const System::TPropInfo* P : FRoot->ClassType().PublishedProperties()) {
        TFormValue Value;
        if (StoredValue(*P, *FRoot, Self, Value)) Tree.Properties.push_back({std::string(P->Name), Value, 0});
    }
    for (int I = 0; I < FRoot->ComponentCount(); ++I) {
        const Classes::TComponent& C = *FRoot->Components(I);
        TFormObject Object;
        Object.Name = C.GetName();
        Object.ClassName = C.ClassName();
        for (const System::TPropInfo* P : C.ClassType().PublishedProperties()) {
            TFormValue Value;
            if (StoredValue(*P, C, Self, Value)) Object.Properties.push_back({std::string(P->Name), Value, 0});
        }
        if (const auto Where = Position(C)) {
            Object.Properties.push_back({"Left", Where->Left, 0});
            Object.Properties.push_back({"Top", Where->Top, 0});
        }
        Tree.Children.push_back(std::move(Object));
    }
    return Tree;
}

std::string TFormDesigner::Text() const {
    // A name the reader would refuse is never written, whichever path renamed the component.
    try {
        CheckName(FRoot->GetName(), FRoot.get());
        for (int I = 0; I < FRoot->ComponentCount(); ++I) CheckName(FRoot->Components(I)->GetName(), FRoot->Components(I));
    } catch (const Classes::EComponentError& E) {
        throw EFormError(E.what());
    }
    return FormatForm(Store(), FLineEnds);
}

void TFormDesigner::Save(const std::string& Path) {
    const std::string Key = FileKey(Path);
    FState = ReplaceFile(Path, Text(), !FFile.empty() && Key == FFile ? &FState : nullptr);
    FFile = Key;
}

void TFormDesigner::SaveNew(const std::string& Path) {
    ExpectNoFileAt(Path);
    Save(Path);
}

void TFormDesigner::ExpectNoFileAt(const std::string& Path) {
    FFile = FileKey(Path);
    FState = TFileState{};
}

Classes::TComponent* TFormDesigner::FindComponent(const std::string& Name) const { return FRoot->FindComponent(Name); }

Classes::TComponent& TFormDesigner::AddComponent(const std::string& ClassName, const std::string& Name) {
    const System::TMetaClass& Class = Classes::FindClass(ClassName);
    std::string NewName = Name;
    if (NewName.empty()) {
        std::string Base(Class.ClassName());
        if (Base.size() > 1 && (Base[0] == 'T' || Base[0] == 't')) Base.erase(0, 1);
        for (int N = 1;; ++N) {
            NewName = Base + std::to_string(N);
            if (!FRoot->FindComponent(NewName) && !System::SameText(NewName, FRoot->GetName())) break;
        }
    }
    CheckName(NewName);
    std::unique_ptr<Classes::TComponent> C(Class.Create(nullptr));
    C->SetName(NewName);
    FRoot->InsertComponent(C.get());
    return *C.release();
}

void TFormDesigner::CheckName(const std::string& NewName, const Classes::TComponent* C) const {
    if (NewName.empty()) throw Classes::EComponentError("A component's name cannot be empty");
    if (!Classes::IsValidIdent(NewName)) throw Classes::EComponentError("'" + NewName + "' is not a valid component name");
    const Classes::TComponent* Other = FRoot->FindComponent(NewName);
    if (Other && Other != C) throw Classes::EComponentError("A component named " + NewName + " already exists");
    if (C != FRoot.get() && System::SameText(NewName, FRoot->GetName()))
        throw Classes::EComponentError(C ? "The component " + NewName + " would have the form's own name"
                                         : NewName + " is the form's own name");
}

void TFormDesigner::DeleteComponent(Classes::TComponent& C) {
    if (&C == FRoot.get() || C.Owner() != FRoot.get())
        throw Classes::EComponentError("'" + C.GetName() + "' is not a component of the form");
    FPositions.erase(&C);
    delete &C;  // leaves the root's list
}

std::optional<TDesignPosition> TFormDesigner::Position(const Classes::TComponent& C) const {
    const auto It = FPositions.find(&C);
    if (It == FPositions.end()) return std::nullopt;
    return It->second;
}

void TFormDesigner::SetPosition(const Classes::TComponent& C, TDesignPosition Where) { FPositions[&C] = Where; }

void TFormDesigner::Modified(const DsgnIntf::TPropertyEditor&) { ++FModifiedCount; }

System::TMethod TFormDesigner::CreateMethod(const std::string& Name, const System::TTypeInfo&) {
    for (std::string& H : FHandlers)
        if (System::SameText(H, Name)) return {&DesignTimeHandler, &H};
    FHandlers.push_back(Name);
    return {&DesignTimeHandler, &FHandlers.back()};
}

std::string TFormDesigner::GetMethodName(const System::TMethod& Method) {
    for (std::string& H : FHandlers)
        if (Method.Data == &H) return H;
    return "";
}

}  // namespace Host
