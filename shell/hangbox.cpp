// The box is a dialog of the system's dialog class with standard controls (a static text, two
// push buttons), so that a screen reader reads it and the dialog manager gives it Tab, Enter,
// Escape and the access keys: Enter and Escape are "Warten", the harmless choice; "Programm
// beenden" takes its access key or a deliberate press.
//
// It belongs to the watch's thread, and the frame is not its owner in the system's sense,
// though the box stands over the frame, carries the program's title and takes the foreground:
//   - MessageBox or a modal dialog would disable its owner first (EnableWindow), which sends
//     the frame messages and waits for the stuck thread that never answers them;
//   - a window whose owner belongs to another thread joins the two threads' input (as
//     AttachThreadInput does): the box would then share the stuck thread's input queue and
//     keyboard state, and what the user typed or clicked into the frame meanwhile, queued
//     for that thread, would hold back the box's own keys and clicks.
// Without an owner the box has a task-bar button of its own, so that the keyboard finds it
// even when the frame was brought up over it.
#include "shell/hangbox.h"

#include "base/pathparts.h"

#include <algorithm>
#include <vector>

namespace {

constexpr WORD IconId = 100;
constexpr WORD TextId = 0xFFFF;  // as in the system's message boxes
constexpr UINT_PTR StopTimer = 1;
constexpr UINT StopCheckEvery = 250;

// A dialog template in memory, laid out as the dialog manager reads it (DLGTEMPLATE with
// DS_SETFONT, then one DLGITEMTEMPLATE per control; units are dialog units).
class TTemplate {
public:
    TTemplate(DWORD style, short cx, short cy, WORD controls) {
        AddLong(style);
        AddLong(0);  // extended style
        words_.push_back(controls);
        AddShorts({0, 0, cx, cy});
        words_.push_back(0);  // no menu
        words_.push_back(0);  // the system's dialog class
        AddText(L"");         // the caption is set when the box opens
        words_.push_back(8);  // the font's size in points, and its name
        AddText(L"MS Shell Dlg");
    }

    // A control of one of the system's classes (0x0080 button, 0x0082 static).
    void Add(WORD classAtom, DWORD style, short x, short y, short cx, short cy, WORD id,
             const wchar_t* text) {
        if (words_.size() % 2 != 0) words_.push_back(0);  // each control on a DWORD boundary
        AddLong(style | WS_CHILD | WS_VISIBLE);
        AddLong(0);
        AddShorts({x, y, cx, cy});
        words_.push_back(id);
        words_.push_back(0xFFFF);
        words_.push_back(classAtom);
        AddText(text);
        words_.push_back(0);  // no creation data
    }

    const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    void AddLong(DWORD value) {
        words_.push_back(LOWORD(value));
        words_.push_back(HIWORD(value));
    }
    void AddShorts(std::initializer_list<short> values) {
        for (short value : values) words_.push_back(static_cast<WORD>(value));
    }
    void AddText(const wchar_t* text) {
        for (; *text != L'\0'; ++text) words_.push_back(static_cast<WORD>(*text));
        words_.push_back(0);
    }

    std::vector<WORD> words_;
};

constexpr WORD Button = 0x0080;
constexpr WORD Static = 0x0082;
// Centred on the screen where there is no frame to stand over.
constexpr DWORD BoxStyle =
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_SETFOREGROUND | DS_CENTER;

TTemplate BoxTemplate() {
    TTemplate box(BoxStyle, 262, 74, 4);
    box.Add(Static, SS_ICON, 10, 10, 21, 20, IconId, L"");
    box.Add(Static, SS_LEFT | SS_NOPREFIX, 40, 10, 212, 32, TextId, L"");
    box.Add(Button, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 112, 52, 60, 14, IDCANCEL,
            L"&Warten");
    box.Add(Button, BS_PUSHBUTTON | WS_TABSTOP, 178, 52, 74, 14, IDABORT, L"Programm &beenden");
    return box;
}

// The last box, after which the program ends: room for the longer text, and "OK".
TTemplate FinalBoxTemplate() {
    TTemplate box(BoxStyle, 282, 112, 3);
    box.Add(Static, SS_ICON, 10, 10, 21, 20, IconId, L"");
    box.Add(Static, SS_LEFT | SS_NOPREFIX, 40, 10, 232, 72, TextId, L"");
    box.Add(Button, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 212, 90, 60, 14, IDOK, L"OK");
    return box;
}

THangBox& BoxOf(HWND window) {
    return *reinterpret_cast<THangBox*>(GetWindowLongPtrA(window, DWLP_USER));
}

void End(HWND window, THangBoxEnd how) {
    KillTimer(window, StopTimer);
    BoxOf(window).Window = nullptr;
    EndDialog(window, static_cast<INT_PTR>(how));
}

// Centred over the frame, inside the work area of the frame's monitor. Only calls that read
// the frame without sending it a message.
void PlaceOver(HWND window, HWND frame) {
    RECT over{};
    RECT own{};
    if (frame == nullptr || !GetWindowRect(frame, &over) || !GetWindowRect(window, &own)) return;
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoA(MonitorFromRect(&over, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    const RECT& work = monitor.rcWork;
    const LONG width = own.right - own.left;
    const LONG height = own.bottom - own.top;
    const LONG x = (over.left + over.right - width) / 2;
    const LONG y = (over.top + over.bottom - height) / 2;
    SetWindowPos(window, nullptr, std::clamp(x, work.left, std::max(work.left, work.right - width)),
                 std::clamp(y, work.top, std::max(work.top, work.bottom - height)), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR Open(HWND window, THangBox& box) {
    SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(&box));
    box.Window = window;
    if (box.Answered) {
        End(window, THangBoxEnd::Answered);
        return TRUE;
    }
    SetWindowTextA(window, box.Caption.c_str());
    SetDlgItemTextA(window, TextId, box.Text.c_str());
    SendDlgItemMessageA(window, IconId, STM_SETICON,
                        reinterpret_cast<WPARAM>(LoadIconA(nullptr, box.Final ? IDI_ERROR : IDI_WARNING)), 0);
    SendMessageA(window, DM_SETDEFID, box.Final ? IDOK : IDCANCEL, 0);
    PlaceOver(window, box.Frame);
    if (!box.Final) SetTimer(window, StopTimer, StopCheckEvery, nullptr);
    if (box.Shown != nullptr) SetEvent(box.Shown);
    return TRUE;  // the keyboard starts on the first button
}

INT_PTR CALLBACK BoxProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return Open(window, *reinterpret_cast<THangBox*>(lParam));
    case WM_COMMAND:
        // Escape, Enter and the window's close button come as IDCANCEL: "Warten", or in the
        // last box "OK".
        if (LOWORD(wParam) == IDCANCEL)
            End(window, BoxOf(window).Final ? THangBoxEnd::EndProgram : THangBoxEnd::Wait);
        if (LOWORD(wParam) == IDABORT || LOWORD(wParam) == IDOK) End(window, THangBoxEnd::EndProgram);
        return TRUE;
    case WM_TIMER: {
        const THangBox& box = BoxOf(window);
        if (wParam != StopTimer) return TRUE;
        if (box.Beats != nullptr) box.Beats->fetch_add(1, std::memory_order_relaxed);
        if (WaitForSingleObject(box.Stop, 0) == WAIT_OBJECT_0)
            End(window, THangBoxEnd::Stopped);
        else if (box.Progress != nullptr &&
                 box.Progress->load(std::memory_order_relaxed) != box.ProgressAtShow)
            End(window, THangBoxEnd::Answered);
        return TRUE;
    }
    default:
        return FALSE;
    }
}

}  // namespace

THangBoxEnd ShowHangBox(THangBox& box) {
    const TTemplate dialog = box.Final ? FinalBoxTemplate() : BoxTemplate();
    const INT_PTR ended = DialogBoxIndirectParamA(GetModuleHandleA(nullptr), dialog.Get(), nullptr,
                                                  &BoxProc, reinterpret_cast<LPARAM>(&box));
    box.Window = nullptr;
    // A box the system could not show: the watch waits, as after "Warten".
    return ended == -1 ? THangBoxEnd::Wait : static_cast<THangBoxEnd>(ended);
}

void CloseAnsweredBox(THangBox& box) {
    box.Answered = true;
    if (box.Window != nullptr) End(box.Window, THangBoxEnd::Answered);
}

std::string PluginHangText(const std::string& shortName, const std::string& fileName) {
    return "\x84" + shortName + "\x93 (" + FileNamePart(fileName) +
           ") reagiert seit 10 Sekunden nicht.";
}
