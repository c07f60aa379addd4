#include "tests/catalogue/catalogue_env.h"

#include "tests/common/testenv.h"

#include <gtest/gtest.h>

namespace catalogueenv {

namespace {

const char FrameClass[] = "CvtMdiFrame";

LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const HWND client = reinterpret_cast<HWND>(GetWindowLongPtrA(window, GWLP_USERDATA));
    return DefFrameProcA(window, client, message, wParam, lParam);
}

void RegisterFrameClass() {
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = FrameProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
        wc.lpszClassName = FrameClass;
        return RegisterClassA(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
}

}  // namespace

std::string Fixture(const std::string& name) { return testenv::ExeFolder() + "\\fixtures\\" + name; }

void CopyFixture(const std::string& name, const std::string& folder, const std::string& as) {
    testenv::CopyFileTo(Fixture(name + ".cvp"), folder + "\\" + (as.empty() ? name + ".cvp" : as));
}

void WriteLinkFile(const std::string& path, const std::string& module) {
    testenv::WriteFile(path, "[Plugin]\r\nFilename=" + module + "\r\n");
}

TImageList FixedImageList() {
    TImageList images;
    HICON icon = LoadIcon(nullptr, IDI_APPLICATION);
    for (int i = 0; i < FixedImages; ++i) images.AddIcon(icon);
    EXPECT_EQ(images.Count(), FixedImages);
    return images;
}

bool IsLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }

MdiFrame::MdiFrame(const char* title) {
    RegisterFrameClass();
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    frame_ = CreateWindowA(FrameClass, title, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 0, 0, 640,
                           480, nullptr, nullptr, instance, nullptr);
    CLIENTCREATESTRUCT ccs{nullptr, 0xFF00};
    client_ = CreateWindowA("MDICLIENT", nullptr, WS_CHILD | WS_CLIPCHILDREN | WS_VISIBLE, 0, 0,
                            640, 480, frame_, nullptr, instance, &ccs);
    SetWindowLongPtrA(frame_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(client_));
    EXPECT_NE(frame_, nullptr);
    EXPECT_NE(client_, nullptr);
    application_ = {sizeof(CvpApplication), frame_, client_, instance, title};
    screen_ = {sizeof(CvpScreen), 96, 1024, 768, {0, 0, 1024, 768}, {0, 0, 1024, 740}};
}

MdiFrame::~MdiFrame() {
    if (frame_ != nullptr) DestroyWindow(frame_);
}

int MdiFrame::ChildCount() const {
    int count = 0;
    for (HWND child = GetWindow(client_, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        ++count;
    }
    return count;
}

const CvpApplication* TestApplication() {
    static const CvpApplication application{sizeof(CvpApplication), nullptr, nullptr,
                                            GetModuleHandleA(nullptr), "Testhost"};
    return &application;
}

const CvpScreen* TestScreen() {
    static const CvpScreen screen{sizeof(CvpScreen), 120, 1280, 1024, {0, 0, 1280, 1024},
                                  {0, 0, 1280, 994}};
    return &screen;
}

}  // namespace catalogueenv
