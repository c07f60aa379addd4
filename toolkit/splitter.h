// A splitter: a thin bar beside a control that the user drags to resize that control. The
// control follows the mouse while dragging (live resize).
#pragma once

#include "toolkit/control.h"

#include <string>

class TSplitter : public TWinControl {
public:
    explicit TSplitter(std::string name = {});

    // The control it resizes: the one it stands beside, on the side its alignment names.
    TControl* Control() const { return control_; }
    void SetControl(TControl* control) { control_ = control; }
    // The smallest size the control and the area beyond the splitter keep, in pixels.
    int MinSize() const { return minSize_; }
    void SetMinSize(int size) { minSize_ = size; }

    // Moves the splitter by delta pixels (right or down is positive), as dragging does.
    void MoveBy(int delta);

protected:
    void CreateParams(TCreateParams& params) override;
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    bool Horizontal() const { return Align() == alLeft || Align() == alRight; }
    // Aligned right or bottom: moving right or down makes the control smaller.
    bool Reversed() const;
    void ResizeTo(int size);
    int ControlSize() const;
    // The size the control may grow to: the room beyond the splitter down to MinSize.
    int MaxControlSize() const;

    TControl* control_ = nullptr;
    int minSize_;
    bool dragging_ = false;
    POINT start_{};
    int startSize_ = 0;
};
