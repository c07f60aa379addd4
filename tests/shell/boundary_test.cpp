// The real program with plug-ins that misbehave outside what an export's guard sees: control
// words left unmasked, and faults in their windows while the system dispatches a message
// (created, painted, on a timer), or in a thread of their own. The program goes on after the
// first; after the others it names the plug-in in the end's box, records "Fenster" (or
// "Thread"), saves its layout, ends with exit code 3, and keeps the plug-in out at the next
// start.
#include "catalogue/pluginfaults.h"
#include "guard/pluginguard.h"
#include "tests/catalogue/fixturelog.h"
#include "tests/common/testenv.h"
#include "tests/shell/frameenv.h"
#include "tests/shell/testprogram.h"
#include "tests/support/testregistry.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::string Program() { return frameenv::WindowsPath(CVT_PROGRAM_DIR) + "\\Corvanta.exe"; }

std::string Fixture(const std::string& name) {
    return frameenv::WindowsPath(CVT_FIXTURE_DIR) + "\\" + name + ".cvp";
}

const char SettingsKey[] = "Software\\Brosvik Software\\BV Corvanta";

constexpr std::chrono::seconds BoxWithin(20);

// Opens the plug-in of the tree node with this text and waits for its MDI child window.
bool OpenAndWait(TProgram& program, HWND frame, const std::string& node, const char* windowClass) {
    const HWND tree = FindChild(frame, WC_TREEVIEWA);
    if (tree == nullptr || !program.DoubleClickNode(tree, node)) return false;
    for (int i = 0; i < 500; ++i) {
        if (FindChild(frame, windowClass) != nullptr) return true;
        Sleep(10);
    }
    return false;
}

struct TControlWordCase {
    const char* name;
    const char* setting;
};

void PrintTo(const TControlWordCase& c, std::ostream* os) { *os << c.name; }

class ControlWords : public ::testing::TestWithParam<TControlWordCase> {};

// Control words left with every exception unmasked (where the program's next floating-point
// operation would trap) are the program's again after the call: the program opens the
// plug-in's window, another plug-in's and the first one's again, and closes cleanly.
TEST_P(ControlWords, LeftUnmaskedByAPluginAreTheProgramsAgainAfterEachCall) {
    testreg::ScopedKey settings(HKEY_CURRENT_USER, SettingsKey);
    TProgram program(Program(), {Fixture("fault"), Fixture("window")});
    const fixturelog::TFaultSetting fault(GetParam().setting);
    std::chrono::milliseconds took{};
    const HWND frame = program.Start(took);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(OpenAndWait(program, frame, "Fehler", "CvtFaultWindow"));
    EXPECT_TRUE(OpenAndWait(program, frame, "Fenster", "CvtFixtureWindow"));
    EXPECT_TRUE(OpenAndWait(program, frame, "Fehler", "CvtFaultWindow"));
    EXPECT_EQ(MdiChildTitles(frame).size(), 3u);
    PostMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
    EXPECT_EQ(RecordedValue(settings.path() + "\\PluginFaults", "Where"), "(no record)");
}

const TControlWordCase ControlWordCases[] = {
    {"UnmaskedInShowChildWindow", "ShowChildWindow:fpmask"},
    {"UnmaskedInDllMain", "DllMain:fpmask"},
    {"UnmaskedInInitPlugin", "InitPlugin:fpmask"},
};

INSTANTIATE_TEST_SUITE_P(Table, ControlWords, ::testing::ValuesIn(ControlWordCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TWindowFaultCase {
    const char* name;
    const char* setting;
    DWORD code;        // recorded
    const char* kind;  // as the box names it
    // Where it is recorded, and how the box says it.
    const char* where = "Fenster";
    const char* place = "seinem Fenster";
};

void PrintTo(const TWindowFaultCase& c, std::ostream* os) { *os << c.name; }

class WindowFault : public ::testing::TestWithParam<TWindowFaultCase> {};

TEST_P(WindowFault, EndsTheProgramInTheEndsBoxRecordedAndIsSkippedAtTheNextStart) {
    testreg::ScopedKey settings(HKEY_CURRENT_USER, SettingsKey);
    TProgram program(Program(), {Fixture("fault"), Fixture("window")});
    {
        const fixturelog::TFaultSetting fault(GetParam().setting);
        std::chrono::milliseconds took{};
        const HWND frame = program.Start(took);
        ASSERT_NE(frame, nullptr);
        const HWND tree = FindChild(frame, WC_TREEVIEWA);
        ASSERT_NE(tree, nullptr);
        // Posted: the program may end inside the command.
        ASSERT_TRUE(program.DoubleClickNode(tree, "Fehler", false));
        const HWND box = WaitForBox(program.ProcessId(), "Das Plugin", BoxWithin);
        ASSERT_NE(box, nullptr);
        const std::string start = std::string("Das Plugin \x84" "Fehler\x93 (fault.cvp) hat in ") +
                                  GetParam().place + " einen schweren Fehler verursacht: " +
                                  GetParam().kind;
        EXPECT_EQ(testenv::MessageText(box).substr(0, start.size()), start);
        EXPECT_EQ(RecordedValue(settings.path() + "\\PluginFaults", "Where"), GetParam().where);
        EXPECT_EQ(RecordedValue(settings.path() + "\\PluginFaults", "Code"),
                  std::to_string(GetParam().code));
        EXPECT_TRUE(testreg::KeyExists(HKEY_CURRENT_USER, settings.path() + "\\FormSettings"));
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(program.WaitForExit(), 3);
    }
    std::chrono::milliseconds took{};
    const HWND frame = program.Start(took);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(program.TreeTexts(FindChild(frame, WC_TREEVIEWA)),
              (std::vector<std::string>{"BV Corvanta", "Fenster"}));
    PostMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
}

#if defined(__i386__)
// GCC's 32-bit unwinder cannot pass the system's frames: the plug-in's runtime aborts.
constexpr DWORD CppExceptionLeft = pluginguard::AbortCode;
constexpr char CppExceptionKind[] = "Abbruch durch die Laufzeitbibliothek";
#else
constexpr DWORD CppExceptionLeft = pluginguard::CppExceptionCode;
constexpr char CppExceptionKind[] = "C++-Ausnahme";
#endif

const TWindowFaultCase WindowFaultCases[] = {
    {"AccessViolationInWmCreate", "Create:av", EXCEPTION_ACCESS_VIOLATION, "Zugriffsverletzung"},
    {"AccessViolationInWmPaint", "Paint:av", EXCEPTION_ACCESS_VIOLATION, "Zugriffsverletzung"},
    {"StackOverflowOnATimer", "Timer:stack", EXCEPTION_STACK_OVERFLOW, "Stapel\xFC" "berlauf"},
    {"StackOverflowOfLargeFramesOnATimer", "Timer:bigstack", EXCEPTION_STACK_OVERFLOW,
     "Stapel\xFC" "berlauf"},
    {"CppExceptionOnATimer", "Timer:cpp", CppExceptionLeft, CppExceptionKind},
    // A thread that the plug-in started, with no call of the program's running on it.
    {"AccessViolationInAThreadOfItsOwn", "ShowChildWindow:threadav", EXCEPTION_ACCESS_VIOLATION,
     "Zugriffsverletzung", "Thread", "einem seiner Threads"},
};

INSTANTIATE_TEST_SUITE_P(Table, WindowFault, ::testing::ValuesIn(WindowFaultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A fault the guard ends the call at: the program goes on, and once the box is closed the
// plug-in's open windows are asked to close (its library stays loaded for the session) while
// the other plug-in's stays.
TEST(ResumableFault, ClosesThePluginsWindowsAndTheProgramGoesOn) {
    testreg::ScopedKey settings(HKEY_CURRENT_USER, SettingsKey);
    TProgram program(Program(), {Fixture("fault"), Fixture("window")});
    const fixturelog::TFaultSetting fault("ShowChildWindow:2nd:av");
    std::chrono::milliseconds took{};
    const HWND frame = program.Start(took);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(OpenAndWait(program, frame, "Fehler", "CvtFaultWindow"));
    ASSERT_TRUE(OpenAndWait(program, frame, "Fenster", "CvtFixtureWindow"));
    ASSERT_TRUE(program.DoubleClickNode(FindChild(frame, WC_TREEVIEWA), "Fehler", false));
    const HWND box = WaitForBox(program.ProcessId(), "Das Plugin", BoxWithin);
    ASSERT_NE(box, nullptr);
    EXPECT_NE(testenv::MessageText(box).find("wurde deaktiviert"), std::string::npos);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    bool closed = false;
    for (int i = 0; i < 500 && !closed; ++i) {
        closed = FindChild(frame, "CvtFaultWindow") == nullptr;
        if (!closed) Sleep(10);
    }
    EXPECT_TRUE(closed);
    EXPECT_NE(FindChild(frame, "CvtFixtureWindow"), nullptr);
    EXPECT_EQ(RecordedValue(settings.path() + "\\PluginFaults", "Where"), "ShowChildWindow");
    PostMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
}

}  // namespace
