#include "cvpcheck/checkhost.h"

#include <algorithm>

namespace cvpcheck {

namespace {

constexpr char FrameClass[] = "CvpCheckFrame";
constexpr char OwnChildClass[] = "CvpCheckHostChild";
constexpr UINT FirstChildId = 0xFF00;

HWND ClientOf(HWND frame) { return reinterpret_cast<HWND>(GetWindowLongPtrA(frame, GWLP_USERDATA)); }

LRESULT CALLBACK FrameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefFrameProcA(window, ClientOf(window), message, wParam, lParam);
}

LRESULT CALLBACK OwnChildProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefMDIChildProcA(window, message, wParam, lParam);
}

bool Contains(const std::vector<HWND>& windows, HWND window) {
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

thread_local TWindowWatch* CurrentWatch = nullptr;

}  // namespace

TCheckHost::~TCheckHost() {
    if (frame_ != nullptr && IsWindow(frame_)) DestroyWindow(frame_);
}

bool TCheckHost::Create(const std::string& caption) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA frameClass{};
    frameClass.lpfnWndProc = FrameProc;
    frameClass.hInstance = instance;
    frameClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    frameClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
    frameClass.lpszClassName = FrameClass;
    WNDCLASSA childClass{};
    childClass.lpfnWndProc = OwnChildProc;
    childClass.hInstance = instance;
    childClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    childClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    childClass.lpszClassName = OwnChildClass;
    if (!RegisterClassA(&frameClass) || !RegisterClassA(&childClass)) return false;

    // The menu bar of the program in small: "&Fenster" is the MDI window menu.
    const HMENU bar = CreateMenu();
    windowMenu_ = CreatePopupMenu();
    AppendMenuA(windowMenu_, MF_STRING, 1, "&Nebeneinander");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(windowMenu_), "&Fenster");
    frame_ = CreateWindowExA(0, FrameClass, caption.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                             0, 0, 900, 700, nullptr, bar, instance, nullptr);
    if (frame_ == nullptr) {
        DestroyMenu(bar);  // the frame owns it only once it exists
        return false;
    }
    CLIENTCREATESTRUCT create{windowMenu_, FirstChildId};
    RECT area{};
    GetClientRect(frame_, &area);
    client_ = CreateWindowExA(WS_EX_CLIENTEDGE, "MDICLIENT", nullptr,
                              WS_CHILD | WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL | WS_VISIBLE, 0, 0,
                              area.right, area.bottom, frame_, nullptr, instance, &create);
    if (client_ == nullptr) return false;
    SetWindowLongPtrA(frame_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(client_));
    ShowWindow(frame_, SW_SHOWNORMAL);
    UpdateWindow(frame_);
    SetForegroundWindow(frame_);
    objects_.Bind(frame_, client_, instance, "BV Corvanta");
    Pump(50);
    return true;
}

void TCheckHost::Pump(int milliseconds) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_QUIT) continue;  // the host's loop is not the plug-in's to end
            if (client_ != nullptr && TranslateMDISysAccel(client_, &message)) continue;
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= static_cast<DWORD>(milliseconds)) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(milliseconds) - elapsed,
                                  QS_ALLINPUT);
    }
}

std::vector<HWND> TCheckHost::MdiChildren() const {
    std::vector<HWND> children;
    for (HWND child = GetWindow(client_, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        // The client's icon titles are no children of the MDI kind.
        if (GetWindow(child, GW_OWNER) == nullptr) children.push_back(child);
    }
    return children;
}

HWND TCheckHost::OpenOwnChild(const char* title) {
    return CreateMDIWindowA(OwnChildClass, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                            CW_USEDEFAULT, 240, 160, client_, GetModuleHandleA(nullptr), 0);
}

int TCheckHost::MenuBarItems() const { return GetMenuItemCount(GetMenu(frame_)); }

// Collects each window enumerated into the list that lParam points to.
BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
}

std::vector<HWND> ThreadWindows() {
    std::vector<HWND> windows;
    EnumThreadWindows(GetCurrentThreadId(), CollectWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

std::string AnsiToUtf8(const std::string& ansi) {
    if (ansi.empty()) return {};
    const int wide = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), text.data(), wide);
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

std::string Describe(HWND window) {
    char name[256] = "";
    char title[256] = "";
    GetClassNameA(window, name, sizeof name);
    GetWindowTextA(window, title, sizeof title);
    return std::string("class \"") + name + "\", title \"" + AnsiToUtf8(title) + "\"";
}

TWindowWatch::TWindowWatch(bool close, std::function<void(const char*)> calling)
    : close_(close), calling_(std::move(calling)), known_(ThreadWindows()), outer_(CurrentWatch) {
    CurrentWatch = this;
    timer_ = SetTimer(nullptr, 0, 20, Tick);
}

TWindowWatch::~TWindowWatch() {
    if (timer_ != 0) KillTimer(nullptr, timer_);
    CurrentWatch = outer_;
}

const char* TWindowWatch::StepName(int step) {
    switch (step) {
    case 0: return "itself";
    case 1: return "Escape";
    case 2: return "WM_CLOSE";
    default: return "force";
    }
}

void CALLBACK TWindowWatch::Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (CurrentWatch != nullptr) CurrentWatch->Look();
}

void TWindowWatch::Look() {
    for (HWND window : ThreadWindows()) {
        if (Contains(known_, window) || !IsWindowVisible(window)) continue;
        known_.push_back(window);
        TSeen seen;
        seen.Window = window;
        char text[256] = "";
        GetClassNameA(window, text, sizeof text);
        seen.Class = text;
        GetWindowTextA(window, text, sizeof text);
        seen.Title = AnsiToUtf8(text);
        seen.Owner = GetWindow(window, GW_OWNER);
        seen.FirstSeen = GetTickCount();
        seen_.push_back(seen);
    }
    const DWORD now = GetTickCount();
    for (TSeen& seen : seen_) {
        if (seen.Gone) continue;
        if (!IsWindow(seen.Window)) {
            seen.Gone = true;
            seen.ClosedBy = seen.Step;
            continue;
        }
        if (!close_) continue;
        const DWORD age = now - seen.FirstSeen;
        if (seen.Step == 0 && age >= 60) {
            seen.Step = 1;
            calling_("Escape");
            // As a key typed: to the focus when it lies in the window, else to the window.
            HWND focus = GetFocus();
            if (focus == nullptr || (focus != seen.Window && !IsChild(seen.Window, focus))) focus = seen.Window;
            const LPARAM down = 0x00010001;
            const LPARAM up = static_cast<LPARAM>(0xC0010001u);
            PostMessageA(focus, WM_KEYDOWN, VK_ESCAPE, down);
            PostMessageA(focus, WM_KEYUP, VK_ESCAPE, up);
        } else if (seen.Step == 1 && age >= 1060) {
            seen.Step = 2;
            calling_("WM_CLOSE");
            PostMessageA(seen.Window, WM_CLOSE, 0, 0);
        } else if (seen.Step == 2 && age >= 2060) {
            seen.Step = 3;
            if (seen.Class == "#32770") {
                EndDialog(seen.Window, IDCANCEL);
            } else {
                DestroyWindow(seen.Window);
            }
        }
    }
}

void TWindowWatch::WaitUntilGone(TCheckHost& host, int milliseconds) {
    const DWORD start = GetTickCount();
    for (;;) {
        Look();
        const bool open = std::any_of(seen_.begin(), seen_.end(), [](const TSeen& s) { return !s.Gone; });
        if (!open || GetTickCount() - start >= static_cast<DWORD>(milliseconds)) return;
        host.Pump(20);
    }
}

}  // namespace cvpcheck
