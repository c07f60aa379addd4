/*
 * Resizes the control given to SetControl when the user drags the bar or a caller uses MoveBy. A
 * button press stores the mouse position and the control's size, and later mouse moves work out a
 * new size from those two. Both routes end in ResizeTo, which limits the size and applies it as a
 * width or a height depending on the alignment. The drag lasts as long as the window holds the
 * mouse capture.
 */
#include "toolkit/splitter.h"

#include "toolkit/dpi.h"

#include <windowsx.h>

#include <algorithm>

TSplitter::TSplitter(std::string name) : TWinControl(std::move(name)), minSize_(scale(30)) {
    SetAlign(alLeft);
}

void TSplitter::CreateParams(TCreateParams& params) {
    TWinControl::CreateParams(params);
    params.ClassName = Horizontal() ? "CorvantaSplitterWE" : "CorvantaSplitterNS";
    params.Cursor = LoadCursor(nullptr, Horizontal() ? IDC_SIZEWE : IDC_SIZENS);
}

int TSplitter::ControlSize() const {
    return Horizontal() ? control_->Width() : control_->Height();
}

int TSplitter::MaxControlSize() const {
    RECT parent{};
    GetClientRect(GetParent(Handle()), &parent);
    RECT own{};
    GetWindowRect(Handle(), &own);
    MapWindowPoints(nullptr, GetParent(Handle()), reinterpret_cast<POINT*>(&own), 2);
    int beyond = 0;
    switch (Align()) {
    case alLeft: beyond = parent.right - own.right; break;
    case alRight: beyond = own.left - parent.left; break;
    case alTop: beyond = parent.bottom - own.bottom; break;
    default: beyond = own.top - parent.top; break;
    }
    // With a control 200 wide, 500 pixels beyond the splitter and a minimum of 30, the limit is
    // 200 + 500 - 30 = 670. The outer max keeps the result from falling below minSize_ in a
    // cramped parent, since std::clamp needs its upper bound to be at least the lower one.
    return std::max(minSize_, ControlSize() + beyond - minSize_);
}

bool TSplitter::Reversed() const { return Align() == alRight || Align() == alBottom; }

void TSplitter::MoveBy(int delta) {
    if (control_ != nullptr) ResizeTo(ControlSize() + (Reversed() ? -delta : delta));
}

void TSplitter::ResizeTo(int size) {
    if (control_ == nullptr || !control_->Visible()) return;
    size = std::clamp(size, minSize_, MaxControlSize());
    if (Horizontal())
        control_->SetWidth(size);
    else
        control_->SetHeight(size);
}

LRESULT TSplitter::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_LBUTTONDOWN:
        if (control_ == nullptr) break;
        dragging_ = true;
        SetCapture(Handle());
        start_ = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Screen coordinates stay comparable when the splitter itself moves during the drag;
        // client coordinates would shift along with it.
        ClientToScreen(Handle(), &start_);
        startSize_ = ControlSize();
        return 0;
    case WM_MOUSEMOVE:
        if (dragging_) {
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            ClientToScreen(Handle(), &p);
            const int moved = Horizontal() ? p.x - start_.x : p.y - start_.y;
            // The size is taken from the start of the drag, not from the last step, so limiting it
            // on the way adds up no error. Aligned right, a start size of 200 and a move of 15 to
            // the left give 200 + 15 = 215.
            ResizeTo(startSize_ + (Reversed() ? -moved : moved));
        }
        return 0;
    case WM_LBUTTONUP:
        if (dragging_) ReleaseCapture();
        return 0;
    // ReleaseCapture leads here, and so does another window taking the capture, so the drag ends
    // in both cases.
    case WM_CAPTURECHANGED:
        dragging_ = false;
        return 0;
    default:
        break;
    }
    return TWinControl::WndProc(msg, wParam, lParam);
}
