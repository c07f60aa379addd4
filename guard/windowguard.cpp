#include "guard/windowguard.h"

#include "guard/faultstack.h"
#include "guard/pluginguard.h"

#include <unordered_map>

namespace windowguard {

namespace {

struct TGuardedWindow {
    WNDPROC Procedure = nullptr;  // the window's own, which the guard chains to
    HMODULE Plugin = nullptr;
    bool Unicode = false;
};

// The guarded windows. They all belong to the thread that installed the hook, and only that
// thread calls their procedures, so that no lock is needed.
std::unordered_map<HWND, TGuardedWindow>& Windows() {
    static std::unordered_map<HWND, TGuardedWindow> windows;
    return windows;
}

DWORD guardedThread = 0;

template <bool Unicode>
LRESULT CALLBACK Boundary(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto& windows = Windows();
    const auto found = windows.find(window);
    if (found == windows.end())
        return Unicode ? DefWindowProcW(window, message, wParam, lParam)
                       : DefWindowProcA(window, message, wParam, lParam);
    const TGuardedWindow guarded = found->second;
    // The last message the window gets: its handle may come again for another window.
    if (message == WM_NCDESTROY) windows.erase(found);
    return pluginguard::CallWindowProcedure(guarded.Plugin, guarded.Procedure, Unicode, window,
                                            message, wParam, lParam);
}

bool IsDialog(HWND window) {
    constexpr ULONG_PTR DialogAtom = 0x8002;  // the system's dialog class, "#32770"
    return GetClassLongPtrW(window, GCW_ATOM) == DialogAtom;
}

// The plug-in a new window is laid to, or null when the guard leaves it alone.
HMODULE PluginOf(HWND window, WNDPROC procedure, HINSTANCE instance) {
    const HMODULE module = faultstack::ModuleAt(reinterpret_cast<const void*>(procedure));
    if (faultstack::IsPluginModule(module)) return module;
    if (module != nullptr && faultstack::OwnLibraryAt(reinterpret_cast<const void*>(procedure)))
        return pluginguard::CalledPlugin();
    // A dialog of a plug-in: its dialog procedure runs inside the system's.
    if (instance != nullptr && faultstack::IsPluginModule(instance) && IsDialog(window))
        return instance;
    return nullptr;
}

void Guard(HWND window, HINSTANCE instance) {
    const bool unicode = IsWindowUnicode(window) != FALSE;
    const auto procedure = reinterpret_cast<WNDPROC>(
        unicode ? GetWindowLongPtrW(window, GWLP_WNDPROC) : GetWindowLongPtrA(window, GWLP_WNDPROC));
    if (procedure == nullptr || procedure == &Boundary<false> || procedure == &Boundary<true>)
        return;
    const HMODULE plugin = PluginOf(window, procedure, instance);
    if (plugin == nullptr) return;
    const auto boundary = reinterpret_cast<LONG_PTR>(unicode ? &Boundary<true> : &Boundary<false>);
    const LONG_PTR previous = unicode ? SetWindowLongPtrW(window, GWLP_WNDPROC, boundary)
                                      : SetWindowLongPtrA(window, GWLP_WNDPROC, boundary);
    if (previous == 0) return;
    Windows()[window] = TGuardedWindow{reinterpret_cast<WNDPROC>(previous), plugin, unicode};
}

LRESULT CALLBACK OnCbt(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND) {
        // Called from whatever code creates the window, a plug-in's with control words of its
        // own among them: the guard's own work runs with the program's.
        const pluginguard::TFpControlKeeper keeper;
        pluginguard::SetFpControl(pluginguard::ProgramFpControl());
        const auto* create = reinterpret_cast<const CBT_CREATEWNDA*>(lParam);
        Guard(reinterpret_cast<HWND>(wParam),
              create->lpcs != nullptr ? create->lpcs->hInstance : nullptr);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

}  // namespace

void Install() {
    if (guardedThread != 0) return;
    guardedThread = GetCurrentThreadId();
    pluginguard::Install();
    SetWindowsHookExW(WH_CBT, &OnCbt, nullptr, guardedThread);
}

bool Guarded(HWND window, WNDPROC& procedure, HMODULE& plugin) {
    const auto& windows = Windows();
    const auto found = windows.find(window);
    if (found == windows.end()) return false;
    procedure = found->second.Procedure;
    plugin = found->second.Plugin;
    return true;
}

}  // namespace windowguard
