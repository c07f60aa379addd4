#include "catalogue/pluginwindows.h"

#include "guard/windowguard.h"

namespace pluginwindows {

namespace {

bool AddressInModule(const void* address, HMODULE module) {
    HMODULE owner = nullptr;
    const DWORD flags =
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    return address != nullptr &&
           GetModuleHandleExA(flags, static_cast<LPCSTR>(address), &owner) && owner == module;
}

}  // namespace

bool IsModuleWindow(HWND window, HMODULE module) {
    // A guarded window answers through the guard: its own procedure is the one behind it,
    // and a window of a library the plug-in brought is the plug-in's too.
    WNDPROC guarded = nullptr;
    HMODULE plugin = nullptr;
    if (windowguard::Guarded(window, guarded, plugin)) {
        if (plugin == module || AddressInModule(reinterpret_cast<const void*>(guarded), module))
            return true;
    } else {
        // The A and W forms give the real procedure only for a window of their own kind; the
        // other one may give a translating stub instead.
        const LONG_PTR procedure = IsWindowUnicode(window)
                                       ? GetWindowLongPtrW(window, GWLP_WNDPROC)
                                       : GetWindowLongPtrA(window, GWLP_WNDPROC);
        if (AddressInModule(reinterpret_cast<const void*>(procedure), module)) return true;
    }
    const auto classModule = reinterpret_cast<HMODULE>(GetClassLongPtrA(window, GCLP_HMODULE));
    return classModule == module;
}

std::vector<HWND> ModuleWindows(HWND mdiClient, HMODULE module) {
    std::vector<HWND> windows;
    if (mdiClient == nullptr || module == nullptr) return windows;
    for (HWND child = GetWindow(mdiClient, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        if (IsModuleWindow(child, module)) windows.push_back(child);
    }
    return windows;
}

bool CloseModuleWindows(HWND mdiClient, HMODULE module) {
    // Collected first: closing a window changes the client's list of children.
    for (HWND window : ModuleWindows(mdiClient, module)) {
        if (IsWindow(window)) SendMessageA(window, WM_CLOSE, 0, 0);
    }
    return ModuleWindows(mdiClient, module).empty();
}

}  // namespace pluginwindows
