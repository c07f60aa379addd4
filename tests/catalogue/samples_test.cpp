// The sample plug-ins that ship with the host, catalogued and used as the host does it.
#include "tests/catalogue/catalogue_env.h"
#include "tests/common/testenv.h"

#include "support/cfile.h"
#include "toolkit/moduleicons.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

namespace {

std::string PluginFolder() { return testenv::ExeFolder() + "\\..\\bin\\plugins"; }

// Closes the modal dialog that a plug-in shows, from a timer that runs inside its message
// loop, and remembers its caption.
std::string DialogCaption;
VOID CALLBACK CloseDialog(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND dialog = FindWindowA("#32770", nullptr);
    if (dialog == nullptr) return;
    char caption[128] = "";
    GetWindowTextA(dialog, caption, sizeof caption);
    DialogCaption = caption;
    KillTimer(nullptr, timer);
    PostMessageA(dialog, WM_COMMAND, IDOK, 0);
}

std::string ShowInfo(TPluginManager& manager, int index) {
    DialogCaption.clear();
    const UINT_PTR timer = SetTimer(nullptr, 0, 50, CloseDialog);
    manager.ShowPluginInfo(manager.GetItem(index).Id);
    KillTimer(nullptr, timer);
    return DialogCaption;
}

void PumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

class Samples : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"Zeichentabelle", "Systeminfo", "Uhr"}) {
            testenv::CopyFileTo(PluginFolder() + "\\" + name + ".cvp",
                                dir_.file(std::string(name) + ".cvp"));
        }
        manager_ = std::make_unique<TPluginManager>(dir_.path(),
                                                    frame_.Application(), frame_.Screen());
        manager_->ScanFolder();
    }
    void TearDown() override { manager_.reset(); }

    int Find(const std::string& shortName) const {
        for (int i = 0; i < manager_->Count(); ++i)
            if (manager_->GetItem(i).Info.ShortPluginName == shortName) return i;
        return -1;
    }

    catalogueenv::MdiFrame frame_{"BV Corvanta"};
    testenv::TempDir dir_{"samples"};
    std::unique_ptr<TPluginManager> manager_;
};

TEST_F(Samples, AreCataloguedWithTheirFeaturesIconsAndVersions) {
    ASSERT_EQ(manager_->Count(), 3);
    struct Expected {
        const char* shortName;
        bool window, info;
    };
    for (const Expected& e : {Expected{"Zeichentabelle", true, false},
                              Expected{"Systeminfo", false, true}, Expected{"Uhr", true, true}}) {
        const int i = Find(e.shortName);
        ASSERT_GE(i, 0) << e.shortName;
        EXPECT_EQ(manager_->Supports(i, PluginFeature::ClientWindow), e.window) << e.shortName;
        EXPECT_EQ(manager_->Supports(i, PluginFeature::InfoDialog), e.info) << e.shortName;
        EXPECT_TRUE(LoadFirstSmallIcon(manager_->GetItem(i).Handle.Get())) << e.shortName;
        EXPECT_FALSE(manager_->GetPluginName(i).empty());
        const std::string version = GetVersionInfoString(manager_->GetFileName(i), "FileVersion");
        EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+\.\d+)")))
            << e.shortName << ": " << version;
    }
}

TEST_F(Samples, OpenWindowsAndDialogsAndLeaveNothingBehind) {
    ASSERT_EQ(manager_->Count(), 3);
    manager_->InitAll();
    const int charTable = Find("Zeichentabelle");
    const int clock = Find("Uhr");

    // The character table opens once; the clock opens a window each time.
    manager_->OpenPlugin(manager_->GetItem(charTable).Id);
    manager_->OpenPlugin(manager_->GetItem(charTable).Id);
    manager_->OpenPlugin(manager_->GetItem(clock).Id);
    manager_->OpenPlugin(manager_->GetItem(clock).Id);
    EXPECT_EQ(frame_.ChildCount(), 3);
    for (HWND w = GetWindow(frame_.Client(), GW_CHILD); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
        RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
    PumpMessages();

    EXPECT_EQ(ShowInfo(*manager_, Find("Systeminfo")), "Systeminformation");
    EXPECT_EQ(ShowInfo(*manager_, clock), "Info \xFC" "ber Uhr");

    manager_->Clear();
    EXPECT_EQ(frame_.ChildCount(), 0);
    EXPECT_EQ(manager_->DeferredLibraryCount(), 0);

    // Loaded again, the plug-ins register their window classes anew: the old ones were
    // unregistered at unload.
    manager_->ScanFolder();
    manager_->InitAll();
    manager_->OpenPlugin(manager_->GetItem(Find("Zeichentabelle")).Id);
    manager_->OpenPlugin(manager_->GetItem(Find("Uhr")).Id);
    EXPECT_EQ(frame_.ChildCount(), 2);
}

}  // namespace
