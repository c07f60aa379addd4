// Helpers for tests of forms: message pumping and the normal bounds of a form.
#pragma once

#include "toolkit/form.h"

#include <gtest/gtest.h>

namespace testform {

// Handles the messages waiting for this thread.
inline void Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

// The form's normal bounds, as the form reports them.
inline void ExpectBounds(const TForm& form, int left, int top, int width, int height) {
    EXPECT_EQ(form.Left(), left);
    EXPECT_EQ(form.Top(), top);
    EXPECT_EQ(form.Width(), width);
    EXPECT_EQ(form.Height(), height);
}

// The window's rectangle on the screen.
inline RECT ScreenRect(const TForm& form) {
    RECT r{};
    GetWindowRect(form.Handle(), &r);
    return r;
}

// A form at a known place: left 100, top 120, width 400, height 300, normal and hidden.
class PlacedForm : public TForm {
public:
    PlacedForm() {
        Create();
        SetBounds(100, 120, 400, 300);
    }
};

}  // namespace testform
