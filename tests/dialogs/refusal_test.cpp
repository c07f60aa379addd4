// Why the program does not load a module, as the diagnosis says it: a plug-in with libraries
// of its own (chain.cvp needs chainfirst.dll, which needs chainsecond.dll), each folder with one
// thing wrong, scanned for real; the reason comes from the import tables, the system's error
// only where they say nothing.
#include "dialogs/armanpage.h"
#include "dialogs/plugindiag.h"
#include "dialogs/pluginnotices.h"
#include "dialogs/refusaltext.h"
#include "tests/catalogue/catalogue_env.h"
#include "tests/common/testenv.h"
#include "tests/dialogs/dialog_env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

#if defined(_WIN64)
#define CVT_OTHER "x86, 32 Bit"
#else
#define CVT_OTHER "x64, 64 Bit"
#endif

struct TRefusal {
    const char* Folder;
    std::vector<const char*> Files;
    const char* Module;
    std::string State;  // "" for a module that loads
};

void PrintTo(const TRefusal& c, std::ostream* out) { *out << c.Folder; }

class Refusal : public testing::TestWithParam<TRefusal> {
  protected:
    // The case's files in folder.
    void CopyCase(const testenv::TempDir& folder) {
        for (const char* file : GetParam().Files) {
            const std::string from = std::string(CVT_CHAIN_DIR "/") + GetParam().Folder + "/" + file;
            ASSERT_TRUE(CopyFileA(from.c_str(), folder.file(file).c_str(), FALSE)) << from;
        }
    }

    testenv::UserRegistryScope registry_;
    testenv::TempDir plugins_{"plugins"};
    catalogueenv::MdiFrame frame_;
};

TEST_P(Refusal, TheDiagnosisSaysWhyFromTheImportTables) {
    const TRefusal& c = GetParam();
    CopyCase(plugins_);
    TPluginManager catalogue(plugins_.path(), frame_.Application(), frame_.Screen());
    catalogue.ScanFolder();
    EXPECT_EQ(catalogue.Count(), c.State.empty() ? 1 : 0);
    const std::vector<TDiagnosisRow> rows = DiagnosisRows(catalogue);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].File, plugins_.file(c.Module));
    if (c.State.empty()) {
        EXPECT_EQ(rows[0].State, "geladen");
    } else {
        EXPECT_EQ(rows[0].State, "\xFC" "bersprungen: " + c.State);
    }
}

// Message boxes of this thread while "Hinzufügen..." runs: owner and text, each closed at once.
std::vector<std::pair<HWND, std::string>> boxes;

BOOL CALLBACK CloseBox(HWND window, LPARAM) {
    char cls[16] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (std::string(cls) != "#32770" || !IsWindowVisible(window)) return TRUE;
    boxes.emplace_back(GetWindow(window, GW_OWNER), testenv::MessageText(window));
    PostMessageA(window, WM_COMMAND, IDOK, 0);
    return FALSE;
}

void CALLBACK WatchBoxes(HWND, UINT, UINT_PTR, DWORD) { EnumThreadWindows(GetCurrentThreadId(), &CloseBox, 0); }

// "Hinzufügen..." with the module chosen outside the plug-in folder: added, or refused in a box
// owned by the dialog with the diagnosis' reason.
TEST_P(Refusal, TheAddDialogSaysWhyInABoxOfItsOwn) {
    const TRefusal& c = GetParam();
    testenv::TempDir outside{"outside"};
    CopyCase(outside);
    TPluginManager catalogue(plugins_.path(), frame_.Application(), frame_.Screen());
    catalogue.ScanFolder();
    TImageList images = dialogenv::ColouredImageList();
    const TKeyedImages keyed{images};
    Tarmanform form(TArmanFrame{catalogue, keyed});
    form.Create();
    form.Show();
    boxes.clear();
    const UINT_PTR timer = SetTimer(nullptr, 0, 30, &WatchBoxes);
    form.addplugins({outside.file(c.Module)});
    KillTimer(nullptr, timer);
    if (c.State.empty()) {
        EXPECT_EQ(form.ListBox1.Count(), 1);
        EXPECT_TRUE(boxes.empty());
        return;
    }
    EXPECT_EQ(form.ListBox1.Count(), 0);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, form.Handle());
    EXPECT_EQ(boxes[0].second, "Ein Plugin kann nicht hinzugef\xFCgt werden:\r\n\x84" + std::string(c.Module) +
                                   "\x93 (" + outside.path() + "): " + c.State);
}

// A plug-in catalogued without loading whose first use finds it cannot be loaded: the frame's
// box names it with the diagnosis' reason and its path.
TEST_P(Refusal, TheBoxOfAFirstUseSaysWhy) {
    const TRefusal& c = GetParam();
    if (c.State.empty()) GTEST_SKIP() << "loads";
    CopyCase(plugins_);
    TSkippedModule skipped;
    skipped.Found = skipped.Module = plugins_.file(c.Module);
    skipped.Result.Outcome = std::string(c.Module) == "refuses.cvp" ? TLoadOutcome::LoadRefused
                                                                     : TLoadOutcome::MissingLibrary;
    skipped.Result.SystemError = ERROR_DLL_INIT_FAILED;
    EXPECT_EQ(LoadRefusalText("Kette", skipped, nullptr),
              "Das Plugin \x84Kette\x93 (" + std::string(c.Module) +
                  ") kann nicht geladen werden: " + c.State + ".\r\n" + plugins_.file(c.Module) +
                  "\r\n\r\nEinzelheiten zeigt \x84Plugin-Diagnose...\x93 im Men\xFC \x84?\x93.");
    // Without a short name, the file's name.
    EXPECT_EQ(LoadRefusalText("", skipped, nullptr).rfind("Das Plugin \x84" + std::string(c.Module) + "\x93 (", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    OwnLibraries, Refusal,
    testing::Values(
        TRefusal{"whole", {"chain.cvp", "chainfirst.dll", "chainsecond.dll"}, "chain.cvp", ""},
        TRefusal{"nosecond", {"chain.cvp", "chainfirst.dll"}, "chain.cvp",
                 "ben\xF6tigte Bibliothek fehlt: chainsecond.dll, ben\xF6tigt von chainfirst.dll, "
                 "ben\xF6tigt von chain.cvp"},
        TRefusal{"nofunction", {"chain.cvp", "chainfirst.dll", "chainsecond.dll"}, "chain.cvp",
                 "Funktion fehlt: ChainFirstValue in chainfirst.dll, ben\xF6tigt von chain.cvp"},
        TRefusal{"otherfirst", {"chain.cvp", "chainfirst.dll", "chainsecond.dll"}, "chain.cvp",
                 "Bibliothek f\xFCr einen anderen Prozessor: chainfirst.dll (" CVT_OTHER
                 "), ben\xF6tigt von chain.cvp"},
        TRefusal{"refuses", {"refuses.cvp"}, "refuses.cvp", "DllMain hat den Start abgelehnt (Fehler 1114)"}),
    [](const testing::TestParamInfo<TRefusal>& info) { return std::string(info.param.Folder); });

// A fault in one of a plug-in's own libraries, which the export jumps to at its end (no frame of
// the plug-in is left on the stack): the plug-in is switched off as after its own fault, and
// the record, the report and the diagnosis name the library beside the export.
TEST(OwnLibraryFault, IsRecordedAndShownWithTheLibrarysName) {
    testenv::UserRegistryScope registry;
    testenv::TempDir plugins{"plugins"};
    catalogueenv::MdiFrame frame;
    for (const char* file : {"chainfault.cvp", "chainfault.dll"}) {
        const std::string from = std::string(CVT_CHAIN_DIR "/faulty/") + file;
        ASSERT_TRUE(CopyFileA(from.c_str(), plugins.file(file).c_str(), FALSE)) << from;
    }
    const std::string app = testenv::UniqueName("CvtOwnLibraryFault");
    TPluginFaults faults(app);
    TPluginManager catalogue(plugins.path(), frame.Application(), frame.Screen());
    catalogue.SetFaults(&faults);
    std::vector<TPluginFaultReport> reports;
    catalogue.OnPluginFault = [&](const TPluginFaultReport& report) { reports.push_back(report); };
    catalogue.ScanFolder();
    ASSERT_EQ(catalogue.Count(), 1);
    catalogue.InitAll();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].Place, "InitPlugin (in chainfault.dll)");
    EXPECT_EQ(reports[0].Fault.Code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    const auto record = faults.Find(plugins.file("chainfault.cvp"));
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->Where, "InitPlugin (in chainfault.dll)");
    const std::vector<TDiagnosisRow> rows = DiagnosisRows(catalogue);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].Faults, "1: InitPlugin (in chainfault.dll), " + TPluginFaults::GermanDate(record->Time));
}

}  // namespace
