#include <gtest/gtest.h>

#include "platform/rtl/ClassRegistry.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/MetaClass.h"

namespace {

int Destroyed = 0;

class TProbe : public Classes::TComponent {
public:
    using TComponent::TComponent;
    ~TProbe() override { ++Destroyed; }

    static const System::TMetaClass& StaticClass() {
        // Built on the first call and kept, so its address can stand for the class. The entries
        // cover access through methods, straight to a field, and write-only with a null getter;
        // the method property also passes its type information explicitly.
        static const System::TMetaClass Info("TProbe", &TComponent::StaticClass(), &System::ComponentFactory<TProbe>,
            {
                System::Published<&TProbe::GetCaption, &TProbe::SetCaption>("Caption", "GetCaption", "SetCaption"),
                System::Published<&TProbe::FEnabled, &TProbe::FEnabled>("Enabled", "FEnabled", "FEnabled", nullptr, 1),
                System::Published<nullptr, &TProbe::FSecret>("Secret", "", "FSecret"),
                System::Published<&TProbe::GetOnChange, &TProbe::SetOnChange>("OnChange", "GetOnChange", "SetOnChange", &NotifyType),
            });
        return Info;
    }
    // Lets the table be reached from an object as well as from the class.
    const System::TMetaClass& ClassType() const override { return StaticClass(); }

    std::string GetCaption() const { return FCaption; }
    void SetCaption(const std::string& V) { FCaption = V; }
    System::TMethodPointer<System::TObject*> GetOnChange() const { return FOnChange; }
    void SetOnChange(System::TMethodPointer<System::TObject*> V) { FOnChange = V; }

    std::string FCaption;
    bool FEnabled = true;
    std::string FSecret;
    System::TMethodPointer<System::TObject*> FOnChange;
    static constexpr System::TTypeInfo NotifyType{System::TTypeKind::Method, "TNotifyEvent"};
};

struct TListener {
    System::TObject* Seen = nullptr;
    void Changed(System::TObject* Sender) { Seen = Sender; }
};

TEST(Component, OwnerFreesWhatItOwnsAndAComponentFreedFirstLeavesTheList) {
    Destroyed = 0;
    auto* Owner = new TProbe(nullptr);
    auto* A = new TProbe(Owner);
    auto* B = new TProbe(Owner);
    new TProbe(B);  // owned by B, freed with it
    // The component made last belongs to B, so it does not count here: Owner holds A and B only.
    ASSERT_EQ(Owner->ComponentCount(), 2);
    delete A;
    ASSERT_EQ(Owner->ComponentCount(), 1);
    EXPECT_EQ(Owner->Components(0), B);
    delete Owner;
    // A went by its own delete; Owner, B and the component B owns went with the second one. A
    // still on Owner's list would have been freed twice.
    EXPECT_EQ(Destroyed, 4);
}

TEST(Component, NamesAreIdentifiersUniqueWithinTheOwner) {
    TProbe Owner(nullptr);
    auto* A = new TProbe(&Owner);
    auto* B = new TProbe(&Owner);
    A->SetName("Dowser1");
    // Differs from A's name only in case, which is enough to clash within one owner.
    EXPECT_THROW(B->SetName("dowser1"), Classes::EComponentError);
    for (const char* Bad : {"1abc", "a b", "a-b", "a.b"}) EXPECT_THROW(B->SetName(Bad), Classes::EComponentError) << Bad;
    B->SetName("_x2");
    EXPECT_EQ(Owner.FindComponent("DOWSER1"), A);
    EXPECT_EQ(Owner.FindComponent("_X2"), B);
    EXPECT_EQ(Owner.FindComponent("nope"), nullptr);
}

TEST(Component, FindComponentFollowsRenamesMovesAndFrees) {
    TProbe Owner(nullptr), Other(nullptr);
    auto* A = new TProbe(&Owner);
    auto* B = new TProbe(&Owner);
    A->SetName("Finder");
    A->SetName("FINDER");  // its own name in other letters
    EXPECT_EQ(Owner.FindComponent("finder"), A);
    A->SetName("Seeker");
    EXPECT_EQ(Owner.FindComponent("Finder"), nullptr) << "the old name is free again";
    B->SetName("finder");
    EXPECT_EQ(Owner.FindComponent("FINDER"), B);
    A->SetName("");
    EXPECT_EQ(Owner.FindComponent("Seeker"), nullptr);
    A->SetName("Seeker");

    // Moved to another owner, the name goes with it, and clashes there are refused.
    auto* C = new TProbe(&Other);
    C->SetName("seeker");
    EXPECT_THROW(Other.InsertComponent(A), Classes::EComponentError);
    EXPECT_EQ(A->Owner(), &Owner);
    C->SetName("Third");
    Other.InsertComponent(A);
    EXPECT_EQ(Owner.FindComponent("Seeker"), nullptr);
    EXPECT_EQ(Other.FindComponent("SEEKER"), A);
    Other.RemoveComponent(A);
    EXPECT_EQ(Other.FindComponent("Seeker"), nullptr);
    A->SetName("Finder");  // no owner: no clash with B
    EXPECT_THROW(Owner.InsertComponent(A), Classes::EComponentError);
    EXPECT_EQ(Owner.FindComponent("finder"), B);
    delete A;

    delete B;
    EXPECT_EQ(Owner.FindComponent("finder"), nullptr);
    EXPECT_EQ(Other.FindComponent("third"), C);
}

TEST(MetaClass, PublishedPropertiesComeBaseFirstInDeclarationOrder) {
    std::vector<std::string> Names;
    for (const System::TPropInfo* P : TProbe::StaticClass().PublishedProperties()) Names.emplace_back(P->Name);
    // Name and Tag are inherited and so come ahead of the four that the probe adds.
    EXPECT_EQ(Names, (std::vector<std::string>{"Name", "Tag", "Caption", "Enabled", "Secret", "OnChange"}));
    const System::TPropInfo* Tag = TProbe::StaticClass().FindProperty("tag");
    ASSERT_NE(Tag, nullptr);
    EXPECT_EQ(Tag->PropType, &System::TypeInfo_Integer);
    EXPECT_EQ(Tag->Default, 0);
    EXPECT_FALSE(TProbe::StaticClass().FindProperty("Name")->Stored);
    EXPECT_EQ(TProbe::StaticClass().FindProperty("Enabled")->PropType, &System::TypeInfo_Boolean);
}

TEST(MetaClass, PropertiesReadAndWriteThroughTheTable) {
    TProbe P(nullptr);
    const System::TMetaClass& C = P.ClassType();
    C.FindProperty("Caption")->Set(P, std::string("hello"));
    EXPECT_EQ(P.GetCaption(), "hello");
    EXPECT_EQ(std::get<std::string>(C.FindProperty("Caption")->Get(P)), "hello");
    C.FindProperty("Enabled")->Set(P, false);
    EXPECT_FALSE(P.FEnabled);
    const System::TPropInfo* Secret = C.FindProperty("Secret");
    // With no getter the pointer is null, so code that reads properties by name has to test it
    // before calling.
    EXPECT_EQ(Secret->Get, nullptr);
    Secret->Set(P, std::string("s"));
    EXPECT_EQ(P.FSecret, "s");

    TListener L;
    auto Handler = System::Bind<&TListener::Changed>(&L);
    // The table carries the untyped method value, while the property itself holds the typed
    // pointer. The checks below compare both forms, then call the handler to show that code and
    // instance survived the trip. L must outlive that call, as the handler points to it.
    C.FindProperty("OnChange")->Set(P, Handler.AsMethod());
    EXPECT_EQ(P.GetOnChange(), Handler);
    EXPECT_EQ(std::get<System::TMethod>(C.FindProperty("OnChange")->Get(P)), Handler.AsMethod());
    P.GetOnChange()(&P);
    EXPECT_EQ(L.Seen, &P);
}

TEST(MethodPointer, AssignedComparesAndCopiesCodeAndInstance) {
    TListener A, B;
    System::TMethodPointer<System::TObject*> None;
    EXPECT_FALSE(None.Assigned());
    auto ToA = System::Bind<&TListener::Changed>(&A);
    EXPECT_TRUE(ToA.Assigned());
    EXPECT_EQ(ToA, System::Bind<&TListener::Changed>(&A));
    EXPECT_NE(ToA, System::Bind<&TListener::Changed>(&B));
    // Dropping the argument type and putting it back must give an equal pointer.
    EXPECT_EQ(decltype(ToA)::FromMethod(ToA.AsMethod()), ToA);
}

TEST(ClassRegistry, ComponentsAreCreatedByClassName) {
    const System::TMetaClass* Probe = &TProbe::StaticClass();
    std::string SeenPage;
    // The callback refers to a local string, so the previous one is put back as soon as the
    // registration is done.
    auto Previous = Classes::SetRegisterComponentsProc(
        [&](const std::string& Page, std::span<const System::TMetaClass* const>) { SeenPage = Page; });
    Classes::RegisterComponents("Samples", std::span(&Probe, 1));
    Classes::SetRegisterComponentsProc(Previous);
    EXPECT_EQ(SeenPage, "Samples");
    TProbe Owner(nullptr);
    // The lookup ignores case. Made belongs to Owner, which frees it at the end of the test.
    Classes::TComponent* Made = Classes::FindClass("tprobe").Create(&Owner);
    EXPECT_EQ(Made->ClassName(), "TProbe");
    EXPECT_TRUE(Made->InheritsFrom(Classes::TComponent::StaticClass()));
    EXPECT_EQ(Owner.ComponentCount(), 1);
    EXPECT_THROW(Classes::FindClass("TMissing"), SysUtils::Exception);
    // Having a class description is not enough to create an object: TObject's throws.
    EXPECT_THROW(System::TObject::StaticClass().Create(nullptr), SysUtils::Exception);
    // The registry is shared by the process, so the class is taken out again. GetClass then
    // answers null, where FindClass throws for an unknown name.
    Classes::UnRegisterClass(*Probe);
    EXPECT_EQ(Classes::GetClass("TProbe"), nullptr);
}

}  // namespace
