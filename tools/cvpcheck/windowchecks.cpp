// The plug-in's windows in the host: its MDI child, the frame's window commands on it, its
// close and the close query, its information dialog, and twenty opens and closes.
#include "cvpcheck/leftovers.h"
#include "cvpcheck/worker.h"

#include "catalogue/pluginwindows.h"

#include <algorithm>
#include <cstdio>

namespace cvpcheck {

namespace {

constexpr int Cycles = 20;
// Growth over the cycles that counts as a leak: one object in every second cycle or more.
constexpr long LeakThreshold = Cycles / 2;

bool Contains(const std::vector<HWND>& windows, HWND window) {
    return std::find(windows.begin(), windows.end(), window) != windows.end();
}

RECT RectIn(HWND window, HWND parent) {
    RECT rect{};
    GetWindowRect(window, &rect);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

RECT ClientRectIn(HWND window, HWND parent) {
    RECT rect{};
    GetClientRect(window, &rect);
    MapWindowPoints(window, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

HWND ActiveChild(HWND client, BOOL* maximized = nullptr) {
    return reinterpret_cast<HWND>(SendMessageA(client, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(maximized)));
}

std::string Boxes(const TWindowWatch& watch) {
    std::string text;
    for (const TWindowWatch::TSeen& seen : watch.Seen()) {
        text += (text.empty() ? "" : ", ") + std::string("\"") + seen.Title + "\" (" + seen.Class +
                ", closed by " + TWindowWatch::StepName(seen.ClosedBy) + ")";
    }
    return text;
}

const char MdiHint[] =
    "end the window procedure in DefMDIChildProcA and pass it WM_CHILDACTIVATE, WM_GETMINMAXINFO, "
    "WM_MENUCHAR, WM_MOVE, WM_NEXTMENU, WM_SETFOCUS, WM_SIZE and WM_SYSCOMMAND even when you handle them";

// The frame's window commands on the plug-in's MDI child beside one of the host's own, through
// the MDI client; each step is noted as done, or with what went wrong in the check's findings.
class TMdiTrial {
public:
    TMdiTrial(TCheckHost& host, TWorker& worker, HWND window, HWND own, TCheckResult& result)
        : host_(host), worker_(worker), client_(host.Client()), window_(window), own_(own), result_(result) {}

    // Maximize: the client makes it fill its area, and the frame's menu bar takes its buttons.
    void Maximize() {
        SendMessageA(client_, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(window_), 0);
        host_.Pump(20);
        normal_ = RectIn(window_, client_);
        menuItems_ = host_.MenuBarItems();
        Command("WM_MDIMAXIMIZE", WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(window_), 0, 30);
        GetClientRect(client_, &area_);
        const RECT inner = ClientRectIn(window_, client_);
        BOOL maximized = FALSE;
        ActiveChild(client_, &maximized);
        Expect(IsZoomed(window_) && maximized, "maximize", "the window is not maximized in the client");
        Expect(EqualRect(&inner, &area_) != FALSE, "fill",
               "maximized, its client area is not the MDI client's area (DefMDIChildProc answers "
               "WM_GETMINMAXINFO for it)");
        Expect(host_.MenuBarItems() > menuItems_, "frame buttons",
               "maximized, its system menu and buttons do not appear in the frame's menu bar (DefMDIChildProc "
               "puts them there at WM_SIZE)");
    }

    void Restore() {
        Command("WM_MDIRESTORE", WM_MDIRESTORE, reinterpret_cast<WPARAM>(window_), 0, 30);
        const RECT restored = RectIn(window_, client_);
        Expect(!IsZoomed(window_) && EqualRect(&restored, &normal_) != FALSE, "restore",
               "after WM_MDIRESTORE it is not back at its place and size");
        Expect(host_.MenuBarItems() == menuItems_, "frame buttons removed",
               "restored, the frame's menu bar still holds its buttons");
    }

    // Activate: through the client, and as a click does (WM_CHILDACTIVATE).
    void Activate() {
        Command("WM_MDIACTIVATE", WM_MDIACTIVATE, reinterpret_cast<WPARAM>(own_), 0, 20);
        worker_.Calling("WM_CHILDACTIVATE");
        SetWindowPos(window_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        host_.Pump(20);
        Expect(ActiveChild(client_) == window_, "activate by click",
               "brought to the top (as a click on it does) it does not become the active MDI child: "
               "DefMDIChildProc does that at WM_CHILDACTIVATE");
        SendMessageA(client_, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(own_), 0);
        SendMessageA(client_, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(window_), 0);
        host_.Pump(20);
        Expect(ActiveChild(client_) == window_, "activate", "WM_MDIACTIVATE does not make it the active child");
    }

    // Tile: the client places both side by side.
    void Tile() {
        Command("WM_MDITILE", WM_MDITILE, MDITILE_VERTICAL, 0, 30);
        const RECT tiledOwn = RectIn(own_, client_);
        const RECT tiled = RectIn(window_, client_);
        RECT overlap{};
        RECT within{};
        IntersectRect(&within, &tiled, &area_);
        Expect(!IsZoomed(window_) && !IsIconic(window_) && IntersectRect(&overlap, &tiled, &tiledOwn) == FALSE &&
                   EqualRect(&within, &tiled) != FALSE,
               "tile", "after WM_MDITILE it is not beside the host's window within the client");
    }

    // The steps that went right, in order.
    std::string Done() const {
        std::string steps;
        for (const std::string& step : done_) steps += (steps.empty() ? "" : ", ") + step;
        return steps;
    }

private:
    void Command(const char* name, UINT message, WPARAM wParam, LPARAM lParam, int pump) {
        worker_.Calling(name);
        SendMessageA(client_, message, wParam, lParam);
        host_.Pump(pump);
    }
    void Expect(bool ok, const char* step, const std::string& problem) {
        if (ok) {
            done_.push_back(step);
        } else {
            result_.Details.push_back(std::string(step) + ": " + problem);
        }
    }

    TCheckHost& host_;
    TWorker& worker_;
    const HWND client_;
    const HWND window_;
    const HWND own_;
    TCheckResult& result_;
    std::vector<std::string> done_;
    RECT normal_{};
    RECT area_{};
    int menuItems_ = 0;
};

}  // namespace

bool TWorker::OpenWindow(HWND& window, TCheckResult& result) {
    window = nullptr;
    const std::vector<HWND> before = host_.MdiChildren();
    const std::vector<HWND> topBefore = ThreadWindows();
    TWindowWatch watch(true, [this](const char* what) { Calling(what); });
    pluginguard::TFault fault;
    Calling(CVP_NAME_SHOWCHILDWINDOW);
    if (!pluginbinding::CallShowChildWindow(item_.ShowChildWindow, fault)) {
        result.Details.push_back(Fault(CVP_NAME_SHOWCHILDWINDOW, fault));
        return false;
    }
    host_.Pump(30);
    std::vector<HWND> opened;
    for (HWND child : host_.MdiChildren()) {
        if (!Contains(before, child)) opened.push_back(child);
    }
    for (HWND child : opened) RememberClass(child);
    bool ok = opened.size() == 1;
    for (HWND top : ThreadWindows()) {
        if (Contains(topBefore, top) || !IsWindowVisible(top)) continue;
        ok = false;
        RememberClass(top);
        result.Details.push_back("ShowChildWindow opened a top-level window (" + Describe(top) +
                                 ") instead of an MDI child: create it with CreateMDIWindowA in "
                                 "CvpApplication.MdiClient");
    }
    watch.WaitUntilGone(host_, 3000);
    if (opened.empty()) {
        result.Details.push_back("ShowChildWindow opened no MDI child window in the client it was given "
                                 "(CvpApplication.MdiClient of InitPlugin)");
    } else if (opened.size() > 1) {
        result.Details.push_back("ShowChildWindow opened " + std::to_string(opened.size()) +
                                 " MDI child windows: one per call");
        for (std::size_t i = 1; i < opened.size(); ++i) SendMessageA(host_.Client(), WM_MDIDESTROY, reinterpret_cast<WPARAM>(opened[i]), 0);
    }
    if (!opened.empty()) window = opened.front();
    return ok && window != nullptr;
}

void TWorker::CloseWindow(HWND window) {
    if (window == nullptr || !IsWindow(window)) return;
    if (!Avoided("WM_CLOSE")) {
        TWindowWatch watch(true, [this](const char* what) { Calling(what); });
        Calling("WM_CLOSE");
        SendMessageA(window, WM_CLOSE, 0, 0);
        watch.WaitUntilGone(host_, 3000);
    }
    host_.Pump(10);
    if (IsWindow(window)) {
        // A window that refused: ended as the host cannot; the check goes on without it.
        Calling("WM_MDIDESTROY");
        SendMessageA(host_.Client(), WM_MDIDESTROY, reinterpret_cast<WPARAM>(window), 0);
    }
}

TCheckResult TWorker::CheckWindowOpen() {
    TCheckResult result{"window.open"};
    HWND window = nullptr;
    const TStopwatch stopwatch;
    const bool opened = OpenWindow(window, result);
    const double milliseconds = stopwatch.Milliseconds();
    if (window != nullptr) {
        char name[256] = "";
        GetClassNameA(window, name, sizeof name);
        const auto classModule = reinterpret_cast<HMODULE>(GetClassLongPtrA(window, GCLP_HMODULE));
        if (classModule == GetModuleHandleA(nullptr)) {
            result.Details.push_back(std::string("its window class \"") + name +
                                     "\" is registered with the host's instance (CvpApplication.Instance): "
                                     "register it with the plug-in's own (DllMain's instance) and pass that "
                                     "to CreateMDIWindowA; the host tells a plug-in's windows by their "
                                     "class module, and a class of its instance outlives your library");
        } else if (classModule != item_.Handle.Get()) {
            char path[MAX_PATH] = "";
            GetModuleFileNameA(classModule, path, MAX_PATH);
            result.Details.push_back(std::string("its window class \"") + name + "\" belongs to another module (" +
                                     path + "), not the plug-in: register a class of your own");
        }
        if (!IsWindowVisible(window)) {
            result.Details.push_back("the window is not visible: create it with WS_VISIBLE");
        }
        char line[64];
        std::snprintf(line, sizeof line, " in %.1f ms", milliseconds);
        result.Summary = "opened an MDI child (" + Describe(window) + ")" + line;
    } else {
        result.Summary = "no MDI child window";
    }
    result.State = opened && result.Details.empty() ? TState::Pass : TState::Fail;
    CloseWindow(window);
    return result;
}

TCheckResult TWorker::CheckWindowMdi() {
    TCheckResult result{"window.mdi"};
    const HWND client = host_.Client();
    const HWND own = host_.OpenOwnChild("Host");
    HWND window = nullptr;
    if (!OpenWindow(window, result) || own == nullptr) {
        result.State = TState::Fail;
        result.Summary = "no window to arrange";
        if (own != nullptr) SendMessageA(client, WM_MDIDESTROY, reinterpret_cast<WPARAM>(own), 0);
        CloseWindow(window);
        return result;
    }
    TMdiTrial trial(host_, *this, window, own, result);
    trial.Maximize();
    trial.Restore();
    trial.Activate();
    trial.Tile();

    result.State = result.Details.empty() ? TState::Pass : TState::Fail;
    const std::string steps = trial.Done();
    result.Summary = result.Details.empty() ? "maximizes, restores, activates and tiles through the MDI client"
                                            : "went right: " + (steps.empty() ? std::string("nothing") : steps);
    if (!result.Details.empty()) result.Details.push_back(MdiHint);
    SendMessageA(client, WM_MDIDESTROY, reinterpret_cast<WPARAM>(own), 0);
    CloseWindow(window);
    return result;
}

TCheckResult TWorker::CheckWindowClose() {
    TCheckResult result{"window.close"};
    HWND window = nullptr;
    if (!OpenWindow(window, result)) {
        result.State = TState::Fail;
        result.Summary = "no window to close";
        CloseWindow(window);
        return result;
    }
    TWindowWatch watch(true, [this](const char* what) { Calling(what); });
    Calling("WM_CLOSE");
    SendMessageA(window, WM_CLOSE, 0, 0);
    watch.WaitUntilGone(host_, 3000);
    host_.Pump(30);
    const std::string boxes = Boxes(watch);
    if (!IsWindow(window)) {
        result.State = TState::Pass;
        result.Summary = "WM_CLOSE closed it";
    } else if (IsWindowVisible(window) && Contains(host_.MdiChildren(), window)) {
        result.State = TState::Pass;
        result.Summary = "it refused WM_CLOSE and stays open: the host keeps it, and its library, until it goes";
    } else {
        result.State = TState::Fail;
        result.Summary = "after WM_CLOSE the window still exists but is hidden or no longer in the client";
        result.Details.push_back("the host still counts it as open and keeps the library loaded: let "
                                 "DefMDIChildProc destroy it, or return 0 to stay open");
    }
    if (!boxes.empty()) result.Details.push_back("it asked first: " + boxes);
    CloseWindow(window);
    return result;
}

TCheckResult TWorker::CheckQueryEnd() {
    TCheckResult result{"window.queryend"};
    HWND window = nullptr;
    if (!OpenWindow(window, result)) {
        result.State = TState::Fail;
        result.Summary = "no window to ask";
        CloseWindow(window);
        return result;
    }
    // Step 1 of the host's end: the query to every MDI child of the plug-in, in z-order.
    TWindowWatch queryWatch(true, [this](const char* what) { Calling(what); });
    Calling("WM_QUERYENDSESSION");
    const LRESULT answer = SendMessageA(window, WM_QUERYENDSESSION, 0, 0);
    queryWatch.WaitUntilGone(host_, 3000);
    const bool askedAtQuery = !queryWatch.Seen().empty();
    if (!IsWindow(window)) {
        result.State = TState::Fail;
        result.Summary = "the window destroyed itself at the close query";
        result.Details.push_back("the host sends WM_CLOSE only after every window agreed; answer TRUE and "
                                 "close at WM_CLOSE, since a later window may still stop the host from ending");
        return result;
    }
    if (answer == FALSE) {
        result.State = askedAtQuery ? TState::Pass : TState::Fail;
        result.Summary = askedAtQuery ? "it asked (" + Boxes(queryWatch) + ") and, cancelled, keeps the host open"
                                      : "it answered FALSE without asking: the host can never end while it is open";
        CloseWindow(window);
        return result;
    }
    // Step 2: WM_CLOSE; a window that asked at the query must not ask again.
    TWindowWatch closeWatch(true, [this](const char* what) { Calling(what); });
    Calling("WM_CLOSE");
    SendMessageA(window, WM_CLOSE, 0, 0);
    closeWatch.WaitUntilGone(host_, 3000);
    host_.Pump(20);
    if (askedAtQuery && !closeWatch.Seen().empty()) {
        result.Details.push_back("it asked twice, at the query and at WM_CLOSE: remember the first answer");
    }
    result.State = result.Details.empty() ? TState::Pass : TState::Fail;
    result.Summary = std::string("answered TRUE") + (askedAtQuery ? " after asking" : "") + ", then " +
                     (IsWindow(window) ? "refused WM_CLOSE" : "closed at WM_CLOSE");
    CloseWindow(window);
    return result;
}

bool TWorker::ShowInfo(TCheckResult& result, bool report) {
    SetForegroundWindow(host_.Frame());
    SetActiveWindow(host_.Frame());
    TWindowWatch watch(true, [this](const char* what) { Calling(what); });
    pluginguard::TFault fault;
    Calling(CVP_NAME_SHOWINFODIALOG);
    const TStopwatch stopwatch;
    if (!pluginbinding::CallShowInfoDialog(item_.ShowInfoDialog, fault)) {
        result.Details.push_back(Fault(CVP_NAME_SHOWINFODIALOG, fault));
        return false;
    }
    const double milliseconds = stopwatch.Milliseconds();
    const bool modeless = !watch.Seen().empty() && IsWindow(watch.Seen().front().Window);
    watch.WaitUntilGone(host_, 3000);
    if (watch.Seen().empty()) {
        result.Details.push_back("ShowInfoDialog returned without showing a window");
        return false;
    }
    const TWindowWatch::TSeen& first = watch.Seen().front();
    bool ok = true;
    if (!first.Gone || first.ClosedBy >= 3) {
        ok = false;
        result.Details.push_back("neither Escape nor WM_CLOSE closed its window (" + first.Class + " \"" +
                                 first.Title + "\"): answer IDCANCEL (a dialog box does) or let "
                                 "DefWindowProc destroy it at WM_CLOSE");
    }
    if (!report) return ok;
    char line[64];
    std::snprintf(line, sizeof line, "; %.0f ms until it returned", milliseconds);
    result.Summary = "showed \"" + first.Title + "\" (" + first.Class + "), closed by " +
                     TWindowWatch::StepName(first.ClosedBy) + line;
    if (ok && first.ClosedBy == 2) {
        result.Details.push_back("Escape did not close it, WM_CLOSE did: users expect Escape to close a dialog");
    }
    if (modeless) {
        result.Details.push_back("it stayed open after ShowInfoDialog returned (modeless): the host's loop does "
                                 "not call IsDialogMessage, so Tab and Escape do not work there; use DialogBox");
    }
    if (first.Owner == nullptr) {
        result.Details.push_back("its window has no owner and can fall behind the frame: own it by "
                                 "GetActiveWindow() or CvpApplication.FrameWindow");
    }
    for (std::size_t i = 1; i < watch.Seen().size(); ++i) {
        result.Details.push_back("it showed another window too: " + watch.Seen()[i].Class + " \"" +
                                 watch.Seen()[i].Title + "\"");
    }
    return ok;
}

TCheckResult TWorker::CheckInfoDialog() {
    TCheckResult result{"infodialog"};
    const bool ok = ShowInfo(result, true);
    result.State = ok ? TState::Pass : TState::Fail;
    if (result.Summary.empty()) result.Summary = "no window that closes";
    return result;
}

TCheckResult TWorker::CheckCycles() {
    TCheckResult result{"cycles"};
    const bool windows = item_.Features.ClientWindow && !Avoided(CVP_NAME_SHOWCHILDWINDOW);
    const bool dialogs = item_.Features.InfoDialog && !Avoided(CVP_NAME_SHOWINFODIALOG);
    if (!windows && !dialogs) {
        result.State = TState::Skip;
        result.Summary = "not run: nothing to open";
        return result;
    }
    TCheckResult scratch{"cycles"};
    auto windowCycle = [&] {
        HWND window = nullptr;
        OpenWindow(window, scratch);
        CloseWindow(window);
    };
    // One round first, so that what the plug-in and the system make once is not counted.
    if (windows) windowCycle();
    if (dialogs) ShowInfo(scratch, false);
    host_.Pump(50);
    const TObjectCounts start = CountObjects();
    TObjectCounts afterWindows = start;
    if (windows) {
        for (int i = 0; i < Cycles; ++i) windowCycle();
        host_.Pump(50);
        afterWindows = CountObjects();
    }
    TObjectCounts afterDialogs = afterWindows;
    if (dialogs) {
        for (int i = 0; i < Cycles; ++i) ShowInfo(scratch, false);
        host_.Pump(50);
        afterDialogs = CountObjects();
    }
    auto judge = [&](const char* what, const char* kind, long before, long after, const char* hint) {
        if (after - before >= LeakThreshold) {
            result.Details.push_back(std::string(kind) + " objects grew from " + std::to_string(before) + " to " +
                                     std::to_string(after) + " over " + std::to_string(Cycles) + " " + what +
                                     " (" + std::to_string((after - before + Cycles / 2) / Cycles) +
                                     " a cycle): " + hint);
        }
    };
    const char gdiHint[] = "delete every font, brush, pen and bitmap the window makes when it goes (WM_DESTROY)";
    const char userHint[] = "destroy the icons, menus and windows it makes when it goes";
    if (windows) {
        judge("window opens and closes", "GDI", start.Gdi, afterWindows.Gdi, gdiHint);
        judge("window opens and closes", "USER", start.User, afterWindows.User, userHint);
    }
    if (dialogs) {
        judge("information dialogs", "GDI", afterWindows.Gdi, afterDialogs.Gdi, gdiHint);
        judge("information dialogs", "USER", afterWindows.User, afterDialogs.User, userHint);
    }
    result.State = result.Details.empty() ? TState::Pass : TState::Fail;
    result.Summary = "GDI " + std::to_string(start.Gdi) + " -> " + std::to_string(afterDialogs.Gdi) + ", USER " +
                     std::to_string(start.User) + " -> " + std::to_string(afterDialogs.User) + " over " +
                     std::to_string(Cycles) + (windows ? " window" : "") + (windows && dialogs ? " and" : "") +
                     (dialogs ? " dialog" : "") + " cycles" + start.Method;
    return result;
}

}  // namespace cvpcheck
