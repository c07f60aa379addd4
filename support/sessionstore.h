// The plug-in windows of the last session, as the frame remembers them at a clean close for
// the next start, and the user's choice whether it does: plain values in the user's registry,
// below the application's key in "Session".
//
//   "RestoreWindows"  REG_DWORD  1: remember the windows at a close and open them at the
//                                next start; 0 or absent: not
//   "ActiveWindow"    REG_DWORD  the number of the window that was active (1 for "Window1");
//                                0 or absent: none
//   "Dpi"             REG_DWORD  the resolution the windows' sizes were taken at; absent: 96
//   "Window1" ...     subkeys, one per window in the order they are opened again (the one
//                     at the bottom of the frame's windows first), each with "Module"
//                     (REG_SZ, the plug-in's module file), "Windowstate" (REG_DWORD, the
//                     numbers of the frame's "FormSettings": 0 maximized, 1 minimized,
//                     2 normal) and "Left", "Top", "Width", "Height" (REG_DWORD, the normal
//                     bounds in the frame's client area, in pixels)
#pragma once

#include "support/csetting.h"

#include <string>
#include <vector>

// One remembered plug-in window: its plug-in's module, its state and normal bounds.
struct TRememberedWindow {
    std::string Module;
    TFormLayout Place;
};

struct TSession {
    std::vector<TRememberedWindow> Windows;  // in the order they are opened again
    int Active = -1;                         // index into Windows; -1: none
    int Dpi = 96;                            // the resolution of the windows' sizes
};

// The user's choice; false when it was never made or cannot be read.
bool ReadRestoreWindows(const std::string& appName);
// Raises ERegistryException when the value cannot be written.
void WriteRestoreWindows(const std::string& appName, bool restore);

// Replaces the remembered windows with session's. Raises ERegistryException when a value
// cannot be written.
void SaveSession(const std::string& appName, const TSession& session);

// The remembered windows, which are forgotten at once: a session is opened again once, at
// the next start, and never after a start that did not end in a clean close. A window whose
// values cannot be read is left out; never raises.
TSession TakeSession(const std::string& appName);
