// The plug-in windows of the last session: remembered at a clean close while the user wants
// them, and opened again once the next frame is on screen, each where it was.
#include "catalogue/pluginfaults.h"
#include "catalogue/pluginwindows.h"
#include "shell/CallerUnit1.h"
#include "support/sessionstore.h"
#include "tests/catalogue/fixturelog.h"
#include "tests/common/testenv.h"
#include "tests/shell/frameenv.h"
#include "tests/support/testregistry.h"
#include "tests/toolkit/boxwatch.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string kSession = "Software\\Brosvik Software\\BV Corvanta\\Session";

// Shows the frame and waits until what the start does on screen has run.
void ShowAndStart(frameenv::TFrame& frame) {
    frame.Show();
    for (int i = 0; i < 500 && frame->StartPending(); ++i) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        frameenv::TFrame::Pump();
    }
    ASSERT_FALSE(frame->StartPending()) << "the start did not come to its end";
}

void Close(frameenv::TFrame& frame) {
    const HWND wnd = frame->Handle();
    SendMessageA(wnd, WM_CLOSE, 0, 0);
    frameenv::TFrame::Pump();
    ASSERT_FALSE(IsWindow(wnd)) << "the frame did not close";
}

// The module of catalogue entry index.
std::string Module(int index) { return PluginManager->GetItem(index).FileName; }

// Opens a window of catalogue entry index as the user does and answers it.
HWND Open(TMainForm& form, int index) {
    const std::vector<HWND> before = form.MDIChildren();
    PluginManager->OpenPlugin(PluginManager->GetItem(index).Id);
    frameenv::TFrame::Pump();
    for (const HWND child : form.MDIChildren())
        if (std::find(before.begin(), before.end(), child) == before.end()) return child;
    return nullptr;
}

// The window's normal bounds in the frame's client and whether it is maximized.
struct TPlace {
    RECT bounds{};
    bool maximized = false;
};
TPlace PlaceOf(HWND window) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(window, &placement);
    return {placement.rcNormalPosition, IsZoomed(window) != FALSE};
}

void MoveTo(HWND window, int left, int top, int width, int height) {
    SetWindowPos(window, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The windows of catalogue entry index, bottom first.
std::vector<HWND> WindowsOf(TMainForm& form, int index) {
    std::vector<HWND> windows =
        pluginwindows::ModuleWindows(form.ClientHandle(), PluginManager->GetItem(index).Handle.Get());
    return {windows.rbegin(), windows.rend()};
}

// Fills the plug-in folder with fixtures and answers the modules a frame catalogues from it.
std::vector<std::string> CataloguedModules(const std::vector<std::string>& fixtures) {
    frameenv::UsePlugins(fixtures);
    frameenv::TFrame frame;
    ShowAndStart(frame);
    std::vector<std::string> modules;
    for (int i = 0; i < PluginManager->Count(); ++i) modules.push_back(Module(i));
    return modules;
}

class Session : public ::testing::Test {
protected:
    void TearDown() override { frameenv::NoPluginFolder(); }

    testenv::UserRegistryScope user_;
};

TEST_F(Session, OffByDefaultAtTheEndOfTheViewMenuAndNothingIsRemembered) {
    frameenv::UsePlugins({"window"});
    std::string module;
    {
        frameenv::TFrame frame;
        ShowAndStart(frame);
        TMainForm& f = *frame;
        const std::vector<frameenv::TEntry> view = frameenv::Entries(f.TBSubmenuItem1.MenuHandle());
        ASSERT_GE(view.size(), 2u);
        EXPECT_EQ(view.back().caption, "Fenster beim Start wiederherstellen");
        EXPECT_FALSE(view.back().checked);
            EXPECT_EQ(view[view.size() - 2].caption, "-") << "no separator before it";
        module = Module(0);
        ASSERT_NE(Open(f, 0), nullptr);
        Close(frame);
    }
    EXPECT_FALSE(testreg::KeyExists(HKEY_CURRENT_USER, kSession + "\\Window1"));

    // Windows remembered by an earlier session are not opened while the choice is off.
    SaveSession("BV Corvanta", {{{module, wsNormal, 10, 10, 200, 150}}, 0});
    frameenv::TFrame again;
    ShowAndStart(again);
    EXPECT_EQ(again->MDIChildCount(), 0);
}

TEST_F(Session, ThreeWindowsOfTwoPluginsComeBackInOrderAndInPlace) {
    frameenv::UsePlugins({"window", "window"});
    std::vector<TPlace> places;
    {
        frameenv::TFrame frame;
        ShowAndStart(frame);
        TMainForm& f = *frame;
        f.Fensterwiederherstellen1Click(f.Fensterwiederherstellen1);
        EXPECT_TRUE(f.Fensterwiederherstellen1.Checked());
        const HWND first = Open(f, 0);
        const HWND second = Open(f, 1);
        const HWND third = Open(f, 0);
        ASSERT_TRUE(first && second && third);
        MoveTo(first, 10, 10, 220, 160);
        MoveTo(second, 60, 40, 250, 170);
        MoveTo(third, 110, 70, 230, 180);
        // The last one is active and maximized: the frame holds it over the others.
        SendMessageA(f.ClientHandle(), WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(third), 0);
        frameenv::TFrame::Pump();
        for (const HWND w : {first, second, third}) places.push_back(PlaceOf(w));
        ASSERT_TRUE(places[2].maximized);
        Close(frame);
    }
    EXPECT_TRUE(ReadRestoreWindows("BV Corvanta")) << "the choice is the user's, kept";

    frameenv::TFrame again;
    ShowAndStart(again);
    TMainForm& f = *again;
    EXPECT_TRUE(f.Fensterwiederherstellen1.Checked());
    ASSERT_EQ(f.MDIChildCount(), 3);
    const std::vector<HWND> ofFirst = WindowsOf(f, 0);
    const std::vector<HWND> ofSecond = WindowsOf(f, 1);
    ASSERT_EQ(ofFirst.size(), 2u);
    ASSERT_EQ(ofSecond.size(), 1u);
    // The frame's windows from the bottom up: first, second, third, as they lay.
    const std::vector<HWND> children = f.MDIChildren();
    const std::vector<HWND> bottomUp(children.rbegin(), children.rend());
    EXPECT_EQ(bottomUp, (std::vector<HWND>{ofFirst[0], ofSecond[0], ofFirst[1]}));
    for (std::size_t i = 0; i < bottomUp.size(); ++i) {
        SCOPED_TRACE(i);
        const TPlace place = PlaceOf(bottomUp[i]);
        EXPECT_TRUE(EqualRect(&place.bounds, &places[i].bounds));
        EXPECT_EQ(place.maximized, places[i].maximized);
    }
    EXPECT_EQ(f.ActiveMDIChild(), bottomUp[2]);
    // Opened once: a start after this one that ends without a clean close brings none back.
    EXPECT_FALSE(testreg::KeyExists(HKEY_CURRENT_USER, kSession + "\\Window1"));
}

TEST_F(Session, PluginsGoneSwitchedOffOrFaultedAndOnesThatOpenNothingAreLeftOut) {
    const std::vector<std::string> modules = CataloguedModules({"window", "full", "window", "window"});
    ASSERT_EQ(modules.size(), 4u);
    WriteRestoreWindows("BV Corvanta", true);
    // The last one remembered is the one left: "full" opens no window when asked.
    SaveSession("BV Corvanta", {{{modules[0] + ".gone", wsNormal, 0, 0, 100, 100},
                                 {modules[2], wsNormal, 0, 0, 100, 100},
                                 {modules[3], wsNormal, 0, 0, 100, 100},
                                 {modules[1], wsNormal, 0, 0, 100, 100},
                                 {modules[0], wsNormal, 30, 20, 210, 140}},
                                1});
    {
        TPluginFaults faults("BV Corvanta");
        faults.SetDisabled(modules[2], true);
        faults.Record(modules[3], "ShowChildWindow", EXCEPTION_ACCESS_VIOLATION);
    }
    boxwatch::Arm();
    frameenv::TFrame frame;
    ShowAndStart(frame);
    frameenv::TFrame::Pump();
    EXPECT_EQ(boxwatch::seen, 0) << boxwatch::text;
    TMainForm& f = *frame;
    ASSERT_EQ(f.MDIChildCount(), 1);
    EXPECT_TRUE(pluginwindows::IsModuleWindow(f.MDIChildren()[0], PluginManager->GetItem(0).Handle.Get()));
    const TPlace place = PlaceOf(f.MDIChildren()[0]);
    EXPECT_EQ(place.bounds.left, 30);
    EXPECT_EQ(place.bounds.right - place.bounds.left, 210);
}

// Sizes taken at another resolution come back scaled to this one (96 dots per inch in the
// tests), the place as it was.
TEST_F(Session, SizesTakenAtAnotherResolutionAreScaled) {
    const std::string module = CataloguedModules({"window"}).at(0);
    WriteRestoreWindows("BV Corvanta", true);
    SaveSession("BV Corvanta", {{{module, {wsNormal, 30, 45, 300, 240}}}, 0, 144});
    frameenv::TFrame frame;
    ShowAndStart(frame);
    ASSERT_EQ(frame->MDIChildCount(), 1);
    const TPlace place = PlaceOf(frame->MDIChildren()[0]);
    EXPECT_EQ(place.bounds.left, 30);
    EXPECT_EQ(place.bounds.top, 45);
    EXPECT_EQ(place.bounds.right - place.bounds.left, 200);
    EXPECT_EQ(place.bounds.bottom - place.bounds.top, 160);
}

// A plug-in that the user lets load on demand is catalogued from memory at the next start and
// loaded by the command that opens its remembered window.
TEST_F(Session, APluginLoadedOnDemandIsLoadedForItsWindow) {
    const std::string module = CataloguedModules({"window"}).at(0);
    TPluginFaults("BV Corvanta").SetLoadChoice(module, TLoadChoice::OnDemand);
    {
        // Catalogued from the answers it gave: not loaded until it is used.
        frameenv::TFrame frame;
        ShowAndStart(frame);
        ASSERT_EQ(PluginManager->Count(), 1);
        ASSERT_TRUE(PluginManager->GetItem(0).NotLoaded);
    }
    WriteRestoreWindows("BV Corvanta", true);
    SaveSession("BV Corvanta", {{{module, {wsNormal, 25, 35, 180, 140}}}, 0});
    frameenv::TFrame frame;
    ShowAndStart(frame);
    EXPECT_FALSE(PluginManager->GetItem(0).NotLoaded);
    ASSERT_EQ(frame->MDIChildCount(), 1);
    const TPlace place = PlaceOf(frame->MDIChildren()[0]);
    EXPECT_EQ(place.bounds.left, 25);
    EXPECT_EQ(place.bounds.right - place.bounds.left, 180);
}

TEST_F(Session, ShiftHeldAtTheStartOpensNothing) {
    const std::string module = CataloguedModules({"window"}).at(0);
    WriteRestoreWindows("BV Corvanta", true);
    SaveSession("BV Corvanta", {{{module, wsNormal, 10, 10, 200, 150}}, 0});
    INPUT key{};
    key.type = INPUT_KEYBOARD;
    key.ki.wVk = VK_SHIFT;
    ASSERT_EQ(SendInput(1, &key, sizeof key), 1u);
    frameenv::TFrame frame;
    ShowAndStart(frame);
    key.ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(1, &key, sizeof key);
    EXPECT_EQ(frame->MDIChildCount(), 0);
    // The plug-ins read again later open no remembered window either.
    frame->reload(frame->Pluginsneueinlesen1);
    frameenv::TFrame::Pump();
    EXPECT_EQ(frame->MDIChildCount(), 0);
}

// A plug-in that faults while its windows are opened again is switched off as at any command
// of the user, once: its later windows are not tried, those of the others still come back.
// Last of the suite: the faulted library stays loaded for the rest of the process.
TEST_F(Session, APluginThatFaultsOnTheWayIsNotTriedAgain) {
    const std::vector<std::string> modules = CataloguedModules({"fault", "window"});
    ASSERT_EQ(modules.size(), 2u);
    WriteRestoreWindows("BV Corvanta", true);
    SaveSession("BV Corvanta", {{{modules[0], wsNormal, 0, 0, 100, 100},
                                 {modules[0], wsNormal, 20, 20, 100, 100},
                                 {modules[1], wsNormal, 40, 40, 150, 120},
                                 {modules[0], wsNormal, 60, 60, 100, 100}},
                                -1});
    const fixturelog::TFaultSetting fault("ShowChildWindow:2nd:av");
    fixturelog::Clear();
    boxwatch::Arm();
    frameenv::TFrame frame;
    ShowAndStart(frame);
    for (int i = 0; i < 50 && boxwatch::seen == 0; ++i) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        frameenv::TFrame::Pump();
    }
    EXPECT_EQ(boxwatch::seen, 1) << "the fault's box";
    const std::vector<std::string> calls = fixturelog::ExportCalls("fault");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ShowChildWindow"), 2);
    frameenv::TFrame::Pump();
    TMainForm& f = *frame;
    const std::vector<HWND> windows = WindowsOf(f, 1);
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(PlaceOf(windows[0]).bounds.left, 40);
}

}  // namespace
