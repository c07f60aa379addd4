// The dialog form: a top-level window with a fixed dialog border (a close button, no sizing),
// laid out at 96 dots per inch, centred on the screen and shown modally. Its child controls
// are found by name; their commands, notifications and owner-drawn items are passed back to
// them.
//
// Closing it in any way (a button handler that sets the modal result, the close button, the
// system menu, Alt+F4) ends ShowModal; the window is only hidden then and goes with the object.
// Escape and Enter have no dialog-wide meaning: the form has no default or cancel button, and
// no control has the identifier IDOK or IDCANCEL that the dialog keys send (control
// identifiers start above them), so their commands reach no control and are ignored.
#pragma once

#include "toolkit/component.h"
#include "toolkit/font.h"
#include "toolkit/form.h"

#include <windows.h>

#include <string>

// How a modal showing ended.
enum class TModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };
using enum TModalResult;

// A rectangle of a design laid out at 96 dots per inch, in pixels of the screen: both corners
// are scaled, so that neighbouring rectangles stay neighbours.
RECT ScaleDesignRect(int x, int y, int width, int height);

class TDialogForm : public TForm, public TComponent {
  public:
    explicit TDialogForm(std::string name = {});
    ~TDialogForm() override;

    // The form's font ("MS Sans Serif", 8 points at 96 dots per inch), for its controls.
    HFONT Font() const { return font_.Handle(); }

    // Size of the client area inside the border, in design pixels; set before Create().
    void SetDesignClientSize(int width, int height);
    // A margin of the button-face colour around the client area, in design pixels; it lies
    // outside the area given by SetDesignClientSize. Set before Create().
    void SetBorderWidth(int width) { borderWidth_ = width; }
    // A design rectangle of the client area, in pixels of the form's window (the border
    // added).
    RECT DesignBounds(int x, int y, int width, int height) const;

    // Shows the form modally (creating its window first if needed) and returns when it has
    // closed. Every other window of this thread is disabled meanwhile.
    TModalResult ShowModal();
    bool Modal() const { return modal_; }
    TModalResult ModalResult() const { return modalResult_; }
    // A result other than mrNone ends ShowModal.
    void SetModalResult(TModalResult result) { modalResult_ = result; }

    // The component with that name, or nullptr.
    TComponent* FindComponent(const std::string& name) const { return components_.Find(name); }

  protected:
    // Class "CorvantaDialog": a pop-up window with caption, system menu and dialog frame,
    // centred on the screen, owned by the window that is active when it is created.
    void CreateParams(TCreateParams& params) override;
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnNotify(NMHDR& header, LRESULT& result) override;
    // Closing keeps the window: modal, the result becomes mrCancel unless one is set; not
    // modal, the window is hidden.
    bool OnClose() override;
    // Enter on a focused push button presses it; true when msg was that key.
    bool PressFocusedButton(const MSG& msg);

    // Lists a component, so that FindComponent finds it.
    void AddComponent(TComponent& component) { components_.Add(component); }

  private:
    TFont font_;
    int clientWidth_ = 0;
    int clientHeight_ = 0;
    int borderWidth_ = 0;
    bool modal_ = false;
    TModalResult modalResult_ = mrNone;
    HWND lastFocus_ = nullptr;
    TComponentList components_;
};
