// Child controls of a form: a window that its parent places by alignment (top, left, ... ,
// client), shows and hides, and whose notifications its parent passes back to it.
//
// TControl is the common part; TWinControl is a control with a window class of this layer
// (panels, splitters, buttons), TCommonControl one over a class of the common controls
// (tree view, tool bar). Neither owns its window: a child window goes with its parent.
//
// Every control's window has a control identifier, so that GetDlgItem, IsDialogMessage and
// accessibility tools can address it: the one its form gives it from a named constant
// (SetControlId), or else the first one from FirstAutomaticId up that no sibling has. The
// WM_COMMAND and WM_NOTIFY of a control reach its parent, which passes them back to the
// control by its window (RouteCommand, ReflectNotify). A WM_COMMAND without a control is a
// command of a menu the parent shows, never a control's (see toolkit/menus.h).
#pragma once

#include "toolkit/accessible.h"
#include "toolkit/component.h"
#include "toolkit/form.h"

#include <windows.h>

#include <string>
#include <vector>

enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
using enum TAlign;

class TControl;

// A window that places aligned child controls.
class TContainer {
public:
    // Places every visible aligned control again, after one was shown, hidden or resized.
    virtual void Realign() = 0;

protected:
    ~TContainer() = default;
};

// Places the visible controls of the list within area, in the order top, bottom, left,
// right, client (each kind in list order), and answers what is left of area.
RECT ArrangeControls(const std::vector<TControl*>& controls, RECT area);

class TControl : public TComponent {
public:
    using TComponent::TComponent;

    // The range of control identifiers: above the dialog keys' commands (IDOK, IDCANCEL, ...,
    // which Enter and Escape would send to a control with that identifier) and below the
    // system's commands (SC_...) and the first identifier of an MDI window list, on which a
    // frame's default processing acts when a control's notification is left to it. Forms
    // name theirs from FirstId up; the automatic ones start at FirstAutomaticId.
    static constexpr WORD FirstId = 0x0100;
    static constexpr WORD FirstAutomaticId = 0x8000;
    static constexpr WORD LastId = 0xEFFF;

    virtual HWND Handle() const = 0;
    bool HandleAllocated() const { return Handle() != nullptr; }

    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);

    // The control's own visibility; a visible control in a hidden parent is not on screen.
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);

    // The size of the control in pixels. A hidden control keeps its size; a control aligned
    // left or right keeps its width (top or bottom: its height) also while the container has
    // less room to give it.
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetWidth(int width);
    void SetHeight(int height);
    // Moves the window within its parent without telling the container; the container calls
    // it when it arranges its controls.
    void Place(const RECT& bounds);

    // The control identifier of the window; 0 until the window is created unless the form
    // gives one. Raises ECorvantaError for one outside FirstId..LastId.
    WORD ControlId() const { return id_; }
    void SetControlId(WORD id);

    // The container that places this control (and is told when it changes).
    TContainer* Container() const { return container_; }
    void SetContainer(TContainer* container) { container_ = container; }

    // Notifications and commands of the control's window, passed on by its parent.
    virtual bool Notify(NMHDR& /*header*/, LRESULT& /*result*/) { return false; }
    virtual bool Command(WORD /*id*/, WORD /*code*/) { return false; }

    // What assistive technology reads of the control beyond what the platform knows of its
    // window (toolkit/accessible.h). A name of its own; empty: the platform's (the window
    // text, the label in front of an edit field).
    const std::string& AccessibleName() const { return accessibleName_; }
    void SetAccessibleName(std::string name) { accessibleName_ = std::move(name); }
    // The control's role (ROLE_SYSTEM_...); 0: the platform's.
    virtual long AccessibleRole() const { return 0; }
    // The control's items (rows, nodes, buttons), index from 0.
    virtual int AccessibleItemCount() const { return 0; }
    virtual TAccessibleItem AccessibleItem(int /*index*/) const { return {}; }
    // Selects an item as the user would; false when the control cannot.
    virtual bool SelectAccessibleItem(int /*index*/) { return false; }
    // Does the control's default action (a button's click); false when it has none.
    virtual bool DoAccessibleDefaultAction() { return false; }

    // The control a window belongs to, or nullptr.
    static TControl* FromHandle(HWND wnd);
    // For parent windows: passes a WM_NOTIFY of a child control back to it.
    static bool ReflectNotify(NMHDR& header, LRESULT& result);
    // For parent windows: passes a WM_COMMAND of a child control back to it; false for a
    // command without a control (a menu's, or a dialog key's IDOK or IDCANCEL).
    static bool RouteCommand(WORD id, WORD code, HWND control);

protected:
    // Binds a window (the control's own, or one it owns such as a tool tip) to this control
    // and applies the control's visibility and size to the control's window.
    void Bind(HWND wnd);
    void Unbind(HWND wnd);
    void ApplyBounds();
    // The identifier to create the control's window with, as a child of parent: the form's
    // own, or the first automatic one that no child of parent has.
    WORD IdForNewWindow(HWND parent);

private:
    void Changed();

    TAlign align_ = alNone;
    WORD id_ = 0;
    bool automaticId_ = true;
    bool visible_ = true;
    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
    TContainer* container_ = nullptr;
    std::string accessibleName_;
};

// A control with a window class of this layer: the window procedure of TWindow, with the
// firewall, binds it. Passes the notifications and commands of its own child controls back
// to them; the messages of a pop-up menu it owns go to that menu (TWindow).
class TWinControl : public TWindow, public TControl {
public:
    explicit TWinControl(std::string name = {}) : TControl(std::move(name)) {}
    ~TWinControl() override;

    HWND Handle() const override { return TWindow::Handle(); }
    using TControl::HandleAllocated;

    // Creates the window as a child of parent with the given font. Raises ECorvantaError when
    // the system refuses.
    void CreateHandle(HWND parent, HFONT font);
    HFONT Font() const { return font_; }

protected:
    // Class name, styles: a visible child that clips its children and siblings.
    virtual void CreateParams(TCreateParams& params);
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnNotify(NMHDR& header, LRESULT& result) override;

private:
    HFONT font_ = nullptr;
};

// A control over a window class of the common controls. The window is subclassed so that the
// control learns of its end and can take the messages it needs.
class TCommonControl : public TControl {
public:
    using TControl::TControl;
    ~TCommonControl() override;

    HWND Handle() const override { return handle_; }

protected:
    // Creates the window of the class as a child of parent and binds it.
    void CreateCommon(const char* className, DWORD style, DWORD exStyle, HWND parent,
                      HFONT font);
    // Messages of the control's own window before the class handles them; answer true and
    // set result to keep one from the class.
    virtual bool Message(UINT /*msg*/, WPARAM /*wParam*/, LPARAM /*lParam*/,
                         LRESULT& /*result*/) {
        return false;
    }

private:
    static LRESULT CALLBACK SubclassProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
    HWND handle_ = nullptr;
};
