// The properties dialog of one plug-in: what its fields, pages and lists show for modules
// found directly and through link files, the version text, the icon, and how the modal
// dialog closes.
#include "dialogs/propertypage.h"

#include "support/fixedimages.h"
#include "tests/catalogue/catalogue_env.h"
#include "tests/catalogue/fixturelog.h"
#include "tests/common/testenv.h"
#include "tests/dialogs/dialog_env.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <memory>
#include <string>
#include <vector>

using catalogueenv::CopyFixture;
using dialogenv::ImageColour;
using dialogenv::RowPictureColour;

namespace {

// Each case gets its own fixture object, and so its own two folders and catalogue. SetUp puts two
// modules into the scanned folder and a third outside it, reached through a link file. Cases show
// a module either with Open, which returns at once and leaves the form up for checks, or with
// ShowPluginProperties, which runs the modal loop. Item gives the catalogued entry itself,
// Described a copy that a case may change.
class Properties : public ::testing::Test {
  protected:
    void SetUp() override {
        fixturelog::Clear();
        CopyFixture("full", plugins_.path());
        CopyFixture("fullnoicon", plugins_.path());
        CopyFixture("windowonly", outside_.path());
        // The module lies outside the scanned folder, so the catalogue can reach it only through
        // this link. The link must be written before ScanFolder runs.
        catalogueenv::WriteLinkFile(plugins_.file("Verweis.cvl"), outside_.file("windowonly.cvp"));
        catalogue_.ScanFolder();
        // Two modules in the folder plus the one behind the link make 3. A fatal failure here
        // keeps the test body from running on a half-filled catalogue.
        ASSERT_EQ(catalogue_.Count(), 3);
    }
    // The catalogue item whose short name is name.
    const TPluginItem& Item(const std::string& name) const {
        for (int i = 0; i < catalogue_.Count(); ++i) {
            if (catalogue_.GetItem(i).Info.ShortPluginName == name) return catalogue_.GetItem(i);
        }
        // A misspelt name ends the case with an exception instead of handing back some other item.
        throw std::runtime_error("no plug-in " + name);
    }
    // What the catalogue item whose short name is name says of its plug-in, without its
    // library, to be changed for a case.
    TPluginItem Described(const std::string& name) const {
        const TPluginItem& item = Item(name);
        // Faulted is not copied and keeps its default, so a case that needs a faulted plug-in sets
        // it on the copy.
        TPluginItem copy;
        copy.FileName = item.FileName;
        copy.LinkFile = item.LinkFile;
        copy.Info = item.Info;
        copy.PluginType = item.PluginType;
        copy.Features = item.Features;
        return copy;
    }
    // Builds a new form, fills it and shows it without a modal loop. The new form replaces the one
    // from the call before, which is destroyed then: a reference or icon taken from an earlier
    // Open must not be used after the next one.
    Tpropertyform& Open(const TPluginItem& item) {
        form_ = std::make_unique<Tpropertyform>(images_);
        form_->Create();
        form_->ShowItem(item);
        form_->Show();
        return *form_;
    }

    // The order of these members matters. catalogue_ is built from the path of plugins_, so the
    // folder comes first. Destruction runs backwards: the form goes before the images and the
    // catalogue, and the folders go last.
    testenv::TempDir plugins_{"plugins"};
    testenv::TempDir outside_{"outside"};
    TImageList images_ = dialogenv::ColouredImageList();
    TPluginManager catalogue_{plugins_.path(),
                              catalogueenv::TestApplication(), catalogueenv::TestScreen()};
    std::unique_ptr<Tpropertyform> form_;
};

TEST_F(Properties, FieldsOfAModuleFoundDirectlyAndOfOneFoundThroughALinkFile) {
    Tpropertyform& direct = Open(Item("full"));
    EXPECT_EQ(direct.Caption(), "Eigenschaften von Testmodul \xC4 full");
    EXPECT_EQ(direct.pluginname.Text(), "Testmodul \xC4 full");
    EXPECT_EQ(direct.filename.Text(), "full.cvp");
    EXPECT_EQ(direct.path.Text(), plugins_.path());
    EXPECT_EQ(direct.version.Text(), "1.0.0.1");
    EXPECT_EQ(direct.linkname.Text(), "");
    EXPECT_EQ(direct.linkpath.Text(), "");

    // From here on the reference direct is dangling, since this call replaces its form.
    Tpropertyform& linked = Open(Item("windowonly"));
    EXPECT_EQ(linked.filename.Text(), "windowonly.cvp");
    // The module and its link lie in different folders, so a mix-up of path and linkpath would
    // show.
    EXPECT_EQ(linked.path.Text(), outside_.path());
    EXPECT_EQ(linked.linkname.Text(), "Verweis.cvl");
    EXPECT_EQ(linked.linkpath.Text(), plugins_.path());
}

TEST_F(Properties, ModuleInTheRootOfADriveShowsTheDriveWithoutBackslash) {
    // Filled by hand with paths and a name, without the catalogue. "C:\Werkzeug.cvp" is split at
    // its backslash into "C:" and "Werkzeug.cvp", and the link file likewise with its own drive.
    TPluginItem item;
    item.FileName = "C:\\Werkzeug.cvp";
    item.LinkFile = "D:\\Werkzeug.cvl";
    item.Info.PluginName = "Test";
    Tpropertyform& form = Open(item);
    EXPECT_EQ(form.Caption(), "Eigenschaften von Test");
    EXPECT_EQ(form.path.Text(), "C:");
    EXPECT_EQ(form.filename.Text(), "Werkzeug.cvp");
    EXPECT_EQ(form.linkpath.Text(), "D:");
    EXPECT_EQ(form.version.Text(), "");
}

TEST_F(Properties, ValueFieldsAreReadOnlyBorderlessAndOutOfTheTabOrder) {
    Tpropertyform& form = Open(Item("full"));
    for (const TEdit* edit : {&form.pluginname, &form.filename, &form.path, &form.version,
                              &form.linkname, &form.linkpath}) {
        SCOPED_TRACE(edit->Name());
        const LONG_PTR style = GetWindowLongPtrA(edit->Handle(), GWL_STYLE);
        const LONG_PTR exStyle = GetWindowLongPtrA(edit->Handle(), GWL_EXSTYLE);
        EXPECT_NE(style & ES_READONLY, 0);
        // One mask tests two bits: the result is 0 only when neither the tab stop nor the thin
        // border is set. The sunken edge is an extended style and needs the check of its own
        // below.
        EXPECT_EQ(style & (WS_TABSTOP | WS_BORDER), 0);
        EXPECT_EQ(exStyle & WS_EX_CLIENTEDGE, 0);
    }
}

TEST(PropertiesVersion, MinorVersionsOneToNineGetTwoDigits) {
    const struct {
        const char* fileVersion;
        const char* shown;
    } cases[] = {
        {"1.2.0.5", "1.02.0.5"},
        {"3.9.1.0", "3.09.1.0"},
        {"1.05.0.0", "1.05.0.0"},
        {"1.0.0.0", "1.0.0.0"},
        {"1.20.7.3", "1.20.7.3"},
        {"1.2.3.4.5", "1.02.3.4"},
        {"2.10.0.0", "2.10.0.0"},
        {"", ""},
        {"7", "7"},
        {"1.2", "1.02"},
        {"1.x.0.0", "1.x.0.0"},
        {"1.99999999999.0.0", "1.99999999999.0.0"},
        {"1.-3.0.0", "1.-3.0.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PluginVersionText(c.fileVersion), c.shown) << c.fileVersion;
}

TEST_F(Properties, IconComesFromTheModuleFile) {
    const HICON shown = Open(Item("full")).icon.Icon();
    // Without this check the comparison below would also hold if both sides were null.
    EXPECT_NE(shown, nullptr);
    // Asks the static control itself, so the icon on the screen is compared with the one the form
    // reports.
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(form_->icon.Handle(), STM_GETICON, 0, 0)),
              shown);

    // A description without a library (as a pending addition's) shows the file's own icon; a
    // module without icons shows none.
    EXPECT_NE(Open(Described("full")).icon.Icon(), nullptr);
    EXPECT_EQ(Open(Described("fullnoicon")).icon.Icon(), nullptr);
}

// A plug-in that faulted in this session is off: its rows say so instead of its features.
TEST_F(Properties, FeatureRowsShowCheckOrCrossAndInfoRowsTheirSign) {
    // The three features stand in row order: ClientWindow, InfoDialog, Standalone. The values 0x80
    // and 2 make sure that a nonzero byte counts as yes, not just 1.
    const struct {
        const char* label;
        TPluginFeatures features;
        std::vector<int> images;
        bool faulted = false;
    } cases[] = {
        {"all", {1, 1, 1}, {FixedImage::Yes, FixedImage::Yes, FixedImage::Yes}},
        {"none", {0, 0, 0}, {FixedImage::No, FixedImage::No, FixedImage::No}},
        {"window only, nonzero byte",
         {0x80, 0, 0},
         {FixedImage::Yes, FixedImage::No, FixedImage::No}},
        {"standalone only", {0, 0, 2}, {FixedImage::No, FixedImage::No, FixedImage::Yes}},
        {"faulted", {1, 1, 1}, {FixedImage::No, FixedImage::No, FixedImage::No}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TPluginItem item = Described("full");
        item.Features = c.features;
        item.Faulted = c.faulted;
        Tpropertyform& form = Open(item);
        ASSERT_EQ(form.featListBox.Count(), 3);
        // Each row's text is what it shows, label and answer.
        const char* const labels[] = {"ClientWindow", "InfoDialog", "Standalone"};
        for (int row = 0; row < 3; ++row) {
            // The expected answer follows from the expected picture, except for a faulted plug-in:
            // its features {1, 1, 1} still give three crosses, and the text names the lock instead
            // of "Nein".
            const bool yes = c.images[row] == FixedImage::Yes;
            const std::string answer =
                c.faulted ? ": aus (nach Fehler gesperrt)" : yes ? ": Ja" : ": Nein";
            EXPECT_EQ(form.featListBox.Item(row), std::string(labels[row]) + answer);
            // The pictures are told apart by colour: the row's picture must have the colour of the
            // expected image in the list.
            EXPECT_EQ(RowPictureColour(form.featListBox, row), ImageColour(c.images[row])) << row;
        }
    }
    Tpropertyform& form = Open(Item("full"));
    ASSERT_EQ(form.infListBox.Count(), 2);
    EXPECT_EQ(form.infListBox.Item(0), "PluginName: Testmodul \xC4 full");
    EXPECT_EQ(form.infListBox.Item(1), "ShortPluginName: full");
    // InfoValues holds the bare values, while the rows above put the label in front.
    EXPECT_EQ(form.InfoValues[0], "Testmodul \xC4 full");
    EXPECT_EQ(form.InfoValues[1], "full");
    for (int row = 0; row < 2; ++row)
        EXPECT_EQ(RowPictureColour(form.infListBox, row), ImageColour(FixedImage::Attention));
}

TEST_F(Properties, OpensOnTheFirstPageAndATabClickShowsItsPage) {
    Tpropertyform& form = Open(Item("full"));
    const HWND tabs = form.PageControl1.Handle();
    ASSERT_EQ(TabCtrl_GetItemCount(tabs), 3);
    const char* captions[] = {"Allgemein", "Unterst\xFCtzte Features", "Plugininfo"};
    for (int i = 0; i < 3; ++i) {
        char text[64] = {};
        TCITEMA tab{};
        tab.mask = TCIF_TEXT;
        tab.pszText = text;
        // The size counts the closing null character, and the control copies the caption into text
        // while the message is being handled.
        tab.cchTextMax = sizeof text;
        SendMessageA(tabs, TCM_GETITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&tab));
        EXPECT_STREQ(text, captions[i]);
    }
    EXPECT_EQ(form.PageControl1.ActivePageIndex(), 0);
    EXPECT_TRUE(IsWindowVisible(form.TabSheet1.Handle()));
    EXPECT_FALSE(IsWindowVisible(form.TabSheet2.Handle()));

    // The click goes to the middle of the second tab, in the control's own client coordinates, so
    // it does not depend on font or caption width.
    RECT second{};
    TabCtrl_GetItemRect(tabs, 1, &second);
    const LPARAM at =
        MAKELPARAM((second.left + second.right) / 2, (second.top + second.bottom) / 2);
    // Sent, not posted: the click has been handled when the page is checked in the next lines.
    SendMessageA(tabs, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(tabs, WM_LBUTTONUP, 0, at);
    EXPECT_EQ(form.PageControl1.ActivePageIndex(), 1);
    EXPECT_FALSE(IsWindowVisible(form.TabSheet1.Handle()));
    EXPECT_TRUE(IsWindowVisible(form.TabSheet2.Handle()));
    // IsWindowVisible also requires every parent to be visible, so this holds only while the
    // second page is shown.
    EXPECT_TRUE(IsWindowVisible(form.featListBox.Handle()));
}

TEST_F(Properties, ModalDialogIgnoresEscapeClosesWithOkOrTheCloseBoxAndFreesItself) {
    // Stands in for another top-level window of the program, which must be disabled while the
    // dialog is up and enabled again afterwards.
    const HWND other = CreateWindowA("STATIC", "Rahmen", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                     200, 100, nullptr, nullptr, nullptr, nullptr);
    const std::string caption = "Eigenschaften von Testmodul \xC4 full";
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "OK");
        HWND dialog = nullptr;
        // Counts the tries of the waiting step: it answers false on the first and second and true
        // on the third. This gives the dialog's loop time to handle the posted Escape before the
        // next step looks at the dialog.
        int escapeTicks = 0;
        bool otherWasDisabled = false;
        dialogenv::ModalDriver driver({
            [&] {
                dialog = dialogenv::FindDialog(caption);
                if (dialog == nullptr) return false;
                otherWasDisabled = !IsWindowEnabled(other);
                // Posted so that the key passes through the dialog's message loop, where Escape
                // would be turned into a cancel.
                PostMessageA(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
                PostMessageA(GetFocus(), WM_KEYUP, VK_ESCAPE, 0);
                return true;
            },
            [&] { return ++escapeTicks >= 3; },
            [&] {
                EXPECT_TRUE(IsWindowVisible(dialog)) << "Escape closed the dialog";
                auto* form = dynamic_cast<Tpropertyform*>(TWindow::FromHandle(dialog));
                EXPECT_NE(form, nullptr);
                // If the form was not found, the close box is used in either round, so that the
                // modal call still returns and the test does not hang.
                if (closeBox || form == nullptr)
                    PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
                else
                    dialogenv::PostClick(form->Button1.Handle());
                return true;
            },
        });
        // Returns once the dialog has closed. The steps run inside this call, so the locals they
        // capture by reference are still alive.
        ShowPluginProperties(Item("full"), images_);
        EXPECT_TRUE(driver.Finished());
        EXPECT_TRUE(otherWasDisabled);
        EXPECT_TRUE(IsWindowEnabled(other));
        EXPECT_FALSE(IsWindow(dialog));
    }
    DestroyWindow(other);
}

// Sets the modifier keys as the thread's key state shows them to GetKeyState, for keys posted
// to the dialog's loop; restores the state it found.
class TModifiers {
  public:
    TModifiers(bool control, bool shift) {
        // The found state is kept in saved_, and a second copy is changed, so the other keys stay
        // as they are.
        GetKeyboardState(saved_);
        BYTE state[256];
        GetKeyboardState(state);
        // The high bit 0x80 means that the key is down. Both keys are written either way, so a key
        // held at that moment does not disturb the case.
        state[VK_CONTROL] = control ? 0x80 : 0;
        state[VK_SHIFT] = shift ? 0x80 : 0;
        SetKeyboardState(state);
    }
    ~TModifiers() { SetKeyboardState(saved_); }
    // A copy would write the saved state back a second time, at some later moment.
    TModifiers(const TModifiers&) = delete;
    TModifiers& operator=(const TModifiers&) = delete;

  private:
    BYTE saved_[256];
};

// GetFocus answers for the calling thread, so this must run on the thread that owns the dialog, as
// the driver's steps do. The key goes to the window focused at the time of the call.
void PostKey(WPARAM key) {
    PostMessageA(GetFocus(), WM_KEYDOWN, key, 0);
    PostMessageA(GetFocus(), WM_KEYUP, key, 0);
}

// The dialog worked with the keyboard alone: the focus starts on the page tabs, Tab moves
// between the tabs and "OK" only (the value fields stay out of the order, yet their text can
// be selected and copied), Ctrl+Tab and Ctrl+Shift+Tab switch pages, Escape does nothing,
// Enter on the focused "OK" closes. The dialog must be the foreground window for its keys;
// the suites that depend on that take the display in turn (tests/CMakeLists.txt).
TEST_F(Properties, KeyboardAloneWalksTheDialog) {
    const std::string caption = "Eigenschaften von Testmodul \xC4 full";
    Tpropertyform* form = nullptr;  // valid while the dialog is shown
    HWND tabs = nullptr;
    HWND ok = nullptr;
    std::vector<HWND> focusWalk;
    std::vector<int> pages;
    int settle = 0;
    std::string copied;
    // A posted key is handled after its step has returned, so the modifiers must outlive the step
    // that sets them. The optional lets a later step release them, and its end restores the key
    // state if no step does.
    const auto modifiers = std::make_shared<std::optional<TModifiers>>();
    dialogenv::ModalDriver driver({
        [&] {
            const HWND dialog = dialogenv::FindDialog(caption);
            form = dynamic_cast<Tpropertyform*>(TWindow::FromHandle(dialog));
            if (form == nullptr) return false;
            tabs = form->PageControl1.Handle();
            ok = form->Button1.Handle();
            // Each step notes the result of the key before it and then posts the next one, so this
            // first entry is the focus before any Tab.
            focusWalk.push_back(GetFocus());
            PostKey(VK_TAB);
            return true;
        },
        [&] {
            focusWalk.push_back(GetFocus());
            PostKey(VK_TAB);
            return true;
        },
        [&] {
            focusWalk.push_back(GetFocus());
            modifiers->emplace(true, false);
            PostKey(VK_TAB);
            return true;
        },
        [&] {
            pages.push_back(form->PageControl1.ActivePageIndex());
            // Ctrl is still held from the step before, which makes this the second Ctrl+Tab.
            PostKey(VK_TAB);
            return true;
        },
        [&] {
            pages.push_back(form->PageControl1.ActivePageIndex());
            // The found state is put back first, so the next object saves that state and not the
            // one with Ctrl down.
            modifiers->reset();
            modifiers->emplace(true, true);
            PostKey(VK_TAB);
            return true;
        },
        [&] {
            pages.push_back(form->PageControl1.ActivePageIndex());
            modifiers->reset();
            form->PageControl1.SetActivePageIndex(0);
            // The mouse can still select a value and copy it.
            SendMessageA(form->filename.Handle(), EM_SETSEL, 0, -1);
            // Sent, so the text is on the clipboard before it is opened below.
            SendMessageA(form->filename.Handle(), WM_COPY, 0, 0);
            if (OpenClipboard(nullptr)) {
                // The clipboard owns this handle: it is locked, read and unlocked but not freed,
                // and the text is copied out before the clipboard is closed.
                if (const HANDLE data = GetClipboardData(CF_TEXT)) {
                    copied = static_cast<const char*>(GlobalLock(data));
                    GlobalUnlock(data);
                }
                CloseClipboard();
            }
            PostKey(VK_ESCAPE);
            return true;
        },
        [&] { return ++settle >= 3; },
        [&] {
            EXPECT_TRUE(IsWindowVisible(form->Handle())) << "Escape closed the dialog";
            // The walk left the focus on the tabs, so it is moved to "OK" for Enter to reach the
            // button.
            SetFocus(form->Button1.Handle());
            PostKey(VK_RETURN);
            return true;
        },
    });
    ShowPluginProperties(Item("full"), images_);
    EXPECT_TRUE(driver.Finished());
    // Stops here if a step did not run, before the entries are indexed. After the modal call form
    // is no longer valid, so only the noted handles are compared.
    ASSERT_EQ(focusWalk.size(), 3u);
    EXPECT_EQ(focusWalk[0], tabs);
    EXPECT_EQ(focusWalk[1], ok);
    EXPECT_EQ(focusWalk[2], tabs);
    // From page 0, Ctrl+Tab leads to 1 and then 2, and Ctrl+Shift+Tab back to 1.
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(copied, "full.cvp");
    EXPECT_EQ(dialogenv::FindDialog(caption), nullptr) << "Enter on OK did not close";
}

}  // namespace
