#include "toolkit/control.h"

#include "base/exception.h"
#include "toolkit/firewall.h"
#include "toolkit/form.h"
#include "toolkit/menus.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

namespace {

// The window property that binds a window to its control.
const char kControlProperty[] = "CorvantaControl";

// The windows of common controls that their controls subclassed, each with its control (null
// once the control is gone while another subclass lies above its procedure) and the procedure
// it had before. Subclassed the classic way, not with SetWindowSubclass: that one finds its
// chain through a window property at every message, which under Wine asks the window server
// each time (a tenth of a millisecond a message: filling a tree of 500 nodes took 75 ms); the
// lookup here costs next to nothing on any platform. The controls' windows belong to the
// thread that made them, but a control may be made on any thread: the table is locked.
class TSubclassTable {
public:
    struct TEntry {
        TCommonControl* Control = nullptr;
        WNDPROC Previous = nullptr;
        // The window's character set, which its messages keep through the subclass (the
        // common controls' is Unicode; the system's own classes made through the ANSI calls
        // have ANSI windows).
        bool Unicode = false;

        LRESULT CallPrevious(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) const {
            return Unicode ? CallWindowProcW(Previous, wnd, msg, wParam, lParam)
                           : CallWindowProcA(Previous, wnd, msg, wParam, lParam);
        }
    };

    void Add(HWND wnd, const TEntry& entry) {
        const TLock lock(lock_, true);
        entries_[wnd] = entry;
    }
    TEntry Find(HWND wnd) const {
        const TLock lock(lock_, false);
        const auto it = entries_.find(wnd);
        return it != entries_.end() ? it->second : TEntry{};
    }
    void SetControl(HWND wnd, TCommonControl* control) {
        const TLock lock(lock_, true);
        const auto it = entries_.find(wnd);
        if (it != entries_.end()) it->second.Control = control;
    }
    void Remove(HWND wnd) {
        const TLock lock(lock_, true);
        entries_.erase(wnd);
    }

private:
    class TLock {
    public:
        TLock(SRWLOCK& lock, bool exclusive) : lock_(lock), exclusive_(exclusive) {
            exclusive ? AcquireSRWLockExclusive(&lock_) : AcquireSRWLockShared(&lock_);
        }
        ~TLock() { exclusive_ ? ReleaseSRWLockExclusive(&lock_) : ReleaseSRWLockShared(&lock_); }
        TLock(const TLock&) = delete;
        TLock& operator=(const TLock&) = delete;

    private:
        SRWLOCK& lock_;
        bool exclusive_;
    };

    mutable SRWLOCK lock_ = SRWLOCK_INIT;
    std::unordered_map<HWND, TEntry> entries_;
};

TSubclassTable& Subclassed() {
    static TSubclassTable table;
    return table;
}

// The window's procedure, and setting it, in the window's character set.
WNDPROC WindowProcedure(HWND wnd, bool unicode) {
    return reinterpret_cast<WNDPROC>(unicode ? GetWindowLongPtrW(wnd, GWLP_WNDPROC)
                                             : GetWindowLongPtrA(wnd, GWLP_WNDPROC));
}
void SetWindowProcedure(HWND wnd, bool unicode, WNDPROC procedure) {
    const LONG_PTR value = reinterpret_cast<LONG_PTR>(procedure);
    if (unicode)
        SetWindowLongPtrW(wnd, GWLP_WNDPROC, value);
    else
        SetWindowLongPtrA(wnd, GWLP_WNDPROC, value);
}

// Puts back the procedure wnd had before, when the subclass's own is still the window's.
// False when another subclass lies above it (which then still calls it).
bool Unsubclass(HWND wnd, WNDPROC own, const TSubclassTable::TEntry& entry) {
    if (WindowProcedure(wnd, entry.Unicode) != own) return false;
    SetWindowProcedure(wnd, entry.Unicode, entry.Previous);
    return true;
}

}  // namespace

RECT ArrangeControls(const std::vector<TControl*>& controls, RECT area) {
    constexpr std::array order{alTop, alBottom, alLeft, alRight, alClient};
    for (const TAlign align : order) {
        for (TControl* c : controls) {
            if (c->Align() != align || !c->Visible()) continue;
            RECT r = area;
            switch (align) {
            case alTop:
                // The edge is clamped to what is left. In an area 50 high, two top controls of
                // height 30 get 0 to 30 and 30 to 50; the second is cut to 20, and a client
                // control after them gets no height.
                r.bottom = std::min(area.bottom, area.top + c->Height());
                area.top = r.bottom;
                break;
            case alBottom:
                r.top = std::max(area.top, area.bottom - c->Height());
                area.bottom = r.top;
                break;
            case alLeft:
                r.right = std::min(area.right, area.left + c->Width());
                area.left = r.right;
                break;
            case alRight:
                r.left = std::max(area.left, area.right - c->Width());
                area.right = r.left;
                break;
            // A client control takes the whole remainder but does not shrink area, so several of
            // them get the same rectangle and the returned area still includes it.
            default:
                break;
            }
            c->Place(r);
        }
    }
    return area;
}

// TControl

TControl* TControl::FromHandle(HWND wnd) {
    if (wnd == nullptr) return nullptr;
    return static_cast<TControl*>(GetPropA(wnd, kControlProperty));
}

void TControl::Bind(HWND wnd) {
    SetPropA(wnd, kControlProperty, this);
    // A secondary window gets only the property; bounds and visibility belong to the control's own
    // window. Handle() must therefore already return wnd when the main window is bound.
    if (wnd != Handle()) return;
    ApplyBounds();
    ShowWindow(wnd, visible_ ? SW_SHOWNA : SW_HIDE);
}

void TControl::Unbind(HWND wnd) {
    // The property is removed only while it still points here, so a window since bound to another
    // control keeps that binding.
    if (FromHandle(wnd) == this) RemovePropA(wnd, kControlProperty);
}

void TControl::ApplyBounds() {
    if (const HWND wnd = Handle())
        SetWindowPos(wnd, nullptr, left_, top_, width_, height_, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TControl::Changed() {
    if (container_ != nullptr) container_->Realign();
}

void TControl::SetAlign(TAlign align) {
    if (align_ == align) return;
    align_ = align;
    Changed();
}

void TControl::SetVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    if (const HWND wnd = Handle()) ShowWindow(wnd, visible ? SW_SHOWNA : SW_HIDE);
    Changed();
}

void TControl::SetWidth(int width) {
    if (width_ == width) return;
    width_ = width;
    ApplyBounds();
    Changed();
}

void TControl::SetHeight(int height) {
    if (height_ == height) return;
    height_ = height;
    ApplyBounds();
    Changed();
}

void TControl::Place(const RECT& bounds) {
    left_ = bounds.left;
    top_ = bounds.top;
    const int width = bounds.right - bounds.left;
    const int height = bounds.bottom - bounds.top;
    // The wanted size across the docking edge is kept even when the window gets less: a top
    // control of height 30 squeezed to 20 still stores 30 and grows back when there is room.
    // Changed is not called, as that would re-enter the container during its layout.
    if (align_ != alLeft && align_ != alRight) width_ = width;
    if (align_ != alTop && align_ != alBottom) height_ = height;
    if (const HWND wnd = Handle())
        SetWindowPos(wnd, nullptr, left_, top_, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

bool TControl::ReflectNotify(NMHDR& header, LRESULT& result) {
    // The sender may be a secondary window bound to the control, such as a tool tip; its
    // notifications reach the same Notify.
    TControl* control = FromHandle(header.hwndFrom);
    return control != nullptr && control->Notify(header, result);
}

void TControl::SetControlId(WORD id) {
    if (id < FirstId || id > LastId)
        throw ECorvantaError("The control identifier " + std::to_string(id) + " of " + Name() +
                            " is out of range");
    id_ = id;
    // From now on every window created for this control uses this identifier, without a check for
    // siblings that have it too.
    automaticId_ = false;
    if (const HWND wnd = Handle()) SetWindowLongPtrA(wnd, GWLP_ID, id);
}

WORD TControl::IdForNewWindow(HWND parent) {
    if (!automaticId_) return id_;
    id_ = 0;
    // Searched afresh for each new window: with 0x8000 and 0x8001 taken, the result is 0x8002.
    // Without a parent, or with the range used up, it stays 0. LastId lies below the WORD maximum,
    // so the counter cannot wrap.
    for (WORD id = FirstAutomaticId; parent != nullptr && id <= LastId; ++id) {
        if (GetDlgItem(parent, id) == nullptr) {
            id_ = id;
            break;
        }
    }
    return id_;
}

bool TControl::RouteCommand(WORD id, WORD code, HWND wnd) {
    if (wnd == nullptr) return false;
    TControl* control = FromHandle(wnd);
    return control != nullptr && control->Command(id, code);
}

// TWinControl

TWinControl::~TWinControl() {
    // The window can outlive the object, and FromHandle must not return a dead control. This
    // cannot wait for TControl's destructor, where Handle() is pure virtual.
    if (const HWND wnd = TWindow::Handle()) Unbind(wnd);
}

void TWinControl::CreateParams(TCreateParams& params) {
    params.Style = WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    params.X = 0;
    params.Y = 0;
    params.Width = Width();
    params.Height = Height();
}

void TWinControl::CreateHandle(HWND parent, HFONT font) {
    font_ = font;
    TCreateParams params;
    CreateParams(params);
    // Set after CreateParams, so an override cannot replace the parent or identifier. For a child
    // window the menu parameter carries the control identifier.
    params.Parent = parent;
    params.Menu = reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IdForNewWindow(parent)));
    CreateWindowHandle(params);
    Bind(TWindow::Handle());
}

LRESULT TWinControl::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SETFONT:
        font_ = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) InvalidateRect(Handle(), nullptr, TRUE);
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(font_);
    case WM_GETOBJECT: {
        LRESULT result = 0;
        if (AnswerGetObject(*this, Handle(), wParam, lParam, result)) return result;
        return TWindow::WndProc(msg, wParam, lParam);
    }
    default:
        return TWindow::WndProc(msg, wParam, lParam);
    }
}

bool TWinControl::OnCommand(WORD id, WORD code, HWND control) {
    return RouteCommand(id, code, control);
}

bool TWinControl::OnNotify(NMHDR& header, LRESULT& result) {
    return ReflectNotify(header, result);
}

// TCommonControl

TCommonControl::~TCommonControl() {
    if (handle_ == nullptr) return;
    const TSubclassTable::TEntry entry = Subclassed().Find(handle_);
    if (entry.Previous != nullptr && Unsubclass(handle_, &TCommonControl::SubclassProc, entry))
        Subclassed().Remove(handle_);
    else
        Subclassed().SetControl(handle_, nullptr);  // passes every message on from now on
    Unbind(handle_);
}

void TCommonControl::CreateCommon(const char* className, DWORD style, DWORD exStyle, HWND parent,
                                  HFONT font) {
    const HMENU id = reinterpret_cast<HMENU>(static_cast<UINT_PTR>(IdForNewWindow(parent)));
    const HWND wnd = CreateWindowExA(exStyle, className, "", style & ~WS_VISIBLE, 0, 0, Width(),
                                     Height(), parent, id, GetModuleHandleA(nullptr), nullptr);
    if (wnd == nullptr)
        throw ECorvantaError(std::string("Cannot create a control of class ") + className);
    handle_ = wnd;
    const bool unicode = IsWindowUnicode(wnd) != FALSE;
    Subclassed().Add(wnd, {this, WindowProcedure(wnd, unicode), unicode});
    SetWindowProcedure(wnd, unicode, &TCommonControl::SubclassProc);
    if (font != nullptr) SendMessageA(wnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    Bind(wnd);
}

LRESULT CALLBACK TCommonControl::SubclassProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    const TSubclassTable::TEntry entry = Subclassed().Find(wnd);
    // Not one of the table's (it cannot be, while this procedure is the window's).
    if (entry.Previous == nullptr) return DefWindowProcA(wnd, msg, wParam, lParam);
    TCommonControl* const self = entry.Control;
    if (msg == WM_NCDESTROY) {
        Unsubclass(wnd, &TCommonControl::SubclassProc, entry);
        Subclassed().Remove(wnd);
        if (self != nullptr) {
            self->Unbind(wnd);
            self->handle_ = nullptr;
        }
        return entry.CallPrevious(wnd, msg, wParam, lParam);
    }
    if (self == nullptr) return entry.CallPrevious(wnd, msg, wParam, lParam);
    // A message the control keeps, or one whose handler failed, is answered here.
    const std::optional<LRESULT> answer = Firewall(
        std::optional<LRESULT>(0),
        [&]() -> std::optional<LRESULT> {
            LRESULT result = 0;
            if (msg == WM_GETOBJECT && AnswerGetObject(*self, wnd, wParam, lParam, result))
                return result;
            if (self->Message(msg, wParam, lParam, result)) return result;
            return std::nullopt;
        },
        [wnd](const std::exception_ptr& error) { TWindow::ReportFor(wnd, ExceptionText(error)); });
    if (answer) return *answer;
    return entry.CallPrevious(wnd, msg, wParam, lParam);
}
