// Watches for the standard error box of the test's own thread: a timer finds the message box
// while it is open, remembers its caption and text, and closes it with "OK".
#pragma once

#include <windows.h>

#include <string>

namespace boxwatch {

inline std::string caption;
inline std::string text;
inline int seen = 0;

inline BOOL CALLBACK ReadText(HWND child, LPARAM) {
    char cls[32] = {}, t[512] = {};
    GetClassNameA(child, cls, sizeof cls);
    GetWindowTextA(child, t, sizeof t);
    if (std::string(cls) == "Static" && t[0] != '\0') text = t;
    return TRUE;
}

inline BOOL CALLBACK CloseBox(HWND wnd, LPARAM) {
    char cls[32] = {};
    GetClassNameA(wnd, cls, sizeof cls);
    if (std::string(cls) != "#32770" || !IsWindowVisible(wnd)) return TRUE;
    char buffer[512] = {};
    GetWindowTextA(wnd, buffer, sizeof buffer);
    caption = buffer;
    EnumChildWindows(wnd, &ReadText, 0);
    ++seen;
    PostMessageA(wnd, WM_COMMAND, IDOK, 0);
    return FALSE;
}

inline void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
    EnumThreadWindows(GetCurrentThreadId(), &CloseBox, 0);
    if (seen > 0) KillTimer(nullptr, id);
}

// Starts watching; the box that opens next is read and closed.
inline UINT_PTR Arm(UINT milliseconds = 50) {
    caption.clear();
    text.clear();
    seen = 0;
    return SetTimer(nullptr, 0, milliseconds, &Tick);
}

}  // namespace boxwatch
