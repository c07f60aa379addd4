// The windows a plug-in library has opened inside the frame: found among the MDI child
// windows of the frame's client, and asked to close before the library is freed, so that no
// window outlives the code that answers its messages.
#pragma once

#include <windows.h>

#include <vector>

namespace pluginwindows {

// True when window's procedure or its class lies in module.
bool IsModuleWindow(HWND window, HMODULE module);

// The MDI child windows of mdiClient (its direct children) that belong to module, in the
// client's z-order. None when mdiClient is null.
std::vector<HWND> ModuleWindows(HWND mdiClient, HMODULE module);

// Sends WM_CLOSE to each MDI child window of module. True when none of them is left; false
// when a window refused to close (it still exists).
bool CloseModuleWindows(HWND mdiClient, HMODULE module);

}  // namespace pluginwindows
