// What the catalogue tests share: the fixture plug-ins, host objects, link files and a
// plain MDI frame for the plug-ins' windows.
#pragma once

#include "catalogue/pluginman.h"
#include "toolkit/imagelist.h"

#include <windows.h>

#include <string>

namespace catalogueenv {

// Number of fixed images the tests put into an image list, as the frame does.
constexpr int FixedImages = 13;

// Full path of a fixture file below the test program's "fixtures" folder.
std::string Fixture(const std::string& name);
// Copies fixture <name>.cvp into folder, as <as> when given.
void CopyFixture(const std::string& name, const std::string& folder, const std::string& as = "");
// Writes a link file naming module.
void WriteLinkFile(const std::string& path, const std::string& module);
// An image list holding FixedImages images.
TImageList FixedImageList();
// True when a library of that full path is loaded in this process.
bool IsLoaded(const std::string& path);

// A frame window with an MDI client, made with plain Win32, and the host objects that name it.
class MdiFrame {
public:
    explicit MdiFrame(const char* title = "Testrahmen");
    ~MdiFrame();
    MdiFrame(const MdiFrame&) = delete;
    MdiFrame& operator=(const MdiFrame&) = delete;

    HWND Frame() const { return frame_; }
    HWND Client() const { return client_; }
    int ChildCount() const;
    const CvpApplication* Application() const { return &application_; }
    const CvpScreen* Screen() const { return &screen_; }

private:
    HWND frame_ = nullptr;
    HWND client_ = nullptr;
    CvpApplication application_{};
    CvpScreen screen_{};
};

// Host objects without a frame, for tests that open no window.
const CvpApplication* TestApplication();
const CvpScreen* TestScreen();

}  // namespace catalogueenv
