#include "toolkit/dialogform.h"

#include "toolkit/control.h"
#include "toolkit/dpi.h"
#include "toolkit/firewall.h"
#include "toolkit/listbox.h"

#include <vector>

namespace {

const char kDialogClassName[] = "CorvantaDialog";
const char kDialogFontFace[] = "MS Sans Serif";
constexpr int kDialogFontHeight = -11;

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU;
constexpr DWORD kDialogExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;

// The other windows of this thread that take input, disabled while a modal form is shown and
// enabled again when it has closed, whatever way it closes.
class TThreadWindowsDisabled {
  public:
    explicit TThreadWindowsDisabled(HWND except) : except_(except) {
        EnumThreadWindows(GetCurrentThreadId(), &TThreadWindowsDisabled::Collect,
                          reinterpret_cast<LPARAM>(this));
        firewall_.RethrowIfFailed();
        for (HWND wnd : disabled_)
            EnableWindow(wnd, FALSE);
    }
    ~TThreadWindowsDisabled() {
        for (HWND wnd : disabled_) {
            if (IsWindow(wnd)) EnableWindow(wnd, TRUE);
        }
    }
    TThreadWindowsDisabled(const TThreadWindowsDisabled&) = delete;
    TThreadWindowsDisabled& operator=(const TThreadWindowsDisabled&) = delete;

  private:
    static BOOL CALLBACK Collect(HWND wnd, LPARAM self) {
        auto* me = reinterpret_cast<TThreadWindowsDisabled*>(self);
        return me->firewall_.Guard([&] {
            if (wnd != me->except_ && IsWindowVisible(wnd) && IsWindowEnabled(wnd))
                me->disabled_.push_back(wnd);
            return true;
        });
    }

    HWND except_;
    std::vector<HWND> disabled_;
    TCallbackFirewall firewall_;
};

}  // namespace

RECT ScaleDesignRect(int x, int y, int width, int height) {
    return RECT{scale(x), scale(y), scale(x + width), scale(y + height)};
}

TDialogForm::TDialogForm(std::string name)
    : TComponent(std::move(name)), font_(kDialogFontFace, kDialogFontHeight) {}

TDialogForm::~TDialogForm() = default;

void TDialogForm::SetDesignClientSize(int width, int height) {
    clientWidth_ = width;
    clientHeight_ = height;
}

RECT TDialogForm::DesignBounds(int x, int y, int width, int height) const {
    return ScaleDesignRect(borderWidth_ + x, borderWidth_ + y, width, height);
}

void TDialogForm::CreateParams(TCreateParams& params) {
    params.ClassName = kDialogClassName;
    params.ClassStyle = CS_DBLCLKS;
    params.Style = kDialogStyle;
    params.ExStyle = kDialogExStyle;
    RECT frame{0, 0, scale(clientWidth_ + 2 * borderWidth_),
               scale(clientHeight_ + 2 * borderWidth_)};
    AdjustWindowRectEx(&frame, params.Style, FALSE, params.ExStyle);
    params.Width = frame.right - frame.left;
    params.Height = frame.bottom - frame.top;
    params.X = (GetSystemMetrics(SM_CXSCREEN) - params.Width) / 2;
    params.Y = (GetSystemMetrics(SM_CYSCREEN) - params.Height) / 2;
    // Owned by the active window of this thread, so that it stays in front of it.
    params.Parent = GetActiveWindow();
}

TModalResult TDialogForm::ShowModal() {
    Create();
    const HWND active = GetActiveWindow();
    modalResult_ = mrNone;
    modal_ = true;
    {
        TThreadWindowsDisabled others(Handle());
        Show();
        SetActiveWindow(Handle());
        if (const HWND first = GetNextDlgTabItem(Handle(), nullptr, FALSE)) SetFocus(first);
        MSG msg{};
        while (modalResult_ == mrNone && HandleAllocated()) {
            const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
            if (got <= 0) {
                // The program is ending: leave the quit message for the main loop.
                if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
                if (modalResult_ == mrNone) modalResult_ = mrCancel;
                break;
            }
            if (IsShortCut(msg) || PressFocusedButton(msg)) continue;
            if (IsDialogMessageA(Handle(), &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
    // The other windows are enabled again before this one hides, so that the activation
    // returns to the window that was active before.
    if (HandleAllocated()) Hide();
    if (active != nullptr && IsWindow(active)) SetActiveWindow(active);
    modal_ = false;
    return modalResult_;
}

bool TDialogForm::PressFocusedButton(const MSG& msg) {
    // The dialog manager presses only a default button on Enter, and these dialogs have none:
    // Enter presses the button that has the focus, as Space does.
    if (msg.message != WM_KEYDOWN || msg.wParam != VK_RETURN || !IsChild(Handle(), msg.hwnd))
        return false;
    if ((SendMessageA(msg.hwnd, WM_GETDLGCODE, 0, 0) &
         (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) == 0)
        return false;
    SendMessageA(msg.hwnd, BM_CLICK, 0, 0);
    return true;
}

LRESULT TDialogForm::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_DRAWITEM:
        if (ReflectDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) return TRUE;
        break;
    case WM_ACTIVATE:
        // The focus returns to the control that had it when the form was last active.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            if (focus != nullptr && IsChild(Handle(), focus)) lastFocus_ = focus;
        } else if (lastFocus_ != nullptr && IsWindow(lastFocus_) && IsChild(Handle(), lastFocus_)) {
            SetFocus(lastFocus_);
            return 0;
        }
        break;
    default:
        break;
    }
    return TForm::WndProc(msg, wParam, lParam);
}

bool TDialogForm::OnCommand(WORD id, WORD code, HWND control) {
    // A command without a control (the dialog keys' IDOK and IDCANCEL) is left to the default
    // processing, which ignores it: the form shows no menu.
    return TControl::RouteCommand(id, code, control);
}

bool TDialogForm::OnNotify(NMHDR& header, LRESULT& result) {
    return TControl::ReflectNotify(header, result);
}

bool TDialogForm::OnClose() {
    if (modal_) {
        if (modalResult_ == mrNone) modalResult_ = mrCancel;
    } else if (HandleAllocated()) {
        Hide();
    }
    return false;
}
