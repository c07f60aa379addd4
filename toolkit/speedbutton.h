// A flat button: no frame until the mouse is over it, then a raised one, sunken while it is
// held down. It shows a caption in a font of its own (a symbol font draws small pictures).
#pragma once

#include "toolkit/control.h"
#include "toolkit/font.h"

#include <string>

class TSpeedButton : public TWinControl {
public:
    explicit TSpeedButton(std::string name = {}) : TWinControl(std::move(name)) {}

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);
    // The caption's font: a face at a design height (see TFont) and its character set.
    void SetCaptionFont(const std::string& face, int designHeight, BYTE charSet);
    HFONT CaptionFont() const { return captionFont_.Handle(); }

    TNotifyEvent OnClick;
    // Runs OnClick, as a click with the mouse does.
    void Click();

    // A push button to assistive technology; name it (SetAccessibleName) when its caption is
    // a symbol.
    long AccessibleRole() const override;
    bool DoAccessibleDefaultAction() override;

protected:
    void CreateParams(TCreateParams& params) override;
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc) const;
    bool MouseInside() const;

    std::string caption_;
    TFont captionFont_;
    bool hot_ = false;
    bool pressed_ = false;
};
