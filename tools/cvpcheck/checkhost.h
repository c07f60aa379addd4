// The small host in which the worker runs a plug-in: an MDI frame with its client and the host
// objects that "InitPlugin" receives, filled as the program fills them; and a watch over the
// windows that plug-in code opens on the host's thread while it runs a loop of its own.
#pragma once

#include "shell/hostobjects.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace cvpcheck {

class TCheckHost {
public:
    TCheckHost() = default;
    ~TCheckHost();
    TCheckHost(const TCheckHost&) = delete;
    TCheckHost& operator=(const TCheckHost&) = delete;

    // Creates and shows the frame (with a "Fenster" menu, as the program's) and its MDI client.
    bool Create(const std::string& caption);

    HWND Frame() const { return frame_; }
    HWND Client() const { return client_; }
    HMENU WindowMenu() const { return windowMenu_; }
    const CvpApplication* Application() const { return objects_.Application(); }
    const CvpScreen* Screen() const { return objects_.Screen(); }

    // Runs the thread's messages for about milliseconds, as the program's loop does.
    void Pump(int milliseconds);
    // The MDI client's children, in its z-order.
    std::vector<HWND> MdiChildren() const;
    // An MDI child of the host's own, to arrange and activate the plug-in's window against.
    HWND OpenOwnChild(const char* title);
    // The frame's menu bar, as many items as it holds.
    int MenuBarItems() const;

private:
    HWND frame_ = nullptr;
    HWND client_ = nullptr;
    HMENU windowMenu_ = nullptr;
    THostObjects objects_;
};

// Watches, from a thread timer, for visible top-level windows of this thread that were not
// there when it started: the dialogs and message boxes that plug-in code opens while it runs a
// modal loop of its own. When asked to close them, it presses Escape, then sends WM_CLOSE a
// second later, and a second after that ends the window itself. The timer fires only while
// some loop of the thread runs: code that hangs without one is the watchdog's business.
class TWindowWatch {
public:
    struct TSeen {
        HWND Window = nullptr;
        std::string Class;
        std::string Title;
        HWND Owner = nullptr;
        DWORD FirstSeen = 0;
        int Step = 0;          // 0 none yet, 1 Escape pressed, 2 WM_CLOSE sent, 3 ended by force
        bool Gone = false;
        int ClosedBy = -1;     // the step in effect when it went
    };

    // calling: told what the watch sends into the plug-in ("Escape", "WM_CLOSE").
    TWindowWatch(bool close, std::function<void(const char*)> calling);
    ~TWindowWatch();
    TWindowWatch(const TWindowWatch&) = delete;
    TWindowWatch& operator=(const TWindowWatch&) = delete;

    const std::vector<TSeen>& Seen() const { return seen_; }
    // Runs messages until every window seen is gone, or milliseconds have passed.
    void WaitUntilGone(TCheckHost& host, int milliseconds);
    // The step's name, for reports.
    static const char* StepName(int step);

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    void Look();

    bool close_;
    std::function<void(const char*)> calling_;
    std::vector<HWND> known_;
    std::vector<TSeen> seen_;
    UINT_PTR timer_ = 0;
    TWindowWatch* outer_ = nullptr;
};

// An enumeration callback that appends each window to the std::vector<HWND> lParam points to.
BOOL CALLBACK CollectWindow(HWND window, LPARAM list);
// The visible and hidden top-level windows of this thread.
std::vector<HWND> ThreadWindows();
// Text of the ANSI code page in UTF-8, the report's encoding.
std::string AnsiToUtf8(const std::string& ansi);
// "class \"Name\", title \"Text\"" of a window, for reports.
std::string Describe(HWND window);

}  // namespace cvpcheck
