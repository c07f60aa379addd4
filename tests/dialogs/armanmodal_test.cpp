// The add/remove dialog shown modally by ShowAddRemoveDialog, worked from a timer as a user
// works it: files chosen in the system's file-open dialog, keys, buttons and the close box.
#include "dialogs/armanpage.h"

#include "tests/catalogue/catalogue_env.h"
#include "tests/catalogue/fixturelog.h"
#include "tests/common/testenv.h"
#include "tests/dialogs/dialog_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using catalogueenv::CopyFixture;
using catalogueenv::IsLoaded;
using Strings = std::vector<std::string>;

namespace {

const char kCaption[] = "Plugin hinzuf\xFCgen/entfernen";

class ArmanModal : public ::testing::Test {
  protected:
    void SetUp() override {
        fixturelog::Clear();
        CopyFixture("fullnoicon", plugins_.path());
        for (const char* fixture : {"full", "infoonly", "noinit"})
            CopyFixture(fixture, outside_.path());
        catalogue_.ScanFolder();
        ASSERT_EQ(catalogue_.Count(), 1);
    }
    TArmanFrame Frame() {
        // The frame rebuilds its views when the catalogue tells it of a change.
        catalogue_.OnChange = [this] {
            views_.push_back("delete");
            views_.push_back("refresh");
        };
        return TArmanFrame{catalogue_, keyed_};
    }
    static Tarmanform* Form() {
        return dynamic_cast<Tarmanform*>(TWindow::FromHandle(dialogenv::FindDialog(kCaption)));
    }
    Strings Catalogue() const {
        Strings names;
        for (int i = 0; i < catalogue_.Count(); ++i)
            names.push_back(catalogue_.GetItem(i).Info.ShortPluginName);
        return names;
    }

    testenv::TempDir plugins_{"plugins"};
    testenv::TempDir outside_{"outside"};
    TImageList images_ = dialogenv::ColouredImageList();
    TKeyedImages keyed_{images_};
    TPluginManager catalogue_{plugins_.path(),
                              catalogueenv::TestApplication(), catalogueenv::TestScreen()};
    Strings views_;
};

TEST_F(ArmanModal, FilesChosenInTheFileDialogAreCommittedWithOk) {
    const HWND other = CreateWindowA("STATIC", "Rahmen", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                     200, 100, nullptr, nullptr, nullptr, nullptr);
    Strings rowsBeforeOk;
    bool otherWasDisabled = false;
    int waited = 0;
    dialogenv::ModalDriver driver({
        [&] {
            Tarmanform* form = Form();
            if (form == nullptr) return false;
            otherWasDisabled = !IsWindowEnabled(other);
            form->OpenDialog1.InitialDir = outside_.path();
            dialogenv::PostClick(form->Button4.Handle());
            return true;
        },
        [&] {
            const HWND files = dialogenv::FindFileDialog();
            return files != nullptr &&
                   dialogenv::ChooseInFileDialog(files, "\"full.cvp\" \"infoonly.cvp\"");
        },
        [&] {
            Tarmanform* form = Form();
            if (dialogenv::FindFileDialog() != nullptr || form == nullptr ||
                form->ListBox1.Count() < 3)
                return false;
            for (int i = 0; i < form->ListBox1.Count(); ++i)
                rowsBeforeOk.push_back(form->RowCaption(i));
            // Neither Escape nor Enter means anything to the dialog as a whole.
            SetFocus(form->ListBox1.Handle());
            for (const WPARAM key : {VK_ESCAPE, VK_RETURN}) {
                PostMessageA(form->ListBox1.Handle(), WM_KEYDOWN, key, 0);
                PostMessageA(form->ListBox1.Handle(), WM_KEYUP, key, 0);
            }
            return true;
        },
        [&] { return ++waited >= 3; },
        [&] {
            Tarmanform* form = Form();
            EXPECT_NE(form, nullptr) << "a key closed the dialog";
            if (form == nullptr) return true;
            dialogenv::PostClick(form->okButton.Handle());
            return true;
        },
    });
    ShowAddRemoveDialog(Frame());

    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(rowsBeforeOk, (Strings{"Testmodul \xC4 fullnoicon", "Testmodul \xC4 full",
                                     "Testmodul \xC4 infoonly"}));
    EXPECT_EQ(Catalogue(), (Strings{"fullnoicon", "full", "infoonly"}));
    EXPECT_EQ(catalogue_.GetLinkFile(1), plugins_.file("full.cvl"));
    EXPECT_EQ(views_, (Strings{"delete", "refresh"}));
    EXPECT_TRUE(otherWasDisabled);
    EXPECT_TRUE(IsWindowEnabled(other));
    EXPECT_EQ(dialogenv::FindDialog(kCaption), nullptr);
    EXPECT_TRUE(plList.empty() && addList.empty() && remList.empty());
    DestroyWindow(other);
}

TEST_F(ArmanModal, ACancelledFileDialogChangesNothing) {
    dialogenv::ModalDriver driver({
        [&] {
            Tarmanform* form = Form();
            if (form == nullptr) return false;
            dialogenv::PostClick(form->Button4.Handle());
            return true;
        },
        [&] {
            const HWND files = dialogenv::FindFileDialog();
            if (files == nullptr) return false;
            PostMessageA(files, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(files, IDCANCEL)));
            return true;
        },
        [&] {
            Tarmanform* form = Form();
            if (dialogenv::FindFileDialog() != nullptr || form == nullptr) return false;
            EXPECT_EQ(form->ListBox1.Count(), 1);
            EXPECT_TRUE(addList.empty());
            dialogenv::PostClick(form->cancelbtn.Handle());
            return true;
        },
    });
    ShowAddRemoveDialog(Frame());
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(Catalogue(), Strings{"fullnoicon"});
    EXPECT_TRUE(views_.empty());
}

TEST_F(ArmanModal, TheCloseBoxDiscardsAndTheNextOpeningStartsAfresh) {
    const std::string module = outside_.file("noinit.cvp");
    {
        dialogenv::ModalDriver first({[&] {
            Tarmanform* form = Form();
            if (form == nullptr) return false;
            form->addplugin(module);
            form->ListBox1.SetItemIndex(0);
            form->Button3Click(*form);
            EXPECT_TRUE(IsLoaded(module));
            PostMessageA(form->Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
            return true;
        }});
        ShowAddRemoveDialog(Frame());
        EXPECT_TRUE(first.Finished());
    }
    EXPECT_FALSE(IsLoaded(module));
    EXPECT_EQ(Catalogue(), Strings{"fullnoicon"});
    EXPECT_TRUE(views_.empty());
    EXPECT_TRUE(plList.empty() && addList.empty() && remList.empty());

    Strings rows;
    dialogenv::ModalDriver second({[&] {
        Tarmanform* form = Form();
        if (form == nullptr) return false;
        for (int i = 0; i < form->ListBox1.Count(); ++i)
            rows.push_back(form->RowCaption(i));
        dialogenv::PostClick(form->okButton.Handle());
        return true;
    }});
    ShowAddRemoveDialog(Frame());
    EXPECT_EQ(rows, Strings{"Testmodul \xC4 fullnoicon"});
    EXPECT_EQ(Catalogue(), Strings{"fullnoicon"});
    EXPECT_EQ(views_, (Strings{"delete", "refresh"}));
}

// Enter presses the button that has the focus; no button is the dialog's default.
TEST_F(ArmanModal, EnterPressesTheFocusedButton) {
    bool entered = false;
    dialogenv::ModalDriver driver({[&] {
        Tarmanform* form = Form();
        if (form == nullptr) return false;
        SetFocus(form->cancelbtn.Handle());
        PostMessageA(form->cancelbtn.Handle(), WM_KEYDOWN, VK_RETURN, 0);
        PostMessageA(form->cancelbtn.Handle(), WM_KEYUP, VK_RETURN, 0);
        entered = true;
        return true;
    }});
    ShowAddRemoveDialog(Frame());
    EXPECT_TRUE(driver.Finished());
    EXPECT_TRUE(entered);
    EXPECT_EQ(dialogenv::FindDialog(kCaption), nullptr) << "Enter on Abbrechen did not close";
    EXPECT_TRUE(views_.empty());
}

}  // namespace
