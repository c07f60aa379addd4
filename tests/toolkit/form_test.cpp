// The top-level form and its window base: bounds and state of real windows, the binding of
// the object and the exception firewall of the window procedure.
#include "toolkit/form.h"

#include "base/exception.h"
#include "tests/common/testenv.h"
#include "tests/support/testform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

using testform::ExpectBounds;
using testform::PlacedForm;
using testform::Pump;
using testform::ScreenRect;

TEST(Form, CreatesAHiddenWindowBoundToTheObject) {
    TForm form;
    EXPECT_FALSE(form.HandleAllocated());
    // The position is read from a window, so asking before Create is an error and not a zero.
    EXPECT_THROW(form.Left(), ECorvantaError);
    form.Create();
    ASSERT_TRUE(form.HandleAllocated());
    EXPECT_EQ(TWindow::FromHandle(form.Handle()), &form);
    EXPECT_FALSE(form.Visible());
    EXPECT_EQ(form.WindowState(), wsNormal);
    form.SetCaption("BV Corvanta");
    EXPECT_EQ(form.Caption(), "BV Corvanta");
}

TEST(Form, BoundsOfANormalWindow) {
    PlacedForm form;
    form.Show();
    Pump();
    ExpectBounds(form, 100, 120, 400, 300);
    const RECT r = ScreenRect(form);
    // ScreenRect gives edges, the form a position and a size: 120 + 300 makes the bottom edge 420.
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.bottom, 420);
    form.SetLeft(-50);
    form.SetTop(-20);
    form.SetWidth(350);
    form.SetHeight(250);
    ExpectBounds(form, -50, -20, 350, 250);
}

// While the window is maximized, the form's bounds are the ones it will return to. ScreenRect
// shows what is really on the screen, so the two differ on purpose here.
TEST(Form, MaximizedWindowKeepsAndChangesItsNormalBounds) {
    PlacedForm form;
    form.Show();
    Pump();
    form.SetWindowState(wsMaximized);
    ASSERT_TRUE(IsZoomed(form.Handle()));
    EXPECT_EQ(form.WindowState(), wsMaximized);
    const RECT maximized = ScreenRect(form);
    EXPECT_GT(maximized.right - maximized.left, 400);
    ExpectBounds(form, 100, 120, 400, 300);

    // Changes the normal bounds only. The window has to stay maximized, and the new values become
    // visible when the state goes back to wsNormal.
    form.SetBounds(60, 70, 500, 350);
    EXPECT_TRUE(IsZoomed(form.Handle()));
    ExpectBounds(form, 60, 70, 500, 350);

    form.SetWindowState(wsNormal);
    EXPECT_EQ(form.WindowState(), wsNormal);
    const RECT r = ScreenRect(form);
    EXPECT_EQ(r.left, 60);
    EXPECT_EQ(r.top, 70);
    EXPECT_EQ(r.right - r.left, 500);
    EXPECT_EQ(r.bottom - r.top, 350);
}

TEST(Form, MinimizedWindowKeepsItsNormalBounds) {
    PlacedForm form;
    form.Show();
    form.SetWindowState(wsMinimized);
    Pump();
    ASSERT_TRUE(IsIconic(form.Handle()));
    EXPECT_EQ(form.WindowState(), wsMinimized);
    ExpectBounds(form, 100, 120, 400, 300);
    // One value changes inside the stored normal bounds: the width goes from 400 to 420 and the
    // left edge stays at 100. The window must not pop up because of it.
    form.SetWidth(420);
    EXPECT_TRUE(IsIconic(form.Handle()));
    form.SetWindowState(wsNormal);
    Pump();
    EXPECT_EQ(form.WindowState(), wsNormal);
    const RECT r = ScreenRect(form);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.right - r.left, 420);
}

// Windows restores a window that was minimized while maximized to the maximized state first.
// Asking for wsNormal must get past that and end at the normal bounds in one step.
TEST(Form, NormalStateFromMinimizedAfterMaximizedGoesToTheNormalBounds) {
    PlacedForm form;
    form.Show();
    form.SetWindowState(wsMaximized);
    form.SetWindowState(wsMinimized);
    Pump();
    ASSERT_TRUE(IsIconic(form.Handle()));
    form.SetWindowState(wsNormal);
    Pump();
    EXPECT_FALSE(IsIconic(form.Handle()));
    EXPECT_FALSE(IsZoomed(form.Handle()));
    ExpectBounds(form, 100, 120, 400, 300);
}

// A state set on a hidden form must not show it. The form reports the requested state at once, and
// Show then brings the window up in it, with the normal bounds unchanged.
TEST(Form, StateSetWhileHiddenIsAppliedWhenShown) {
    const struct {
        TWindowState state;
        BOOL zoomed;
        BOOL iconic;
    } cases[] = {
        {wsMaximized, TRUE, FALSE},
        {wsMinimized, FALSE, TRUE},
        {wsNormal, FALSE, FALSE},
    };
    for (const auto& c : cases) {
        PlacedForm form;
        form.SetWindowState(c.state);
        EXPECT_FALSE(form.Visible());
        EXPECT_EQ(form.WindowState(), c.state);
        ExpectBounds(form, 100, 120, 400, 300);
        form.Show();
        Pump();
        EXPECT_EQ(IsZoomed(form.Handle()), c.zoomed);
        EXPECT_EQ(IsIconic(form.Handle()), c.iconic);
        EXPECT_EQ(form.WindowState(), c.state);
        ExpectBounds(form, 100, 120, 400, 300);
    }
}

TEST(Form, HiddenFormRemembersItsState) {
    PlacedForm form;
    form.Show();
    form.SetWindowState(wsMaximized);
    form.Hide();
    Pump();
    EXPECT_FALSE(form.Visible());
    EXPECT_EQ(form.WindowState(), wsMaximized);
    ExpectBounds(form, 100, 120, 400, 300);
    form.Show();
    Pump();
    EXPECT_TRUE(IsZoomed(form.Handle()));
}

// A form that records what its handlers see and can be told to fail.
class ProbeForm : public TForm {
public:
    // Set it before Create, since OnCreate runs during that call.
    bool failOnCreate = false;
    bool refuseClose = false;
    std::string reported;
    int reports = 0;
    int destroyed = 0;
    static constexpr WORD kThrowStd = 101;
    static constexpr WORD kThrowOther = 102;
    static constexpr WORD kHandled = 103;
    int handledCommands = 0;

protected:
    void OnCreate() override {
        if (failOnCreate) throw std::runtime_error("creation refused");
    }
    // False keeps the window open.
    bool OnClose() override { return !refuseClose; }
    void OnDestroy() override { ++destroyed; }
    bool OnCommand(WORD id, WORD, HWND) override {
        // The two failing commands cover both kinds of exception: one that carries a text and one,
        // a plain int, that has none.
        if (id == kThrowStd) throw ECorvantaError("Failed to get data for 'Width'");
        if (id == kThrowOther) throw 42;
        if (id == kHandled) {
            ++handledCommands;
            return true;
        }
        return false;
    }
    // Keeps the last text and a count in place of the error box, which would wait for a user.
    void ReportException(const std::string& text) override {
        reported = text;
        ++reports;
    }
};

TEST(FormFirewall, HandlerExceptionsAreReportedAndTheWindowGoesOn) {
    ProbeForm form;
    form.Create();
    EXPECT_EQ(SendMessageA(form.Handle(), WM_COMMAND, ProbeForm::kThrowStd, 0), 0);
    EXPECT_EQ(form.reported, "Failed to get data for 'Width'");
    SendMessageA(form.Handle(), WM_COMMAND, ProbeForm::kThrowOther, 0);
    EXPECT_EQ(form.reported, "Unknown exception");
    // One report for each of the two failing commands; the handled command after them adds none.
    EXPECT_EQ(form.reports, 2);
    SendMessageA(form.Handle(), WM_COMMAND, ProbeForm::kHandled, 0);
    EXPECT_EQ(form.handledCommands, 1);
    EXPECT_TRUE(IsWindow(form.Handle()));
}

// Unlike a failing command, a failure in OnCreate has a caller waiting for it. It comes out of
// Create with its type and text, is not reported as well, and leaves no window behind.
TEST(FormFirewall, FailureInOnCreateReachesTheCreator) {
    ProbeForm form;
    form.failOnCreate = true;
    try {
        form.Create();
        FAIL() << "no error raised";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "creation refused");
    }
    EXPECT_FALSE(form.HandleAllocated());
    EXPECT_EQ(form.reports, 0);
}

TEST(FormLifetime, CloseDestroysUnlessRefused) {
    ProbeForm form;
    form.Create();
    // Kept in a variable, because the form no longer has a handle once the window is gone.
    const HWND wnd = form.Handle();
    form.refuseClose = true;
    form.Close();
    EXPECT_TRUE(IsWindow(wnd));
    form.refuseClose = false;
    form.Close();
    EXPECT_FALSE(IsWindow(wnd));
    // The refused Close did not reach OnDestroy, so the count is 1 after two calls.
    EXPECT_EQ(form.destroyed, 1);
    EXPECT_FALSE(form.HandleAllocated());
    EXPECT_EQ(TWindow::FromHandle(wnd), nullptr);
}

TEST(FormLifetime, DestroyingTheObjectDestroysItsWindow) {
    HWND wnd = nullptr;
    {
        TForm form;
        form.Create();
        wnd = form.Handle();
        ASSERT_TRUE(IsWindow(wnd));
    }
    EXPECT_FALSE(IsWindow(wnd));
}

// The default report: the standard error box with the text and the application title. A
// second thread reads the box and presses OK.
TEST(FormFirewall, DefaultReportShowsTheStandardErrorBox) {
    // The thread finds the box by this title, so it must not match a window of another test or
    // program.
    const std::string title = testenv::UniqueName("Corvanta error box");
    SetApplicationTitle(title);
    EXPECT_EQ(ApplicationTitle(), title);

    class ThrowingForm : public TForm {
    protected:
        bool OnCommand(WORD, WORD, HWND) override {
            throw EIniFileException("Unable to write to C:\\x.cvl");
        }
    } form;
    form.Create();

    // The thread writes text and style before it sets this flag, and the test reads them only
    // after join, so those two need no locking.
    std::atomic<bool> found{false};
    std::string text;
    LONG_PTR style = 0;
    // The box is modal and keeps this thread inside SendMessageA until it is closed. Only a second
    // thread can look at it meanwhile.
    std::thread closer([&] {
        // Up to 200 tries 50 ms apart, so it gives up after about ten seconds.
        for (int i = 0; i < 200 && !found; ++i) {
            if (HWND box = FindWindowA("#32770", title.c_str())) {
                char buffer[256] = {};
                GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer);
                text = buffer;
                // The icon is the only static control with SS_ICON.
                for (HWND child = GetWindow(box, GW_CHILD); child;
                     child = GetWindow(child, GW_HWNDNEXT)) {
                    const LONG_PTR s = GetWindowLongPtrA(child, GWL_STYLE);
                    // The type of a static control is a number in the low style bits and not a
                    // single flag, so it is masked out and compared as a whole.
                    if ((s & SS_TYPEMASK) == SS_ICON) style = s;
                }
                found = true;
                // Posted and not sent, so the thread need not wait for the box. The text and style
                // must be read before this, as OK destroys the controls.
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    SendMessageA(form.Handle(), WM_COMMAND, 1, 0);
    closer.join();
    // The title belongs to the application and not to the form. It is put back before the checks,
    // because a failing ASSERT leaves the test at once.
    SetApplicationTitle("");
    ASSERT_TRUE(found) << "no message box with the application title appeared";
    EXPECT_EQ(text, "Unable to write to C:\\x.cvl");
    EXPECT_NE(style, 0) << "the box shows no icon";
}

}  // namespace
