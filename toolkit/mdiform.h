// The MDI frame form: a top-level form whose client area holds aligned controls (dock,
// panels, splitters) and, in what they leave, the MDI client window with the MDI child
// windows. Its menu bar is a TMenuBar; one of its submenus is the window menu, where the
// system lists the child windows. The frame dispatches the commands of its menu bar (from the
// bar's own identifier map) and leaves those of the window list, whose identifiers start at
// FirstChildCommand, and of a maximized child's system menu to the default processing; the
// bar's identifiers lie below both (TCommandMap::Last).
#pragma once

#include "toolkit/component.h"
#include "toolkit/control.h"
#include "toolkit/font.h"
#include "toolkit/form.h"
#include "toolkit/menus.h"

#include <string>
#include <vector>

class TMDIForm : public TForm, public TComponent, public TContainer {
public:
    // First command identifier of the window list of the window menu.
    static constexpr UINT FirstChildCommand = 0xFF00;
    // Neither the menus' nor the controls' identifiers reach the system's.
    static_assert(TCommandMap::Last < SC_SIZE && TCommandMap::Last < FirstChildCommand);
    static_assert(TControl::LastId < SC_SIZE && TControl::LastId < FirstChildCommand);

    explicit TMDIForm(std::string name = {});
    ~TMDIForm() override;

    HWND ClientHandle() const { return client_; }
    // The form's font ("MS Sans Serif", 8 points at 96 dots per inch), for its controls.
    HFONT Font() const { return font_.Handle(); }
    // Makes the font anew for the screen's resolution now and hands it to controls (the old
    // one is freed after they have let it go).
    void RenewFont(const std::vector<HWND>& controls);

    // The menu bar and its submenu that lists the child windows; set before Create().
    void SetMenuBar(TMenuBar* bar) { menuBar_ = bar; }
    void SetWindowMenu(TMenuItem* windowMenu) { windowMenu_ = windowMenu; }
    TMenuBar* MenuBar() const { return menuBar_; }

    // Adds a control placed by the form, after those added before (its window is created by
    // the caller, with the form's window as parent).
    void InsertControl(TControl& control);
    void Realign() override;

    // The MDI child windows in the frame's child order (the most recently active first).
    std::vector<HWND> MDIChildren() const;
    int MDIChildCount() const { return static_cast<int>(MDIChildren().size()); }
    // The active child window, or nullptr.
    HWND ActiveMDIChild() const;
    void Cascade();
    void ArrangeIcons();
    // Asks every child window whether it agrees that the frame closes (WM_QUERYENDSESSION,
    // whose default answer is yes); false as soon as one refuses.
    bool CloseQuery();

protected:
    void CreateParams(TCreateParams& params) override;
    // The control that gets the focus when the frame is next activated (and at once, when it
    // is active): the one that had it when the frame was last deactivated, or this one.
    void SetActiveControl(HWND control);
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT DefaultProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnCreate() override;
    // The close query of every child window: closing goes on only when all agree.
    bool OnClose() override;
    // Destroys the child windows that are still there (they would go with the frame a moment
    // later) and takes the menu bar back from the window, which would destroy it.
    void OnDestroy() override;
    bool OnCommand(WORD id, WORD code, HWND control) override;
    bool OnNotify(NMHDR& header, LRESULT& result) override;

private:
    TFont font_;
    HWND client_ = nullptr;
    TMenuBar* menuBar_ = nullptr;
    TMenuItem* windowMenu_ = nullptr;
    std::vector<TControl*> controls_;
    HWND activeControl_ = nullptr;
};
