// The dialogs opened from the real main window: "Plugin hinzufügen/entfernen..." commits
// into the frame's catalogue and the frame's tree and menus show the result; "Eigenschaften"
// of the menu bar and of the tree's pop-up show the plug-in they name; "Plugin-Diagnose..."
// switches plug-ins off and on, worked with the keyboard alone.
#include "dialogs/armanpage.h"
#include "dialogs/plugindiag.h"
#include "dialogs/propertypage.h"
#include "tests/catalogue/fixturelog.h"
#include "tests/common/testenv.h"
#include "tests/dialogs/dialog_env.h"
#include "tests/shell/frameenv.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using frameenv::Captions;
using frameenv::TFrame;
using Strings = std::vector<std::string>;

const char kArmanCaption[] = "Plugin hinzuf\xFCgen/entfernen";

class FrameDialogs : public ::testing::Test {
  protected:
    void TearDown() override { frameenv::NoPluginFolder(); }

    // Chooses a menu item as the frame receives it from its menu.
    static void Choose(TMainForm& f, const TMenuItem& item) {
        SendMessageA(f.Handle(), WM_COMMAND, MAKEWPARAM(item.Command(), 0), 0);
    }
    static Strings TreeTexts(const TMainForm& f) {
        Strings texts;
        for (int i = 1; i < f.TreeView1.Count(); ++i)
            texts.push_back(f.TreeView1.Items(i).Text());
        return texts;
    }
    // Works the add/remove dialog with changes, then presses "OK".
    static void AddRemove(TMainForm& f, const std::function<void(Tarmanform&)>& changes) {
        dialogenv::ModalDriver driver({[&] {
            auto* form = dynamic_cast<Tarmanform*>(
                TWindow::FromHandle(dialogenv::FindDialog(kArmanCaption)));
            if (form == nullptr) return false;
            changes(*form);
            dialogenv::PostClick(form->okButton.Handle());
            return true;
        }});
        Choose(f, f.TBItem6);
        EXPECT_TRUE(driver.Finished());
    }
    // The caption of the properties dialog that choosing item opens (from the menu bar, or
    // from the pop-up menu that holds it).
    static std::string PropertiesCaption(TMainForm& f, const TMenuItem& item) {
        std::string caption;
        dialogenv::ModalDriver driver({[&] {
            for (const HWND wnd : dialogenv::VisibleThreadWindows()) {
                auto* form = dynamic_cast<Tpropertyform*>(TWindow::FromHandle(wnd));
                if (form == nullptr) continue;
                caption = form->Caption();
                dialogenv::PostClick(form->Button1.Handle());
                return true;
            }
            return false;
        }});
        if (item.Parent() == &f.pluginpopup)
            f.pluginpopup.DispatchCommand(item.Command());
        else
            Choose(f, item);
        EXPECT_TRUE(driver.Finished());
        return caption;
    }

    testenv::TempDir outside_{"outside"};
};

TEST_F(FrameDialogs, ACommitRebuildsTheTreeAndTheMenusFromTheCatalogue) {
    frameenv::UsePlugins({"full", "fullnoicon"});
    testenv::CopyFileTo(frameenv::WindowsPath(CVT_FIXTURE_DIR) + "\\infoonly.cvp",
                        outside_.file("infoonly.cvp"));
    TFrame frame;
    frame.Show();
    TMainForm& f = *frame;
    ASSERT_EQ(TreeTexts(f), (Strings{"full", "fullnoicon"}));
    fixturelog::Clear();

    AddRemove(f, [&](Tarmanform& form) {
        form.ListBox1.SetItemIndex(0);
        form.Button3Click(form);
        form.addplugin(outside_.file("infoonly.cvp"));
    });

    EXPECT_EQ(TreeTexts(f), (Strings{"fullnoicon", "infoonly"}));
    EXPECT_EQ(Captions(f.module.MenuHandle()), Strings{"fullnoicon"});
    EXPECT_EQ(Captions(f.ModulMenu.MenuHandle()), Strings{"fullnoicon"});
    EXPECT_EQ(Captions(f.help.MenuHandle()), (Strings{"fullnoicon", "infoonly"}));
    EXPECT_EQ(Captions(f.MHelpMenu.MenuHandle()), (Strings{"fullnoicon", "infoonly"}));
    EXPECT_TRUE(testenv::FileExists(frameenv::PluginFolder() + "\\infoonly.cvl"));
    EXPECT_TRUE(fixturelog::Detached("full"));
    // The entries carry their plug-ins' ids.
    EXPECT_EQ(f.help.Items(1).Tag(), static_cast<int>(PluginManager->GetItem(1).Id.Value()));

    // Removing every plug-in leaves the frame in its empty-catalogue state.
    AddRemove(f, [](Tarmanform& form) {
        while (form.ListBox1.Count() > 0) {
            form.ListBox1.SetItemIndex(0);
            form.Button3Click(form);
        }
    });
    EXPECT_EQ(PluginManager->Count(), 0);
    EXPECT_EQ(TreeTexts(f), Strings{});
    for (TMenuItem* menu : {&f.module, &f.help, &f.ModulMenu, &f.MHelpMenu})
        EXPECT_EQ(Captions(menu->MenuHandle()), Strings{"(Leer)"}) << menu->Name();
    EXPECT_FALSE(testenv::FileExists(frameenv::PluginFolder() + "\\infoonly.cvl"));
}

TEST_F(FrameDialogs, EigenschaftenShowsThePluginOfTheSelectedNodeOrOfThePopup) {
    frameenv::UsePlugins({"full", "fullnoicon"});
    TFrame frame;
    frame.Show();
    TMainForm& f = *frame;
    f.TreeView1.SetSelected(f.TreeView1.Items(2));
    EXPECT_EQ(PropertiesCaption(f, f.mmpropbtn), "Eigenschaften von Testmodul \xC4 fullnoicon");
    // The pop-up's item uses the plug-in its last opening found, whatever is selected now.
    PopupPlugin = PluginManager->GetItem(0).Id;
    EXPECT_EQ(PropertiesCaption(f, f.pmpropbtn), "Eigenschaften von Testmodul \xC4 full");
}

void PostKey(WPARAM key) {
    PostMessageA(GetFocus(), WM_KEYDOWN, key, 0);
    PostMessageA(GetFocus(), WM_KEYUP, key, 0);
}

// An access key: Alt with a letter, as the dialog manager receives it.
void PostAccessKey(char letter) {
    PostMessageA(GetFocus(), WM_SYSCHAR, static_cast<WPARAM>(letter), 1 << 29);
}

// Selects the diagnosis row whose "Plugin" cell is name.
void SelectRow(Tplugindiagform& form, const std::string& name) {
    const int rows = form.pluginList.Count();
    for (int row = 0; row < rows; ++row)
        if (form.pluginList.Cell(row, 0) == name) form.pluginList.SetItemIndex(row);
}

Tplugindiagform* Diagnosis() {
    return dynamic_cast<Tplugindiagform*>(
        TWindow::FromHandle(dialogenv::FindDialog("Plugin-Diagnose")));
}

// The diagnosis worked with the keyboard: the focus starts in the list, Tab passes the
// enabled buttons in their row and comes back; Alt+D switches the selected plug-in off, which
// closes its window and takes it out of the tree and the menus at once; Escape does nothing,
// as in the program's other dialogs; Enter on "OK" closes, and the focus is back where it was.
// The next start does not load what was switched off; Alt+A switches it on again and the next
// reading loads it.
TEST_F(FrameDialogs, TheDiagnosisSwitchesPluginsOffAndOnWithTheKeyboard) {
    const testenv::UserRegistryScope registry;  // the switches outlive the frame
    frameenv::UsePlugins({"full", "window"});
    auto frame = std::make_unique<TFrame>();
    frame->Show();
    TMainForm* f = &**frame;
    ASSERT_EQ(TreeTexts(*f), (Strings{"full", "Fenster"}));
    PluginManager->OpenPlugin(PluginManager->GetItem(1).Id);
    ASSERT_EQ(f->MDIChildCount(), 1);
    SetFocus(f->TreeView1.Handle());
    const HWND focusBefore = GetFocus();

    Tplugindiagform* form = nullptr;
    std::vector<HWND> walk;
    Strings treeAfterOff;
    Strings menuAfterOff;
    int windowsAfterOff = -1;
    int settle = 0;
    bool openAfterEscape = false;
    auto tab = [&] {
        walk.push_back(GetFocus());
        PostKey(VK_TAB);
        return true;
    };
    dialogenv::ModalDriver driver({
        [&] {
            form = Diagnosis();
            return form != nullptr && tab();
        },
        tab, tab, tab, tab,
        [&] {
            walk.push_back(GetFocus());
            SelectRow(*form, "Fenster");
            PostAccessKey('d');
            return true;
        },
        [&] {
            if (PluginManager->Count() != 1) return false;
            treeAfterOff = TreeTexts(*f);
            menuAfterOff = Captions(f->module.MenuHandle());
            windowsAfterOff = f->MDIChildCount();
            SelectRow(*form, "full");
            form->offbtn.Click();
            PostKey(VK_ESCAPE);
            return true;
        },
        [&] { return ++settle >= 3; },
        [&] {
            openAfterEscape = IsWindowVisible(form->Handle()) != FALSE;
            SetFocus(form->Button1.Handle());
            PostKey(VK_RETURN);
            return true;
        },
    });
    Choose(*f, f->Diagnose1);
    ASSERT_TRUE(driver.Finished());
    const HWND list = form->pluginList.Handle();
    EXPECT_EQ(walk, (std::vector<HWND>{list, form->offbtn.Handle(), form->reportbtn.Handle(),
                                       form->loadbtn.Handle(), form->Button1.Handle(), list}));
    EXPECT_EQ(treeAfterOff, Strings{"full"});
    EXPECT_EQ(menuAfterOff, Strings{"full"});
    EXPECT_EQ(windowsAfterOff, 0);
    EXPECT_TRUE(openAfterEscape) << "Escape closed the dialog";
    EXPECT_EQ(GetActiveWindow(), f->Handle());
    EXPECT_EQ(GetFocus(), focusBefore);
    EXPECT_EQ(PluginManager->Count(), 0);
    EXPECT_EQ(TreeTexts(*f), Strings{});

    // The next start: neither is loaded, no DllMain runs.
    frame.reset();
    fixturelog::Clear();
    frame = std::make_unique<TFrame>();
    frame->Show();
    f = &**frame;
    EXPECT_EQ(PluginManager->Count(), 0);
    EXPECT_EQ(fixturelog::Calls("full"), Strings{});

    dialogenv::ModalDriver again({
        [&] {
            form = Diagnosis();
            if (form == nullptr) return false;
            SelectRow(*form, "1_full.cvp");
            PostAccessKey('a');
            return true;
        },
        [&] {
            if (IsWindowEnabled(form->onbtn.Handle())) return false;
            dialogenv::PostClick(form->Button1.Handle());
            return true;
        },
    });
    Choose(*f, f->Diagnose1);
    ASSERT_TRUE(again.Finished());
    f->reload(f->Pluginsneueinlesen1);
    EXPECT_EQ(TreeTexts(*f), Strings{"full"});
    EXPECT_EQ(fixturelog::Calls("full").front(), "attach");
}

}  // namespace
