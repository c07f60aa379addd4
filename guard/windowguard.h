// The guard at the windows of plug-ins. Every window that the guarded thread creates whose
// procedure lies in a plug-in module, or in a library that a plug-in brought (created while
// a call into that plug-in runs), and every dialog that a plug-in creates, is subclassed as it
// is created, by a CBT hook of the thread, so that WM_NCCREATE and WM_CREATE pass the guard
// too: each message reaches the plug-in's procedure through
// pluginguard::CallWindowProcedure, where a fault of the plug-in ends the program by the
// fatal-fault path, and after which the program's floating-point control words are back.
//
// The subclass keeps the window's character set (an ANSI window stays one), and chains to the
// procedure the window had through CallWindowProc, as the system documents for subclassing.
// A plug-in that subclasses its own window later puts its new procedure in front of the
// guard; that procedure's own code then runs unguarded.
#pragma once

#include <windows.h>

namespace windowguard {

// Guards the windows that the calling thread creates from now on; once per process (the
// thread that plug-ins' windows belong to), later calls do nothing.
void Install();

// The procedure that window had before the guard took it, and the plug-in it was laid to;
// false when the guard does not hold window.
bool Guarded(HWND window, WNDPROC& procedure, HMODULE& plugin);

}  // namespace windowguard
