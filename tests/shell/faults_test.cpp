// The frame and faulty plug-ins: the one message that names a plug-in after its fault, the
// program going on afterwards, the start without plug-ins while Shift is held, and the
// diagnosis of the files that are not in the catalogue, with "Wieder zulassen".
#include "tests/shell/frameenv.h"

#include "dialogs/plugindiag.h"
#include "shell/pluginfaultui.h"
#include "tests/catalogue/fixturelog.h"
#include "tests/common/testenv.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using frameenv::TFrame;

// Message boxes of this thread while a command runs: their owner, caption and text; each is
// closed with "OK" as soon as it is seen.
struct TBox {
    HWND owner = nullptr;
    std::string caption;
    std::string text;
};
std::vector<TBox> boxes;

BOOL CALLBACK CloseBox(HWND wnd, LPARAM) {
    char cls[32] = {};
    GetClassNameA(wnd, cls, sizeof cls);
    if (std::string(cls) != "#32770" || !IsWindowVisible(wnd)) return TRUE;
    TBox box;
    box.owner = GetWindow(wnd, GW_OWNER);
    char caption[256] = {};
    GetWindowTextA(wnd, caption, sizeof caption);
    box.caption = caption;
    box.text = testenv::MessageText(wnd);
    boxes.push_back(box);
    PostMessageA(wnd, WM_COMMAND, IDOK, 0);
    return FALSE;
}

void CALLBACK WatchBoxes(HWND, UINT, UINT_PTR, DWORD) {
    EnumThreadWindows(GetCurrentThreadId(), &CloseBox, 0);
}

class BoxWatch {
public:
    BoxWatch() : timer_(SetTimer(nullptr, 0, 50, &WatchBoxes)) { boxes.clear(); }
    ~BoxWatch() { KillTimer(nullptr, timer_); }
    BoxWatch(const BoxWatch&) = delete;
    BoxWatch& operator=(const BoxWatch&) = delete;

private:
    UINT_PTR timer_;
};

void Choose(TMainForm& f, const TMenuItem& item) {
    SendMessageA(f.Handle(), WM_COMMAND, MAKEWPARAM(item.Command(), 0), 0);
}

// The catalogue index of the plug-in whose module file ends in name.
int IndexOf(const std::string& name) {
    for (int i = 0; i < PluginManager->Count(); ++i) {
        const std::string file = PluginManager->GetFileName(i);
        if (file.size() >= name.size() && file.compare(file.size() - name.size(), name.size(), name) == 0)
            return i;
    }
    return -1;
}

class Faults : public ::testing::Test {
protected:
    void TearDown() override { frameenv::NoPluginFolder(); }
};

TEST_F(Faults, ShiftHeldAtTheStartLoadsNoPluginUntilTheyAreReadAgain) {
    frameenv::UsePlugins({"full", "window"});
    INPUT key{};
    key.type = INPUT_KEYBOARD;
    key.ki.wVk = VK_SHIFT;
    ASSERT_EQ(SendInput(1, &key, sizeof key), 1u);
    std::unique_ptr<TFrame> frame;
    {
        frame = std::make_unique<TFrame>();
        key.ki.dwFlags = KEYEVENTF_KEYUP;
        SendInput(1, &key, sizeof key);
    }
    frame->Show();
    TMainForm& f = **frame;
    EXPECT_EQ(f.Caption(), "BV Corvanta (ohne Plugins)");
    EXPECT_EQ(PluginManager->Count(), 0);
    EXPECT_EQ(f.TreeView1.Count(), 1);
    EXPECT_EQ(ApplicationTitle(), "BV Corvanta");

    f.reload(f.Pluginsneueinlesen1);
    EXPECT_EQ(f.Caption(), "BV Corvanta");
    EXPECT_EQ(PluginManager->Count(), 2);
    EXPECT_EQ(f.TreeView1.Count(), 3);
}

// The rows of the modal diagnosis as its list holds them, and its "Wieder zulassen" button,
// pressed on the row of the plug-in blocked after its fault.
struct TDiagnosisSeen {
    int rows = -1;
    bool allowEnabled = false;
    bool allowPressed = false;
};
TDiagnosisSeen seen;

BOOL CALLBACK FindAllow(HWND child, LPARAM data) {
    char text[64] = {};
    GetWindowTextA(child, text, sizeof text);
    if (std::string(text) == "&Wieder zulassen") *reinterpret_cast<HWND*>(data) = child;
    return TRUE;
}

// Selects the row whose "Zustand" cell is state, as a click does.
void SelectState(HWND list, const std::string& state) {
    const int rows = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < rows; ++row) {
        char text[128] = {};
        LVITEMA item{};
        item.iSubItem = 2;
        item.pszText = text;
        item.cchTextMax = sizeof text;
        SendMessageA(list, LVM_GETITEMTEXTA, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
        if (state != text) continue;
        item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
        item.state = LVIS_SELECTED | LVIS_FOCUSED;
        SendMessageA(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
}

BOOL CALLBACK WorkDiagnosis(HWND wnd, LPARAM) {
    char cls[32] = {};
    GetClassNameA(wnd, cls, sizeof cls);
    if (std::string(cls) != "CorvantaDialog" || !IsWindowVisible(wnd)) return TRUE;
    const HWND list = FindWindowExA(wnd, nullptr, WC_LISTVIEWA, nullptr);
    seen.rows = list != nullptr ? static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0)) : -1;
    if (list != nullptr) SelectState(list, "nach Fehler gesperrt");
    HWND allow = nullptr;
    EnumChildWindows(wnd, &FindAllow, reinterpret_cast<LPARAM>(&allow));
    seen.allowEnabled = allow != nullptr && IsWindowEnabled(allow);
    if (seen.allowEnabled) {
        SendMessageA(allow, BM_CLICK, 0, 0);
        seen.allowPressed = true;
    }
    PostMessageA(wnd, WM_CLOSE, 0, 0);
    return FALSE;
}

void CALLBACK WatchDiagnosis(HWND, UINT, UINT_PTR id, DWORD) {
    if (EnumThreadWindows(GetCurrentThreadId(), &WorkDiagnosis, 0) == FALSE || seen.rows >= 0)
        KillTimer(nullptr, id);
}

TEST_F(Faults, TheDiagnosisIsLastInTheHelpMenuAndBringsADeactivatedPluginBack) {
    frameenv::UsePlugins({"fault", "full", "notype"});
    testenv::WriteFile(frameenv::PluginFolder() + "\\kaputt.cvp", "kein Modul");
    testenv::WriteFile(frameenv::PluginFolder() + "\\relativ.cvl", "[Plugin]\r\nFilename=x\\y.cvp\r\n");
    TFrame frame;
    frame.Show();
    TMainForm& f = *frame;
    EXPECT_EQ(frameenv::Captions(f.TBSubmenuItem5.MenuHandle()).back(), "Plugin-Diagnose...");

    // The fault plug-in recorded as faulted: the next reading skips it.
    ASSERT_EQ(PluginManager->Count(), 2);
    const std::string faultModule = PluginManager->GetFileName(IndexOf("1_fault.cvp"));
    ProgramFaults()->Record(faultModule, "ShowInfoDialog", EXCEPTION_ACCESS_VIOLATION);
    f.reload(f.TBItem5);
    ASSERT_EQ(PluginManager->Count(), 1);

    const std::vector<TDiagnosisRow> rows = DiagnosisRows(*PluginManager);
    std::vector<std::pair<std::string, std::string>> shown;
    for (const TDiagnosisRow& row : rows) shown.emplace_back(row.Name, row.State);
    EXPECT_EQ(shown, (std::vector<std::pair<std::string, std::string>>{
                         {"full", "geladen"},
                         {"1_fault.cvp", "nach Fehler gesperrt"},
                         {"3_notype.cvp", "\xFC" "bersprungen: kein Corvanta-Plugin"},
                         {"kaputt.cvp", "\xFC" "bersprungen: kein Programmmodul"},
                         {"relativ.cvl", "\xFC" "bersprungen: Verweis mit relativem Pfad"}}));

    // The dialog lists them all; "Wieder zulassen" clears the record of the blocked one, and
    // the next reading catalogues it again.
    seen = {};
    const UINT_PTR timer = SetTimer(nullptr, 0, 100, &WatchDiagnosis);
    Choose(f, f.Diagnose1);
    KillTimer(nullptr, timer);
    EXPECT_EQ(seen.rows, 5);
    EXPECT_TRUE(seen.allowPressed);
    EXPECT_FALSE(ProgramFaults()->Find(faultModule).has_value());
    f.reload(f.TBItem5);
    EXPECT_EQ(PluginManager->Count(), 2);
}

// A module that fails in its probe at "Plugins neu einlesen" is named once, in a box over the
// frame with where it failed; the sound plug-in beside it is not named, and the next re-read
// skips the module without a word.
TEST_F(Faults, AModuleThatFailsInItsProbeAtAReReadIsNamedOnce) {
    frameenv::UsePlugins({"window"});
    TFrame frame;
    frame.Show();
    TMainForm& f = *frame;
    testenv::CopyFileTo(frameenv::WindowsPath(CVT_FIXTURE_DIR) + "\\fault.cvp",
                        frameenv::PluginFolder() + "\\neu.cvp");
    const fixturelog::TFaultSetting fault("GetPluginInfo:cpp");
    for (int reread = 0; reread < 2; ++reread) {
        SCOPED_TRACE(reread == 0 ? "first re-read" : "second re-read");
        {
            const BoxWatch watch;
            f.reload(f.TBItem5);
            TFrame::Pump();
        }
        EXPECT_EQ(PluginManager->Count(), 1);
        if (reread == 1) {
            EXPECT_TRUE(boxes.empty());
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].owner, f.Handle());
        EXPECT_EQ(boxes[0].caption, "BV Corvanta");
        EXPECT_NE(boxes[0].text.find("\x84" "neu.cvp\x93 (" + frameenv::PluginFolder() +
                                     "): GetPluginInfo beim Probeladen, abgest\xFCrzt"),
                  std::string::npos)
            << boxes[0].text;
        EXPECT_NE(boxes[0].text.find("\x84Plugin-Diagnose...\x93"), std::string::npos);
        EXPECT_EQ(boxes[0].text.find("window"), std::string::npos);
    }
}

// Runs last: a faulted plug-in's library stays loaded, so its file stays in the folder.
TEST_F(Faults, AFaultInAnExportIsNamedInOneBoxAndTheProgramGoesOn) {
    frameenv::UsePlugins({"fault", "window"});
    const fixturelog::TFaultSetting fault("ShowChildWindow:av");
    TFrame frame;
    frame.Show();
    TMainForm& f = *frame;
    const int faulty = IndexOf("1_fault.cvp");
    const int window = IndexOf("2_window.cvp");
    ASSERT_GE(faulty, 0);
    ASSERT_GE(window, 0);
    PluginManager->OpenPlugin(PluginManager->GetItem(window).Id);
    ASSERT_EQ(f.MDIChildCount(), 1);
    {
        const BoxWatch watch;
        PopupPlugin = PluginManager->GetItem(faulty).Id;
        f.oeffnen1Click(f.oeffnen1);
        TFrame::Pump();
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, f.Handle());
    EXPECT_EQ(boxes[0].caption, "BV Corvanta");
    EXPECT_EQ(boxes[0].text,
              "Das Plugin \x84" "Fehler\x93 (1_fault.cvp) hat einen Fehler verursacht und wurde "
              "deaktiviert.\r\n\r\nShowChildWindow: Zugriffsverletzung (Code 0xC0000005)");
    const auto record = ProgramFaults()->Find(PluginManager->GetFileName(faulty));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->Where, "ShowChildWindow");
    EXPECT_EQ(record->Code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));

    // Once the command has ended it looks off: its entries in the plug-in menus are disabled
    // and the pop-up menu offers neither its window nor its information; the other's are not.
    TFrame::Pump();
    const std::uint32_t off = PluginManager->GetItem(faulty).Id.Value();
    for (TMenuItem* menu : {&f.module, &f.help}) {
        ASSERT_GT(menu->Count(), 0);
        for (int i = 0; i < menu->Count(); ++i) {
            const TMenuItem& entry = menu->Items(i);
            EXPECT_EQ(entry.Enabled(), static_cast<std::uint32_t>(entry.Tag()) != off)
                << menu->Name() << " " << entry.Caption();
        }
    }
    // The tree's nodes follow the catalogue: the root, then 1_fault.cvp and 2_window.cvp.
    f.TreeView1.SetSelected(f.TreeView1.Items(1 + faulty));
    f.pluginpopupPopup(f.pluginpopup);
    EXPECT_FALSE(f.oeffnen1.Enabled());
    EXPECT_FALSE(f.Info2.Enabled());
    f.TreeView1.SetSelected(f.TreeView1.Items(1 + window));
    f.pluginpopupPopup(f.pluginpopup);
    EXPECT_TRUE(f.oeffnen1.Enabled());
    PopupPlugin = PluginManager->GetItem(faulty).Id;

    // It stays in the tree and menus, but its entries do nothing: no second box, no window.
    EXPECT_EQ(f.TreeView1.Count(), 3);
    {
        const BoxWatch watch;
        f.oeffnen1Click(f.oeffnen1);
        PluginManager->ShowPluginInfo(PluginManager->GetItem(faulty).Id);
        TFrame::Pump();
        EXPECT_TRUE(boxes.empty());
    }
    // The other plug-in's window is still open and the next command works.
    EXPECT_EQ(f.MDIChildCount(), 1);
    PopupPlugin = PluginManager->GetItem(window).Id;
    f.oeffnen1Click(f.oeffnen1);
    EXPECT_EQ(f.MDIChildCount(), 2);

    // The next "Plugins neu einlesen" skips it: it faulted.
    f.reload(f.TBItem5);
    EXPECT_EQ(PluginManager->Count(), 1);
    EXPECT_EQ(f.TreeView1.Count(), 2);
}

}  // namespace
