// The plug-in windows of the last session: remembered at a clean close while the user wants
// them back, and opened again once the frame of the next start is on screen.
#include "shell/CallerUnit1.h"

#include "base/pathparts.h"
#include "catalogue/pluginwindows.h"
#include "support/sessionstore.h"
#include "toolkit/dpi.h"

#include <algorithm>
#include <exception>

namespace {

// The catalogued plug-in whose library window belongs to; -1 for none.
int PluginOfWindow(const TPluginManager& catalogue, HWND window) {
    for (int i = 0; i < catalogue.Count(); ++i) {
        const TPluginItem& item = catalogue.GetItem(i);
        if (item.Handle && pluginwindows::IsModuleWindow(window, item.Handle.Get())) return i;
    }
    return -1;
}

// The catalogued plug-in of module that can open a window now; -1 when it is gone, has no
// window (any more) or faulted in this session.
int OpenablePlugin(const TPluginManager& catalogue, const std::string& module) {
    for (int i = 0; i < catalogue.Count(); ++i) {
        const TPluginItem& item = catalogue.GetItem(i);
        if (!SamePath(item.FileName, module)) continue;
        if (item.Faulted || !catalogue.Supports(i, PluginFeature::ClientWindow)) return -1;
        return i;
    }
    return -1;
}

TRememberedWindow Remembered(HWND window, const std::string& module) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(window, &placement);
    const RECT& r = placement.rcNormalPosition;
    const TWindowState state = IsZoomed(window)   ? wsMaximized
                               : IsIconic(window) ? wsMinimized
                                                  : wsNormal;
    return {module, {state, r.left, r.top, r.right - r.left, r.bottom - r.top}};
}

// Puts a window the plug-in has just opened where the remembered one was, its size taken at
// dpi scaled to the screen's resolution now.
void Place(HWND client, HWND window, const TFormLayout& remembered, int dpi) {
    const int now = PixelsPerInch();
    const int width = dpi == now ? remembered.Width : MulDiv(remembered.Width, now, dpi);
    const int height = dpi == now ? remembered.Height : MulDiv(remembered.Height, now, dpi);
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(window, &placement);
    placement.rcNormalPosition =
        RECT{remembered.Left, remembered.Top, remembered.Left + width, remembered.Top + height};
    placement.showCmd = remembered.State == wsMinimized ? SW_SHOWMINIMIZED : SW_SHOWNORMAL;
    SetWindowPlacement(window, &placement);
    // The frame's client maximizes its windows itself, so that the frame's menu takes over
    // the window's buttons.
    if (remembered.State == wsMaximized)
        SendMessageA(client, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(window), 0);
}

}  // namespace

TSession TMainForm::CaptureSession() const {
    TSession session;
    session.Dpi = PixelsPerInch();
    if (!PluginManager) return session;
    const HWND active = ActiveMDIChild();
    const std::vector<HWND> children = MDIChildren();
    // The bottom window first: opened in this order, they lie one on the other as now.
    for (auto child = children.rbegin(); child != children.rend(); ++child) {
        const int plugin = PluginOfWindow(*PluginManager, *child);
        if (plugin < 0) continue;
        if (*child == active) session.Active = static_cast<int>(session.Windows.size());
        session.Windows.push_back(Remembered(*child, PluginManager->GetItem(plugin).FileName));
    }
    return session;
}

void TMainForm::RestoreSession(const TSession& session) {
    HWND active = nullptr;
    for (std::size_t i = 0; i < session.Windows.size(); ++i) {
        if (!PluginManager) return;
        const TRememberedWindow& remembered = session.Windows[i];
        const int plugin = OpenablePlugin(*PluginManager, remembered.Module);
        if (plugin < 0) continue;
        const TPluginId id = PluginManager->GetItem(plugin).Id;
        const std::vector<HWND> before = MDIChildren();
        // As the user opens it: a plug-in loaded on demand is loaded by this command too.
        PluginManager->OpenPlugin(id);
        const HWND opened = NewWindowOf(id, before);
        if (opened == nullptr) continue;
        Place(ClientHandle(), opened, remembered.Place, session.Dpi);
        if (static_cast<int>(i) == session.Active) active = opened;
    }
    if (active != nullptr && IsWindow(active))
        SendMessageA(ClientHandle(), WM_MDIACTIVATE, reinterpret_cast<WPARAM>(active), 0);
}

// The first of the frame's windows that before does not hold and the plug-in's library
// answers for (loaded only now, for one loaded on demand); null when it opened none.
HWND TMainForm::NewWindowOf(TPluginId plugin, const std::vector<HWND>& before) const {
    const TPluginItem* item = PluginManager ? PluginManager->Find(plugin) : nullptr;
    const HMODULE module = item != nullptr ? item->Handle.Get() : nullptr;
    if (module == nullptr) return nullptr;
    for (const HWND child : MDIChildren()) {
        if (std::find(before.begin(), before.end(), child) != before.end()) continue;
        if (pluginwindows::IsModuleWindow(child, module)) return child;
    }
    return nullptr;
}

void TMainForm::Fensterwiederherstellen1Click(TComponent& /*sender*/) {
    const bool restore = !Fensterwiederherstellen1.Checked();
    WriteRestoreWindows(ApplicationTitle(), restore);
    Fensterwiederherstellen1.SetChecked(restore);
}
