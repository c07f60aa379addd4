// The host objects handed to every plug-in's "InitPlugin": the application (frame, MDI
// client, instance, title) and the screen. They live as long as the main window.
#pragma once

#include <windows.h>

#include <string>

#define CVP_NO_EXPORT_PROTOTYPES
#include "sdk/CorvantaPlugin.h"

class THostObjects {
public:
    // Names the frame and its MDI client; the title is copied.
    void Bind(HWND frame, HWND mdiClient, HINSTANCE instance, const std::string& title);
    // Reads the screen's resolution, size and work area (of the monitor showing the frame).
    void UpdateScreen();

    const CvpApplication* Application() const { return &application_; }
    const CvpScreen* Screen() const { return &screen_; }

private:
    std::string title_;
    CvpApplication application_{};
    CvpScreen screen_{};
};
