#include "toolkit/mdiform.h"

#include "base/exception.h"
#include "toolkit/menus.h"

TMDIForm::TMDIForm(std::string name)
    : TComponent(std::move(name)), font_("MS Sans Serif", -11) {}

TMDIForm::~TMDIForm() = default;

void TMDIForm::CreateParams(TCreateParams& params) {
    TForm::CreateParams(params);
    params.ClassName = "CorvantaMDIForm";
    params.Style |= WS_CLIPCHILDREN;
}

LRESULT TMDIForm::DefaultProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // DefFrameProcA instead of DefWindowProcA: with the client handle it carries out the
    // window-list commands and those of a maximized child's system menu.
    return DefFrameProcA(Handle(), client_, msg, wParam, lParam);
}

void TMDIForm::OnCreate() {
    CLIENTCREATESTRUCT ccs{};
    // MenuHandle builds the native menu here if nothing has asked for it yet. Without a window
    // menu the system keeps no child list.
    ccs.hWindowMenu = windowMenu_ != nullptr ? windowMenu_->MenuHandle() : nullptr;
    // The system counts up from here: the first child gets 0xFF00, the second 0xFF01.
    ccs.idFirstChild = FirstChildCommand;
    // Created with zero size; Realign gives it its real rectangle.
    client_ = CreateWindowExA(WS_EX_CLIENTEDGE, "MDICLIENT", nullptr,
                              WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_VSCROLL |
                                  WS_HSCROLL | WS_VISIBLE,
                              0, 0, 0, 0, Handle(), nullptr, GetModuleHandleA(nullptr), &ccs);
    if (client_ == nullptr) throw ECorvantaError("Cannot create the MDI client window");
    if (menuBar_ != nullptr) {
        SetMenu(Handle(), menuBar_->MenuHandle());
        // From here on a change to the bar's entries redraws this window's menu bar.
        menuBar_->SetWindow(Handle());
    }
}

void TMDIForm::OnDestroy() {
    // MDIChildren returns a copy of the handles, so destroying a child does not break the walk.
    for (const HWND child : MDIChildren())
        SendMessageA(client_, WM_MDIDESTROY, reinterpret_cast<WPARAM>(child), 0);
    if (menuBar_ != nullptr) {
        SetMenu(Handle(), nullptr);
        menuBar_->SetWindow(nullptr);
    }
}

bool TMDIForm::OnClose() { return CloseQuery(); }

void TMDIForm::RenewFont(const std::vector<HWND>& controls) {
    TFont font("MS Sans Serif", -11);
    for (const HWND control : controls)
        SendMessageA(control, WM_SETFONT, reinterpret_cast<WPARAM>(font.Handle()), TRUE);
    font_ = std::move(font);
}

bool TMDIForm::CloseQuery() {
    // The list is a snapshot, and a child may close others while it answers, hence the IsWindow
    // test before each question.
    for (const HWND child : MDIChildren())
        if (IsWindow(child) && !SendMessageA(child, WM_QUERYENDSESSION, 0, 0)) return false;
    return true;
}

void TMDIForm::InsertControl(TControl& control) {
    controls_.push_back(&control);
    control.SetContainer(this);
}

void TMDIForm::Realign() {
    if (!HandleAllocated()) return;
    RECT client{};
    GetClientRect(Handle(), &client);
    // The controls take their places first. If they leave 100..800 by 0..600 free, the client goes
    // to x 100 with width 700 and height 600.
    const RECT rest = ArrangeControls(controls_, client);
    if (client_ != nullptr)
        SetWindowPos(client_, nullptr, rest.left, rest.top, rest.right - rest.left,
                     rest.bottom - rest.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

std::vector<HWND> TMDIForm::MDIChildren() const {
    std::vector<HWND> children;
    if (client_ == nullptr) return children;
    for (HWND w = GetWindow(client_, GW_CHILD); w != nullptr; w = GetWindow(w, GW_HWNDNEXT))
        if (GetWindow(w, GW_OWNER) == nullptr) children.push_back(w);  // not an icon title
    return children;
}

HWND TMDIForm::ActiveMDIChild() const {
    if (client_ == nullptr) return nullptr;
    return reinterpret_cast<HWND>(SendMessageA(client_, WM_MDIGETACTIVE, 0, 0));
}

void TMDIForm::Cascade() {
    if (client_ != nullptr) SendMessageA(client_, WM_MDICASCADE, 0, 0);
}

void TMDIForm::ArrangeIcons() {
    if (client_ != nullptr) SendMessageA(client_, WM_MDIICONARRANGE, 0, 0);
}

bool TMDIForm::OnCommand(WORD id, WORD code, HWND control) {
    // Without a control: a command of the menu bar, or the window list's and a maximized
    // child's system menu's, which are the default processing's.
    if (control == nullptr) return menuBar_ != nullptr && menuBar_->DispatchCommand(id);
    return TControl::RouteCommand(id, code, control);
}

bool TMDIForm::OnNotify(NMHDR& header, LRESULT& result) {
    return TControl::ReflectNotify(header, result);
}

void TMDIForm::SetActiveControl(HWND control) {
    // Remembered even when the focus cannot move now; WM_ACTIVATE then applies it later.
    activeControl_ = control;
    if (HandleAllocated() && GetActiveWindow() == Handle() && IsWindowVisible(control))
        SetFocus(control);
}

LRESULT TMDIForm::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (menuBar_ != nullptr && menuBar_->HandleMenuMessage(msg, wParam, lParam, result))
        return result;
    if (msg == WM_ACTIVATE) {
        // The focus comes back to where it was when the frame was left (a dialog, another
        // program), as the system does for dialogs.
        if (LOWORD(wParam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            // Focus outside the frame leaves the earlier memory untouched.
            if (focus != nullptr && IsChild(Handle(), focus)) activeControl_ = focus;
        } else if (HIWORD(wParam) == 0 && activeControl_ != nullptr && IsWindow(activeControl_) &&
                   IsChild(Handle(), activeControl_) && IsWindowVisible(activeControl_)) {
            // The tests above matter because the remembered window may have been destroyed or
            // hidden since. Returning here skips the default processing, which could move the
            // focus again.
            SetFocus(activeControl_);
            return 0;
        }
    }
    if (msg == WM_SIZE) {
        // The frame places the MDI client itself; the default would fill the whole area.
        Realign();
        OnSize(static_cast<UINT>(wParam), LOWORD(lParam), HIWORD(lParam));
        return 0;
    }
    return TForm::WndProc(msg, wParam, lParam);
}
