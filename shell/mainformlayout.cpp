// The main window's remembered layout: position, size and state of the window, and width and
// visibility of the plug-in list, kept per user in the "FormSettings" key of the application.
#include "shell/CallerUnit1.h"

#include "base/exception.h"
#include "support/csetting.h"
#include "toolkit/dpi.h"
#include "toolkit/form.h"

#include <algorithm>
#include <exception>

namespace {

// Moves the form onto the work area of the monitor nearest to it, shrunk only where it is
// larger than that area; a form inside it stays as it is.
void MoveOntoTheWorkArea(TForm& form) {
    const RECT bounds{form.Left(), form.Top(), form.Left() + form.Width(),
                      form.Top() + form.Height()};
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoA(MonitorFromRect(&bounds, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    const RECT work = monitor.rcWork;
    const LONG width = std::min(bounds.right - bounds.left, work.right - work.left);
    const LONG height = std::min(bounds.bottom - bounds.top, work.bottom - work.top);
    const RECT inside{std::clamp(bounds.left, work.left, work.right - width),
                      std::clamp(bounds.top, work.top, work.bottom - height), 0, 0};
    if (inside.left != bounds.left || inside.top != bounds.top ||
        width != bounds.right - bounds.left || height != bounds.bottom - bounds.top)
        form.SetBounds(inside.left, inside.top, width, height);
}

// Stored bounds from a screen that is no longer attached would put the window where nobody
// can see it: a window that lies on no monitor keeps its size and moves onto the work area of
// the nearest one.
void KeepOnAMonitor(TForm& form) {
    const RECT bounds{form.Left(), form.Top(), form.Left() + form.Width(),
                      form.Top() + form.Height()};
    if (MonitorFromRect(&bounds, MONITOR_DEFAULTTONULL) == nullptr) MoveOntoTheWorkArea(form);
}

// The resolution stored sizes were taken at: "Dpi", or 96 for a layout without it.
int StoredDpi(const TStoredLayout& stored) {
    return stored.Dpi && *stored.Dpi > 0 ? *stored.Dpi : 96;
}

}  // namespace

// The stored values, in the order they were read, applied to the frame; sizes taken at
// another resolution scaled to the screen's, the position as stored.
void TMainForm::ApplyLayout(const TStoredLayout& stored) {
    const int from = StoredDpi(stored);
    const int to = PixelsPerInch();
    const auto size = [from, to](int value) { return from == to ? value : MulDiv(value, to, from); };
    if (stored.Left) SetLeft(*stored.Left);
    if (stored.Top) SetTop(*stored.Top);
    if (stored.Height) SetHeight(size(*stored.Height));
    if (stored.Width) SetWidth(size(*stored.Width));
    if (stored.State) SetWindowState(*stored.State);
    if (stored.PluginListWidth) Panel2.SetWidth(size(*stored.PluginListWidth));
    if (stored.PluginListVisible) ShowPluginList(*stored.PluginListVisible);
    // Sizes taken at another resolution would hold less (or more) at this one: the frame
    // scaled to it keeps its place, but stays inside the work area of its monitor.
    if (from != to && (stored.Width || stored.Height)) MoveOntoTheWorkArea(*this);
}

// Read once, when the window is first shown, after the plug-ins are initialised. A value of
// the wrong type ends the reading there: what was read before it is applied, and the error
// reaches the standard error box.
void TMainForm::ReadLayout() {
    TStoredLayout stored;
    std::exception_ptr error;
    try {
        LoadFrameLayout(stored, ApplicationTitle());
    } catch (const ERegistryException&) {
        error = std::current_exception();
    }
    try {
        ApplyLayout(stored);
        KeepOnAMonitor(*this);
    } catch (...) {
        if (!error) throw;
    }
    if (error) std::rethrow_exception(error);
}

// The layout as the frame shows it now, read without sending a message to any window: the
// normal bounds and the state from the frame's placement, the list's width and the button's
// check as the controls keep them. For the close, and for the end of the program from another
// thread while the frame's thread is broken or hangs.
TFrameLayout TMainForm::CaptureLayout() const {
    return {{WindowState(), Left(), Top(), Width(), Height()},
            Panel2.Width(),
            pluginlistbtn.Checked(),
            PixelsPerInch()};
}

// Written once, when the window closes, after its child windows were asked to close. A hidden
// list keeps its width, which is stored as well. A write that the system refuses is shown in
// the standard error box, and the window still closes: the user is never kept from leaving.
void TMainForm::WriteLayout() {
    try {
        SaveFrameLayout(CaptureLayout(), ApplicationTitle());
    } catch (const std::exception& error) {
        ReportException(error.what());
    }
}
