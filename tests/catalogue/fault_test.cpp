// Faults in plug-in exports: each is caught at its call, reported once with the plug-in's name
// and the export, recorded per user, and the plug-in is disabled for the session and skipped
// (without being loaded) by the next scan until its record is cleared. The other plug-ins go
// on working, their windows stay open. A fault that the plug-in handles itself is none of the
// program's business, and the program's own fault is never laid at a plug-in's door.
#include "catalogue/pluginfaults.h"
#include "guard/pluginguard.h"
#include "catalogue/pluginman.h"
#include "tests/catalogue/catalogue_env.h"
#include "tests/catalogue/fixturelog.h"
#include "tests/common/testenv.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using catalogueenv::CopyFixture;

// What a C++ exception leaving a plug-in is recorded as: caught as such on x86_64; on 32-bit
// x86 the plug-in's runtime cannot reach the host's frames and ends the call with abort().
#if defined(_WIN64)
constexpr DWORD CppFault = pluginguard::CppExceptionCode;
#else
constexpr DWORD CppFault = pluginguard::AbortCode;
#endif

struct TFaultCase {
    const char* name;
    const char* where;  // the export that faults
    const char* kind;   // how (tests/catalogue/fixtures/fixture_fault.cpp)
    DWORD code;
    const char* shortName;  // the name the report gives
};

void PrintTo(const TFaultCase& c, std::ostream* os) { *os << c.name; }

const TFaultCase FaultCases[] = {
    {"TypeQuery", "GetCvpPluginType", "av", EXCEPTION_ACCESS_VIOLATION, "fault"},
    {"FeatureQuery", "IsFeatureSupported", "av", EXCEPTION_ACCESS_VIOLATION, "fault"},
    {"Names", "GetPluginInfo", "av", EXCEPTION_ACCESS_VIOLATION, "fault"},
    {"Init", "InitPlugin", "av", EXCEPTION_ACCESS_VIOLATION, "Fehler"},
    {"Window", "ShowChildWindow", "av", EXCEPTION_ACCESS_VIOLATION, "Fehler"},
    {"InfoDialog", "ShowInfoDialog", "av", EXCEPTION_ACCESS_VIOLATION, "Fehler"},
    {"IllegalInstruction", "ShowChildWindow", "ill", EXCEPTION_ILLEGAL_INSTRUCTION, "Fehler"},
    {"DivisionByZero", "ShowInfoDialog", "div", EXCEPTION_INT_DIVIDE_BY_ZERO, "Fehler"},
    {"StackOverflow", "ShowChildWindow", "stack", EXCEPTION_STACK_OVERFLOW, "Fehler"},
    // Frames over a page overflow in the runtime's stack probe, which has no unwind data.
    {"StackOverflowOfLargeFrames", "ShowChildWindow", "bigstack", EXCEPTION_STACK_OVERFLOW,
     "Fehler"},
    {"CppExceptionInInit", "InitPlugin", "cpp", CppFault, "Fehler"},
    {"CppExceptionInInfo", "ShowInfoDialog", "cpp", CppFault, "Fehler"},
    {"CppExceptionInBinding", "IsFeatureSupported", "cpp", CppFault, "fault"},
    {"AbortInNames", "GetPluginInfo", "abort", pluginguard::AbortCode, "fault"},
    {"AbortInWindow", "ShowChildWindow", "abort", pluginguard::AbortCode, "Fehler"},
    {"FloatingPointStateChangedThenFault", "ShowInfoDialog", "fpav", EXCEPTION_ACCESS_VIOLATION,
     "Fehler"},
};

// The floating-point control state the program keeps: the x87 control word and MXCSR.
struct TFpControl {
    unsigned short X87 = 0;
    unsigned int Sse = 0;
    bool operator==(const TFpControl&) const = default;
};

TFpControl FpControl() {
    TFpControl state;
    __asm__ volatile("fnstcw %0" : "=m"(state.X87));
    __asm__ volatile("stmxcsr %0" : "=m"(state.Sse));
    return state;
}

// True when the marker that loading and "InitPlugin" set is still there.
bool MarkerLeft(const std::string& app) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, ("Software\\Brosvik Software\\" + app + "\\PluginFaults").c_str(),
                      0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    const bool left = RegQueryValueExA(key, "Loading", nullptr, nullptr, nullptr, nullptr) ==
                      ERROR_SUCCESS;
    RegCloseKey(key);
    return left;
}

int IndexOf(const TPluginManager& manager, const std::string& file) {
    for (int i = 0; i < manager.Count(); ++i)
        if (manager.GetFileName(i) == file) return i;
    return -1;
}

// A catalogue of the fault fixture and the window fixture, with a fault store of its own.
class Session {
public:
    Session(const testenv::TempDir& dir, const catalogueenv::MdiFrame& frame,
            const std::string& app)
        : faults(app), manager(dir.path(), frame.Application(), frame.Screen()) {
        manager.SetFaults(&faults);
        manager.OnPluginFault = [this](const TPluginFaultReport& r) { reports.push_back(r); };
    }

    TPluginFaults faults;
    TPluginManager manager;
    std::vector<TPluginFaultReport> reports;
};

// The fault fixture alone in a fresh folder, set to fault as setting says, and a session over
// it, with a user registry of its own.
struct TFaultFolder {
    explicit TFaultFolder(const std::string& setting) : fault(setting) {
        CopyFixture("fault", dir.path());
    }
    testenv::UserRegistryScope registry;
    testenv::TempDir dir{"fault"};
    catalogueenv::MdiFrame frame;
    fixturelog::TFaultSetting fault;
    Session s{dir, frame, testenv::UniqueName("CvtFaults")};
};

class FaultInExport : public ::testing::TestWithParam<TFaultCase> {};

TEST_P(FaultInExport, IsCaughtReportedRecordedAndSkippedNextTime) {
    const TFaultCase& c = GetParam();
    testenv::UserRegistryScope registry;
    testenv::TempDir dir("fault");
    CopyFixture("fault", dir.path());
    CopyFixture("window", dir.path());
    const std::string module = dir.file("fault.cvp");
    const std::string app = testenv::UniqueName("CvtFaults");
    catalogueenv::MdiFrame frame;
    fixturelog::Clear();
    const TFpControl fpBefore = FpControl();
    {
        const fixturelog::TFaultSetting fault(std::string(c.where) + ":" + c.kind);
        Session s(dir, frame, app);
        s.manager.ScanFolder();
        const int window = IndexOf(s.manager, dir.file("window.cvp"));
        ASSERT_GE(window, 0);
        s.manager.InitAll();
        s.manager.OpenPlugin(s.manager.GetItem(window).Id);
        ASSERT_EQ(frame.ChildCount(), 1);
        const int faulty = IndexOf(s.manager, module);
        if (faulty >= 0) {
            s.manager.ShowPluginInfo(s.manager.GetItem(faulty).Id);
            s.manager.OpenPlugin(s.manager.GetItem(faulty).Id);
        }
        ASSERT_EQ(s.reports.size(), 1u);
        EXPECT_EQ(std::string(s.reports[0].Export), c.where);
        EXPECT_EQ(s.reports[0].ShortName, c.shortName);
        EXPECT_EQ(s.reports[0].FileName, module);
        EXPECT_EQ(s.reports[0].Fault.Code, c.code);

        // Nothing of it is called after its fault, whatever is asked of it.
        if (faulty >= 0) {
            EXPECT_TRUE(s.manager.GetItem(faulty).Faulted);
            s.manager.InitItem(s.manager.GetItem(faulty).Id);
            s.manager.OpenPlugin(s.manager.GetItem(faulty).Id);
            s.manager.ShowPluginInfo(s.manager.GetItem(faulty).Id);
        } else {
            ASSERT_FALSE(s.manager.Skipped().empty());
            EXPECT_EQ(s.manager.Skipped().back().Result.Outcome, TLoadOutcome::Faulted);
        }
        const auto calls = fixturelog::Calls("fault");
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), std::string("fault in ") + c.where);
        EXPECT_EQ(s.reports.size(), 1u);

        // The program goes on: the other plug-in's window is still open, and it opens another.
        EXPECT_EQ(frame.ChildCount(), 1);
        s.manager.OpenPlugin(s.manager.GetItem(window).Id);
        EXPECT_EQ(frame.ChildCount(), 2);

        const auto record = s.faults.Find(module);
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->Where, c.where);
        EXPECT_EQ(record->Code, c.code);
        EXPECT_EQ(record->Time.size(), 19u) << record->Time;
        // The program's state is its own again: no marker left, the floating-point state
        // restored.
        EXPECT_FALSE(MarkerLeft(app));
        EXPECT_EQ(FpControl(), fpBefore);
    }

    // The next start reads the record and skips the module without calling it.
    fixturelog::Clear();
    {
        Session s(dir, frame, app);
        s.manager.ScanFolder();
        EXPECT_EQ(IndexOf(s.manager, module), -1);
        EXPECT_TRUE(fixturelog::ExportCalls("fault").empty());
        ASSERT_EQ(s.manager.Skipped().size(), 1u);
        EXPECT_EQ(s.manager.Skipped()[0].Result.Outcome, TLoadOutcome::Deactivated);
        EXPECT_EQ(s.manager.Skipped()[0].Module, module);

        // Cleared, it is catalogued again by the next scan and works.
        EXPECT_TRUE(s.faults.Clear(module));
        EXPECT_FALSE(s.faults.Find(module).has_value());
        s.manager.Clear();
        s.manager.ScanFolder();
        const int faulty = IndexOf(s.manager, module);
        ASSERT_GE(faulty, 0);
        EXPECT_FALSE(s.manager.GetItem(faulty).Faulted);
        s.manager.ShowPluginInfo(s.manager.GetItem(faulty).Id);
        EXPECT_EQ(fixturelog::ExportCalls("fault").back(), "ShowInfoDialog");
        EXPECT_TRUE(s.reports.empty());
    }
    // A fresh store sees the cleared record as gone.
    EXPECT_TRUE(TPluginFaults(app).All().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, FaultInExport, ::testing::ValuesIn(FaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PluginGuard, CatchesAStackOverflowAgainAfterTheFirst) {
    // The guard page is set up again after an overflow, so that a second one is caught too.
    TFaultFolder folder("ShowInfoDialog:stack");
    Session& s = folder.s;
    for (int round = 0; round < 3; ++round) {
        s.manager.Clear();
        s.faults.Clear(folder.dir.file("fault.cvp"));
        s.manager.ScanFolder();
        ASSERT_EQ(s.manager.Count(), 1);
        s.manager.ShowPluginInfo(s.manager.GetItem(0).Id);
        ASSERT_EQ(s.reports.size(), static_cast<std::size_t>(round + 1));
        EXPECT_EQ(s.reports.back().Fault.Code, static_cast<DWORD>(EXCEPTION_STACK_OVERFLOW));
    }
}

// Faults the plug-in handles itself, or that the system handles below it: the plug-in is
// catalogued, opens and shows its dialog; nothing is reported or recorded.
struct THandledCase {
    const char* name;
    const char* setting;
    const char* handledIn;  // the export whose "handled in" line the fixture writes
};

void PrintTo(const THandledCase& c, std::ostream* os) { *os << c.name; }

const THandledCase HandledCases[] = {
    {"BadPointerTestsInTheNames", "GetPluginInfo:isbad", "GetPluginInfo"},
    {"BadPointerTestsInTheWindow", "ShowChildWindow:isbad", "ShowChildWindow"},
    {"BadPointerTestsInTheDialog", "ShowInfoDialog:isbad", "ShowInfoDialog"},
    {"OwnVectoredHandler", "ShowChildWindow:veh", "ShowChildWindow"},
#if defined(__i386__)
    {"OwnFrameHandler", "ShowInfoDialog:seh", "ShowInfoDialog"},
#endif
    {"CppExceptionCaughtInside", "InitPlugin:cppcaught", "InitPlugin"},
};

class HandledFault : public ::testing::TestWithParam<THandledCase> {};

TEST_P(HandledFault, IsNoneOfTheProgramsBusiness) {
    const THandledCase& c = GetParam();
    fixturelog::Clear();
    TFaultFolder folder(c.setting);
    Session& s = folder.s;
    ASSERT_TRUE(s.manager.ScanFolder());
    ASSERT_EQ(s.manager.Count(), 1);
    s.manager.InitAll();
    s.manager.OpenPlugin(s.manager.GetItem(0).Id);
    s.manager.ShowPluginInfo(s.manager.GetItem(0).Id);
    EXPECT_EQ(folder.frame.ChildCount(), 1);
    EXPECT_TRUE(s.reports.empty());
    EXPECT_FALSE(s.manager.GetItem(0).Faulted);
    EXPECT_TRUE(s.faults.All().empty());
    const auto calls = fixturelog::Calls("fault");
    EXPECT_NE(std::find(calls.begin(), calls.end(), std::string("handled in ") + c.handledIn),
              calls.end());
    const auto exports = fixturelog::ExportCalls("fault");
    EXPECT_NE(std::find(exports.begin(), exports.end(), "ShowInfoDialog"), exports.end());
}

INSTANTIATE_TEST_SUITE_P(Table, HandledFault, ::testing::ValuesIn(HandledCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The program's own fault, reached from a plug-in's call (the plug-in called back into the
// program), is not the plug-in's: the guard lets it pass on to the program's crash path, here
// the unhandled-exception filter of a thread of its own, which ends that thread.
struct TCrashSeen {
    DWORD code = 0;
    bool fatal = false;
};
TCrashSeen crash;

void ProgramFault() {
    int* volatile closed =
        static_cast<int*>(VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS));
    *closed = 3;
}

LONG WINAPI CrashPath(EXCEPTION_POINTERS* info) {
    crash.code = info->ExceptionRecord->ExceptionCode;
    ExitThread(0);
}

void FatalPath(const pluginguard::TFatalFault&) {
    crash.fatal = true;
    ExitThread(0);
}

DWORD WINAPI CallBackIntoTheProgram(void* entry) {
    std::uintptr_t result = 0;
    pluginguard::TFault fault;
    pluginguard::Call("CvtCallHost", entry, reinterpret_cast<std::uintptr_t>(&ProgramFault), 0, 0,
                      result, fault);
    return 1;  // the fault came back: wrong
}

TEST(PluginGuard, TheProgramsOwnFaultUnderAPluginsCallTakesTheProgramsCrashPath) {
    testenv::TempDir dir("fault");
    CopyFixture("fault", dir.path());
    const HMODULE module = LoadLibraryA(dir.file("fault.cvp").c_str());
    ASSERT_NE(module, nullptr);
    void* const entry = reinterpret_cast<void*>(GetProcAddress(module, "CvtCallHost"));
    ASSERT_NE(entry, nullptr);
    crash = {};
    pluginguard::SetFatalFaultHandler(&FatalPath);
    const LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(&CrashPath);
    const HANDLE thread = CreateThread(nullptr, 0, &CallBackIntoTheProgram, entry, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, 20000), WAIT_OBJECT_0);
    DWORD exitCode = 99;
    GetExitCodeThread(thread, &exitCode);
    CloseHandle(thread);
    SetUnhandledExceptionFilter(previous);
    pluginguard::SetFatalFaultHandler(nullptr);
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(crash.code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_FALSE(crash.fatal);
    FreeLibrary(module);
}

TEST(PluginFaults, AMarkerLeftByAProcessThatIsGoneBecomesARecord) {
    testenv::UserRegistryScope registry;
    const std::string app = testenv::UniqueName("CvtMarker");
    const std::string module = "C:\\Plugins\\Absturz.cvp";
    {
        TPluginFaults faults(app);
        faults.BeginStep(module, "InitPlugin");
        // The process "ends" here: the marker stays. This process still runs, so the marker
        // names the id of one that has ended.
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER,
                                ("Software\\Brosvik Software\\" + app + "\\PluginFaults").c_str(),
                                0, KEY_ALL_ACCESS, &key),
                  ERROR_SUCCESS);
        const DWORD gone = 0xFFFFFFF0;
        RegSetValueExA(key, "LoadingProcess", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&gone),
                       sizeof gone);
        RegCloseKey(key);
    }
    TPluginFaults next(app);
    const auto record = next.Find("c:\\plugins\\absturz.CVP");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->Where, "InitPlugin");
    EXPECT_EQ(record->Module, module);
    EXPECT_EQ(record->Code, 0u);
    // Taken over once: the marker is gone.
    EXPECT_TRUE(next.Clear(module));
    EXPECT_TRUE(TPluginFaults(app).All().empty());
    // A step that ended leaves nothing behind.
    {
        TPluginFaults faults(app);
        faults.BeginStep(module, "DllMain");
        faults.EndStep();
    }
    EXPECT_TRUE(TPluginFaults(app).All().empty());
    EXPECT_EQ(TPluginFaults::GermanDate("2024-03-07 10:11:12"), "07.03.2024");
}

// While an export runs, the marker names it: a store opened meanwhile, as the next start opens
// it after the plug-in ended the process there, takes the marker over as a record of that
// export. Each call is held open by the fixture's modal box; the binding exports are named
// although loading and binding write the marker's value once.
std::string markerApp;
std::string markerSeen;

BOOL CALLBACK FindThreadBox(HWND window, LPARAM found) {
    char cls[16] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (std::string(cls) != "#32770" || !IsWindowVisible(window)) return TRUE;
    *reinterpret_cast<HWND*>(found) = window;
    return FALSE;
}

void CALLBACK TakeOverTheMarker(HWND, UINT, UINT_PTR, DWORD) {
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), &FindThreadBox, reinterpret_cast<LPARAM>(&box));
    if (box == nullptr) return;
    // The exports asked more than once show a box each time; the first one tells.
    if (markerSeen.empty()) {
        const TPluginFaults next(markerApp);
        markerSeen = next.TakenOverMarker() ? next.TakenOverMarker()->Where : "(no marker)";
    }
    PostMessageA(box, WM_COMMAND, IDOK, 0);
}

TEST(PluginFaults, TheMarkerNamesTheExportThatRuns) {
    using TCall = void (*)(TPluginManager&);
    const TCall scan = [](TPluginManager& m) { m.ScanFolder(); };
    const struct {
        const char* where;
        TCall call;
    } cases[] = {
        {"GetCvpPluginType", scan},
        {"IsFeatureSupported", scan},
        {"GetPluginInfo", scan},
        {"InitPlugin", [](TPluginManager& m) { m.InitAll(); }},
        {"ShowChildWindow", [](TPluginManager& m) { m.OpenPlugin(m.GetItem(0).Id); }},
        {"ShowInfoDialog", [](TPluginManager& m) { m.ShowPluginInfo(m.GetItem(0).Id); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        testenv::UserRegistryScope registry;
        testenv::TempDir dir("marker");
        CopyFixture("fault", dir.path());
        const catalogueenv::MdiFrame frame;
        markerApp = testenv::UniqueName("CvtMarked");
        TPluginFaults faults(markerApp);
        TPluginManager manager(dir.path(), frame.Application(), frame.Screen());
        manager.SetFaults(&faults);
        const fixturelog::TFaultSetting fault(std::string(c.where) + ":box");
        if (c.call != scan) {
            ASSERT_TRUE(manager.ScanFolder());
            ASSERT_EQ(manager.Count(), 1);
        }
        markerSeen.clear();
        const UINT_PTR timer = SetTimer(nullptr, 0, 30, &TakeOverTheMarker);
        c.call(manager);
        KillTimer(nullptr, timer);
        EXPECT_EQ(markerSeen, c.where);
        const auto record = TPluginFaults(markerApp).Find(dir.file("fault.cvp"));
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->Where, c.where);
        EXPECT_EQ(record->Code, 0u);
        EXPECT_FALSE(record->Probe);
        // The call ended: nothing is left to take over.
        EXPECT_FALSE(TPluginFaults(markerApp).TakenOverMarker().has_value());
    }
    // A marker dropped before the process is ended on purpose is not taken over.
    testenv::UserRegistryScope registry;
    const std::string app = testenv::UniqueName("CvtDropped");
    {
        TPluginFaults faults(app);
        faults.BeginStep("C:\\Plugins\\Haengt.cvp", "GetPluginInfo");
        faults.DropMarker();
    }
    EXPECT_FALSE(TPluginFaults(app).TakenOverMarker().has_value());
    EXPECT_TRUE(TPluginFaults(app).All().empty());
}

// Sets the last write time of the file at path to now plus seconds, as rebuilding it would.
void Touch(const std::string& path, int seconds) {
    const HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time{{now.dwLowDateTime, now.dwHighDateTime}};
    time.QuadPart += static_cast<ULONGLONG>(seconds) * 10000000ull;
    const FILETIME later{time.LowPart, time.HighPart};
    EXPECT_TRUE(SetFileTime(file, nullptr, nullptr, &later));
    CloseHandle(file);
}

// A plug-in author rebuilds a module that faulted: the new build at the same path is tried
// again, at a re-read and at the next start, and the old record stays as history. The same
// build stays skipped; a record made without the file's stamp holds whatever the file is.
TEST(PluginFaults, ARebuiltModuleIsTriedAgainAndItsRecordKept) {
    testenv::UserRegistryScope registry;
    testenv::TempDir dir("rebuilt");
    CopyFixture("full", dir.path());
    const std::string module = dir.file("full.cvp");
    const std::string app = testenv::UniqueName("CvtRebuilt");
    const auto outcome = [&](TPluginFaults& faults) {
        TPluginManager manager(dir.path(), catalogueenv::TestApplication(),
                               catalogueenv::TestScreen());
        manager.SetFaults(&faults);
        manager.ScanFolder();
        return manager.Count() == 1 ? TLoadOutcome::Catalogued
                                    : manager.Skipped().at(0).Result.Outcome;
    };
    {
        TPluginFaults faults(app);
        faults.Record(module, "ShowInfoDialog", EXCEPTION_ACCESS_VIOLATION);
        EXPECT_EQ(outcome(faults), TLoadOutcome::Deactivated);
    }
    {
        TPluginFaults restarted(app);
        EXPECT_EQ(outcome(restarted), TLoadOutcome::Deactivated);
        Touch(module, 60);
        EXPECT_EQ(outcome(restarted), TLoadOutcome::Catalogued);
        const auto history = restarted.Find(module);
        ASSERT_TRUE(history.has_value());
        EXPECT_EQ(history->Where, "ShowInfoDialog");
        EXPECT_NE(history->Size, 0u);
    }
    TPluginFaults later(app);
    EXPECT_EQ(outcome(later), TLoadOutcome::Catalogued);

    // A record of an older program, without the stamp, holds.
    HKEY key = nullptr;
    const std::string records = "Software\\Brosvik Software\\" + app + "\\PluginFaults";
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, records.c_str(), 0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    char name[64];
    DWORD length = sizeof name;
    ASSERT_EQ(RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    HKEY sub = nullptr;
    ASSERT_EQ(RegOpenKeyExA(key, name, 0, KEY_ALL_ACCESS, &sub), ERROR_SUCCESS);
    RegDeleteValueA(sub, "Size");
    RegDeleteValueA(sub, "WriteTime");
    RegCloseKey(sub);
    RegCloseKey(key);
    TPluginFaults older(app);
    EXPECT_EQ(outcome(older), TLoadOutcome::Deactivated);
}

TEST(PluginFaults, AFaultInDllMainIsSurvivedAndTheModuleSkipped) {
    TFaultFolder folder("DllMain:av");
    Session& s = folder.s;
    s.manager.ScanFolder();
    EXPECT_EQ(s.manager.Count(), 0);
    ASSERT_EQ(s.manager.Skipped().size(), 1u);
    const TLoadOutcome outcome = s.manager.Skipped()[0].Result.Outcome;
    EXPECT_TRUE(outcome == TLoadOutcome::LoadRefused || outcome == TLoadOutcome::Faulted)
        << LoadOutcomeName(outcome);
}

}  // namespace
