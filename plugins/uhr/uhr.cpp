// Uhr: a BV Corvanta plug-in with both a window and an information dialog.
//
// Each "open" adds another MDI child window that shows the time and the date, redrawn once a
// second. The information dialog shows the plug-in's version from its own version resource.
//
// What this sample shows beyond the Zeichentabelle sample:
//   - several windows of one plug-in, each with its own timer, killed when the window goes;
//   - flicker-free drawing through a memory bitmap, every GDI object freed after each paint;
//   - reading the plug-in's own "FileVersion" (CvpGetOwnFileVersion).
#include "CorvantaMdiChild.h"
#include "CorvantaPlugin.h"
#include "uhr_res.h"

#include <cstdio>

namespace {

const char WindowClass[] = "BVCorvantaUhr";
const char WindowTitle[] = "Uhr";
constexpr UINT_PTR TickTimer = 1;
constexpr UINT TickMilliseconds = 1000;
// Design size of a new clock window's client area at 96 dots per inch.
constexpr int DesignWidth = 260;
constexpr int DesignHeight = 120;

HINSTANCE Instance = nullptr;
CvpApplication Application{};
CvpScreen Screen{};

const char* const Weekdays[7] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                 "Donnerstag", "Freitag", "Samstag"};
const char* const Months[12] = {"Januar", "Februar", "M\xE4rz",    "April",   "Mai",      "Juni",
                                "Juli",   "August",  "September", "Oktober", "November", "Dezember"};

HFONT CreateClockFont(int pixelHeight, int weight) {
    return CreateFontA(-pixelHeight, 0, 0, 0, weight, FALSE, FALSE, FALSE, ANSI_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_SWISS, "Tahoma");
}

void DrawClock(HDC dc, const RECT& area) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    char time[16], date[64];
    std::snprintf(time, sizeof time, "%02u:%02u:%02u", now.wHour, now.wMinute, now.wSecond);
    std::snprintf(date, sizeof date, "%s, %u. %s %u", Weekdays[now.wDayOfWeek % 7], now.wDay,
                  Months[(now.wMonth + 11) % 12], now.wYear);

    FillRect(dc, &area, GetSysColorBrush(COLOR_WINDOW));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    const int height = area.bottom - area.top;
    RECT timeArea = area;
    timeArea.bottom = area.top + height * 2 / 3;
    RECT dateArea = area;
    dateArea.top = timeArea.bottom;

    const HFONT timeFont = CreateClockFont(height * 2 / 5, FW_BOLD);
    const HFONT dateFont = CreateClockFont(height / 7 + 1, FW_NORMAL);
    const HGDIOBJ oldFont = SelectObject(dc, timeFont);
    DrawTextA(dc, time, -1, &timeArea, DT_CENTER | DT_BOTTOM | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, dateFont);
    DrawTextA(dc, date, -1, &dateArea, DT_CENTER | DT_TOP | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(dc, oldFont);
    DeleteObject(dateFont);
    DeleteObject(timeFont);
}

// Draws into a memory bitmap and copies it to the window in one step.
void Paint(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    RECT client;
    GetClientRect(window, &client);
    const int width = client.right, height = client.bottom;
    if (width > 0 && height > 0) {
        HDC memory = CreateCompatibleDC(dc);
        HBITMAP bitmap = CreateCompatibleBitmap(dc, width, height);
        if (memory != nullptr && bitmap != nullptr) {
            const HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
            DrawClock(memory, client);
            BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
            SelectObject(memory, oldBitmap);
        }
        if (bitmap != nullptr) DeleteObject(bitmap);
        if (memory != nullptr) DeleteDC(memory);
    }
    EndPaint(window, &ps);
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_CREATE:
        SetTimer(window, TickTimer, TickMilliseconds, nullptr);
        break;
    case WM_DESTROY:
        KillTimer(window, TickTimer);
        break;
    case WM_TIMER:
        if (wParam == TickTimer) {
            InvalidateRect(window, nullptr, FALSE);
            return 0;
        }
        break;
    case WM_SIZE:
        InvalidateRect(window, nullptr, FALSE);
        break;  // DefMDIChildProc needs WM_SIZE too
    case WM_ERASEBKGND:
        return 1;  // Paint covers the whole client area
    case WM_PAINT:
        Paint(window);
        return 0;
    }
    return DefMDIChildProcA(window, message, wParam, lParam);
}

// Painted whole by WM_PAINT: no background brush.
CvpChildClass WindowClassOf{WindowClass, WindowProc, 0, nullptr, nullptr, 0};

// "Version 2.0.1.12": the "FileVersion" of this library's version resource.
void FormatVersion(char* text, size_t size) {
    char version[48];
    if (CvpGetOwnFileVersion(version, sizeof version) > 0) {
        std::snprintf(text, size, "Version %s", version);
    } else {
        std::snprintf(text, size, "Version unbekannt");
    }
}

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG: {
        char version[64];
        FormatVersion(version, sizeof version);
        SetDlgItemTextA(dialog, IDC_VERSION, version);
        return TRUE;
    }
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        break;
    }
    return FALSE;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        Instance = instance;
        WindowClassOf.Instance = instance;
    } else if (reason == DLL_PROCESS_DETACH) {
        // FreeLibrary, not the end of the process: the host has closed our windows.
        CvpUnregisterChildClass(&WindowClassOf, reserved);
    }
    return TRUE;
}

extern "C" {

CVP_EXPORT int32_t CVP_CALL GetCvpPluginType(void) { return CVP_TYPE_PLUGIN; }

CVP_EXPORT CvpBool CVP_CALL IsFeatureSupported(int32_t feature) {
    return feature == CVP_FEATURE_CLIENTWINDOW || feature == CVP_FEATURE_INFODIALOG;
}

CVP_EXPORT void CVP_CALL GetPluginInfo(int32_t info, CvpInfoBuffer* buffer) {
    CvpSetInfoText(buffer, info == CVP_INFO_PLUGINNAME ? "Uhr mit Datum" : "Uhr");
}

CVP_EXPORT void CVP_CALL InitPlugin(const CvpApplication* application, const CvpScreen* screen) {
    CvpCopyApplication(&Application, application);
    CvpCopyScreen(&Screen, screen);
}

CVP_EXPORT void CVP_CALL ShowChildWindow(void) {
    if (Application.MdiClient == nullptr || !CvpRegisterChildClass(&WindowClassOf)) return;
    // Another clock at each "open".
    CvpCreateChild(&WindowClassOf, Application.MdiClient, WindowTitle, WS_OVERLAPPEDWINDOW,
                   CvpScale(&Screen, DesignWidth), CvpScale(&Screen, DesignHeight));
}

CVP_EXPORT void CVP_CALL ShowInfoDialog(void) {
    const HWND owner = Application.FrameWindow != nullptr ? Application.FrameWindow : GetActiveWindow();
    DialogBoxParamA(Instance, MAKEINTRESOURCEA(IDD_ABOUT), owner, AboutProc, 0);
}

}  // extern "C"
