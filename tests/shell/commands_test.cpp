// The main window's commands driven through its real controls: the tree's pop-up menu, removing
// a plug-in, the plug-in list's two switches and its close button, the window commands, the
// opening rules of the menus, and closing the frame with plug-in windows open.
#include "tests/shell/frameenv.h"

#include "support/fixedimages.h"
#include "tests/catalogue/fixturelog.h"
#include "tests/common/testenv.h"
#include "tests/support/testregistry.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

// Answers the message box with that caption, whenever one of this thread shows it, with the
// button answer; a timer of the thread does it, also inside the box's own loop.
class ModalAnswer {
public:
    ModalAnswer(const char* caption, int answer) {
        caption_ = caption;
        answer_ = answer;
        timer_ = SetTimer(nullptr, 0, 20, &Tick);
    }
    ~ModalAnswer() { KillTimer(nullptr, timer_); }
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

private:
    static BOOL CALLBACK Answer(HWND wnd, LPARAM) {
        if (IsWindowVisible(wnd) && testenv::WindowText(wnd) == caption_ &&
            testenv::ClassOf(wnd) == "#32770")
            PostMessageA(wnd, WM_COMMAND, static_cast<WPARAM>(answer_), 0);
        return TRUE;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        EnumThreadWindows(GetCurrentThreadId(), &Answer, 0);
    }

    static inline std::string caption_;
    static inline int answer_ = 0;
    UINT_PTR timer_ = 0;
};

using frameenv::Entries;
using frameenv::TEntry;
using frameenv::TFrame;

class Commands : public ::testing::Test {
protected:
    void TearDown() override { frameenv::NoPluginFolder(); }

    // Opens the pop-up menu with a right click on the node, as the user does, and reads its
    // entries while it is on screen.
    std::vector<TEntry> PopupOn(TMainForm& f, const TTreeNode& node) {
        std::vector<TEntry> shown;
        frameenv::WhileMenuOpen([&] { frameenv::RightClick(f.TreeView1, node); },
                                [&] { shown = Entries(f.pluginpopup.MenuHandle()); });
        return shown;
    }

    static RECT BoundsInFrame(const TMainForm& f, HWND wnd) {
        RECT r{};
        GetWindowRect(wnd, &r);
        MapWindowPoints(nullptr, f.Handle(), reinterpret_cast<POINT*>(&r), 2);
        return r;
    }

    // Chooses a menu item as the frame receives it from its menu bar.
    static void Choose(TMainForm& f, const TMenuItem& item) {
        SendMessageA(f.Handle(), WM_COMMAND, MAKEWPARAM(item.Command(), 0), 0);
    }
    // Opens a submenu of the menu bar as the system announces it.
    static void Open(TMainForm& f, TMenuItem& submenu) {
        SendMessageA(f.Handle(), WM_INITMENUPOPUP,
                     reinterpret_cast<WPARAM>(submenu.MenuHandle()), 0);
    }
};

TEST_F(Commands, PopupEnablesAndPicturesByTheNodeItOpensOn) {
    // full: icon, window, info; fullnoicon: no icon; infoonly: icon, no window;
    // windowonly: no info.
    frameenv::UsePlugins({"full", "fullnoicon", "infoonly", "windowonly"});
    TFrame frame;
    frame.Show();
    TMainForm& f = *frame;
    ASSERT_EQ(PluginManager->Count(), 4);
    const int fullIcon = f.PluginImages().Find(PluginManager->GetItem(0).Id.Value());
    const int infoIcon = f.PluginImages().Find(PluginManager->GetItem(2).Id.Value());
    ASSERT_GE(fullIcon, 0);
    ASSERT_GE(infoIcon, 0);
    // The plug-in a node shows; none for the root.
    const auto plugin = [](int index) {
        return index < 0 ? TPluginId() : PluginManager->GetItem(index).Id;
    };

    struct Case {
        int node;
        bool open;
        int openImage;
        bool info;
        bool remove;
        int popupIndex;
    } cases[] = {
        {0, false, -1, true, false, -1},       // the root: "Info" shows the About box
        {1, true, fullIcon, true, true, 0},    // its own icon on "Öffnen"
        {2, true, -1, true, true, 1},          // the generic picture is not shown
        {3, false, infoIcon, true, true, 2},   // no window: disabled, still its icon
        {4, true, -1, false, true, 3},         // no information dialog
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("node " + std::to_string(c.node));
        const std::vector<TEntry> shown = PopupOn(f, f.TreeView1.Items(c.node));
        ASSERT_EQ(shown.size(), 8u);
        EXPECT_EQ(f.TreeView1.Selected().AbsoluteIndex(), c.node);  // the click selected it
        EXPECT_EQ(PopupPlugin, plugin(c.popupIndex));
        EXPECT_EQ(shown[0].enabled, c.open);
        EXPECT_EQ(shown[0].image, c.openImage);
        EXPECT_TRUE(shown[0].isDefault);
        EXPECT_EQ(shown[1].enabled, c.info);
        EXPECT_TRUE(shown[3].enabled);  // "Plugins neu einlesen"
        EXPECT_EQ(shown[3].image, FixedImage::Reload);
        EXPECT_EQ(shown[5].enabled, c.remove);
        EXPECT_EQ(shown[7].enabled, c.remove);
        EXPECT_EQ(shown[7].image, c.remove ? FixedImage::Properties : -1);
    }

    // No node selected: as on the root.
    f.TreeView1.SetSelected(TTreeNode());
    f.pluginpopupPopup(f.pluginpopup);
    EXPECT_EQ(PopupPlugin, TPluginId());
    EXPECT_FALSE(f.oeffnen1.Enabled());
    EXPECT_TRUE(f.Info2.Enabled());
    EXPECT_FALSE(f.Punload.Enabled());
    EXPECT_EQ(f.pmpropbtn.ImageIndex(), -1);
}

TEST_F(Commands, RemovingTheFirstOfThreeMovesTheOthersUp) {
    frameenv::UsePlugins({"full", "window", "fullnoicon"});
    fixturelog::Clear();
    TFrame frame;
    frame.Show();
    TMainForm& f = *frame;
    ASSERT_EQ(PluginManager->GetItem(1).Info.ShortPluginName, "Fenster");

    f.TreeView1.SetSelected(f.TreeView1.Items(1));
    f.pluginpopupPopup(f.pluginpopup);
    f.pluginpopup.DispatchCommand(f.Punload.Command());
    EXPECT_TRUE(fixturelog::Detached("full"));
    ASSERT_EQ(f.TreeView1.Count(), 3);
    EXPECT_EQ(f.TreeView1.Items(1).Text(), "Fenster");
    EXPECT_EQ(f.TreeView1.Items(2).Text(), "fullnoicon");
    std::vector<std::pair<std::string, int>> listed;
    // Each entry names its plug-in, which now sits one place further up.
    for (const TEntry& e : Entries(f.ModulMenu.MenuHandle()))
        listed.emplace_back(e.caption, PluginManager->IndexOf(TPluginId::FromValue(
                                           static_cast<std::uint32_t>(e.tag))));
    EXPECT_EQ(listed,
              (std::vector<std::pair<std::string, int>>{{"Fenster", 0}, {"fullnoicon", 1}}));

    // A double click on the new first node opens the plug-in that was second.
    frameenv::DoubleClick(f.TreeView1, f.TreeView1.Items(1));
    EXPECT_EQ(f.MDIChildCount(), 1);
    EXPECT_EQ(fixturelog::ExportCalls("window").back(), "ShowChildWindow");
    EXPECT_TRUE(fixturelog::ExportCalls("fullnoicon").empty() ||
                fixturelog::ExportCalls("fullnoicon").back() != "ShowChildWindow");
}

TEST_F(Commands, TheTwoPluginsSwitchesAndTheCloseButtonStayInStep) {
    frameenv::NoPluginFolder();
    TFrame frame;
    frame.Show();
    TMainForm& f = *frame;
    const auto expectShown = [&](bool shown) {
        EXPECT_EQ(f.pluginlistbtn.Checked(), shown);
        EXPECT_EQ(f.anspluginitem.Checked(), shown);
        EXPECT_EQ(Entries(f.TBSubmenuItem1.MenuHandle()).at(0).checked, shown);
        EXPECT_EQ(IsWindowVisible(f.Panel2.Handle()) != FALSE, shown);
        EXPECT_EQ(IsWindowVisible(f.Splitter1.Handle()) != FALSE, shown);
        const RECT client = BoundsInFrame(f, f.ClientHandle());
        if (shown) {
            const RECT list = BoundsInFrame(f, f.Panel2.Handle());
            const RECT splitter = BoundsInFrame(f, f.Splitter1.Handle());
            EXPECT_EQ(splitter.left, list.right);  // directly right of the list
            EXPECT_EQ(client.left, splitter.right);
        } else {
            EXPECT_EQ(client.left, 0);
        }
    };
    expectShown(true);
    const int width = f.Panel2.Width();

    // The tool bar button, as the tool bar reports its click to the dock.
    SendMessageA(f.TBDock1.Handle(), WM_COMMAND, MAKEWPARAM(f.pluginlistbtn.Command(), BN_CLICKED),
                 reinterpret_cast<LPARAM>(f.TBToolbar1.Handle()));
    expectShown(false);
    Choose(f, f.anspluginitem);
    expectShown(true);
    EXPECT_EQ(f.Panel2.Width(), width);

    // The close button on the list's header, clicked with the mouse.
    RECT r{};
    GetWindowRect(f.SpeedButton1.Handle(), &r);
    SetCursorPos(r.left + 4, r.top + 4);
    SendMessageA(f.SpeedButton1.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
    SendMessageA(f.SpeedButton1.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
    expectShown(false);
    SendMessageA(f.TBDock1.Handle(), WM_COMMAND, MAKEWPARAM(f.pluginlistbtn.Command(), BN_CLICKED),
                 reinterpret_cast<LPARAM>(f.TBToolbar1.Handle()));
    expectShown(true);
    EXPECT_EQ(f.Panel2.Width(), width);
}

TEST_F(Commands, WindowCommandsAndTheOpeningRulesOfTheMenus) {
    frameenv::UsePlugins({"window", "full"});
    TFrame frame;
    frame.Show();
    TMainForm& f = *frame;

    // No child window: closing and arranging are disabled; with the root selected, so is
    // "Eigenschaften".
    f.TreeView1.SetSelected(f.TreeView1.Items(0));
    Open(f, f.File1);
    Open(f, f.Window1);
    EXPECT_FALSE(f.Pluginschliessen1.Enabled());
    EXPECT_FALSE(f.mmpropbtn.Enabled());
    EXPECT_FALSE(Entries(f.File1.MenuHandle()).at(1).enabled);
    for (const TMenuItem* item : {&f.Ordnen1, &f.Ordnen2, &f.Ordnen3})
        EXPECT_FALSE(item->Enabled());

    // Three windows, opened from the "&Plugins" menu.
    const TMenuItem& entry = f.ModulMenu.Items(0);
    ASSERT_EQ(entry.Caption(), "Fenster");
    for (int i = 0; i < 3; ++i) Choose(f, entry);
    ASSERT_EQ(f.MDIChildCount(), 3);
    f.TreeView1.SetSelected(f.TreeView1.Items(2));
    Open(f, f.File1);
    Open(f, f.Window1);
    EXPECT_TRUE(f.Pluginschliessen1.Enabled());
    EXPECT_TRUE(f.mmpropbtn.Enabled());
    for (const TMenuItem* item : {&f.Ordnen1, &f.Ordnen2, &f.Ordnen3})
        EXPECT_TRUE(item->Enabled());

    // "&Alle verkleinern" leaves every one of them minimised.
    Choose(f, f.Ordnen3);
    for (const HWND child : f.MDIChildren()) EXPECT_TRUE(IsIconic(child));
    Choose(f, f.Ordnen2);
    Choose(f, f.Ordnen1);
    EXPECT_EQ(f.MDIChildCount(), 3);

    // "P&lugin schließen" closes the active one.
    const HWND active = f.ActiveMDIChild();
    Choose(f, f.Pluginschliessen1);
    EXPECT_FALSE(IsWindow(active));
    EXPECT_EQ(f.MDIChildCount(), 2);
}

TEST_F(Commands, AWindowThatRefusesToCloseKeepsTheFrameOpen) {
    frameenv::UsePlugins({"window"});
    fixturelog::Clear();
    auto frame = std::make_unique<TFrame>();
    (*frame).Show();
    TMainForm& f = **frame;
    for (int i = 0; i < 3; ++i) PluginManager->OpenPlugin(PluginManager->GetItem(0).Id);
    ASSERT_EQ(f.MDIChildCount(), 3);
    // The windows refuse to close from now on.
    using FlagProc = void (*)(int);
    const HMODULE plugin = PluginManager->GetItem(0).Handle.Get();
    const auto refuse = reinterpret_cast<FlagProc>(
        reinterpret_cast<void*>(GetProcAddress(plugin, "FixtureSetRefuseClose")));
    ASSERT_NE(refuse, nullptr);
    refuse(1);

    fixturelog::Clear();
    f.TBToolbar2.DispatchCommand(f.TBItem3.Command());  // "&Beenden"
    // Each of the three was asked once; they keep their unsaved work, and so the frame stays:
    // nothing is saved, nothing freed.
    std::vector<std::string> calls = fixturelog::Calls("window");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "WM_CLOSE refused"), 3);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "detach"), 0);
    EXPECT_TRUE(f.HandleAllocated());
    EXPECT_EQ(f.MDIChildCount(), 3);
    ASSERT_NE(PluginManager, nullptr);
    EXPECT_FALSE(testreg::KeyExists(HKEY_CURRENT_USER,
                                    "Software\\Brosvik Software\\BV Corvanta\\FormSettings"));

    // A window that asks its user: "Abbrechen" keeps the frame too; "Nein" lets it go.
    refuse(0);
    const auto ask = reinterpret_cast<FlagProc>(
        reinterpret_cast<void*>(GetProcAddress(plugin, "FixtureSetAskOnClose")));
    ASSERT_NE(ask, nullptr);
    ask(1);
    for (const int answer : {IDCANCEL, IDNO}) {
        fixturelog::Clear();
        ModalAnswer answerer("Fenster", answer);
        f.TBToolbar2.DispatchCommand(f.TBItem3.Command());
        calls = fixturelog::Calls("window");
        if (answer == IDCANCEL) {
            EXPECT_EQ(calls.front(), "WM_CLOSE asked, refused");
            EXPECT_TRUE(f.HandleAllocated());
            EXPECT_GE(f.MDIChildCount(), 1);
        }
    }
    // Every window closed: the frame went, and the plug-in with it after its windows.
    EXPECT_FALSE(f.HandleAllocated());
    EXPECT_EQ(PluginManager, nullptr);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "detach");
    frame.reset();
}

}  // namespace
