/*
 * Paints a flat button and turns mouse messages into clicks, using two flags: hot_ for the mouse
 * being over it and pressed_ for a press that began on it. The message handler updates the flags
 * and invalidates the window, and Paint derives the frame from them. A click counts only if both
 * are set when the button is released, so dragging off before letting go cancels it. Mouse and
 * assistive technology both end in Click.
 */
#include "toolkit/speedbutton.h"

#include "base/handles.h"

#include <oleacc.h>

void TSpeedButton::CreateParams(TCreateParams& params) {
    TWinControl::CreateParams(params);
    params.ClassName = "CorvantaSpeedButton";
}

void TSpeedButton::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    if (HandleAllocated()) InvalidateRect(Handle(), nullptr, TRUE);
}

void TSpeedButton::SetCaptionFont(const std::string& face, int designHeight, BYTE charSet) {
    captionFont_ = TFont(face, designHeight, FW_NORMAL, charSet);
    if (HandleAllocated()) InvalidateRect(Handle(), nullptr, TRUE);
}

void TSpeedButton::Click() {
    if (OnClick) OnClick(*this);
}

long TSpeedButton::AccessibleRole() const { return ROLE_SYSTEM_PUSHBUTTON; }

bool TSpeedButton::DoAccessibleDefaultAction() {
    Click();
    return true;
}

bool TSpeedButton::MouseInside() const {
    POINT p{};
    GetCursorPos(&p);
    RECT r{};
    GetWindowRect(Handle(), &r);
    // Both the cursor position and the window rectangle are in screen coordinates, so they compare
    // directly.
    return PtInRect(&r, p) != FALSE;
}

void TSpeedButton::Paint(HDC dc) const {
    RECT r{};
    GetClientRect(Handle(), &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    // While held, the button rises when the mouse is dragged off and sinks again when it returns.
    const bool down = pressed_ && hot_;
    if (down)
        DrawEdge(dc, &r, BDR_SUNKENOUTER, BF_RECT);
    else if (hot_)
        DrawEdge(dc, &r, BDR_RAISEDINNER, BF_RECT);
    if (down) OffsetRect(&r, 1, 1);
    // Without a caption font of its own the button uses the control's general font.
    const HFONT font = captionFont_.Handle() != nullptr ? captionFont_.Handle() : Font();
    const TSelectedObject selected(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(IsWindowEnabled(Handle()) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    DrawTextA(dc, caption_.c_str(), static_cast<int>(caption_.size()), &r,
              DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
}

LRESULT TSpeedButton::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_MOUSEMOVE: {
        const bool inside = MouseInside();
        // A TME_LEAVE request is used up by the one WM_MOUSELEAVE it yields, so it is made anew at
        // each entry.
        if (!hot_ && inside) {
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, Handle(), 0};
            TrackMouseEvent(&track);
        }
        if (inside != hot_) {
            hot_ = inside;
            InvalidateRect(Handle(), nullptr, TRUE);
        }
        return 0;
    }
    case WM_MOUSELEAVE:
        hot_ = false;
        InvalidateRect(Handle(), nullptr, TRUE);
        return 0;
    case WM_LBUTTONDOWN:
    // In a window class that reports double clicks, the second press of a fast pair arrives as
    // this message and must count as a press too.
    case WM_LBUTTONDBLCLK:
        pressed_ = true;
        hot_ = true;
        // Capture keeps moves and the release coming here even when the mouse is outside the
        // window.
        SetCapture(Handle());
        InvalidateRect(Handle(), nullptr, TRUE);
        return 0;
    case WM_LBUTTONUP: {
        // Decided before ReleaseCapture, which sends WM_CAPTURECHANGED at once and so clears
        // pressed_.
        const bool click = pressed_ && hot_;
        pressed_ = false;
        if (GetCapture() == Handle()) ReleaseCapture();
        InvalidateRect(Handle(), nullptr, TRUE);
        // Runs last, so OnClick finds the press ended and the capture released, even if it opens a
        // dialog.
        if (click) Click();
        return 0;
    }
    case WM_CAPTURECHANGED:
        pressed_ = false;
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        const TPaintDC paint(Handle());
        Paint(paint.Get());
        return 0;
    }
    default:
        return TWinControl::WndProc(msg, wParam, lParam);
    }
}
