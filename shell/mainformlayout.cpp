// The main window's remembered layout: position, size and state of the window, and width and
// visibility of the plug-in list, kept per user in the "FormSettings" key of the application.
#include "shell/CallerUnit1.h"

#include "support/csetting.h"
#include "toolkit/form.h"

#include <algorithm>
#include <exception>
#include <memory>

namespace {

constexpr char SettingsSection[] = "FormSettings";
constexpr char PluginListWidthValue[] = "PluginListWidth";
constexpr char PluginListVisibleValue[] = "PluginListVisible";

// Stored bounds from a screen that is no longer attached would put the window where nobody
// can see it: a window that lies on no monitor keeps its size and moves onto the work area of
// the nearest one (shrunk only where it is larger than that area).
void KeepOnAMonitor(TForm& form) {
    RECT bounds{form.Left(), form.Top(), form.Left() + form.Width(), form.Top() + form.Height()};
    if (MonitorFromRect(&bounds, MONITOR_DEFAULTTONULL) != nullptr) return;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoA(MonitorFromRect(&bounds, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    const RECT work = monitor.rcWork;
    const LONG width = std::min(bounds.right - bounds.left, work.right - work.left);
    const LONG height = std::min(bounds.bottom - bounds.top, work.bottom - work.top);
    form.SetBounds(std::clamp(bounds.left, work.left, work.right - width),
                   std::clamp(bounds.top, work.top, work.bottom - height), width, height);
}

}  // namespace

// Read once, when the window is first shown, after the plug-ins are initialised. A value of
// the wrong type ends the reading there; the error reaches the standard error box and the
// registry object is freed either way.
void TMainForm::ReadLayout() {
    std::unique_ptr<TRegistry> reg;
    struct TOnScreen {
        TForm& form;
        ~TOnScreen() {
            try {
                KeepOnAMonitor(form);
            } catch (...) {
                // Nothing may leave a destructor; the window stays where it was put.
            }
        }
    } onScreen{*this};
    LoadFormSettings(reg, *this, ApplicationTitle(), true);
    if (!OpenUserKey(*reg, ApplicationTitle(), SettingsSection, false)) return;
    if (reg->ValueExists(PluginListWidthValue))
        Panel2.SetWidth(reg->ReadInteger(PluginListWidthValue));
    if (reg->ValueExists(PluginListVisibleValue))
        ShowPluginList(reg->ReadBool(PluginListVisibleValue));
}

// Written once, when the window closes, after its child windows were asked to close. A hidden
// list keeps its width, which is stored as well. A write that the system refuses is shown in
// the standard error box, and the window still closes: the user is never kept from leaving.
void TMainForm::WritePluginListLayout(TRegistry& reg, int width, bool visible) {
    reg.WriteInteger(PluginListWidthValue, width);
    reg.WriteInteger(PluginListVisibleValue, visible ? 1 : 0);
}

void TMainForm::WriteLayout() {
    try {
        auto reg = std::make_unique<TRegistry>();
        SaveFormSettings(*reg, *this, ApplicationTitle(), true);
        if (!OpenUserKey(*reg, ApplicationTitle(), SettingsSection, true)) return;
        WritePluginListLayout(*reg, Panel2.Width(), pluginlistbtn.Checked());
    } catch (const std::exception& error) {
        ReportException(error.what());
    }
}
