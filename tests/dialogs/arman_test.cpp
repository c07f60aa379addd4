// The add/remove dialog driven as the user drives it, without its modal loop: rows, working
// lists, validation and loading, the description fields, what "OK" commits and what every
// other way of closing discards.
#include "dialogs/armanpage.h"
#include "dialogs/propertypage.h"

#include "catalogue/pluginlinks.h"
#include "probe/pluginprobe.h"
#include "base/programfiles.h"
#include "support/cfile.h"

#include "support/fixedimages.h"
#include "tests/catalogue/catalogue_env.h"
#include "tests/catalogue/fixturelog.h"
#include "tests/common/testenv.h"
#include "tests/dialogs/dialog_env.h"
#include "tests/toolkit/boxwatch.h"
#include "base/exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using catalogueenv::CopyFixture;
using catalogueenv::IsLoaded;
using dialogenv::ClickRow;
using dialogenv::ImageColour;
using dialogenv::RowPictureColour;
using Strings = std::vector<std::string>;

namespace {

std::string Long(const std::string& fixture) {
    return "Testmodul \xC4 " + fixture;
}

// How often a fixture was validated (loaded and bound) since the log was cleared.
long Validations(const std::string& fixture) {
    const Strings calls = fixturelog::Calls(fixture);
    return std::count(calls.begin(), calls.end(), "GetCvpPluginType");
}

class Arman : public ::testing::Test {
  protected:
    void SetUp() override { fixturelog::Clear(); }
    void TearDown() override { form_.reset(); }

    // Catalogues fixtures lying in the plug-in folder, in this order, and then fixtures
    // lying outside, through link files.
    void Scan(const Strings& inside, const Strings& linked = {}) {
        for (std::size_t i = 0; i < inside.size(); ++i)
            CopyFixture(inside[i], plugins_.path(), "m" + std::to_string(i) + ".cvp");
        for (std::size_t i = 0; i < linked.size(); ++i) {
            const std::string module = Outside(linked[i]);
            catalogueenv::WriteLinkFile(plugins_.file("l" + std::to_string(i) + ".cvl"), module);
        }
        catalogue_.ScanFolder();
        ASSERT_EQ(catalogue_.Count(), static_cast<int>(inside.size() + linked.size()));
        fixturelog::Clear();
    }
    // A copy of the fixture in the outside folder; its full path.
    std::string Outside(const std::string& fixture, const std::string& as = "") {
        const std::string name = as.empty() ? fixture + ".cvp" : as;
        if (!testenv::FileExists(outside_.file(name))) CopyFixture(fixture, outside_.path(), name);
        return outside_.file(name);
    }
    Tarmanform& Open() {
        form_.reset();
        // The frame rebuilds its views when the catalogue tells it of a change.
        catalogue_.OnChange = [this] {
            views_.push_back("delete");
            views_.push_back("refresh");
            if (failRefresh_) throw ECorvantaError("Ansicht");
        };
        // The catalogued plug-ins' icons in the frame's list, as the frame's views put them.
        for (int i = 0; i < catalogue_.Count(); ++i) {
            const TPluginItem& item = catalogue_.GetItem(i);
            if (!keyed_.Knows(item.Id.Value()))
                keyed_.AddModuleIcon(item.Id.Value(), item.Handle.Get());
        }
        form_ = std::make_unique<Tarmanform>(TArmanFrame{catalogue_, keyed_});
        form_->Create();
        form_->Show();
        return *form_;
    }
    bool failRefresh_ = false;
    Strings Rows() const {
        Strings rows;
        for (int i = 0; i < form_->ListBox1.Count(); ++i)
            rows.push_back(form_->RowCaption(i));
        return rows;
    }
    Strings Catalogue() const {
        Strings names;
        for (int i = 0; i < catalogue_.Count(); ++i)
            names.push_back(catalogue_.GetPluginName(i));
        return names;
    }
    Strings Fields() const {
        return {form_->filename.Text(), form_->path.Text(), form_->linkname.Text(),
                form_->linkpath.Text()};
    }
    void Remove(int row) {
        ClickRow(form_->ListBox1, row);
        form_->Button3.Click();
    }
    // The image of pending addition k in the dialog's own list; -1 for none.
    int TempImage(std::size_t k) const { return form_->tempImages.Find(addList.at(k).Id.Value()); }
    // The invariants between two user actions.
    void ExpectConsistent() const {
        ASSERT_EQ(form_->ListBox1.Count(), static_cast<int>(plList.size()));
        std::vector<int> catalogued(static_cast<std::size_t>(catalogue_.Count()), 0);
        std::vector<int> pending(addList.size(), 0);
        for (const TPLItem& e : plList) {
            if (e.InCatalogue)
                ++catalogued.at(static_cast<std::size_t>(e.Index));
            else
                ++pending.at(static_cast<std::size_t>(e.Index));
        }
        for (const std::int32_t i : remList)
            ++catalogued.at(static_cast<std::size_t>(i));
        EXPECT_TRUE(
            std::all_of(catalogued.begin(), catalogued.end(), [](int n) { return n == 1; }));
        EXPECT_TRUE(std::all_of(pending.begin(), pending.end(), [](int n) { return n == 1; }));
        std::vector<int> images;
        for (std::size_t k = 0; k < addList.size(); ++k) {
            const int image = TempImage(k);
            if (image == -1) continue;
            EXPECT_LT(image, form_->templist.Count());
            images.push_back(image);
        }
        std::sort(images.begin(), images.end());
        EXPECT_EQ(std::adjacent_find(images.begin(), images.end()), images.end());
    }

    testenv::TempDir plugins_{"plugins"};
    testenv::TempDir outside_{"outside"};
    TImageList images_ = dialogenv::ColouredImageList();
    TKeyedImages keyed_{images_};
    TPluginManager catalogue_{plugins_.path(),
                              catalogueenv::TestApplication(), catalogueenv::TestScreen()};
    Strings views_;
    std::unique_ptr<Tarmanform> form_;
};

TEST_F(Arman, OpeningShowsTheCatalogueWithNothingSelected) {
    Scan({"full", "infoonly"}, {"windowonly"});
    Tarmanform& form = Open();
    EXPECT_EQ(form.Caption(), "Plugin hinzuf\xFCgen/entfernen");
    EXPECT_EQ(Rows(), (Strings{Long("full"), Long("infoonly"), Long("windowonly")}));
    ASSERT_EQ(plList.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(plList[static_cast<std::size_t>(i)].Index, i);
        EXPECT_TRUE(plList[static_cast<std::size_t>(i)].InCatalogue);
    }
    EXPECT_TRUE(addList.empty());
    EXPECT_TRUE(remList.empty());
    EXPECT_EQ(form.ListBox1.ItemIndex(), -1);
    EXPECT_FALSE(form.Button3.Enabled());
    EXPECT_FALSE(form.Button1.Enabled());
    EXPECT_TRUE(form.Button4.Enabled());
    EXPECT_EQ(Fields(), (Strings{"", "", "", ""}));
    const Strings captions{form.Button4.Caption(),  form.Button3.Caption(),
                           form.Button1.Caption(),  form.GroupBox1.Caption(),
                           form.okButton.Caption(), form.cancelbtn.Caption()};
    EXPECT_EQ(captions, (Strings{"Hinzuf\xFCgen...", "Entfernen", "Eigenschaften...",
                                 "Beschreibung", "OK", "Abbrechnen"}));
    EXPECT_EQ(form.OpenDialog1.Filter, "Corvanta Plugin (*.cvp)|*.cvp");
    EXPECT_EQ(form.FindComponent("ListBox1"), &form.ListBox1);
}

TEST_F(Arman, AFileAlreadyShownIsPassedOverWithoutLoadingIt) {
    Scan({"full"}, {"windowonly"});
    Tarmanform& form = Open();
    const std::string direct = catalogue_.GetFileName(0);
    const std::string linked = catalogue_.GetFileName(1);
    const std::string added = Outside("infoonly");
    std::string upper = added;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });

    // In one round of the file dialog and in a later one.
    for (const std::string& path : {added, added, direct, linked, upper})
        form.addplugin(path);
    form.addplugin(added);

    EXPECT_EQ(Rows(), (Strings{Long("full"), Long("windowonly"), Long("infoonly")}));
    EXPECT_EQ(addList.size(), 1u);
    EXPECT_EQ(Validations("infoonly"), 1);
    EXPECT_EQ(Validations("full"), 0);
    EXPECT_EQ(Validations("windowonly"), 0);
    ExpectConsistent();
}

TEST_F(Arman, APathDifferingOnlyInTheCaseOfAnUmlautIsAnotherFile) {
    testenv::TempDir parent("umlaut");
    const std::string lower = parent.file("m\xF6"
                                          "dule");
    ASSERT_TRUE(CreateDirectoryA(lower.c_str(), nullptr));
    testenv::CopyFileTo(catalogueenv::Fixture("infoonly.cvp"), lower + "\\infoonly.cvp");
    Open();
    form_->addplugin(lower + "\\infoonly.cvp");
    form_->addplugin(parent.file("m\xD6"
                                 "dule") +
                     "\\infoonly.cvp");
    EXPECT_EQ(Rows().size(), 2u);
    EXPECT_EQ(addList.size(), 2u);
    ExpectConsistent();
}

TEST_F(Arman, ChoosingARemovedPluginAgainCancelsItsRemoval) {
    Scan({"full", "fullnoicon"}, {"windowonly"});
    Tarmanform& form = Open();
    const std::string first = catalogue_.GetFileName(0);
    const COLORREF ownIcon = RowPictureColour(form.ListBox1, 0);
    ASSERT_NE(ownIcon, ImageColour(FixedImage::Plugin));
    Remove(0);
    EXPECT_EQ(Rows(), (Strings{Long("fullnoicon"), Long("windowonly")}));
    EXPECT_EQ(remList, TIntArray{0});

    form.addplugin(first);
    EXPECT_EQ(Rows(), (Strings{Long("fullnoicon"), Long("windowonly"), Long("full")}));
    EXPECT_TRUE(plList.back().InCatalogue);
    EXPECT_EQ(plList.back().Index, 0);
    EXPECT_TRUE(remList.empty());
    EXPECT_TRUE(addList.empty());
    EXPECT_EQ(Validations("full"), 0);
    // Its row shows the catalogue's own icon again.
    EXPECT_EQ(RowPictureColour(form.ListBox1, 2), ownIcon);
    ExpectConsistent();

    form.okButtonClick(form);
    EXPECT_EQ(Catalogue(), (Strings{Long("full"), Long("fullnoicon"), Long("windowonly")}));
    EXPECT_FALSE(fixturelog::Detached("full"));
    EXPECT_EQ(views_, (Strings{"delete", "refresh"}));
}

TEST_F(Arman, AddingRemovingAndAddingAgainLoadsAnewWithOneImage) {
    Open();
    const std::string module = Outside("infoonly");
    form_->addplugin(module);
    ASSERT_EQ(form_->templist.Count(), 1);
    Remove(0);
    EXPECT_FALSE(IsLoaded(module));
    EXPECT_EQ(form_->templist.Count(), 0);
    EXPECT_TRUE(addList.empty());

    form_->addplugin(module);
    EXPECT_EQ(Validations("infoonly"), 2);
    EXPECT_TRUE(IsLoaded(module));
    EXPECT_EQ(Rows(), Strings{Long("infoonly")});
    EXPECT_EQ(form_->templist.Count(), 1);
    EXPECT_EQ(TempImage(0), 0);
    ExpectConsistent();
}

TEST_F(Arman, RemovingAPendingAdditionRenumbersTheOthersAndTheirImages) {
    Scan({"full", "fullnoicon"});
    Open();
    form_->addplugin(Outside("fullnoicon", "ohne.cvp"));
    form_->addplugin(Outside("full", "zweites.cvp"));
    form_->addplugin(Outside("infoonly"));
    ASSERT_EQ(form_->templist.Count(), 2);
    EXPECT_EQ(TempImage(0), -1);
    EXPECT_EQ(TempImage(1), 0);
    EXPECT_EQ(TempImage(2), 1);

    Remove(3);
    EXPECT_FALSE(IsLoaded(outside_.file("zweites.cvp")));
    ASSERT_EQ(addList.size(), 2u);
    EXPECT_EQ(addList[1].FileName, outside_.file("infoonly.cvp"));
    EXPECT_EQ(TempImage(1), 0);
    EXPECT_EQ(form_->templist.Count(), 1);
    EXPECT_EQ(plList[3].Index, 1);
    ExpectConsistent();

    // Catalogued with and without icon, pending without icon, pending with icon.
    const COLORREF generic = ImageColour(FixedImage::Plugin);
    const COLORREF catalogued = RowPictureColour(form_->ListBox1, 0);
    EXPECT_NE(catalogued, generic);
    EXPECT_EQ(RowPictureColour(form_->ListBox1, 1), generic);
    EXPECT_EQ(RowPictureColour(form_->ListBox1, 2), generic);
    // The fixtures share one icon: the pending one is drawn from the dialog's own list.
    EXPECT_EQ(RowPictureColour(form_->ListBox1, 3), catalogued);
}

TEST_F(Arman, AFileThatIsNoPluginIsPassedOverAndNothingStaysLoaded) {
    Scan({"full"});
    Open();
    const std::string notype = Outside("notype");
    const std::string text = outside_.file("text.cvp");
    testenv::WriteFile(text, "kein Modul");
    for (const std::string& path : {notype, text, outside_.file("fehlt.cvp")})
        form_->addplugin(path);
    EXPECT_EQ(Rows(), Strings{Long("full")});
    EXPECT_TRUE(addList.empty());
    EXPECT_FALSE(IsLoaded(notype));
    EXPECT_EQ(form_->templist.Count(), 0);
}

// Message boxes of this thread while "Hinzufügen..." runs: owner and text, each closed at once.
std::vector<std::pair<HWND, std::string>> addBoxes;

BOOL CALLBACK CloseAddBox(HWND window, LPARAM) {
    char cls[16] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (std::string(cls) != "#32770" || !IsWindowVisible(window)) return TRUE;
    addBoxes.emplace_back(GetWindow(window, GW_OWNER), testenv::MessageText(window));
    PostMessageA(window, WM_COMMAND, IDOK, 0);
    return FALSE;
}

void CALLBACK WatchAddBoxes(HWND, UINT, UINT_PTR, DWORD) {
    EnumThreadWindows(GetCurrentThreadId(), &CloseAddBox, 0);
}

// A module chosen with "Hinzufügen..." that fails in its probe is named in one box over the
// dialog, with where it failed, and not added; a sound module chosen with it is added and not
// named. Chosen again, it is passed over without a word: its record holds.
TEST_F(Arman, AModuleThatFailsInItsProbeIsNamedOnceOverTheDialog) {
    testenv::UserRegistryScope registry;
    const std::string app = testenv::UniqueName("CvtArmanProbe");
    TPluginFaults faults(app);
    TPluginProbe probe(ExecutablePath(), app);
    catalogue_.SetFaults(&faults);
    catalogue_.SetProbe(&probe);
    Scan({});
    Tarmanform& form = Open();
    const std::string bad = Outside("fault", "kaputt.cvp");
    const std::string sound = Outside("full");
    const fixturelog::TFaultSetting fault("GetPluginInfo:av");
    for (int choice = 0; choice < 2; ++choice) {
        SCOPED_TRACE(choice == 0 ? "chosen" : "chosen again");
        addBoxes.clear();
        const UINT_PTR timer = SetTimer(nullptr, 0, 30, &WatchAddBoxes);
        form.addplugins(choice == 0 ? Strings{bad, sound} : Strings{bad});
        KillTimer(nullptr, timer);
        EXPECT_EQ(Rows(), Strings{Long("full")});
        if (choice == 1) {
            EXPECT_TRUE(addBoxes.empty());
            continue;
        }
        ASSERT_EQ(addBoxes.size(), 1u);
        EXPECT_EQ(addBoxes[0].first, form.Handle());
        EXPECT_EQ(addBoxes[0].second.substr(0, addBoxes[0].second.find("\r\n\r\n")),
                  "Ein Plugin wird nicht geladen, da es beim Probeladen gescheitert ist:\r\n"
                  "\x84kaputt.cvp\x93 (" + outside_.path() +
                      "): GetPluginInfo beim Probeladen, abgest\xFCrzt (Code 0xC0000005)");
    }
    catalogue_.SetProbe(nullptr);
    catalogue_.SetFaults(nullptr);
}

TEST_F(Arman, CancelAndTheCloseBoxDiscardEveryChange) {
    Scan({"full"}, {"windowonly"});
    const Strings before = Catalogue();
    for (const bool closeBox : {false, true}) {
        SCOPED_TRACE(closeBox ? "close box" : "Abbrechnen");
        Tarmanform& form = Open();
        const std::string module = Outside("infoonly");
        Remove(1);
        form.addplugin(module);
        ASSERT_TRUE(IsLoaded(module));
        if (closeBox)
            SendMessageA(form.Handle(), WM_SYSCOMMAND, SC_CLOSE, 0);
        else
            form.cancelbtn.Click();
        EXPECT_FALSE(IsWindowVisible(form.Handle()));
        EXPECT_FALSE(IsLoaded(module));
        EXPECT_TRUE(plList.empty() && addList.empty() && remList.empty());
        EXPECT_EQ(Catalogue(), before);
        EXPECT_TRUE(testenv::FileExists(plugins_.file("l0.cvl")));
        EXPECT_FALSE(testenv::FileExists(plugins_.file("infoonly.cvl")));
        EXPECT_TRUE(views_.empty());
    }
    // The next opening starts from the catalogue, and "OK" there commits nothing of before.
    Tarmanform& form = Open();
    EXPECT_EQ(Rows(), before);
    form.okButton.Click();
    EXPECT_EQ(Catalogue(), before);
    EXPECT_TRUE(testenv::FileExists(plugins_.file("l0.cvl")));
    EXPECT_EQ(views_, (Strings{"delete", "refresh"}));
}

TEST_F(Arman, OkWithoutChangesOnlyRebuildsTheViews) {
    Scan({"full", "infoonly"});
    Tarmanform& form = Open();
    form.okButton.Click();
    EXPECT_EQ(views_, (Strings{"delete", "refresh"}));
    EXPECT_EQ(Catalogue(), (Strings{Long("full"), Long("infoonly")}));
    EXPECT_EQ(fixturelog::Lines(), Strings{});
    EXPECT_FALSE(IsWindowVisible(form.Handle()));
    EXPECT_EQ(form.ModalResult(), mrOk);
}

TEST_F(Arman, OkRemovesFirstThenAddsWithLinkFilesAndInitialisesWindowPlugins) {
    Scan({"fullnoicon", "noinfodlg"}, {"noinit"});
    CopyFixture("windowonly", plugins_.path(), "hier.cvp");
    Tarmanform& form = Open();
    Remove(0);
    Remove(1);  // the linked one, now the second row
    form.addplugin(Outside("full"));
    form.addplugin(plugins_.file("hier.cvp"));
    form.addplugin(Outside("infoonly"));
    fixturelog::Clear();
    form.okButton.Click();

    EXPECT_EQ(Catalogue(),
              (Strings{Long("noinfodlg"), Long("full"), Long("windowonly"), Long("infoonly")}));
    EXPECT_FALSE(testenv::FileExists(plugins_.file("l0.cvl")));
    EXPECT_EQ(catalogue_.GetLinkFile(1), plugins_.file("full.cvl"));
    EXPECT_EQ(catalogue_.GetLinkFile(2), "");
    EXPECT_EQ(catalogue_.GetLinkFile(3), plugins_.file("infoonly.cvl"));
    EXPECT_EQ(fixturelog::ExportCalls("full"), Strings{"InitPlugin(Testhost,120)"});
    EXPECT_EQ(fixturelog::ExportCalls("windowonly"), Strings{"InitPlugin(Testhost,120)"});
    EXPECT_EQ(fixturelog::ExportCalls("infoonly"), Strings{});
    // The catalogue took the libraries over: the dialog released none of them.
    EXPECT_TRUE(IsLoaded(outside_.file("full.cvp")));
    EXPECT_TRUE(plList.empty() && addList.empty() && remList.empty());
    EXPECT_EQ(views_, (Strings{"delete", "refresh"}));
}

TEST_F(Arman, RemovingEverythingThenAddingToTheEmptyCatalogue) {
    Scan({"full", "fullnoicon"}, {"windowonly"});
    Open();
    while (form_->ListBox1.Count() > 0)
        Remove(0);
    form_->okButton.Click();
    EXPECT_EQ(catalogue_.Count(), 0);
    EXPECT_FALSE(testenv::FileExists(plugins_.file("l0.cvl")));

    Open();
    EXPECT_EQ(Rows(), Strings{});
    form_->addplugin(Outside("infoonly"));
    form_->addplugin(Outside("noinit"));
    form_->okButton.Click();
    EXPECT_EQ(Catalogue(), (Strings{Long("infoonly"), Long("noinit")}));
    EXPECT_EQ(views_, (Strings{"delete", "refresh", "delete", "refresh"}));
}

TEST_F(Arman, SelectionFillsTheDescriptionAndEntfernenClearsIt) {
    Scan({"full"}, {"windowonly"});
    Tarmanform& form = Open();
    const std::string added = Outside("infoonly");
    form.addplugin(added);

    ClickRow(form.ListBox1, 2);
    EXPECT_TRUE(form.Button3.Enabled());
    EXPECT_TRUE(form.Button1.Enabled());
    EXPECT_EQ(Fields(), (Strings{"infoonly.cvp", outside_.path(), "", ""}));

    ClickRow(form.ListBox1, 1);
    EXPECT_EQ(Fields(), (Strings{"windowonly.cvp", outside_.path(), "l0.cvl", plugins_.path()}));

    // Adding does not change the selection or the buttons.
    form.addplugin(Outside("noinit"));
    EXPECT_EQ(form.ListBox1.ItemIndex(), 1);
    EXPECT_TRUE(form.Button3.Enabled());

    form.Button3.Click();
    EXPECT_EQ(form.ListBox1.ItemIndex(), -1);
    EXPECT_EQ(Fields(), (Strings{"", "", "", ""}));
    EXPECT_FALSE(form.Button3.Enabled());
    EXPECT_FALSE(form.Button1.Enabled());
    ExpectConsistent();
}

TEST_F(Arman, EigenschaftenShowsTheCataloguedOrThePendingItem) {
    Scan({"fullnoicon"});
    Tarmanform& form = Open();
    form.addplugin(Outside("full", "neu.cvp"));
    for (const int row : {0, 1}) {
        SCOPED_TRACE(row);
        ClickRow(form.ListBox1, row);
        std::string seenName;
        std::string seenFile;
        bool seenIcon = false;
        dialogenv::ModalDriver driver({[&] {
            const std::string caption =
                "Eigenschaften von " + Long(row == 0 ? "fullnoicon" : "full");
            const HWND dialog = dialogenv::FindDialog(caption);
            if (dialog == nullptr) return false;
            auto* properties = dynamic_cast<Tpropertyform*>(TWindow::FromHandle(dialog));
            if (properties == nullptr) return false;
            seenFile = properties->filename.Text();
            seenIcon = properties->icon.Icon() != nullptr;
            seenName = properties->pluginname.Text();
            dialogenv::PostClick(properties->Button1.Handle());
            return true;
        }});
        form.Button1.Click();
        EXPECT_TRUE(driver.Finished());
        EXPECT_EQ(seenFile, row == 0 ? "m0.cvp" : "neu.cvp");
        // A pending addition's icon comes from its file.
        EXPECT_EQ(seenIcon, row == 1);
    }
    EXPECT_EQ(Rows().size(), 2u);
    ExpectConsistent();
}

TEST_F(Arman, AFailedCommitLeavesTheDialogAndTheViewsInLineWithTheCatalogue) {
    Scan({"fullnoicon", "noinfodlg"});
    Tarmanform& form = Open();
    Remove(0);
    form.addplugin(Outside("full"));
    form.addplugin(Outside("infoonly"));
    form.addplugin(Outside("noinit"));
    // No link file can be written for a module of this name.
    addList[1].FileName = outside_.file("kein<name>.cvp");

    // The commit's result is reported in the standard error box, over the dialog.
    boxwatch::Arm();
    form.okButtonClick(form);
    EXPECT_EQ(boxwatch::seen, 1);
    EXPECT_EQ(boxwatch::text.rfind("Unable to write to ", 0), 0u) << boxwatch::text;
    EXPECT_NE(boxwatch::text.find("\\kein<name>.cvl"), std::string::npos) << boxwatch::text;

    EXPECT_EQ(Catalogue(), (Strings{Long("noinfodlg"), Long("full")}));
    EXPECT_EQ(views_, (Strings{"delete", "refresh"}));
    EXPECT_TRUE(IsWindowVisible(form.Handle()));
    EXPECT_EQ(Rows(), (Strings{Long("noinfodlg"), Long("full"), Long("infoonly"), Long("noinit")}));
    EXPECT_TRUE(remList.empty());
    ASSERT_EQ(addList.size(), 2u);
    EXPECT_EQ(Fields(), (Strings{"", "", "", ""}));
    EXPECT_FALSE(form.Button3.Enabled());
    ExpectConsistent();

    // Cancelling now releases what was not committed and keeps what was.
    form.cancelbtn.Click();
    EXPECT_FALSE(IsLoaded(outside_.file("noinit.cvp")));
    EXPECT_FALSE(IsLoaded(outside_.file("infoonly.cvp")));
    EXPECT_TRUE(IsLoaded(outside_.file("full.cvp")));
    EXPECT_EQ(catalogue_.Count(), 2);
}

// The views failing to rebuild after a complete commit must not leave the dialog holding
// libraries the catalogue owns: cancelling afterwards frees nothing that was committed.
TEST_F(Arman, AFailedViewRebuildAfterACommitLeavesTheLibrariesWithTheCatalogue) {
    Scan({"fullnoicon"});
    Tarmanform& form = Open();
    form.addplugin(Outside("full"));
    failRefresh_ = true;

    EXPECT_THROW(form.okButtonClick(form), ECorvantaError);

    ASSERT_EQ(Catalogue(), (Strings{Long("fullnoicon"), Long("full")}));
    EXPECT_TRUE(addList.empty());
    EXPECT_EQ(Rows(), (Strings{Long("fullnoicon"), Long("full")}));
    ExpectConsistent();
    form.cancelbtn.Click();
    EXPECT_TRUE(IsLoaded(outside_.file("full.cvp")));
    fixturelog::Clear();
    catalogue_.OpenPlugin(catalogue_.GetItem(1).Id);
    EXPECT_EQ(fixturelog::ExportCalls("full"), (Strings{"ShowChildWindow"}));
}

struct TCaptionCount {
    const std::string& caption;
    int count = 0;
};

BOOL CALLBACK CountCaptioned(HWND wnd, LPARAM data) {
    auto& c = *reinterpret_cast<TCaptionCount*>(data);
    if (IsWindowVisible(wnd) && testenv::WindowText(wnd) == c.caption) ++c.count;
    return TRUE;
}

// The visible windows of this thread with that caption.
int VisibleThreadWindowsCaptioned(const std::string& caption) {
    TCaptionCount count{caption};
    EnumThreadWindows(GetCurrentThreadId(), &CountCaptioned, reinterpret_cast<LPARAM>(&count));
    return count.count;
}

// The add/remove dialog over catalogue, shown, with its first row marked for removal; views
// records the frame's view updates ("delete", "refresh").
std::unique_ptr<Tarmanform> RemovingTheFirstRow(TPluginManager& catalogue,
                                                const TKeyedImages& images, Strings& views) {
    catalogue.OnChange = [&views] {
        views.push_back("delete");
        views.push_back("refresh");
    };
    auto form = std::make_unique<Tarmanform>(TArmanFrame{catalogue, images});
    form->Create();
    form->Show();
    ClickRow(form->ListBox1, 0);
    form->Button3.Click();
    return form;
}

// A removal asks the plug-in's window to close; the window asks its user first, and while its
// message box waits, "OK" comes again (a second click, or a key that reached the dialog). The
// dialog is inert for the duration of the commit and the catalogue refuses a change in the
// middle of another: the library is freed once, after its window has gone.
TEST(ArmanCommit, ASecondOkWhileAPluginAsksIsIgnored) {
    fixturelog::Clear();
    testenv::TempDir plugins("plugins");
    catalogueenv::MdiFrame frame;
    TImageList images = dialogenv::ColouredImageList();
    const TKeyedImages keyed(images);
    TPluginManager catalogue(plugins.path(),
                             frame.Application(), frame.Screen());
    CopyFixture("window", plugins.path());
    catalogue.ScanFolder();
    ASSERT_EQ(catalogue.Count(), 1);
    catalogue.InitAll();
    catalogue.OpenPlugin(catalogue.GetItem(0).Id);
    ASSERT_EQ(frame.ChildCount(), 1);
    using AskProc = void (*)(int);
    const auto ask = reinterpret_cast<AskProc>(reinterpret_cast<void*>(
        GetProcAddress(catalogue.GetItem(0).Handle.Get(), "FixtureSetAskOnClose")));
    ASSERT_NE(ask, nullptr);
    ask(1);

    Strings views;
    const auto dialog = RemovingTheFirstRow(catalogue, keyed, views);
    Tarmanform& form = *dialog;
    ASSERT_EQ(remList, TIntArray{0});
    fixturelog::Clear();

    bool dialogWasDisabled = false;
    bool nestedChangeRefused = false;
    HWND question = nullptr;
    int questions = 0;
    dialogenv::ModalDriver driver({
        [&] {
            question = dialogenv::FindDialog("Fenster");
            if (question == nullptr) return false;
            dialogWasDisabled = !IsWindowEnabled(form.Handle());
            form.okButtonClick(form);  // a second "OK" that reaches the handler
            form.cancelbtnClick(form);
            nestedChangeRefused = !catalogue.Clear() && !catalogue.ScanFolder() &&
                                  catalogue.RemovePlugin(catalogue.GetItem(0).Id) ==
                                      TRemoveResult::Refused;
            // And one as the user clicks, which the question's message loop dispatches.
            dialogenv::PostClick(form.okButton.Handle());
            return true;
        },
        [&] {
            questions = VisibleThreadWindowsCaptioned("Fenster");
            PostMessageA(question, WM_COMMAND, IDNO, 0);
            return true;
        },
    });
    form.okButtonClick(form);

    EXPECT_TRUE(driver.Finished());
    EXPECT_TRUE(dialogWasDisabled);
    EXPECT_TRUE(nestedChangeRefused);
    EXPECT_EQ(questions, 1) << "the commit was entered again and asked a second time";
    EXPECT_EQ(catalogue.Count(), 0);
    EXPECT_EQ(frame.ChildCount(), 0);
    EXPECT_EQ(views, (Strings{"delete", "refresh"}));
    EXPECT_EQ(form.ModalResult(), mrOk);
    // Asked once, closed, and only then unloaded, once.
    EXPECT_EQ(fixturelog::Calls("window"), (Strings{"WM_CLOSE asked", "detach"}));
}

// A link file that cannot be deleted would bring its plug-in back at the next start: the
// removal is carried out and the error names the file.
TEST(ArmanCommit, ALinkFileThatCannotBeDeletedIsReported) {
    testenv::TempDir plugins("plugins");
    testenv::TempDir outside("outside");
    CopyFixture("full", outside.path());
    catalogueenv::WriteLinkFile(plugins.file("full.cvl"), outside.file("full.cvp"));
    SetFileAttributesA(plugins.file("full.cvl").c_str(), FILE_ATTRIBUTE_READONLY);
    TImageList images = dialogenv::ColouredImageList();
    const TKeyedImages keyed(images);
    TPluginManager catalogue(plugins.path(),
                             catalogueenv::TestApplication(), catalogueenv::TestScreen());
    catalogue.ScanFolder();
    ASSERT_EQ(catalogue.Count(), 1);
    Strings views;
    {
        const auto dialog = RemovingTheFirstRow(catalogue, keyed, views);
        Tarmanform& form = *dialog;
        boxwatch::Arm();
        form.okButtonClick(form);
        EXPECT_EQ(boxwatch::seen, 1) << "the commit reported success";
        EXPECT_EQ(boxwatch::text, "Unable to delete " + plugins.file("full.cvl"));
        // The commit is complete: the dialog closes as after any commit.
        EXPECT_EQ(form.ModalResult(), mrOk);
    }
    EXPECT_EQ(catalogue.Count(), 0);
    EXPECT_EQ(views, (Strings{"delete", "refresh"}));
    EXPECT_FALSE(IsLoaded(outside.file("full.cvp")));
    EXPECT_TRUE(testenv::FileExists(plugins.file("full.cvl")));
    SetFileAttributesA(plugins.file("full.cvl").c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
