// A plug-in that keeps the program's UI thread from answering. In-process: whose code another
// thread's stack shows, read from this thread. The real program: the box that names a plug-in
// which spins in "ShowChildWindow", "Warten" and "Programm beenden" from the keyboard, the
// record, the saved layout and exit code 4, the next start without it; a slow plug-in whose box
// goes by itself and leaves no record; a plug-in's modal box, which is no hang.
#include "guard/hangsite.h"
#include "catalogue/pluginfaults.h"
#include "guard/pluginguard.h"
#include "shell/hangwatch.h"
#include "shell/pluginfaultui.h"
#include "tests/catalogue/fixturelog.h"
#include "tests/common/testenv.h"
#include "tests/shell/frameenv.h"
#include "tests/shell/testprogram.h"
#include "tests/support/testregistry.h"

#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Program() { return frameenv::WindowsPath(CVT_PROGRAM_DIR) + "\\Corvanta.exe"; }

std::string Fixture(const std::string& name) {
    return frameenv::WindowsPath(CVT_FIXTURE_DIR) + "\\" + name + ".cvp";
}

// ---- whose code a stuck thread runs, read from another thread ----

// The fault fixture loaded from a copy of its own.
class FaultModule {
public:
    FaultModule() {
        testenv::CopyFileTo(Fixture("fault"), dir_.file("fault.cvp"));
        module_ = LoadLibraryA(dir_.file("fault.cvp").c_str());
    }
    ~FaultModule() {
        if (module_ != nullptr) FreeLibrary(module_);
    }
    FaultModule(const FaultModule&) = delete;
    FaultModule& operator=(const FaultModule&) = delete;

    HMODULE Get() const { return module_; }
    const void* Export(const char* name) const {
        return reinterpret_cast<const void*>(GetProcAddress(module_, name));
    }

private:
    testenv::TempDir dir_{"hang"};
    HMODULE module_ = nullptr;
};

std::atomic<bool> programBusy{false};
std::atomic<bool> inTheProgram{false};

// The program's own code, busy until it is told to stop.
__attribute__((noinline)) void BusyInTheProgram() {
    inTheProgram = true;
    while (programBusy.load()) {
    }
}

// True when the fault fixture has recorded line within ten seconds.
bool FixtureRecorded(const std::string& line) {
    for (int i = 0; i < 1000; ++i) {
        const std::vector<std::string> calls = fixturelog::Calls("fault");
        if (std::find(calls.begin(), calls.end(), line) != calls.end()) return true;
        Sleep(10);
    }
    return false;
}

bool ProgramBusy() {
    for (int i = 0; i < 1000 && !inTheProgram.load(); ++i) Sleep(10);
    return inTheProgram.load();
}

// A thread that does work; examined while it does it.
class TBusyThread {
public:
    explicit TBusyThread(std::function<void()> work)
        : work_(std::move(work)), ready_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
        thread_.Reset(CreateThread(nullptr, 0, &Main, this, 0, nullptr));
        WaitForSingleObject(ready_.Get(), 10000);
    }
    ~TBusyThread() {
        programBusy = false;
        WaitForSingleObject(thread_.Get(), 30000);
    }
    TBusyThread(const TBusyThread&) = delete;
    TBusyThread& operator=(const TBusyThread&) = delete;

    const hangsite::TWatchedThread& Watched() const { return watched_; }
    HANDLE Handle() const { return thread_.Get(); }

private:
    static DWORD WINAPI Main(void* self) {
        auto& busy = *static_cast<TBusyThread*>(self);
        busy.watched_ = hangsite::TWatchedThread::Current();
        SetEvent(busy.ready_.Get());
        busy.work_();
        return 0;
    }

    std::function<void()> work_;
    hangsite::TWatchedThread watched_;
    TKernelHandle ready_;
    TKernelHandle thread_;
};

void Guarded(const char* name, const void* entry, std::uintptr_t argument = 0) {
    std::uintptr_t result = 0;
    pluginguard::TFault fault;
    pluginguard::Call(name, entry, argument, 0, 0, result, fault);
}

struct TStuckCase {
    const char* name;
    // What the thread does, given the fixture.
    std::function<void(const FaultModule&)> work;
    bool plugin;        // the fixture is named
    const char* where;  // and its call, when it is
    // True once the thread is inside the work.
    std::function<bool()> inside;
};

TEST(HangSite, NamesThePluginWhoseCodeTheThreadRunsAndNotTheProgramsOwn) {
    const fixturelog::TFaultSetting fault("ShowChildWindow:sleep:3000;ShowInfoDialog:sleep:3000");
    const FaultModule fixture;
    ASSERT_NE(fixture.Get(), nullptr);
    const std::vector<TStuckCase> cases = {
        // Asleep in the system inside the plug-in's guarded call: the walk passes the
        // system's frames to the plug-in's.
        {"guarded call",
         [](const FaultModule& f) { Guarded("ShowChildWindow", f.Export("ShowChildWindow")); },
         true, "ShowChildWindow", [] { return FixtureRecorded("fault in ShowChildWindow"); }},
        // The plug-in's code outside any of its calls (as in its window procedure).
        {"no guarded call",
         [](const FaultModule& f) {
             reinterpret_cast<void (*)()>(f.Export("ShowInfoDialog"))();
         },
         true, "Fenster", [] { return FixtureRecorded("fault in ShowInfoDialog"); }},
        // The program's code that a plug-in's call called back: the program's own hang.
        {"program under a plug-in's call",
         [](const FaultModule& f) {
             Guarded("CvtCallHost", f.Export("CvtCallHost"),
                     reinterpret_cast<std::uintptr_t>(&BusyInTheProgram));
         },
         false, "", ProgramBusy},
        {"program alone", [](const FaultModule&) { BusyInTheProgram(); }, false, "", ProgramBusy},
    };
    for (const TStuckCase& stuck : cases) {
        SCOPED_TRACE(stuck.name);
        programBusy = true;
        inTheProgram = false;
        fixturelog::Clear();
        const TBusyThread thread([&] { stuck.work(fixture); });
        ASSERT_TRUE(thread.Watched());
        ASSERT_TRUE(stuck.inside());
        const hangsite::THangSite site = hangsite::Examine(thread.Watched());
        EXPECT_EQ(site.Plugin, stuck.plugin ? fixture.Get() : nullptr);
        EXPECT_STREQ(site.Where, stuck.where);
    }
}

// A thread inside the loading of a module (its DllMain asleep, the loader's lock held): it is
// named by the module's file at once, without a look up of a module, which would wait for the
// loader's lock.
TEST(HangSite, NamesTheFileOfAModuleWhoseDllMainHoldsTheThread) {
    const fixturelog::TFaultSetting fault("DllMain:sleep:3000");
    testenv::TempDir dir("hangload");
    const std::string path = dir.file("fault.cvp");
    testenv::CopyFileTo(Fixture("fault"), path);
    fixturelog::Clear();
    HMODULE loaded = nullptr;
    const TBusyThread thread([&] {
        const pluginguard::TLoadingScope loading(path.c_str());
        loaded = LoadLibraryA(path.c_str());
    });
    ASSERT_TRUE(thread.Watched());
    ASSERT_TRUE(FixtureRecorded("fault in DllMain"));
    const auto before = std::chrono::steady_clock::now();
    const hangsite::THangSite site = hangsite::Examine(thread.Watched());
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(site.Plugin, nullptr);
    ASSERT_NE(site.Loading, nullptr);
    EXPECT_EQ(std::string(site.Loading), path);
    EXPECT_STREQ(site.Where, "DllMain");
    EXPECT_LT(took, std::chrono::milliseconds(1000));
    WaitForSingleObject(thread.Handle(), 10000);
    if (loaded != nullptr) FreeLibrary(loaded);
}

// ---- the real program ----

// True when window is hidden or gone within time.
bool WaitUntilHidden(HWND window, std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    while (IsWindowVisible(window)) {
        if (std::chrono::steady_clock::now() >= until) return false;
        Sleep(50);
    }
    return true;
}

// True when window becomes the foreground window within a second.
bool ComesToTheFore(HWND window) {
    for (int i = 0; i < 20 && GetForegroundWindow() != window; ++i) Sleep(50);
    return GetForegroundWindow() == window;
}

HWND Button(HWND box, const char* text) {
    HWND button = nullptr;
    while ((button = FindWindowExA(box, button, "Button", nullptr)) != nullptr)
        if (testenv::WindowText(button) == text) return button;
    return nullptr;
}

const std::string HangText = "\x84" "Fehler\x93 (fault.cvp) reagiert seit 10 Sekunden nicht.";
const std::string HangStart = "\x84" "Fehler\x93";

constexpr auto BoxWithin = std::chrono::seconds(15);

// Opens "Fehler"'s window, its export hanging as CVT_FAULT says; answers the frame.
HWND StartAndOpenFault(TProgram& program) {
    std::chrono::milliseconds took{};
    const HWND frame = program.Start(took);
    if (frame == nullptr) return nullptr;
    const HWND tree = FindChild(frame, WC_TREEVIEWA);
    if (tree == nullptr || !program.DoubleClickNode(tree, "Fehler", false)) return nullptr;
    return frame;
}

// The hang's record of fault.cvp, below key: where it hung, and the hang's code.
void ExpectHangRecord(const std::string& key, const char* where) {
    EXPECT_NE(RecordedValue(key, "Module").find("fault.cvp"), std::string::npos);
    EXPECT_EQ(RecordedValue(key, "Where"), where);
    EXPECT_EQ(RecordedValue(key, "Code"), std::to_string(PluginHangCode));
}

// The next start skips fault.cvp. The record stays the hang's: the marker of the call that
// hung went before the end, so the start took nothing over and names nothing (its box would
// be up by now). The program closes with exit code 0.
void ExpectSkippedAtTheNextStart(TProgram& program, const std::string& key) {
    program.Forget();
    std::chrono::milliseconds took{};
    const HWND frame = program.Start(took);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(program.TreeTexts(FindChild(frame, WC_TREEVIEWA)),
              (std::vector<std::string>{"BV Corvanta", "Fenster"}));
    EXPECT_EQ(RecordedValue(key, "Code"), std::to_string(PluginHangCode));
    EXPECT_EQ(WaitForBox(program.ProcessId(), "", std::chrono::milliseconds(500)), nullptr);
    PostMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
}

TEST(Hang, APluginThatSpinsIsNamedAndProgrammBeendenRecordsItAndEndsWithExitCode4) {
    testreg::ScopedKey settings(HKEY_CURRENT_USER, "Software\\Brosvik Software\\BV Corvanta");
    TProgram program(Program(), {Fixture("fault"), Fixture("window")});
    {
        const fixturelog::TFaultSetting fault("ShowChildWindow:spin");
        ASSERT_NE(StartAndOpenFault(program), nullptr);
        const HWND box = WaitForBox(program.ProcessId(), HangStart, BoxWithin);
        ASSERT_NE(box, nullptr) << "no box within 15 s";
        EXPECT_EQ(testenv::MessageText(box), HangText);
        EXPECT_EQ(testenv::WindowText(box), "BV Corvanta");
        EXPECT_TRUE(ComesToTheFore(box));
        const HWND wait = Button(box, "&Warten");
        ASSERT_NE(wait, nullptr);
        ASSERT_NE(Button(box, "Programm &beenden"), nullptr);

        // Escape is "Warten": the box goes, and comes again while the plug-in still hangs.
        PostMessageA(wait, WM_KEYDOWN, VK_ESCAPE, 0);
        EXPECT_TRUE(WaitUntilHidden(box, std::chrono::seconds(5)));
        const HWND again = WaitForBox(program.ProcessId(), HangStart, BoxWithin);
        ASSERT_NE(again, nullptr) << "no box after Warten";
        EXPECT_EQ(testenv::MessageText(again), HangText);
        EXPECT_TRUE(ComesToTheFore(again));
        EXPECT_EQ(RecordedValue(settings.path() + "\\PluginFaults", "Where"), "(no record)");

        // "Programm beenden" by its access key.
        PostMessageA(Button(again, "&Warten"), WM_CHAR, 'b', 0);
        EXPECT_EQ(program.WaitForExit(), static_cast<long>(PluginHangExitCode));
    }
    ExpectHangRecord(settings.path() + "\\PluginFaults", "ShowChildWindow");
    const auto visible =
        testreg::GetRaw(HKEY_CURRENT_USER, settings.path() + "\\FormSettings", "PluginListVisible");
    ASSERT_TRUE(visible.has_value()) << "no layout saved";
    EXPECT_EQ(visible->Dword(), 1);
    ExpectSkippedAtTheNextStart(program, settings.path() + "\\PluginFaults");
}

// The program with the fault fixture beside "Fenster", set as setting says, and settings of
// its own.
struct THungProgram {
    explicit THungProgram(const char* setting) : fault(setting) {}
    testreg::ScopedKey settings{HKEY_CURRENT_USER, "Software\\Brosvik Software\\BV Corvanta"};
    fixturelog::TFaultSetting fault;
    TProgram program{Program(), {Fixture("fault"), Fixture("window")}};
};

TEST(Hang, APluginThatReturnsAfter12SecondsLosesItsBoxByItselfAndIsNotRecorded) {
    THungProgram hung("ShowChildWindow:sleep:12000");
    TProgram& program = hung.program;
    const HWND frame = StartAndOpenFault(program);
    ASSERT_NE(frame, nullptr);
    const HWND box = WaitForBox(program.ProcessId(), HangStart, std::chrono::seconds(12));
    ASSERT_NE(box, nullptr) << "no box while the plug-in slept";
    EXPECT_TRUE(WaitUntilHidden(box, std::chrono::seconds(8)));
    // The plug-in's call went on: its window is open.
    HWND window = nullptr;
    for (int i = 0; i < 100 && window == nullptr; ++i) {
        window = FindChild(frame, "CvtFaultWindow");
        if (window == nullptr) Sleep(50);
    }
    EXPECT_NE(window, nullptr);
    EXPECT_EQ(RecordedValue(hung.settings.path() + "\\PluginFaults", "Where"), "(no record)");
    PostMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
}

TEST(Hang, APluginsModalBoxIsNoHang) {
    THungProgram hung("ShowChildWindow:box");
    TProgram& program = hung.program;
    ASSERT_NE(StartAndOpenFault(program), nullptr);
    const HWND modal = WaitForBox(program.ProcessId(), "Fehler-Testmodul", BoxWithin);
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(WaitForBox(program.ProcessId(), HangStart, BoxWithin), nullptr);
    PostMessageA(modal, WM_COMMAND, IDOK, 0);
    EXPECT_TRUE(WaitUntilHidden(modal, std::chrono::seconds(5)));
    const HWND frame = FindTopWindow(program.ProcessId(), "CorvantaMDIForm");
    ASSERT_NE(frame, nullptr);
    PostMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
}

// A module the probe passed once that spins while the program binds it at a later start: the
// watch runs from the first call into a plug-in, so the box comes before the frame is shown
// (named by the module's file: it is not catalogued yet), and "Programm beenden" records the
// export that hung.
TEST(Hang, AKnownModuleThatSpinsWhileBoundAtTheStartIsNamedBeforeTheFrameIsShown) {
    testreg::ScopedKey settings(HKEY_CURRENT_USER, "Software\\Brosvik Software\\BV Corvanta");
    TProgram program(Program(), {Fixture("fault"), Fixture("window")});
    std::chrono::milliseconds took{};
    HWND frame = program.Start(took);  // tried in the probe, passed and remembered
    ASSERT_NE(frame, nullptr);
    PostMessageA(frame, WM_CLOSE, 0, 0);
    ASSERT_EQ(program.WaitForExit(), 0);
    {
        const fixturelog::TFaultSetting fault("GetPluginInfo:spin");
        ASSERT_TRUE(program.Launch());
        const HWND box = WaitForBox(program.ProcessId(), "\x84" "fault.cvp\x93", BoxWithin);
        ASSERT_NE(box, nullptr) << "no box within 15 s";
        EXPECT_EQ(testenv::MessageText(box),
                  "\x84" "fault.cvp\x93 (fault.cvp) reagiert seit 10 Sekunden nicht.");
        EXPECT_EQ(FindTopWindow(program.ProcessId(), "CorvantaMDIForm"), nullptr);
        PostMessageA(Button(box, "&Warten"), WM_CHAR, 'b', 0);
        EXPECT_EQ(program.WaitForExit(), static_cast<long>(PluginHangExitCode));
    }
    EXPECT_EQ(RecordedValue(settings.path() + "\\PluginFaults", "Where"), "GetPluginInfo");
    EXPECT_EQ(RecordedValue(settings.path() + "\\PluginFaults", "Code"),
              std::to_string(PluginHangCode));
    frame = program.Start(took);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(program.TreeTexts(FindChild(frame, WC_TREEVIEWA)),
              (std::vector<std::string>{"BV Corvanta", "Fenster"}));
    PostMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
}

// ---- the watcher, a process of its own ----

// The processes that process started and that still run.
std::vector<DWORD> ChildrenOf(DWORD process) {
    std::vector<DWORD> children;
    const TKernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (snapshot.Get() == INVALID_HANDLE_VALUE) {
        (void)TKernelHandle(snapshot.Get()).Release();
        return children;
    }
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32First(snapshot.Get(), &entry); more;
         more = Process32Next(snapshot.Get(), &entry))
        if (entry.th32ParentProcessID == process && entry.th32ProcessID != process)
            children.push_back(entry.th32ProcessID);
    return children;
}

// A box of a process that the program started, whose text begins with start, waited for up
// to time; its process in owner.
HWND WaitForChildBox(DWORD program, const std::string& start, std::chrono::milliseconds time,
                     DWORD& owner) {
    const auto until = std::chrono::steady_clock::now() + time;
    do {
        for (const DWORD child : ChildrenOf(program))
            if (const HWND box = WaitForBox(child, start, std::chrono::milliseconds(0))) {
                owner = child;
                return box;
            }
        Sleep(100);
    } while (std::chrono::steady_clock::now() < until);
    return nullptr;
}

// True when process ends within time.
bool Ends(DWORD process, DWORD time) {
    const TKernelHandle handle(OpenProcess(SYNCHRONIZE, FALSE, process));
    return !handle || WaitForSingleObject(handle.Get(), time) == WAIT_OBJECT_0;
}

const std::string HangEnd = ") reagiert seit 10 Sekunden nicht.";

// The plug-in's window takes the process heap's lock and spins on a timer: the system's window
// code waits for that lock, so the watch cannot make its box in the program. The watcher, a
// second process, shows it over the frame, "Programm beenden" ends the program with exit code
// 4, and the next start names nothing (the hang's record stands, not a marker's) and skips it.
TEST(Hang, APluginThatHoldsTheProcessHeapIsNamedByTheWatcherWhichEndsTheProgram) {
    testreg::ScopedKey settings(HKEY_CURRENT_USER, "Software\\Brosvik Software\\BV Corvanta");
    TProgram program(Program(), {Fixture("fault"), Fixture("window")});
    {
        const fixturelog::TFaultSetting fault("Timer:heaplock");
        ASSERT_NE(StartAndOpenFault(program), nullptr);
        DWORD watcher = 0;
        const HWND box = WaitForChildBox(program.ProcessId(), "\x84", std::chrono::seconds(30), watcher);
        ASSERT_NE(box, nullptr) << "no box of the watcher within 30 s";
        const std::string text = testenv::MessageText(box);
        EXPECT_NE(text.find("(fault.cvp" + HangEnd), std::string::npos) << text;
        EXPECT_EQ(testenv::WindowText(box), "BV Corvanta");
        EXPECT_TRUE(ComesToTheFore(box));
        // The program itself shows none: its thread and its watch wait for the heap.
        EXPECT_EQ(WaitForBox(program.ProcessId(), "", std::chrono::milliseconds(0)), nullptr);
        ASSERT_NE(Button(box, "Programm &beenden"), nullptr);
        PostMessageA(Button(box, "&Warten"), WM_CHAR, 'b', 0);
        EXPECT_EQ(program.WaitForExit(), static_cast<long>(PluginHangExitCode));
        EXPECT_TRUE(Ends(watcher, 10000));
    }
    ExpectHangRecord(settings.path() + "\\PluginFaults", "Fenster");
    ExpectSkippedAtTheNextStart(program, settings.path() + "\\PluginFaults");
}

// Held by the debugger attached while it lives: the program's threads stop at its first event,
// which is never answered; let go again when it goes.
class THeldByDebugger {
public:
    explicit THeldByDebugger(DWORD process) : process_(process) {
        attached_ = DebugActiveProcess(process) != FALSE;
        if (attached_) DebugSetProcessKillOnExit(FALSE);
    }
    ~THeldByDebugger() {
        if (attached_) DebugActiveProcessStop(process_);
    }
    THeldByDebugger(const THeldByDebugger&) = delete;
    THeldByDebugger& operator=(const THeldByDebugger&) = delete;
    bool Attached() const { return attached_; }

private:
    DWORD process_;
    bool attached_ = false;
};

// The watcher only backs the watch up: a plug-in's modal box that the user keeps open, and a
// program that a debugger holds inside a plug-in's call (its threads, the watch's too, stand
// still and the frame does not answer), show no box of the watcher. Every process that the
// program started ends with it.
TEST(Hang, TheWatcherShowsNoBoxForAModalBoxKeptOpenOrADebuggerAndEndsWithTheProgram) {
    struct TCase {
        const char* name;
        const char* setting;
        bool debugger;
    };
    const TCase cases[] = {
        {"modal box kept open", "ShowChildWindow:box", false},
        {"held by a debugger", "ShowChildWindow:sleep:60000", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        THungProgram hung(c.setting);
        TProgram& program = hung.program;
        ASSERT_NE(StartAndOpenFault(program), nullptr);
        const std::vector<DWORD> children = ChildrenOf(program.ProcessId());
        EXPECT_FALSE(children.empty()) << "no watcher";
        DWORD watcher = 0;
        {
            std::unique_ptr<THeldByDebugger> held;
            if (c.debugger) {
                held = std::make_unique<THeldByDebugger>(program.ProcessId());
                ASSERT_TRUE(held->Attached()) << "error " << GetLastError();
            }
            EXPECT_EQ(WaitForChildBox(program.ProcessId(), "", std::chrono::seconds(22), watcher),
                      nullptr);
        }
        if (c.debugger) {
            program.Forget();
        } else {
            const HWND modal = WaitForBox(program.ProcessId(), "Fehler-Testmodul", BoxWithin);
            ASSERT_NE(modal, nullptr);
            PostMessageA(modal, WM_COMMAND, IDOK, 0);
            EXPECT_TRUE(WaitUntilHidden(modal, std::chrono::seconds(5)));
            PostMessageA(FindTopWindow(program.ProcessId(), "CorvantaMDIForm"), WM_CLOSE, 0, 0);
            EXPECT_EQ(program.WaitForExit(), 0);
        }
        for (const DWORD child : children) EXPECT_TRUE(Ends(child, 5000)) << child;
    }
}

// ---- a module whose DllMain spins at "Plugins neu einlesen" ----

// The fault fixture's setting in a file that it reads at each of its calls, so that a test
// changes it while the program runs; empty at first.
class TFaultFile {
public:
    TFaultFile() {
        Write("");
        SetEnvironmentVariableA("CVT_FAULT_FILE", path_.c_str());
    }
    ~TFaultFile() { SetEnvironmentVariableA("CVT_FAULT_FILE", nullptr); }
    TFaultFile(const TFaultFile&) = delete;
    TFaultFile& operator=(const TFaultFile&) = delete;

    void Write(const std::string& setting) const {
        const TKernelHandle file(CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                             nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        ASSERT_NE(file.Get(), INVALID_HANDLE_VALUE);
        ASSERT_TRUE(WriteFile(file.Get(), setting.data(), static_cast<DWORD>(setting.size()),
                              &written, nullptr));
    }

private:
    testenv::TempDir dir_{"faultfile"};
    std::string path_ = dir_.file("setting.txt");
};

// A module the program loaded at its start (its probe passed it) spins in its DllMain when
// "Plugins neu einlesen" loads it again. The frame's thread holds the loader's lock there, which
// the system's dialog code takes too, so the watch's box cannot come up in the program: the
// watcher's names the module by its file over the frame, and "Programm beenden" records
// "DllMain" and ends the program with exit code 4.
TEST(Hang, AModuleWhoseDllMainSpinsAtARereadIsNamedByItsFileAndRecordedInDllMain) {
    testreg::ScopedKey settings(HKEY_CURRENT_USER, "Software\\Brosvik Software\\BV Corvanta");
    const TFaultFile setting;
    TProgram program(Program(), {Fixture("fault"), Fixture("window")});
    {
        std::chrono::milliseconds took{};
        const HWND frame = program.Start(took);
        ASSERT_NE(frame, nullptr);
        ASSERT_EQ(program.TreeTexts(FindChild(frame, WC_TREEVIEWA)),
                  (std::vector<std::string>{"BV Corvanta", "Fehler", "Fenster"}));
        setting.Write("DllMain:spin");
        // "Ansicht" > "Plugins neu einlesen", the second entry.
        ASSERT_TRUE(program.ChooseFromMenu(frame, 'a', {VK_DOWN, VK_RETURN}));
        DWORD watcher = 0;
        const HWND box =
            WaitForChildBox(program.ProcessId(), "\x84", std::chrono::seconds(30), watcher);
        ASSERT_NE(box, nullptr) << "no box of the watcher within 30 s";
        EXPECT_EQ(testenv::MessageText(box), "\x84" "fault.cvp\x93 (fault.cvp" + HangEnd);
        EXPECT_EQ(WaitForBox(program.ProcessId(), "", std::chrono::milliseconds(0)), nullptr);
        PostMessageA(Button(box, "&Warten"), WM_CHAR, 'b', 0);
        EXPECT_EQ(program.WaitForExit(), static_cast<long>(PluginHangExitCode));
        EXPECT_TRUE(Ends(watcher, 10000));
    }
    ExpectHangRecord(settings.path() + "\\PluginFaults", "DllMain");
    ExpectSkippedAtTheNextStart(program, settings.path() + "\\PluginFaults");
}

}  // namespace
