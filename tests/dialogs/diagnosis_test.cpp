// The plug-in diagnosis over a real catalogue: every module of the folder with its state as
// text, read back through the list view's own messages and the accessibility interface,
// copied with Ctrl+C and "Bericht kopieren", sorted by a column; a plug-in switched off is
// unloaded by the rules of a removal, is not loaded by the next start and comes back when it
// is switched on.
#include "dialogs/plugindiag.h"

#include "probe/probememory.h"

#include "tests/catalogue/catalogue_env.h"
#include "tests/catalogue/fixturelog.h"
#include "tests/common/accessibility.h"
#include "tests/common/testenv.h"
#include "tests/dialogs/dialog_env.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using catalogueenv::CopyFixture;
using Strings = std::vector<std::string>;

namespace {

enum Column { PluginColumn, FileColumn, StateColumn, StartColumn, FaultsColumn };

// A cell as the list view itself answers it.
std::string CellOf(HWND list, int row, int column) {
    char text[1024] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return text;
}

Strings ColumnOf(HWND list, int column) {
    Strings cells;
    const int rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) cells.push_back(CellOf(list, row, column));
    return cells;
}

// The row whose "Plugin" cell is name, or -1.
int RowNamed(HWND list, const std::string& name) {
    const Strings names = ColumnOf(list, PluginColumn);
    const auto found = std::find(names.begin(), names.end(), name);
    return found == names.end() ? -1 : static_cast<int>(found - names.begin());
}

std::string ClipboardText() {
    std::string text;
    if (!OpenClipboard(nullptr)) return text;
    if (const HANDLE data = GetClipboardData(CF_TEXT)) {
        if (const char* chars = static_cast<const char*>(GlobalLock(data))) {
            text = chars;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void SelectRows(HWND list, const std::vector<int>& rows) {
    LVITEMA item{};
    item.stateMask = LVIS_SELECTED;
    SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    item.state = LVIS_SELECTED;
    for (const int row : rows)
        SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item));
}

// A key pressed in window with Ctrl held, as the thread's key state shows it.
void PressWithCtrl(HWND window, WPARAM key) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    const BYTE before = keys[VK_CONTROL];
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    SendMessageA(window, WM_KEYDOWN, key, 0);
    keys[VK_CONTROL] = before;
    SetKeyboardState(keys);
}

// The user clicks the caption of a column.
void ClickColumn(const Tplugindiagform& form, int column) {
    NMLISTVIEW click{};
    click.hdr.hwndFrom = form.pluginList.Handle();
    click.hdr.idFrom = form.pluginList.ControlId();
    click.hdr.code = LVN_COLUMNCLICK;
    click.iItem = -1;
    click.iSubItem = column;
    SendMessageA(form.Handle(), WM_NOTIFY, click.hdr.idFrom, reinterpret_cast<LPARAM>(&click));
}

using AskProc = void (*)(int);
AskProc AskOnClose(const TPluginItem& item) {
    return reinterpret_cast<AskProc>(
        reinterpret_cast<void*>(GetProcAddress(item.Handle.Get(), "FixtureSetAskOnClose")));
}

// A catalogue over a folder of its own with a fault store of its own, as a start of the
// program makes them; Restart() is the next start.
class Diagnosis : public ::testing::Test {
  protected:
    void Start() {
        catalogue_.reset();
        faults_ = std::make_unique<TPluginFaults>(app_);
        catalogue_ = std::make_unique<TPluginManager>(plugins_.path(), frame_.Application(),
                                                      frame_.Screen());
        catalogue_->SetFaults(faults_.get());
        catalogue_->SetAnswerMemory(answers_.get());
        catalogue_->OnChange = [this] { ++changes_; };
        catalogue_->ScanFolder();
        catalogue_->InitAll();
    }
    void TearDown() override { catalogue_.reset(); }

    int IndexOf(const std::string& file) const {
        for (int i = 0; i < catalogue_->Count(); ++i)
            if (catalogue_->GetFileName(i) == plugins_.file(file)) return i;
        return -1;
    }
    std::unique_ptr<Tplugindiagform> Open() {
        auto form = std::make_unique<Tplugindiagform>(DiagnosisRows(*catalogue_), catalogue_.get());
        form->Create();
        form->Show();
        return form;
    }

    testenv::UserRegistryScope registry_;
    testenv::TempDir plugins_{"plugins"};
    catalogueenv::MdiFrame frame_;
    const std::string app_ = testenv::UniqueName("CvtDiagnosis");
    std::unique_ptr<TPluginFaults> faults_;
    // The memory of the modules' answers, for the tests of loading on demand; none otherwise.
    std::unique_ptr<TProbeAnswerMemory> answers_;
    std::unique_ptr<TPluginManager> catalogue_;
    int changes_ = 0;
};

TEST_F(Diagnosis, EveryModuleReadsItsStateAndFaultsAsTextInTheListAndToAssistiveTechnology) {
    for (const char* name : {"full", "infoonly", "windowonly", "noinit", "fullnoicon", "noinfodlg", "noshow"})
        CopyFixture(name, plugins_.path());
    testenv::WriteFile(plugins_.file("kaputt.cvp"), "kein Modul");
    CopyFixture("full", plugins_.path(), "beendet.cvp");
    {
        TPluginFaults faults(app_);
        faults.SetDisabled(plugins_.file("infoonly.cvp"), true);
        faults.Record(plugins_.file("windowonly.cvp"), "ShowInfoDialog", EXCEPTION_ACCESS_VIOLATION);
        faults.Record(plugins_.file("windowonly.cvp"), "ShowInfoDialog", EXCEPTION_ACCESS_VIOLATION);
        faults.Record(plugins_.file("noinit.cvp"), "Fenster", PluginHangCode);
        // Faults in the probe: a crash, no answer, an end.
        faults.Record(plugins_.file("fullnoicon.cvp"), "DllMain", EXCEPTION_ACCESS_VIOLATION, true);
        faults.Record(plugins_.file("noinfodlg.cvp"), ProbeFaultWhere, PluginHangCode, true);
        faults.Record(plugins_.file("noshow.cvp"), ProbeFaultWhere, 0, true);
        // It ended the program in an export: the marker its end left, taken over.
        faults.Record(plugins_.file("beendet.cvp"), "ShowChildWindow", 0);
        // A record of an earlier build of "full": the module changed since, it loads.
        faults.Record(plugins_.file("full.cvp"), "InitPlugin", EXCEPTION_ACCESS_VIOLATION);
    }
    const HANDLE file = CreateFileA(plugins_.file("full.cvp").c_str(), FILE_WRITE_ATTRIBUTES, 0,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME earlier{0x10000000, 0x01D00000};
    SetFileTime(file, nullptr, nullptr, &earlier);
    CloseHandle(file);
    Start();
    ASSERT_EQ(catalogue_->Count(), 1);
    const std::string today = TPluginFaults::GermanDate(faults_->Find(plugins_.file("noinit.cvp"))->Time);

    const auto form = Open();
    const HWND list = form->pluginList.Handle();
    struct TCase {
        const char* name;
        const char* file;
        std::string state;
        std::string faults;
    } const cases[] = {
        {"full", "full.cvp", "geladen", "1: InitPlugin, " + today + " (fr\xFChere Version)"},
        {"infoonly.cvp", "infoonly.cvp", "deaktiviert", ""},
        {"kaputt.cvp", "kaputt.cvp", "\xFC" "bersprungen: kein Programmmodul", ""},
        {"noinit.cvp", "noinit.cvp", "h\xE4ngt", "1: h\xE4ngt in Fenster, " + today},
        {"windowonly.cvp", "windowonly.cvp", "nach Fehler gesperrt", "2: ShowInfoDialog, " + today},
        {"fullnoicon.cvp", "fullnoicon.cvp", "beim Probeladen abgest\xFCrzt (Code 0xC0000005)",
         "1: DllMain beim Probeladen, " + today},
        {"noinfodlg.cvp", "noinfodlg.cvp", "reagiert beim Probeladen nicht", "1: Probeladen, " + today},
        {"noshow.cvp", "noshow.cvp", "beendet sich beim Probeladen", "1: Probeladen, " + today},
        {"beendet.cvp", "beendet.cvp", "beendet das Programm in ShowChildWindow",
         "1: ShowChildWindow, " + today},
    };
    ASSERT_EQ(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0), 9);
    const std::vector<accessibility::TElement> elements = accessibility::Walk(form->Handle());
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const int row = RowNamed(list, c.name);
        ASSERT_GE(row, 0);
        EXPECT_EQ(CellOf(list, row, FileColumn), plugins_.file(c.file));
        EXPECT_EQ(CellOf(list, row, StateColumn), c.state);
        EXPECT_EQ(CellOf(list, row, FaultsColumn), c.faults);
        EXPECT_NE(CellOf(list, row, StartColumn).find(','), std::string::npos);
        const std::string value = "Datei: " + plugins_.file(c.file) + ", Zustand: " + c.state +
                                  ", Start (ms): " + CellOf(list, row, StartColumn) +
                                  ", Fehler: " + c.faults;
        const auto read = std::find_if(elements.begin(), elements.end(), [&](const auto& e) {
            return e.Window == list && e.Item == row + 1;
        });
        ASSERT_NE(read, elements.end());
        EXPECT_EQ(read->Name, c.name);
        EXPECT_EQ(read->Value, value);
    }
    for (const accessibility::TElement& e : accessibility::Unnamed(elements))
        ADD_FAILURE() << "no name for " << accessibility::Describe(e);

    // "Wieder zulassen" only for what a record blocks; it clears the record.
    form->pluginList.SetItemIndex(RowNamed(list, "full"));
    EXPECT_FALSE(IsWindowEnabled(form->allowbtn.Handle()));
    form->pluginList.SetItemIndex(RowNamed(list, "noinit.cvp"));
    EXPECT_TRUE(IsWindowEnabled(form->allowbtn.Handle()));
    form->allowbtn.Click();
    EXPECT_FALSE(faults_->Find(plugins_.file("noinit.cvp")).has_value());
    EXPECT_EQ(CellOf(list, RowNamed(list, "noinit.cvp"), StateColumn), "wieder zugelassen");
}

TEST_F(Diagnosis, CtrlCCopiesTheSelectedRowsAndTheReportCopiesAllWithTheSystem) {
    for (const char* name : {"full", "infoonly", "windowonly"}) CopyFixture(name, plugins_.path());
    Start();
    const auto form = Open();
    const HWND list = form->pluginList.Handle();
    auto row = [&](int index) {
        std::string text;
        for (int column = PluginColumn; column <= FaultsColumn; ++column)
            text += (column > 0 ? "\t" : "") + CellOf(list, index, column);
        return text + "\r\n";
    };
    SelectRows(list, {0, 2});
    SetFocus(list);
    PressWithCtrl(list, 'C');
    EXPECT_EQ(ClipboardText(), row(0) + row(2));

    form->reportbtn.Click();
    const std::string report = ClipboardText();
    EXPECT_EQ(report.rfind("Plugin\tDatei\tZustand\tStart (ms)\tFehler\r\n" + row(0) + row(1) + row(2) +
                               "\r\nBV Corvanta ",
                           0),
              0u)
        << report;
    EXPECT_NE(report.find("\r\nWindows "), std::string::npos);
    EXPECT_NE(report.find("\r\nProzessor: "), std::string::npos);
}

TEST_F(Diagnosis, AColumnClickSortsByItAndASecondReversesTheOrder) {
    for (const char* name : {"windowonly", "full", "infoonly"}) CopyFixture(name, plugins_.path());
    testenv::WriteFile(plugins_.file("a_kaputt.cvp"), "kein Modul");
    {
        // Faults counted 2 and 10: by number, 10 comes last.
        TPluginFaults faults(app_);
        for (int i = 0; i < 10; ++i)
            faults.Record(plugins_.file("windowonly.cvp"), "ShowInfoDialog", EXCEPTION_ACCESS_VIOLATION);
        for (int i = 0; i < 2; ++i)
            faults.Record(plugins_.file("infoonly.cvp"), "ShowInfoDialog", EXCEPTION_ACCESS_VIOLATION);
    }
    // Records of earlier builds: the modules load all the same.
    for (const char* name : {"windowonly.cvp", "infoonly.cvp"}) {
        const HANDLE file = CreateFileA(plugins_.file(name).c_str(), FILE_WRITE_ATTRIBUTES, 0,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        FILETIME earlier{0x10000000, 0x01D00000};
        SetFileTime(file, nullptr, nullptr, &earlier);
        CloseHandle(file);
    }
    Start();
    const auto form = Open();
    const HWND list = form->pluginList.Handle();
    form->pluginList.SetItemIndex(RowNamed(list, "full"));
    ClickColumn(*form, PluginColumn);
    EXPECT_EQ(ColumnOf(list, PluginColumn),
              (Strings{"a_kaputt.cvp", "full", "infoonly", "windowonly"}));
    ClickColumn(*form, PluginColumn);
    EXPECT_EQ(ColumnOf(list, PluginColumn),
              (Strings{"windowonly", "infoonly", "full", "a_kaputt.cvp"}));
    // The selection follows its row.
    EXPECT_EQ(form->pluginList.ItemIndex(), 2);
    ClickColumn(*form, StateColumn);
    EXPECT_EQ(CellOf(list, 3, StateColumn), "\xFC" "bersprungen: kein Programmmodul");
    ClickColumn(*form, FaultsColumn);
    const Strings byFaults = ColumnOf(list, PluginColumn);
    ASSERT_EQ(byFaults.size(), 4u);
    EXPECT_EQ(byFaults[2], "infoonly");
    EXPECT_EQ(byFaults[3], "windowonly");
}

TEST_F(Diagnosis, SwitchingOffUnloadsThePluginKeepsItOffAtTheNextStartAndSwitchingOnBringsItBack) {
    CopyFixture("full", plugins_.path());
    CopyFixture("window", plugins_.path());
    Start();
    ASSERT_EQ(catalogue_->Count(), 2);
    catalogue_->OpenPlugin(catalogue_->GetItem(IndexOf("window.cvp")).Id);
    ASSERT_EQ(frame_.ChildCount(), 1);
    fixturelog::Clear();
    changes_ = 0;
    {
        const auto form = Open();
        const HWND list = form->pluginList.Handle();
        for (const char* name : {"Fenster", "full"}) {
            form->pluginList.SetItemIndex(RowNamed(list, name));
            EXPECT_FALSE(IsWindowEnabled(form->onbtn.Handle()));
            form->offbtn.Click();
            EXPECT_EQ(CellOf(list, RowNamed(list, name), StateColumn), "deaktiviert");
            EXPECT_TRUE(IsWindowEnabled(form->onbtn.Handle()));
            EXPECT_FALSE(IsWindowEnabled(form->offbtn.Handle()));
        }
    }
    // Its window asked to close, then unloaded; files left as they were.
    EXPECT_EQ(fixturelog::Calls("window"), (Strings{"WM_CLOSE", "detach"}));
    EXPECT_EQ(frame_.ChildCount(), 0);
    EXPECT_EQ(catalogue_->Count(), 0);
    EXPECT_EQ(changes_, 2);
    EXPECT_FALSE(catalogueenv::IsLoaded(plugins_.file("full.cvp")));
    EXPECT_TRUE(testenv::FileExists(plugins_.file("full.cvp")));
    EXPECT_TRUE(testenv::FileExists(plugins_.file("window.cvp")));

    // The next start loads neither: no DllMain runs.
    fixturelog::Clear();
    Start();
    EXPECT_EQ(catalogue_->Count(), 0);
    EXPECT_EQ(fixturelog::Calls("full"), Strings{});
    ASSERT_EQ(catalogue_->Skipped().size(), 2u);
    EXPECT_EQ(catalogue_->Skipped()[0].Result.Outcome, TLoadOutcome::SwitchedOff);
    {
        const auto form = Open();
        const HWND list = form->pluginList.Handle();
        EXPECT_EQ(ColumnOf(list, StateColumn), (Strings{"deaktiviert", "deaktiviert"}));
        form->pluginList.SetItemIndex(RowNamed(list, "full.cvp"));
        form->onbtn.Click();
        EXPECT_EQ(CellOf(list, RowNamed(list, "full.cvp"), StateColumn),
                  "aktiviert, l\xE4" "dt beim n\xE4" "chsten Einlesen");
    }
    // Switched on, it loads at the next reading.
    catalogue_->Clear();
    catalogue_->ScanFolder();
    ASSERT_EQ(catalogue_->Count(), 1);
    EXPECT_EQ(catalogue_->GetFileName(0), plugins_.file("full.cvp"));
    EXPECT_EQ(fixturelog::Calls("full").front(), "attach");
}

TEST_F(Diagnosis, AWindowThatRefusesToCloseKeepsThePluginLoadedAndSwitchedOn) {
    CopyFixture("window", plugins_.path());
    Start();
    ASSERT_EQ(catalogue_->Count(), 1);
    catalogue_->OpenPlugin(catalogue_->GetItem(0).Id);
    const AskProc ask = AskOnClose(catalogue_->GetItem(0));
    ASSERT_NE(ask, nullptr);
    ask(1);
    changes_ = 0;
    const auto form = Open();
    const HWND list = form->pluginList.Handle();
    form->pluginList.SetItemIndex(0);
    dialogenv::ModalDriver driver({[&] {
        const HWND question = dialogenv::FindDialog("Fenster");
        if (question == nullptr) return false;
        PostMessageA(question, WM_COMMAND, IDCANCEL, 0);
        return true;
    }});
    form->offbtn.Click();
    EXPECT_TRUE(driver.Finished());
    EXPECT_EQ(catalogue_->Count(), 1);
    EXPECT_EQ(frame_.ChildCount(), 1);
    EXPECT_EQ(changes_, 0);
    EXPECT_FALSE(faults_->Disabled(plugins_.file("window.cvp")));
    EXPECT_EQ(CellOf(list, 0, StateColumn), "geladen (Fenster nicht geschlossen)");
    EXPECT_TRUE(IsWindowEnabled(form->offbtn.Handle()));
    ask(0);
}

}  // namespace

namespace {

// Not loaded until its first use: the state says so, and "Start (ms)" is then the first use's
// cost. The button beside the others switches when a plug-in loads, both ways, for the user;
// the next start follows it.
TEST_F(Diagnosis, APluginOnDemandSaysItIsNotLoadedAndTheUserSwitchesWhenPluginsLoad) {
    CopyFixture("full", plugins_.path());
    CopyFixture("ondemand", plugins_.path());
    answers_ = std::make_unique<TProbeAnswerMemory>(app_);
    Start();  // both new: loaded, their answers remembered
    Start();
    ASSERT_EQ(catalogue_->Count(), 2);
    {
        const auto form = Open();
        const HWND list = form->pluginList.Handle();
        EXPECT_EQ(CellOf(list, RowNamed(list, "full"), StateColumn), "geladen");
        EXPECT_EQ(CellOf(list, RowNamed(list, "ondemand"), StateColumn),
                  "bei Bedarf, nicht geladen");

        form->pluginList.SetItemIndex(RowNamed(list, "full"));
        EXPECT_EQ(form->loadbtn.Caption(), "Bei Bedarf &laden");
        form->loadbtn.Click();
        EXPECT_EQ(CellOf(list, RowNamed(list, "full"), StateColumn),
                  "l\xE4" "dt ab dem n\xE4" "chsten Einlesen bei Bedarf");
        EXPECT_EQ(form->loadbtn.Caption(), "Beim Start &laden");

        form->pluginList.SetItemIndex(RowNamed(list, "ondemand"));
        EXPECT_EQ(form->loadbtn.Caption(), "Beim Start &laden");
        form->loadbtn.Click();
        EXPECT_EQ(CellOf(list, RowNamed(list, "ondemand"), StateColumn),
                  "l\xE4" "dt ab dem n\xE4" "chsten Einlesen beim Start");
    }
    fixturelog::Clear();
    Start();
    {
        const auto form = Open();
        const HWND list = form->pluginList.Handle();
        EXPECT_EQ(CellOf(list, RowNamed(list, "full"), StateColumn), "bei Bedarf, nicht geladen");
        EXPECT_EQ(CellOf(list, RowNamed(list, "ondemand"), StateColumn), "geladen");
    }
    EXPECT_EQ(fixturelog::Calls("full"), Strings{"detach"});
    // Its first use: loaded then, and what that cost is its start.
    catalogue_->OpenPlugin(catalogue_->GetItem(IndexOf("full.cvp")).Id);
    EXPECT_GT(catalogue_->GetItem(IndexOf("full.cvp")).StartMicroseconds, 0);
    const auto form = Open();
    EXPECT_EQ(CellOf(form->pluginList.Handle(), RowNamed(form->pluginList.Handle(), "full"),
                     StateColumn),
              "geladen");
}

}  // namespace
