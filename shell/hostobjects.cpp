#include "shell/hostobjects.h"

#include "toolkit/dpi.h"

void THostObjects::Bind(HWND frame, HWND mdiClient, HINSTANCE instance,
                        const std::string& title) {
    title_ = title;
    application_.Size = sizeof application_;
    application_.FrameWindow = frame;
    application_.MdiClient = mdiClient;
    application_.Instance = instance;
    application_.Title = title_.c_str();
    UpdateScreen();
}

void THostObjects::UpdateScreen() {
    screen_.Size = sizeof screen_;
    screen_.PixelsPerInch = PixelsPerInch();
    screen_.Width = GetSystemMetrics(SM_CXSCREEN);
    screen_.Height = GetSystemMetrics(SM_CYSCREEN);
    screen_.DesktopRect = RECT{GetSystemMetrics(SM_XVIRTUALSCREEN),
                               GetSystemMetrics(SM_YVIRTUALSCREEN),
                               GetSystemMetrics(SM_XVIRTUALSCREEN) +
                                   GetSystemMetrics(SM_CXVIRTUALSCREEN),
                               GetSystemMetrics(SM_YVIRTUALSCREEN) +
                                   GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    MONITORINFO info{};
    info.cbSize = sizeof info;
    const HMONITOR monitor =
        application_.FrameWindow != nullptr
            ? MonitorFromWindow(application_.FrameWindow, MONITOR_DEFAULTTOPRIMARY)
            : MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    screen_.WorkAreaRect = GetMonitorInfoA(monitor, &info) ? info.rcWork : screen_.DesktopRect;
}
