/*
 * Creates windows, routes their messages to objects and tracks a form's bounds and state.
 * CreateWindowHandle registers the class if needed and passes the object to the system; WindowProc
 * stores it as a window property on WM_NCCREATE, looks it up for later messages and runs WndProc
 * behind the firewall. TForm::Create must come before Show, Hide, the caption and the bounds,
 * which throw without a window. While a form is hidden, hiddenState_ carries the window state
 * between SetWindowState, Hide, WindowState and Show.
 */
#include "toolkit/form.h"

#include "base/exception.h"
#include "toolkit/firewall.h"
#include "base/pathparts.h"
#include "base/programfiles.h"
#include "toolkit/menus.h"

#include <utility>

namespace {

// The window property that binds a window to its object.
const char kBindingProperty[] = "CorvantaWindowObject";
const char kFormClassName[] = "CorvantaForm";

// A function-local static is built on first call, so the title can be set or read even during
// static initialisation.
std::string& TitleStorage() {
    static std::string title;
    return title;
}

// The module that holds this code: the owner of the window classes it registers.
HINSTANCE CodeInstance() {
    HMODULE module = nullptr;
    // The address of this function selects the module, so the answer also holds inside a DLL,
    // where GetModuleHandle(nullptr) would name the executable. The reference count stays
    // unchanged, so nothing has to be released.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&CodeInstance), &module);
    return module;
}

// The system's text for an error code, or "error <code>" when it has none.
std::string SystemErrorText(DWORD code) {
    const std::string text = SystemMessageText(code);
    return text.empty() ? "error " + std::to_string(code) : text;
}

// What a window procedure answers for a message whose handler failed: a failed creation
// for the creation messages, "handled" for everything else.
LRESULT FailedResult(UINT msg) {
    // -1 from WM_CREATE makes the system destroy the window and CreateWindowExA return null.
    // WM_NCCREATE needs 0 (FALSE) for the same effect, which the general answer below already
    // gives.
    if (msg == WM_CREATE) return -1;
    return 0;
}

// A top-level window's normal bounds are kept in workspace coordinates (relative to the
// monitor's work area) unless it is a tool window.
POINT WorkspaceOffset(HWND wnd) {
    POINT offset{0, 0};
    if ((GetWindowLongPtrA(wnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW) != 0) return offset;
    MONITORINFO info{};
    info.cbSize = sizeof info;
    if (GetMonitorInfoA(MonitorFromWindow(wnd, MONITOR_DEFAULTTONEAREST), &info)) {
        // With a 40 pixel taskbar along the top of a monitor at 0,0, rcWork.top is 40 and the
        // offset is 0,40; with the taskbar at the bottom it is 0,0.
        offset.x = info.rcWork.left - info.rcMonitor.left;
        offset.y = info.rcWork.top - info.rcMonitor.top;
    }
    return offset;
}

}  // namespace

void SetApplicationTitle(const std::string& title) { TitleStorage() = title; }

std::string ApplicationTitle() {
    if (!TitleStorage().empty()) return TitleStorage();
    return BaseName(ExecutablePath());
}

void ShowErrorBox(HWND owner, const std::string& text) {
    MessageBoxA(owner, text.c_str(), ApplicationTitle().c_str(), MB_OK | MB_ICONERROR);
}

// TWindow

TWindow::~TWindow() { Detach(); }

TWindow* TWindow::FromHandle(HWND wnd) {
    if (wnd == nullptr) return nullptr;
    return static_cast<TWindow*>(GetPropA(wnd, kBindingProperty));
}

void TWindow::Detach() {
    if (handle_ == nullptr) return;
    // The property is removed only while it still names this object, so a binding to another
    // object survives.
    if (FromHandle(handle_) == this) RemovePropA(handle_, kBindingProperty);
    handle_ = nullptr;
}

void TWindow::CreateWindowHandle(const TCreateParams& params) {
    const HINSTANCE instance = CodeInstance();
    WNDCLASSEXA existing{};
    existing.cbSize = sizeof existing;
    // A class is registered once per name. Later windows of that class get the style, icon, cursor
    // and background of the first one; their own values in params have no effect.
    if (GetClassInfoExA(instance, params.ClassName.c_str(), &existing)) {
        // With a foreign window procedure the object would never be bound and its handlers never
        // run, hence the refusal.
        if (existing.lpfnWndProc != &TWindow::WindowProc)
            throw ECorvantaError("Window class " + params.ClassName + " belongs to another window");
    } else {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.style = params.ClassStyle;
        wc.lpfnWndProc = &TWindow::WindowProc;
        wc.hInstance = instance;
        wc.hIcon = params.Icon;
        wc.hCursor = params.Cursor != nullptr ? params.Cursor : LoadCursor(nullptr, IDC_ARROW);
        wc.hbrBackground = params.Background;
        wc.lpszClassName = params.ClassName.c_str();
        if (RegisterClassExA(&wc) == 0)
            throw ECorvantaError("Cannot register window class " + params.ClassName + ": " +
                                SystemErrorText(GetLastError()));
    }

    // Tells WindowProc to keep a handler's exception for this call instead of showing it in an
    // error box.
    creating_ = true;
    creationError_ = nullptr;
    const HWND wnd = CreateWindowExA(params.ExStyle, params.ClassName.c_str(),
                                     params.Caption.c_str(), params.Style, params.X, params.Y,
                                     params.Width, params.Height, params.Parent, params.Menu,
                                     instance, this);
    // Read straight after the creation, before another system call can overwrite the code.
    const DWORD error = GetLastError();
    creating_ = false;
    // A handler's own exception goes before the general creation error, since it names the actual
    // cause. The exchange empties creationError_ so that it cannot be raised twice.
    if (creationError_) std::rethrow_exception(std::exchange(creationError_, nullptr));
    if (wnd == nullptr)
        throw ECorvantaError("Cannot create window " + params.ClassName + ": " +
                            SystemErrorText(error));
}

LRESULT CALLBACK TWindow::WindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    TWindow* self = nullptr;
    if (msg == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        self = static_cast<TWindow*>(create->lpCreateParams);
        if (self != nullptr) {
            // Bound before WndProc sees the message: DefaultProc passes handle_ on, and
            // CreateWindowExA has not returned the handle yet.
            self->handle_ = wnd;
            SetPropA(wnd, kBindingProperty, self);
        }
    } else {
        self = FromHandle(wnd);
    }
    // Reached by messages that arrive before WM_NCCREATE, such as WM_GETMINMAXINFO, and by those
    // that follow Detach().
    if (self == nullptr) return DefWindowProcA(wnd, msg, wParam, lParam);

    // Only the first exception during creation is kept; a further one is reported at once.
    const LRESULT result = Firewall(
        FailedResult(msg), [&] { return self->WndProc(msg, wParam, lParam); },
        [self](const std::exception_ptr& error) {
            // While the window is being created, the creating call raises it again.
            if (self->creating_ && !self->creationError_)
                self->creationError_ = error;
            else
                self->ReportException(ExceptionText(error));
        });
    // The object is used again after WndProc has returned, so a handler must not delete it while
    // its message is being processed.
    if (msg == WM_NCDESTROY) self->Detach();
    return result;
}

LRESULT TWindow::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_INITMENUPOPUP:
    case WM_MEASUREITEM:
    case WM_DRAWITEM:
        // The pop-up menu this window owns while it is on screen: its opening and pictures.
        if (TMenuItem* menu = TMenuItem::TrackedMenu(handle_)) {
            LRESULT result = 0;
            if (menu->HandleMenuMessage(msg, wParam, lParam, result)) return result;
        }
        break;
    case WM_CREATE:
        OnCreate();
        break;
    case WM_CLOSE:
        // Returning here skips DefWindowProcA, which is what would destroy the window.
        if (!OnClose()) return 0;
        break;
    case WM_DESTROY:
        OnDestroy();
        break;
    case WM_SIZE:
        OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        break;
    case WM_COMMAND:
        if (OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam))) return 0;
        break;
    case WM_NOTIFY: {
        LRESULT result = 0;
        if (OnNotify(*reinterpret_cast<NMHDR*>(lParam), result)) return result;
        break;
    }
    case WM_DPICHANGED:
        OnDpiChanged(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
        return 0;
    default:
        break;
    }
    return DefaultProc(msg, wParam, lParam);
}

// Only the window moves here; the resolution that scale() uses stays as it was until
// SetPixelsPerInch is called.
void TWindow::OnDpiChanged(int /*dpi*/, const RECT& suggested) {
    SetWindowPos(handle_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT TWindow::DefaultProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(handle_, msg, wParam, lParam);
}

void TWindow::ReportException(const std::string& text) { ShowErrorBox(handle_, text); }

void TWindow::ReportFor(HWND wnd, const std::string& text) {
    // GA_ROOT follows the parent chain but not owners, so a control in an owned dialog reports to
    // the dialog.
    const HWND root = GetAncestor(wnd, GA_ROOT);
    if (TWindow* const owner = FromHandle(root))
        owner->ReportException(text);
    else
        ShowErrorBox(root, text);
}

// TForm

TForm::~TForm() {
    // Copied first because Detach() clears handle_; the base destructor then finds nothing left to
    // unbind.
    const HWND wnd = Handle();
    if (wnd == nullptr) return;
    Detach();
    DestroyWindow(wnd);
}

void TForm::CreateParams(TCreateParams& params) {
    params.ClassName = kFormClassName;
    params.Style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
}

void TForm::Create() {
    if (HandleAllocated()) return;
    TCreateParams params;
    CreateParams(params);
    CreateWindowHandle(params);
}

void TForm::Destroy() {
    // WM_NCDESTROY arrives within this call and clears the handle, so Create() can make a new
    // window afterwards.
    if (HandleAllocated()) DestroyWindow(Handle());
}

HWND TForm::RequireHandle() const {
    if (!HandleAllocated()) throw ECorvantaError("The form has no window");
    return Handle();
}

void TForm::Show() {
    const HWND wnd = RequireHandle();
    // Runs before hiddenState_ is read, so a SetWindowState call in OnShow still decides the
    // command below. A form that is already visible gets no OnShow.
    if (!IsWindowVisible(wnd)) OnShow();
    int command = SW_SHOW;
    if (hiddenState_) {
        switch (*hiddenState_) {
        case wsNormal:
            command = SW_SHOWNORMAL;
            break;
        case wsMinimized:
            command = SW_SHOWMINIMIZED;
            break;
        case wsMaximized:
            command = SW_SHOWMAXIMIZED;
            break;
        }
        // From here on the window itself holds the state; a leftover value would be applied again
        // by a later Show().
        hiddenState_.reset();
    }
    ShowWindow(wnd, command);
}

void TForm::Hide() {
    const HWND wnd = RequireHandle();
    if (!IsWindowVisible(wnd)) return;
    // A form hidden while maximized stores wsMaximized, and Show() then uses SW_SHOWMAXIMIZED.
    hiddenState_ = WindowState();
    ShowWindow(wnd, SW_HIDE);
}

bool TForm::Visible() const { return HandleAllocated() && IsWindowVisible(Handle()); }

// SendMessageA returns after OnClose has answered, so the window may already be destroyed when
// Close() returns.
void TForm::Close() { SendMessageA(RequireHandle(), WM_CLOSE, 0, 0); }

std::string TForm::Caption() const {
    const HWND wnd = RequireHandle();
    // One extra character for the terminating null. The reported length may exceed the real one,
    // so the text is cut to the count actually copied: "Log" needs a buffer of 4 and ends with
    // size 3.
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(wnd)) + 1, '\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextA(wnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

void TForm::SetCaption(const std::string& caption) {
    SetWindowTextA(RequireHandle(), caption.c_str());
}

RECT TForm::NormalBounds() const {
    const HWND wnd = RequireHandle();
    RECT bounds{};
    if (!IsIconic(wnd) && !IsZoomed(wnd)) {
        GetWindowRect(wnd, &bounds);
        return bounds;
    }
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(wnd, &placement);
    bounds = placement.rcNormalPosition;
    // Turns workspace into screen coordinates: with a work area starting 40 pixels down, a stored
    // top of 100 becomes 140, comparable with what GetWindowRect gives above.
    const POINT offset = WorkspaceOffset(wnd);
    OffsetRect(&bounds, offset.x, offset.y);
    return bounds;
}

void TForm::SetNormalBounds(const RECT& bounds) {
    const HWND wnd = RequireHandle();
    if (!IsIconic(wnd) && !IsZoomed(wnd)) {
        SetWindowPos(wnd, nullptr, bounds.left, bounds.top, bounds.right - bounds.left,
                     bounds.bottom - bounds.top, SWP_NOZORDER | SWP_NOACTIVATE);
        return;
    }
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    // Read first so that the minimized and maximized positions and the flags go back unchanged.
    GetWindowPlacement(wnd, &placement);
    placement.rcNormalPosition = bounds;
    const POINT offset = WorkspaceOffset(wnd);
    // The reverse of NormalBounds(): screen top 140 is stored as 100. Without it the restored
    // window would drift by the offset on every read and write.
    OffsetRect(&placement.rcNormalPosition, -offset.x, -offset.y);
    // SetWindowPlacement also applies showCmd, so it must repeat the present state or setting the
    // bounds would show or restore the window. A visible window that is not minimized is maximized
    // here, because the normal case has returned above.
    if (!IsWindowVisible(wnd))
        placement.showCmd = SW_HIDE;
    else
        placement.showCmd = IsIconic(wnd) ? SW_SHOWMINNOACTIVE : SW_SHOWMAXIMIZED;
    SetWindowPlacement(wnd, &placement);
}

int TForm::Left() const { return NormalBounds().left; }
int TForm::Top() const { return NormalBounds().top; }
int TForm::Width() const {
    const RECT r = NormalBounds();
    return r.right - r.left;
}
int TForm::Height() const {
    const RECT r = NormalBounds();
    return r.bottom - r.top;
}

// Moves the form rather than its edge: from left 100 and right 500, SetLeft(150) keeps the width
// of 400 and puts the right edge at 550.
void TForm::SetLeft(int left) {
    const RECT r = NormalBounds();
    SetBounds(left, r.top, r.right - r.left, r.bottom - r.top);
}
void TForm::SetTop(int top) {
    const RECT r = NormalBounds();
    SetBounds(r.left, top, r.right - r.left, r.bottom - r.top);
}
void TForm::SetWidth(int width) {
    const RECT r = NormalBounds();
    SetBounds(r.left, r.top, width, r.bottom - r.top);
}
void TForm::SetHeight(int height) {
    const RECT r = NormalBounds();
    SetBounds(r.left, r.top, r.right - r.left, height);
}

void TForm::SetBounds(int left, int top, int width, int height) {
    SetNormalBounds(RECT{left, top, left + width, top + height});
}

TWindowState TForm::WindowState() const {
    const HWND wnd = RequireHandle();
    // A hidden form answers with the state it will be shown in; without a remembered one, the
    // window's own style decides.
    if (!IsWindowVisible(wnd) && hiddenState_) return *hiddenState_;
    if (IsIconic(wnd)) return wsMinimized;
    if (IsZoomed(wnd)) return wsMaximized;
    return wsNormal;
}

void TForm::SetWindowState(TWindowState state) {
    const HWND wnd = RequireHandle();
    // ShowWindow would make a hidden form visible, so the state is only noted for Show().
    if (!IsWindowVisible(wnd)) {
        hiddenState_ = state;
        return;
    }
    hiddenState_.reset();
    switch (state) {
    case wsMaximized:
        if (!IsZoomed(wnd)) ShowWindow(wnd, SW_MAXIMIZE);
        break;
    case wsMinimized:
        if (!IsIconic(wnd)) ShowWindow(wnd, SW_MINIMIZE);
        break;
    case wsNormal:
        // A window minimized from the maximized state first returns to that state.
        if (IsIconic(wnd)) ShowWindow(wnd, SW_SHOWNORMAL);
        // Tested anew after the call above, since restoring may have left the window maximized; a
        // second call then brings it to normal.
        if (IsZoomed(wnd)) ShowWindow(wnd, SW_SHOWNORMAL);
        break;
    }
}
