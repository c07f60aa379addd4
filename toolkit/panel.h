// A panel: a plain area of the form with optional bevels, a caption and aligned child
// controls of its own.
#pragma once

#include "toolkit/control.h"

#include <string>
#include <vector>

enum class TBevelCut { bvNone, bvLowered, bvRaised };
using enum TBevelCut;

enum class TTextAlignment { taLeftJustify, taCenter, taRightJustify };
using enum TTextAlignment;

class TPanel : public TWinControl, public TContainer {
public:
    explicit TPanel(std::string name = {}) : TWinControl(std::move(name)) {}

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);
    TTextAlignment Alignment() const { return alignment_; }
    void SetAlignment(TTextAlignment alignment);
    TBevelCut BevelInner() const { return bevelInner_; }
    void SetBevelInner(TBevelCut bevel);
    TBevelCut BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TBevelCut bevel);
    // Space between the bevels and the inside, in pixels.
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int width);

    // Adds a child control placed by this panel (its window is created by the caller, with
    // this panel's window as parent).
    void InsertControl(TControl& control);
    // The inside of the panel, within bevels and border, in client coordinates.
    RECT ContentRect() const;
    void Realign() override;

protected:
    void CreateParams(TCreateParams& params) override;
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint(HDC dc) const;
    void Redraw();

    std::string caption_;
    TTextAlignment alignment_ = taCenter;
    TBevelCut bevelInner_ = bvNone;
    TBevelCut bevelOuter_ = bvRaised;
    int borderWidth_ = 0;
    std::vector<TControl*> controls_;
};
