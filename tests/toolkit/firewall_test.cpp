// The exception firewall: window and subclass procedures report what a handler lets through,
// enumeration callbacks stop and hand it to the code that enumerated.
#include "toolkit/firewall.h"

#include "toolkit/control.h"
#include "base/exception.h"
#include "toolkit/form.h"
#include "base/pathparts.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Replaces the form's own report, so that the text of an exception lands in a list the test can
// inspect and no message box holds up the run.
class ReportingForm : public TForm {
  public:
    std::vector<std::string> reports;

  protected:
    void ReportException(const std::string& text) override { reports.push_back(text); }
};

// A control whose own window throws for one message.
class ThrowingControl : public TCommonControl {
  public:
    // Messages from WM_APP upwards are left to applications, so the STATIC class has no meaning of
    // its own for this one.
    static constexpr UINT kThrow = WM_APP + 1;
    void CreateHandle(HWND parent) { CreateCommon("STATIC", WS_CHILD, 0, parent, nullptr); }

  protected:
    // Returning false leaves a message to the window class below. The form test relies on that:
    // the caption it sets after the failure must still reach the STATIC window.
    bool Message(UINT msg, WPARAM, LPARAM, LRESULT&) override {
        if (msg == kThrow) throw ECorvantaError("control refused");
        return false;
    }
};

} // namespace

// The firewall takes the failed result, the body and a handler for the exception. The body's own
// result, 7 here, comes through untouched; -1 appears only when the body throws.
TEST(Firewall, AnswersTheFailedResultAndHandsTheExceptionOn) {
    std::string seen;
    const int answer = Firewall(
        -1, []() -> int { throw std::runtime_error("broken"); },
        [&](const std::exception_ptr& error) { seen = ExceptionText(error); });
    EXPECT_EQ(answer, -1);
    EXPECT_EQ(seen, "broken");
    EXPECT_EQ(Firewall(
                  -1, [] { return 7; }, [](const std::exception_ptr&) {}),
              7);
    // A handler that throws in turn is stopped as well.
    EXPECT_EQ(Firewall(
                  -1, []() -> int { throw 42; },
                  [](const std::exception_ptr&) { throw std::logic_error("again"); }),
              -1);
    // A thrown int is no std::exception and has no text to ask for, so a fixed text stands in for
    // it.
    EXPECT_EQ(ExceptionText(std::make_exception_ptr(42)), "Unknown exception");
}

TEST(Firewall, ControlExceptionReachesTheReportOfItsForm) {
    ReportingForm form;
    form.Create();
    ThrowingControl control;
    control.CreateHandle(form.Handle());
    // The exception is thrown in the child's window procedure, yet the report arrives at the form
    // that is its parent. The sender just gets 0.
    EXPECT_EQ(SendMessageA(control.Handle(), ThrowingControl::kThrow, 0, 0), 0);
    ASSERT_EQ(form.reports.size(), 1u);
    EXPECT_EQ(form.reports[0], "control refused");
    // The control goes on with its other messages.
    EXPECT_TRUE(IsWindow(control.Handle()));
    SetWindowTextA(control.Handle(), "still here");
    char text[32] = {};
    GetWindowTextA(control.Handle(), text, sizeof text);
    EXPECT_STREQ(text, "still here");
}

namespace {

// Handed to the callback through its LPARAM. The firewall lives here, outside the callback, so a
// caught exception is still there once the enumeration has returned.
struct Counting {
    int calls = 0;
    TCallbackFirewall firewall;
};

BOOL CALLBACK ThrowOnSecond(HWND, LPARAM context) {
    auto& counting = *reinterpret_cast<Counting*>(context);
    // No exception may travel through the system's own frames between the callback and
    // EnumThreadWindows. Guard catches it and answers false, and that ends the enumeration.
    return counting.firewall.Guard([&] {
        if (++counting.calls == 2) throw ECorvantaError("enumeration refused");
        return true;
    });
}

} // namespace

TEST(Firewall, EnumerationStopsAtTheFirstExceptionWhichTheEnumeratorRaisesAgain) {
    // Three windows of this thread, so that the enumeration has more to visit.
    ReportingForm a, b, c;
    a.Create();
    b.Create();
    c.Create();
    Counting counting;
    // The function returns what the callback returned last, hence FALSE. At least three windows
    // are there to visit, so a count of 2 shows that the throwing call was the last.
    EXPECT_FALSE(EnumThreadWindows(GetCurrentThreadId(), &ThrowOnSecond,
                                   reinterpret_cast<LPARAM>(&counting)));
    EXPECT_EQ(counting.calls, 2);
    try {
        counting.firewall.RethrowIfFailed();
        FAIL() << "nothing raised";
    } catch (const ECorvantaError& e) {
        EXPECT_STREQ(e.what(), "enumeration refused");
    }
    // Raised once only.
    EXPECT_NO_THROW(counting.firewall.RethrowIfFailed());
}

TEST(PathParts, FolderFileNameAndBaseName) {
    struct Case {
        const char* path;
        const char* folder;
        const char* fileName;
        const char* baseName;
    };
    // The folder keeps its closing backslash or drive colon, so folder and file name joined give
    // the path again. The base name is cut at the last dot of the file name only: "a.b.cvl" gives
    // "a.b", while the dot in "Ordner.neu" cuts nothing.
    const Case cases[] = {
        {"C:\\Programme\\Corvanta\\Uhr.cvp", "C:\\Programme\\Corvanta\\", "Uhr.cvp", "Uhr"},
        {"C:Uhr.cvp", "C:", "Uhr.cvp", "Uhr"},
        {"\\\\server\\share\\a.b.cvl", "\\\\server\\share\\", "a.b.cvl", "a.b"},
        {"Uhr", "", "Uhr", "Uhr"},
        {"C:\\Ordner\\", "C:\\Ordner\\", "", ""},
        {"C:\\Ordner.neu\\Datei", "C:\\Ordner.neu\\", "Datei", "Datei"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FolderPart(c.path), c.folder);
        EXPECT_EQ(FileNamePart(c.path), c.fileName);
        EXPECT_EQ(BaseName(c.path), c.baseName);
    }
}

TEST(SystemMessageText, HasTheSystemsTextWithoutTheLineBreak) {
    const std::string text = SystemMessageText(ERROR_FILE_NOT_FOUND);
    // Has to stop the test here, because back() on an empty string is undefined.
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_NE(text.back(), '\r');
    EXPECT_NE(text.back(), ' ');
    EXPECT_EQ(SystemMessageText(0x2000FFFFul), "");
}
