// The component's published properties as form streaming and the inspector read them.

#include "platform/rtl/ClassRegistry.h"
#include "tests/search/SearchTestSupport.h"

namespace {

using SearchTest::TRecorder;

// Rows are compared by position, so adding, dropping or moving a published property fails here
// until the table is changed with it.
TEST(Published, TheTableHoldsTheComponentsPropertiesInOrderWithTheirTypes) {
    struct TRow {
        std::string Name;
        System::TTypeKind Kind;
        std::string TypeName, ReadName, WriteName;
    };
    const std::vector<TRow> Expected{
        {"Name", System::TTypeKind::String, "string", "FName", "SetName"},
        {"Tag", System::TTypeKind::Integer, "Integer", "FTag", "FTag"},
        {"FileMask", System::TTypeKind::String, "string", "GetFileMask", "SetFileMask"},
        {"InitialDir", System::TTypeKind::String, "string", "GetInitialDir", "SetInitialDir"},
        {"OnComplete", System::TTypeKind::Method, "TNotifyEvent", "GetOnComplete", "SetOnComplete"},
        {"OnMatchFound", System::TTypeKind::Method, "TMatchFoundEvent", "GetOnMatchFound", "SetOnMatchFound"},
        {"OnProgress", System::TTypeKind::Method, "TProgressEvent", "GetOnProgress", "SetOnProgress"},
        {"SearchSubDirectories", System::TTypeKind::Boolean, "Boolean", "GetSearchSubDirs", "SetSearchSubDirs"},
    };
    const auto Props = Dowser::TDowser::StaticClass().PublishedProperties();
    // This has to stop the test on a mismatch, because the loop runs over Props and indexes
    // Expected with the same I.
    ASSERT_EQ(Props.size(), Expected.size());
    for (size_t I = 0; I < Props.size(); ++I) {
        SCOPED_TRACE(Expected[I].Name);
        EXPECT_EQ(Props[I]->Name, Expected[I].Name);
        ASSERT_NE(Props[I]->PropType, nullptr);
        EXPECT_EQ(Props[I]->PropType->Kind, Expected[I].Kind);
        EXPECT_EQ(Props[I]->PropType->Name, Expected[I].TypeName);
        EXPECT_EQ(Props[I]->ReadName, Expected[I].ReadName);
        EXPECT_EQ(Props[I]->WriteName, Expected[I].WriteName);
        EXPECT_NE(Props[I]->Get, nullptr);
        EXPECT_NE(Props[I]->Set, nullptr);
        // The rows for Name and Tag, at 0 and 1, are left out of these two checks. From FileMask
        // on, Stored must be true, and just SearchSubDirectories has a default, 0 for false; the
        // strings and events must give nullopt, which is not the same as a default of 0.
        if (I >= 2) {
            EXPECT_TRUE(Props[I]->Stored);
            EXPECT_EQ(Props[I]->Default, Expected[I].Name == "SearchSubDirectories" ? std::optional<int32_t>(0)
                                                                                 : std::nullopt);
        }
    }
    EXPECT_EQ(Dowser::TDowser::StaticClass().ClassName(), "TDowser");
    // Parents are compared by address, so this holds only if StaticClass hands out the same
    // metaclass object at each call.
    EXPECT_EQ(Dowser::TDowser::StaticClass().ClassParent(), &Classes::TComponent::StaticClass());
    EXPECT_EQ(Dowser::TDowserThread::StaticClass().ClassName(), "TDowserThread");
    EXPECT_EQ(Dowser::TDowserThread::StaticClass().ClassParent(), &Classes::TThread::StaticClass());
    EXPECT_EQ(Dowser::TypeInfo_TProgressEvent.Kind, System::TTypeKind::Method);
    EXPECT_EQ(Dowser::TypeInfo_TMatchFoundEvent.Name, "TMatchFoundEvent");
}

TEST(Published, PropertiesReadAndWriteTheWorkersSettingsThroughTheTable) {
    // FindClass looks the class up by name, so the registration has to come first; the last line
    // of the test takes it back, so that the registry does not carry it into other tests.
    Classes::RegisterClass(Dowser::TDowser::StaticClass());
    Classes::TComponent Owner(nullptr);
    auto* D = static_cast<Dowser::TDowser*>(Classes::FindClass("TDowser").Create(&Owner));
    EXPECT_EQ(D->ClassName(), "TDowser");
    const System::TMetaClass& C = D->ClassType();
    C.FindProperty("FileMask")->Set(*D, std::string("*.txt"));
    C.FindProperty("InitialDir")->Set(*D, std::string("/tmp"));
    C.FindProperty("SearchSubDirectories")->Set(*D, true);
    EXPECT_EQ(D->GetFileMask(), "*.txt");
    EXPECT_EQ(D->GetInitialDir(), "/tmp");
    EXPECT_TRUE(D->GetSearchSubDirs());
    // std::get throws if the value holds another alternative, so this checks the type handed back
    // as well as the value.
    EXPECT_EQ(std::get<bool>(C.FindProperty("SearchSubDirectories")->Get(*D)), true);

    TRecorder R;
    // Each handler is bound once and kept, so the same value can go in through the table as an
    // untyped TMethod and then be compared with the typed event that the component's own getter
    // returns.
    const auto Match = System::Bind<&TRecorder::Match>(&R);
    const auto Progress = System::Bind<&TRecorder::Progress>(&R);
    const auto Complete = System::Bind<&TRecorder::Complete>(&R);
    C.FindProperty("OnMatchFound")->Set(*D, Match.AsMethod());
    C.FindProperty("OnProgress")->Set(*D, Progress.AsMethod());
    C.FindProperty("OnComplete")->Set(*D, Complete.AsMethod());
    EXPECT_EQ(D->GetOnMatchFound(), Match);
    EXPECT_EQ(D->GetOnProgress(), Progress);
    EXPECT_EQ(D->GetOnComplete(), Complete);
    EXPECT_EQ(std::get<System::TMethod>(C.FindProperty("OnComplete")->Get(*D)), Complete.AsMethod());
    Classes::UnRegisterClass(Dowser::TDowser::StaticClass());
}

}  // namespace
