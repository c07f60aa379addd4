// The main window as it starts: its components, menus, tool bar and tree read back from the
// real controls, with no plug-in folder and with fixture plug-ins, and the order of start-up.
#include "tests/shell/frameenv.h"

#include "support/fixedimages.h"
#include "toolkit/dpi.h"
#include "tests/catalogue/fixturelog.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using frameenv::Captions;
using frameenv::Entries;
using frameenv::TEntry;
using frameenv::TFrame;
using Strings = std::vector<std::string>;

// The image of the plug-in at a catalogue index in the frame's list; -1 for none.
int OwnImage(TMainForm& f, int index) {
    return f.PluginImages().Find(PluginManager->GetItem(index).Id.Value());
}

// What a fixture records for "InitPlugin": the title and resolution of the host objects.
std::string InitCall() { return "InitPlugin(BV Corvanta," + std::to_string(PixelsPerInch()) + ")"; }

struct TButton {
    std::string name;
    int image;
    bool hidden;
    bool checked;
    BYTE style;
};

std::vector<TButton> Buttons(const TToolBar& bar) {
    std::vector<TButton> buttons;
    const int count = static_cast<int>(SendMessageA(bar.Handle(), TB_BUTTONCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        TBBUTTON b{};
        SendMessageA(bar.Handle(), TB_GETBUTTON, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(&b));
        const auto* item = reinterpret_cast<const TMenuItem*>(b.dwData);
        const BYTE kind = b.fsStyle & (BTNS_SEP | BTNS_DROPDOWN | BTNS_WHOLEDROPDOWN);
        buttons.push_back({item->Name(), (b.fsStyle & BTNS_SEP) ? -1 : b.iBitmap,
                           (b.fsState & TBSTATE_HIDDEN) != 0, (b.fsState & TBSTATE_CHECKED) != 0,
                           kind});
    }
    return buttons;
}

TEST(Frame, StartsAsDesigned) {
    frameenv::NoPluginFolder();
    TFrame frame;
    TMainForm& f = *frame;
    EXPECT_EQ(f.Caption(), "BV Corvanta");
    EXPECT_EQ(MainForm, &f);

    for (const char* name :
         {"TBDock1", "TBToolbar2", "TBToolbar1", "Panel1", "Panel2", "Panel3", "Panel4",
          "SpeedButton1", "TreeView1", "Splitter1", "File1", "TBItem6", "Pluginschliessen1",
          "mmpropbtn", "TBSeparatorItem3", "TBItem3", "TBSubmenuItem1", "anspluginitem", "TBItem5",
          "ModulMenu", "Window1", "Ordnen1", "Ordnen2", "Ordnen3", "TBSeparatorItem7",
          "TBMDIWindowItem1", "TBSubmenuItem5", "MHelpMenu", "TBSeparatorItem4", "TBItem4",
          "TBSeparatorItem6", "Info1", "TBItem1", "pluginlistbtn", "TBSeparatorItem1", "module",
          "TBSeparatorItem5", "TBItem2", "TBSeparatorItem2", "help", "pluginpopup", "oeffnen1",
          "Info2", "N1", "Pluginsneueinlesen1", "N2", "Punload", "N3", "pmpropbtn"})
        EXPECT_NE(f.FindComponent(name), nullptr) << name;

    // The menu bar is the frame's native menu.
    const HMENU bar = GetMenu(f.Handle());
    ASSERT_EQ(bar, f.TBToolbar2.MenuHandle());
    EXPECT_EQ(Captions(bar), (Strings{"&Programm", "&Ansicht", "&Plugins", "&Fenster", "&?"}));
    EXPECT_EQ(Captions(f.File1.MenuHandle()),
              (Strings{"Plugin hinzuf\xFCgen/entfernen...", "P&lugin schlie\xDF" "en",
                       "Eigenschaften", "-", "&Beenden"}));
    EXPECT_EQ(Entries(f.File1.MenuHandle()).back().image, FixedImage::Exit);
    const std::vector<TEntry> view = Entries(f.TBSubmenuItem1.MenuHandle());
    ASSERT_EQ(view.size(), 4u);
    EXPECT_EQ(view[0].caption, "Plugins");
    EXPECT_TRUE(view[0].checked);
    EXPECT_EQ(view[1].caption, "Plugins neu einlesen");
    EXPECT_EQ(view[1].image, FixedImage::Reload);
    EXPECT_EQ(view[2].caption, "-");
    EXPECT_EQ(view[3].caption, "Fenster beim Start wiederherstellen");
    EXPECT_FALSE(view[3].checked);
    EXPECT_EQ(Captions(f.Window1.MenuHandle()),
              (Strings{"&\xDC" "berlappend", "&Icons anordnen", "&Alle verkleinern"}));
    // Without the version-check library its items are hidden; "&Info" stays.
    // "Plugin-Diagnose..." ends it.
    EXPECT_EQ(Captions(f.TBSubmenuItem5.MenuHandle()),
              (Strings{"Module", "-", "&Info", "Plugin-Diagnose..."}));
    EXPECT_FALSE(f.TBItem4.Visible());
    EXPECT_TRUE(f.TBSeparatorItem4.Visible());
    EXPECT_TRUE(f.TBSeparatorItem6.Visible());

    const std::vector<TButton> buttons = Buttons(f.TBToolbar1);
    ASSERT_EQ(buttons.size(), 8u);
    const std::vector<TButton> expected{
        {"TBItem1", FixedImage::Exit, false, false, 0},
        {"pluginlistbtn", FixedImage::FolderTree, false, true, 0},
        {"TBSeparatorItem1", -1, false, false, BTNS_SEP},
        {"module", FixedImage::Plugin, false, false, BTNS_WHOLEDROPDOWN},
        {"TBSeparatorItem5", -1, true, false, BTNS_SEP},
        {"TBItem2", FixedImage::Globe, true, false, 0},
        {"TBSeparatorItem2", -1, false, false, BTNS_SEP},
        {"help", FixedImage::Question, false, false, BTNS_DROPDOWN}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(buttons[i].name, expected[i].name);
        EXPECT_EQ(buttons[i].image, expected[i].image);
        EXPECT_EQ(buttons[i].hidden, expected[i].hidden);
        EXPECT_EQ(buttons[i].checked, expected[i].checked);
        EXPECT_EQ(buttons[i].style, expected[i].style);
    }
    EXPECT_EQ(f.TBItem1.Hint(), "Programm beenden");
    EXPECT_EQ(f.module.Hint(), "Plugins laden");

    // The tree holds its root alone, with the program picture and no overlay.
    ASSERT_EQ(f.TreeView1.Count(), 1);
    const TTreeNode root = f.TreeView1.Items(0);
    EXPECT_EQ(root.Text(), "BV Corvanta");
    EXPECT_EQ(root.ImageIndex(), FixedImage::Program);
    EXPECT_EQ(root.SelectedIndex(), FixedImage::Program);
    EXPECT_EQ(root.OverlayIndex(), -1);
    const LONG_PTR style = GetWindowLongPtrA(f.TreeView1.Handle(), GWL_STYLE);
    EXPECT_EQ(style & (TVS_HASBUTTONS | TVS_LINESATROOT | TVS_EDITLABELS), 0);
    EXPECT_NE(style & TVS_SHOWSELALWAYS, 0);

    // The shared image list: 13 fixed images, the eighth of them the overlay.
    EXPECT_EQ(f.imagelist1.Count(), FixedImage::Count);
    EXPECT_EQ(f.imagelist1.OverlayImage(FixedImage::NoWindowOverlay), FixedImage::NoWindow);
    EXPECT_EQ(f.PluginImages().FixedCount(), FixedImage::Count);

    const std::vector<TEntry> popup = Entries(f.pluginpopup.MenuHandle());
    ASSERT_EQ(popup.size(), 8u);
    EXPECT_EQ(popup[0].caption, "&\xD6" "ffnen");
    EXPECT_TRUE(popup[0].isDefault);
}

TEST(Frame, WithoutAPluginFolderEveryPluginMenuSaysEmpty) {
    frameenv::NoPluginFolder();
    TFrame frame;
    TMainForm& f = *frame;
    EXPECT_EQ(PluginManager->Count(), 0);
    EXPECT_EQ(f.TreeView1.Count(), 1);
    for (TMenuItem* menu : {&f.module, &f.help, &f.ModulMenu, &f.MHelpMenu}) {
        SCOPED_TRACE(menu->Name());
        const std::vector<TEntry> entries = Entries(menu->MenuHandle());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].caption, "(Leer)");
        EXPECT_FALSE(entries[0].enabled);
        EXPECT_EQ(entries[0].image, -1);
    }
    // A double click on the root opens nothing.
    frameenv::DoubleClick(f.TreeView1, f.TreeView1.Items(0));
    EXPECT_EQ(f.MDIChildCount(), 0);
}

class FrameWithPlugins : public ::testing::Test {
protected:
    // Catalogue order: full (icon, window, info), windowonly (no info), fullnoicon,
    // infoonly (icon, no window).
    void SetUp() override {
        frameenv::UsePlugins({"full", "windowonly", "fullnoicon", "infoonly"});
        fixturelog::Clear();
    }
    void TearDown() override { frameenv::NoPluginFolder(); }

    static void ExpectCatalogueOrder() {
        ASSERT_EQ(PluginManager->Count(), 4);
        const Strings names{"full", "windowonly", "fullnoicon", "infoonly"};
        for (int i = 0; i < 4; ++i)
            ASSERT_EQ(PluginManager->GetItem(i).Info.ShortPluginName,
                      names[static_cast<std::size_t>(i)]);
    }

    // Each plug-in menu: captions with the catalogue index of the plug-in each entry's tag names.
    static std::vector<std::pair<std::string, int>> Listed(TMenuItem& menu) {
        std::vector<std::pair<std::string, int>> listed;
        for (const TEntry& e : Entries(menu.MenuHandle()))
            listed.emplace_back(e.caption, PluginManager->IndexOf(TPluginId::FromValue(
                                               static_cast<std::uint32_t>(e.tag))));
        return listed;
    }

    static void ExpectViews(TMainForm& f) {
        using Listing = std::vector<std::pair<std::string, int>>;
        const Listing open{{"full", 0}, {"windowonly", 1}, {"fullnoicon", 2}};
        const Listing info{{"full", 0}, {"fullnoicon", 2}, {"infoonly", 3}};
        EXPECT_EQ(Listed(f.module), open);
        EXPECT_EQ(Listed(f.ModulMenu), open);
        EXPECT_EQ(Listed(f.help), info);
        EXPECT_EQ(Listed(f.MHelpMenu), info);

        ASSERT_EQ(f.TreeView1.Count(), 5);
        const TTreeNode root = f.TreeView1.Items(0);
        EXPECT_EQ(root.ChildCount(), 4);
        EXPECT_TRUE(root.Expanded());
        const int last = FixedImage::Count - 1;
        struct Node {
            const char* text;
            bool ownIcon;
            int overlay;
        } nodes[] = {{"full", true, -1},
                     {"windowonly", false, -1},
                     {"fullnoicon", false, -1},
                     {"infoonly", true, FixedImage::NoWindowOverlay}};
        for (int i = 0; i < 4; ++i) {
            const TTreeNode node = f.TreeView1.Items(i + 1);
            SCOPED_TRACE(nodes[i].text);
            EXPECT_EQ(node.Parent(), root);
            EXPECT_EQ(node.Text(), nodes[i].text);
            EXPECT_EQ(node.OverlayIndex(), nodes[i].overlay);
            EXPECT_EQ(node.ImageIndex(), node.SelectedIndex());
            if (nodes[i].ownIcon) {
                EXPECT_GT(node.ImageIndex(), last);
                EXPECT_EQ(node.ImageIndex(), OwnImage(f, i));
            } else {
                EXPECT_EQ(node.ImageIndex(), FixedImage::Plugin);
            }
        }
        // Menu entries show the plug-in's own icon, or no picture.
        const std::vector<TEntry> entries = Entries(f.ModulMenu.MenuHandle());
        EXPECT_EQ(entries[0].image, OwnImage(f, 0));
        EXPECT_EQ(entries[1].image, -1);
    }
};

TEST_F(FrameWithPlugins, ViewsListEachPluginWhereItsFeaturesBelong) {
    TFrame frame;
    ExpectCatalogueOrder();
    ExpectViews(*frame);
}

TEST_F(FrameWithPlugins, StartUpInitialisesThePluginsAfterTheViewsAreFilled) {
    TFrame frame;
    // Created: the views are filled, no plug-in is initialised yet.
    EXPECT_EQ(frame->TreeView1.Count(), 5);
    for (const char* name : {"full", "windowonly", "fullnoicon", "infoonly"})
        EXPECT_EQ(fixturelog::ExportCalls(name).back(), "GetPluginInfo(1)") << name;
    frame.Show();
    for (const char* name : {"full", "windowonly", "fullnoicon"})
        EXPECT_EQ(fixturelog::ExportCalls(name).back(), InitCall()) << name;
    EXPECT_EQ(fixturelog::ExportCalls("infoonly").back(), "GetPluginInfo(1)");
    // In catalogue order.
    std::vector<std::string> inits;
    for (const std::string& line : fixturelog::Lines())
        if (line.find(":InitPlugin") != std::string::npos) inits.push_back(line);
    EXPECT_EQ(inits, (Strings{"full:" + InitCall(), "windowonly:" + InitCall(),
                              "fullnoicon:" + InitCall()}));
}

TEST_F(FrameWithPlugins, RereadingShowsEveryPluginOnceAndInitialisesBeforeFilling) {
    TFrame frame;
    frame.Show();
    fixturelog::Clear();
    frame->reload(frame->TBItem5);
    ExpectCatalogueOrder();
    ExpectViews(*frame);
    EXPECT_TRUE(fixturelog::Detached("full"));
    EXPECT_EQ(fixturelog::ExportCalls("full").back(), InitCall());
    // The reload command is on the menu and on the pop-up.
    frame->pluginpopup.DispatchCommand(frame->Pluginsneueinlesen1.Command());
    ExpectViews(*frame);
}

// The frame with the keyboard: the plug-in list has the focus after the start, Enter on a node
// opens its plug-in as a double click does, F6 moves between the list and the active plug-in
// window, and the focus comes back to where it was after the frame was left for a while.
TEST(FrameKeyboard, FocusStartsInTheListAndF6AndEnterWork) {
    frameenv::UsePlugins({"window"});
    {
        TFrame frame;
        frame.Show();
        TMainForm& f = *frame;
        SetActiveWindow(f.Handle());
        TFrame::Pump();
        const HWND tree = f.TreeView1.Handle();
        EXPECT_EQ(GetFocus(), tree);

        f.TreeView1.SetSelected(f.TreeView1.Items(1));
        SendMessageA(tree, WM_KEYDOWN, VK_RETURN, 0);
        ASSERT_EQ(f.MDIChildCount(), 1);
        const HWND child = f.ActiveMDIChild();

        SetFocus(tree);
        MSG f6{tree, WM_KEYDOWN, VK_F6, 0, 0, {}};
        EXPECT_TRUE(f.IsShortCut(f6));
        EXPECT_TRUE(GetFocus() == child || IsChild(child, GetFocus()));
        f6.hwnd = GetFocus();
        EXPECT_TRUE(f.IsShortCut(f6));
        EXPECT_EQ(GetFocus(), tree);

        // Another window takes the activation and gives it back: the list has the focus again.
        const HWND other = CreateWindowA("STATIC", "Anderes", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                         0, 200, 100, nullptr, nullptr, nullptr, nullptr);
        SetActiveWindow(other);
        TFrame::Pump();
        DestroyWindow(other);
        SetActiveWindow(f.Handle());
        TFrame::Pump();
        EXPECT_EQ(GetFocus(), tree);
    }
    frameenv::NoPluginFolder();
}

}  // namespace
