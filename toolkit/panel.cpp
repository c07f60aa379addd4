/*
 * Draws a panel's background, bevels and caption and lays out the controls it holds. The setters
 * store a value and then refresh: those that change the inner space call Realign before Redraw,
 * the others only Redraw. ContentRect and Paint both count one pixel for each bevel plus the
 * border width, so the two must change together to keep children and caption inside the frame.
 */
#include "toolkit/panel.h"

#include "base/handles.h"

namespace {

// Expects a bevel other than bvNone, which would come out as raised; Paint tests for it first.
UINT EdgeOf(TBevelCut bevel, bool outer) {
    if (bevel == bvLowered) return outer ? BDR_SUNKENOUTER : BDR_SUNKENINNER;
    return outer ? BDR_RAISEDOUTER : BDR_RAISEDINNER;
}

}  // namespace

void TPanel::CreateParams(TCreateParams& params) {
    TWinControl::CreateParams(params);
    params.ClassName = "CorvantaPanel";
    // A container: the dialog manager steps into it, so Tab reaches the buttons it holds.
    params.ExStyle |= WS_EX_CONTROLPARENT;
}

void TPanel::Redraw() {
    if (HandleAllocated()) InvalidateRect(Handle(), nullptr, TRUE);
}

void TPanel::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    Redraw();
}

void TPanel::SetAlignment(TTextAlignment alignment) {
    alignment_ = alignment;
    Redraw();
}

void TPanel::SetBevelInner(TBevelCut bevel) {
    bevelInner_ = bevel;
    Realign();
    Redraw();
}

void TPanel::SetBevelOuter(TBevelCut bevel) {
    bevelOuter_ = bevel;
    Realign();
    Redraw();
}

void TPanel::SetBorderWidth(int width) {
    borderWidth_ = width;
    Realign();
    Redraw();
}

void TPanel::InsertControl(TControl& control) {
    // The panel keeps a pointer without owning the control. The order of insertion is the order in
    // which ArrangeControls receives them.
    controls_.push_back(&control);
    control.SetContainer(this);
}

RECT TPanel::ContentRect() const {
    RECT r{0, 0, Width(), Height()};
    if (HandleAllocated()) GetClientRect(Handle(), &r);
    const int bevels = (bevelOuter_ != bvNone ? 1 : 0) + (bevelInner_ != bvNone ? 1 : 0);
    // Negative amounts shrink the rectangle: a 100 x 50 panel with one bevel and a border of 2
    // leaves 3, 3 to 97, 47.
    InflateRect(&r, -(bevels + borderWidth_), -(bevels + borderWidth_));
    return r;
}

void TPanel::Realign() {
    if (HandleAllocated()) ArrangeControls(controls_, ContentRect());
}

void TPanel::Paint(HDC dc) const {
    RECT r{};
    GetClientRect(Handle(), &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    if (bevelOuter_ != bvNone) {
        DrawEdge(dc, &r, EdgeOf(bevelOuter_, true), BF_RECT);
        // Each edge drawn here is a single line one pixel wide, so the next bevel or the caption
        // starts one pixel further in.
        InflateRect(&r, -1, -1);
    }
    if (bevelInner_ != bvNone) {
        DrawEdge(dc, &r, EdgeOf(bevelInner_, false), BF_RECT);
        InflateRect(&r, -1, -1);
    }
    if (caption_.empty()) return;
    InflateRect(&r, -borderWidth_, -borderWidth_);
    const TSelectedObject selected(dc, Font());
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
    UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
    format |= alignment_ == taLeftJustify ? DT_LEFT : alignment_ == taCenter ? DT_CENTER : DT_RIGHT;
    DrawTextA(dc, caption_.c_str(), static_cast<int>(caption_.size()), &r, format);
}

LRESULT TPanel::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SIZE:
        Realign();
        // Bevels and an aligned caption depend on the whole size, so repainting only the newly
        // uncovered strip would leave old edges behind.
        InvalidateRect(Handle(), nullptr, TRUE);
        return 0;
    case WM_ERASEBKGND:
        // Paint fills the entire client area itself; erasing beforehand would only add flicker.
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
