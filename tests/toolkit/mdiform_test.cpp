// The MDI frame form and the application object: the MDI client in what the aligned controls
// leave, the child windows in the frame's order, the close query, the window list of the
// window menu, and the message loop with its error box. Menu commands reach only the window
// that shows their menu.
#include "tests/toolkit/boxwatch.h"
#include "toolkit/application.h"
#include "toolkit/dialogform.h"
#include "toolkit/mdiform.h"
#include "toolkit/menus.h"
#include "toolkit/panel.h"
#include "toolkit/stdctrls.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

const char kChildClass[] = "CvtMdiChild";
// A child whose window text is "nein" refuses the frame's close query.
LRESULT CALLBACK ChildProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_QUERYENDSESSION) {
        char text[16] = {};
        GetWindowTextA(wnd, text, sizeof text);
        return std::string(text) != "nein";
    }
    return DefMDIChildProcA(wnd, msg, wParam, lParam);
}

HWND NewChild(const TMDIForm& frame, const char* title) {
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = ChildProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = kChildClass;
        return RegisterClassA(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    return CreateMDIWindowA(kChildClass, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, CW_USEDEFAULT,
                            CW_USEDEFAULT, 150, 100, frame.ClientHandle(),
                            GetModuleHandleA(nullptr), 0);
}

class TTestFrame : public TMDIForm {
public:
    TTestFrame() : TMDIForm("frame") {
        window_.SetCaption("&Fenster");
        cascade_.SetCaption("&Kaskade");
        window_.Add(cascade_);
        window_.Add(list_);
        bar_.Add(window_);
        SetMenuBar(&bar_);
        SetWindowMenu(&window_);
        top_.SetAlign(alTop);
        top_.SetHeight(30);
        left_.SetAlign(alLeft);
        left_.SetWidth(100);
    }
    ~TTestFrame() override { Destroy(); }

    TMenuBar bar_{"bar"};
    TMenuItem window_{"window", TMenuItemKind::Submenu};
    TMenuItem cascade_{"cascade"};
    TMenuItem list_{"list", TMenuItemKind::MDIWindowList};
    TPanel top_{"top"};
    TPanel left_{"left"};
    bool visibleWhenShowing = true;
    int shows = 0;
    bool failShow = false;

protected:
    void OnCreate() override {
        TMDIForm::OnCreate();
        for (TPanel* p : {&top_, &left_}) {
            p->CreateHandle(Handle(), Font());
            InsertControl(*p);
        }
    }
    void OnShow() override {
        ++shows;
        visibleWhenShowing = IsWindowVisible(Handle()) != FALSE;
        if (failShow) throw std::runtime_error("Anzeigen fehlgeschlagen");
    }
};

TEST(MDIForm, TheClientTakesWhatTheControlsLeave) {
    TTestFrame frame;
    frame.Create();
    frame.SetBounds(0, 0, 500, 400);
    RECT client{};
    GetClientRect(frame.Handle(), &client);
    RECT r{};
    GetWindowRect(frame.ClientHandle(), &r);
    MapWindowPoints(nullptr, frame.Handle(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 100);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right, client.right);
    EXPECT_EQ(r.bottom, client.bottom);
    frame.left_.SetVisible(false);
    GetWindowRect(frame.ClientHandle(), &r);
    MapWindowPoints(nullptr, frame.Handle(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.left, 0);
}

TEST(MDIForm, ChildrenCloseQueryAndWindowList) {
    TTestFrame frame;
    frame.Create();
    frame.Show();
    EXPECT_EQ(frame.MDIChildCount(), 0);
    EXPECT_EQ(frame.ActiveMDIChild(), nullptr);
    const HWND a = NewChild(frame, "A");
    const HWND b = NewChild(frame, "B");
    ASSERT_EQ(frame.MDIChildCount(), 2);
    EXPECT_EQ(frame.ActiveMDIChild(), b);
    EXPECT_EQ(frame.MDIChildren().front(), b);  // the most recently active first
    EXPECT_EQ(frame.MDIChildren().back(), a);

    // The system lists the children at the end of the window menu, after our entries.
    const HMENU windowMenu = frame.window_.MenuHandle();
    const int count = GetMenuItemCount(windowMenu);
    ASSERT_GE(count, 3);
    EXPECT_GE(GetMenuItemID(windowMenu, count - 1), TMDIForm::FirstChildCommand);
    frame.cascade_.SetEnabled(false);
    EXPECT_EQ(GetMenuItemCount(windowMenu), count);
    EXPECT_GE(GetMenuItemID(windowMenu, count - 1), TMDIForm::FirstChildCommand);

    EXPECT_TRUE(frame.CloseQuery());
    const HWND refusing = NewChild(frame, "nein");
    EXPECT_FALSE(frame.CloseQuery());
    SendMessageA(frame.Handle(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(IsWindow(frame.Handle()));
    SendMessageA(frame.ClientHandle(), WM_MDIDESTROY, reinterpret_cast<WPARAM>(refusing), 0);

    // Closing the frame destroys the children that are left, and the menu bar stays ours.
    SendMessageA(frame.Handle(), WM_CLOSE, 0, 0);
    EXPECT_FALSE(frame.HandleAllocated());
    EXPECT_FALSE(IsWindow(a));
    EXPECT_TRUE(IsMenu(frame.bar_.MenuHandle()));
}

BOOL CALLBACK CloseIfFrame(HWND wnd, LPARAM) {
    char cls[32] = {};
    GetClassNameA(wnd, cls, sizeof cls);
    if (std::string(cls) == "CorvantaMDIForm") PostMessageA(wnd, WM_CLOSE, 0, 0);
    return TRUE;
}

// Closes the main form from within the running message loop.
void CALLBACK CloseMainForm(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    EnumThreadWindows(GetCurrentThreadId(), &CloseIfFrame, 0);
}

TEST(Application, RunsTheLoopUntilTheMainFormIsGone) {
    TApplication application;
    application.Initialize();
    application.SetTitle("Rahmentest");
    TTestFrame* frame = nullptr;
    application.CreateForm(frame);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(application.MainForm(), frame);
    SetTimer(nullptr, 0, 100, &CloseMainForm);
    application.Run();
    EXPECT_EQ(application.MainForm(), nullptr);
}

// Looks whether the main form is visible, then closes it.
struct TProbe {
    static inline TTestFrame* frame = nullptr;
    static inline bool visible = false;
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        visible = frame->Visible();
        frame->Close();
    }
};

TEST(Application, AFailureWhileShowingIsReportedAndTheWindowComesUp) {
    TApplication application;
    application.Initialize();
    application.SetTitle("Rahmentest");
    TTestFrame* frame = nullptr;
    application.CreateForm(frame);
    frame->failShow = true;
    boxwatch::Arm(100);
    TProbe::frame = frame;
    TProbe::visible = false;
    SetTimer(nullptr, 0, 600, &TProbe::Tick);
    application.Run();
    EXPECT_EQ(boxwatch::text, "Anzeigen fehlgeschlagen");
    EXPECT_EQ(boxwatch::caption, "Rahmentest");
    EXPECT_TRUE(TProbe::visible);
}

TEST(Application, TheFormIsShownAfterItsShowHandler) {
    TTestFrame frame;
    frame.Create();
    frame.Show();
    EXPECT_EQ(frame.shows, 1);
    EXPECT_FALSE(frame.visibleWhenShowing);
    EXPECT_TRUE(frame.Visible());
    frame.Show();  // already visible: no second run
    EXPECT_EQ(frame.shows, 1);
}

// Presses keys in the pop-up menu that opens next: a timer posts them to the menu's window
// and notes which menu the owner window names as its tracked one meanwhile.
struct TKeysInMenu {
    static inline std::vector<WPARAM> keys;
    static inline HWND owner = nullptr;
    static inline const TMenuItem* tracked = nullptr;
    static inline int ticks = 0;
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        ++ticks;
        tracked = TMenuItem::TrackedMenu(owner);
        const HWND focus = GetFocus() != nullptr ? GetFocus() : GetActiveWindow();
        for (const WPARAM key : keys) PostMessageA(focus, WM_KEYDOWN, key, 0);
    }
    static void Arm(HWND ownerWindow, std::vector<WPARAM> pressed) {
        keys = std::move(pressed);
        owner = ownerWindow;
        tracked = nullptr;
        ticks = 0;
        SetTimer(nullptr, 0, 200, &Tick);
    }
};

// Two frames whose menu items got the same identifier: a command runs the item of the frame
// that receives it and never the other's; a control of a frame shows no menu and runs none.
TEST(MenuCommands, ACommandRunsOnlyTheItemOfTheWindowThatShowsItsMenu) {
    TTestFrame first, second;
    first.Create();
    second.Create();
    ASSERT_EQ(first.cascade_.Command(), second.cascade_.Command());
    int firstClicks = 0, secondClicks = 0;
    first.cascade_.OnClick = [&](TComponent&) { ++firstClicks; };
    second.cascade_.OnClick = [&](TComponent&) { ++secondClicks; };
    const WPARAM command = MAKEWPARAM(first.cascade_.Command(), 0);

    SendMessageA(first.Handle(), WM_COMMAND, command, 0);
    EXPECT_EQ(firstClicks, 1);
    EXPECT_EQ(secondClicks, 0);
    SendMessageA(second.Handle(), WM_COMMAND, command, 0);
    EXPECT_EQ(firstClicks, 1);
    EXPECT_EQ(secondClicks, 1);
    SendMessageA(first.top_.Handle(), WM_COMMAND, command, 0);
    EXPECT_EQ(firstClicks, 1);
    EXPECT_EQ(secondClicks, 1);
}

// A pop-up menu whose entry has the identifier of an item of the frame's menu bar: choosing
// it runs the pop-up's entry only. The owner window names the menu while it is on screen.
TEST(MenuCommands, APopupMenuRunsItsOwnEntry) {
    TTestFrame frame;
    frame.Create();
    frame.Show();
    SetForegroundWindow(frame.Handle());
    TPopupMenu popup("popup");
    TMenuItem open("open"), info("info");
    open.SetCaption("\xD6" "ffnen");
    info.SetCaption("Info");
    popup.Add(open);
    popup.Add(info);
    ASSERT_EQ(info.Command(), frame.cascade_.Command());
    int opened = 0, chosen = 0, cascaded = 0;
    popup.OnPopup = [&](TComponent&) { ++opened; };
    info.OnClick = [&](TComponent&) { ++chosen; };
    frame.cascade_.OnClick = [&](TComponent&) { ++cascaded; };

    const HWND owner = frame.top_.Handle();
    TKeysInMenu::Arm(owner, {VK_DOWN, VK_DOWN, VK_RETURN});
    RECT r{};
    GetWindowRect(owner, &r);
    popup.Popup(r.left + 5, r.top + 5, owner);
    EXPECT_EQ(TKeysInMenu::ticks, 1);
    EXPECT_EQ(TKeysInMenu::tracked, &popup);
    EXPECT_EQ(TMenuItem::TrackedMenu(owner), nullptr);
    EXPECT_EQ(opened, 1);  // once, though the owner is told of the opening as well
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(cascaded, 0);
}

// A dialog shows no menu: the commands its keys send (IDOK for Enter, IDCANCEL for Escape)
// and commands without a control that carry a menu item's identifier, sent to the dialog or
// to a control of it, run no menu item and press no button.
TEST(MenuCommands, TheDialogKeysRunNoMenuItem) {
    TTestFrame frame;
    frame.Create();
    int clicks = 0;
    frame.cascade_.OnClick = [&](TComponent&) { ++clicks; };
    TDialogForm dialog("dialog");
    dialog.SetDesignClientSize(200, 80);
    dialog.Create();
    TPanel panel("panel");
    panel.CreateHandle(dialog.Handle(), dialog.Font());
    TButton button("button");
    button.SetCaption("Abbrechen");
    int pressed = 0;
    button.OnClick = [&](TComponent&) { ++pressed; };
    button.CreateHandle(dialog.Handle(), dialog.Font());
    EXPECT_EQ(GetDlgItem(dialog.Handle(), IDOK), nullptr);
    EXPECT_EQ(GetDlgItem(dialog.Handle(), IDCANCEL), nullptr);

    for (const WPARAM key : {VK_RETURN, VK_ESCAPE}) {
        MSG msg{};
        msg.hwnd = button.Handle();
        msg.message = WM_KEYDOWN;
        msg.wParam = key;
        EXPECT_TRUE(IsDialogMessageA(dialog.Handle(), &msg));
    }
    for (const HWND wnd : {dialog.Handle(), panel.Handle()})
        for (const WORD id : {WORD{IDOK}, WORD{IDCANCEL}, frame.cascade_.Command()})
            SendMessageA(wnd, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(pressed, 0);
    EXPECT_EQ(dialog.ModalResult(), mrNone);

    SendMessageA(frame.Handle(), WM_COMMAND, MAKEWPARAM(frame.cascade_.Command(), 0), 0);
    EXPECT_EQ(clicks, 1);
}

// The commands of the window list and of a maximized child's system menu reach the frame
// without a control as well; they are the system's, not the menu bar's.
TEST(MenuCommands, TheWindowListsAndTheSystemsCommandsStayTheSystems) {
    TTestFrame frame;
    frame.Create();
    frame.Show();
    int clicks = 0;
    for (TMenuItem* item : {&frame.window_, &frame.cascade_})
        item->OnClick = [&](TComponent&) { ++clicks; };
    const HWND a = NewChild(frame, "A");
    const HWND b = NewChild(frame, "B");
    ASSERT_EQ(frame.ActiveMDIChild(), b);
    // The first child listed is the first one created.
    SendMessageA(frame.Handle(), WM_COMMAND, MAKEWPARAM(TMDIForm::FirstChildCommand, 0), 0);
    EXPECT_EQ(frame.ActiveMDIChild(), a);
    ShowWindow(a, SW_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(a));
    SendMessageA(frame.Handle(), WM_COMMAND, MAKEWPARAM(SC_RESTORE, 0), 0);
    EXPECT_FALSE(IsZoomed(a));
    EXPECT_EQ(clicks, 0);
}

}  // namespace
