// The native controls of dialogs: push button, label, read-only edit field, group box, bevel
// line and icon image. Each keeps its caption (or text) and enabled state, also before its
// window exists, and is placed by its parent (TControl::Place).
#pragma once

#include "toolkit/control.h"
#include "base/handles.h"

#include <windows.h>

#include <string>

// A control over a window class of the system whose window text is its caption.
class TStdControl : public TCommonControl {
  public:
    using TCommonControl::TCommonControl;

    // The window text; before the window exists, the text it will be created with.
    std::string Caption() const;
    void SetCaption(std::string caption);
    bool Enabled() const;
    void SetEnabled(bool enabled);

  protected:
    // Creates the window of the class with the caption and the enabled state.
    void CreateStd(const char* className, DWORD style, DWORD exStyle, HWND parent, HFONT font);

  private:
    std::string caption_;
    bool enabled_ = true;
};

// A push button. It is neither the default nor the cancel button of its form.
class TButton : public TStdControl {
  public:
    explicit TButton(std::string name = {}) : TStdControl(std::move(name)) {}
    void CreateHandle(HWND parent, HFONT font);

    TNotifyEvent OnClick;
    // Runs OnClick as a click with the mouse does, when the button is enabled.
    void Click();
    bool Command(WORD id, WORD code) override;
};

// A line of static text. With AutoSize it takes the size of its caption when it is created.
class TLabel : public TStdControl {
  public:
    explicit TLabel(std::string name = {}) : TStdControl(std::move(name)) {}
    void CreateHandle(HWND parent, HFONT font);

    bool AutoSize = true;
};

// A single-line edit field. ReadOnly, without border and out of the tab order, it reads like
// a label whose text can still be selected and copied; it then shows the background colour
// of its parent.
class TEdit : public TStdControl {
  public:
    explicit TEdit(std::string name = {}) : TStdControl(std::move(name)) {}
    void CreateHandle(HWND parent, HFONT font);

    std::string Text() const { return Caption(); }
    void SetText(std::string text) { SetCaption(std::move(text)); }

    bool ReadOnly = false;
    bool BorderVisible = true;
    bool TabStop = true;
};

// A frame with a caption around a group of controls; the controls are its siblings, created
// after it, at positions inside it.
class TGroupBox : public TStdControl {
  public:
    explicit TGroupBox(std::string name = {}) : TStdControl(std::move(name)) {}
    void CreateHandle(HWND parent, HFONT font);
};

// A horizontal etched line along the top edge of the control.
class TBevel : public TCommonControl {
  public:
    explicit TBevel(std::string name = {}) : TCommonControl(std::move(name)) {}
    void CreateHandle(HWND parent);
};

// An icon, centred in the control. The image owns its icon and destroys it when it gets
// another one or goes.
class TImage : public TCommonControl {
  public:
    explicit TImage(std::string name = {}) : TCommonControl(std::move(name)) {}
    ~TImage() override;
    void CreateHandle(HWND parent);

    HICON Icon() const { return icon_.Get(); }
    // Takes over icon (an empty owner: no picture).
    void SetIcon(TIconHandle icon);

  private:
    TIconHandle icon_;
};
