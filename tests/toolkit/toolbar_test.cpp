// The tool bar: its buttons read back from the control follow their items (style, picture,
// checked, enabled, hidden), a click runs the item, the hint is the tool tip, and a dock is as
// high as its bars.
#include "base/exception.h"
#include "toolkit/imagelist.h"
#include "toolkit/menus.h"
#include "toolkit/panel.h"
#include "toolkit/toolbar.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

namespace {

// Sets up a host window with a dock in it and a bar of five items on the dock. Tests change the
// items and read the control back, or send the dock the messages that a tool bar sends to its
// parent.
class ToolBarTest : public ::testing::Test {
protected:
    // The items get their pictures and states before the control exists, so creating it must carry
    // them over; the tests themselves cover changes made afterwards. The host comes first, then
    // the dock, then the bar, as each is the parent of the next.
    void SetUp() override {
        host_ = CreateWindowA("STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 400, 200, nullptr,
                              nullptr, nullptr, nullptr);
        for (int i = 0; i < 4; ++i) images_.AddIcon(LoadIcon(nullptr, IDI_APPLICATION));
        dock_.SetWidth(400);
        dock_.CreateHandle(host_, nullptr);
        bar_.SetImages(&images_);
        bar_.SetShowHint(true);
        button_.SetImageIndex(2);
        button_.SetHint("Knopf");
        check_.SetImageIndex(1);
        check_.SetChecked(true);
        drop_.SetImageIndex(0);
        split_.SetImageIndex(3);
        // Makes the difference between the two submenu items: split_ gets a button with a separate
        // arrow, while drop_ opens its list from the whole button.
        split_.SetDropdownCombo(true);
        for (TMenuItem* item : {&button_, &check_, &sep_, &drop_, &split_}) bar_.Add(*item);
        bar_.CreateHandle(dock_.Handle(), nullptr);
        dock_.AddBar(bar_);
        dock_.Realign();
    }
    // Runs before the members are destroyed, so the dock's and bar's windows go with the host
    // while their objects still exist.
    void TearDown() override { DestroyWindow(host_); }

    // Reads a button from the control in two steps, since TB_GETBUTTON takes an index and not a
    // command. An item without a button gives index -1 and fails the test.
    TBBUTTON Button(const TMenuItem& item) const {
        TBBUTTON b{};
        const LRESULT index = SendMessageA(bar_.Handle(), TB_COMMANDTOINDEX, item.Command(), 0);
        EXPECT_GE(index, 0);
        SendMessageA(bar_.Handle(), TB_GETBUTTON, static_cast<WPARAM>(index),
                     reinterpret_cast<LPARAM>(&b));
        return b;
    }

    // The order matters: members are destroyed from the last to the first, so the items go before
    // the bar that refers to them, and the image list outlives the bar.
    HWND host_ = nullptr;
    TImageList images_;
    TDock dock_{"dock"};
    TToolBar bar_{"bar"};
    TMenuItem button_{"button"};
    TMenuItem check_{"check"};
    TMenuItem sep_{"sep", TMenuItemKind::Separator};
    TMenuItem drop_{"drop", TMenuItemKind::Submenu};
    TMenuItem split_{"split", TMenuItemKind::Submenu};
};

TEST_F(ToolBarTest, ButtonsFollowTheirItems) {
    EXPECT_EQ(SendMessageA(bar_.Handle(), TB_BUTTONCOUNT, 0, 0), 5);
    struct Case {
        const TMenuItem* item;
        BYTE style;
        int image;
        bool checked;
    } cases[] = {
        {&button_, BTNS_BUTTON, 2, false},
        {&check_, BTNS_BUTTON, 1, true},
        {&drop_, BTNS_WHOLEDROPDOWN, 0, false},
        {&split_, BTNS_DROPDOWN, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item->Name());
        const TBBUTTON b = Button(*c.item);
        // BTNS_BUTTON is zero, so for button_ and check_ this demands that none of the three bits
        // is set.
        EXPECT_EQ(b.fsStyle & (BTNS_DROPDOWN | BTNS_WHOLEDROPDOWN | BTNS_SEP), c.style);
        EXPECT_EQ(b.iBitmap, c.image);
        EXPECT_EQ((b.fsState & TBSTATE_CHECKED) != 0, c.checked);
        EXPECT_NE(b.fsState & TBSTATE_ENABLED, 0);
    }
    EXPECT_NE(Button(sep_).fsStyle & BTNS_SEP, 0);

    button_.SetEnabled(false);
    check_.SetChecked(false);
    split_.SetVisible(false);
    EXPECT_EQ(Button(button_).fsState & TBSTATE_ENABLED, 0);
    EXPECT_EQ(Button(check_).fsState & TBSTATE_CHECKED, 0);
    // A hidden item keeps its button in the control, only marked as hidden; otherwise Button would
    // not find it.
    EXPECT_NE(Button(split_).fsState & TBSTATE_HIDDEN, 0);
    button_.SetImageIndex(3);
    EXPECT_EQ(Button(button_).iBitmap, 3);
}

TEST_F(ToolBarTest, AClickRunsTheItemAndTheItemsStateRules) {
    int clicks = 0;
    check_.OnClick = [&](TComponent& sender) {
        ++clicks;
        // The handler does the switching. check_ starts checked, so one click must leave it
        // unchecked; if the item switched itself as well, it would end up checked again.
        static_cast<TMenuItem&>(sender).SetChecked(!check_.Checked());
    };
    // The tool bar reports the click to its parent, the dock, which passes it back.
    SendMessageA(dock_.Handle(), WM_COMMAND, MAKEWPARAM(check_.Command(), BN_CLICKED),
                 reinterpret_cast<LPARAM>(bar_.Handle()));
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(check_.Checked());
    EXPECT_EQ(Button(check_).fsState & TBSTATE_CHECKED, 0);

    int splitClicks = 0;
    split_.OnClick = [&](TComponent&) { ++splitClicks; };
    SendMessageA(dock_.Handle(), WM_COMMAND, MAKEWPARAM(split_.Command(), BN_CLICKED),
                 reinterpret_cast<LPARAM>(bar_.Handle()));
    EXPECT_EQ(splitClicks, 1);
}

// Chooses the second entry of the list that opens next, with the keyboard.
struct TChooseSecond {
    // Static, because a timer callback gets no pointer to an object. A test must set it to zero
    // before it starts the timer.
    static inline int ticks = 0;
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
        // Windows timers repeat, so it is stopped at the first tick; a second round of keys would
        // reach whatever has the focus by then.
        KillTimer(nullptr, id);
        ++ticks;
        const HWND focus = GetFocus() != nullptr ? GetFocus() : GetActiveWindow();
        // The first Down selects the first entry, the second Down the second one, and Return
        // chooses it. The keys are posted, so the menu's own message loop picks them up after the
        // tick.
        for (const WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN})
            PostMessageA(focus, WM_KEYDOWN, key, 0);
    }
};

TEST_F(ToolBarTest, TheArrowOpensTheListAndAnEntryRuns) {
    TMenuItem first("first"), second("second");
    first.SetCaption("Erster");
    second.SetCaption("Zweiter");
    split_.Add(first);
    split_.Add(second);
    int opened = 0, chosen = 0, buttonClicks = 0;
    split_.OnPopup = [&](TComponent&) { ++opened; };
    split_.OnClick = [&](TComponent&) { ++buttonClicks; };
    second.OnClick = [&](TComponent& sender) {
        EXPECT_EQ(&sender, &second);
        ++chosen;
    };
    ShowWindow(host_, SW_SHOW);
    SetForegroundWindow(host_);

    NMTOOLBARA nm{};
    nm.hdr.hwndFrom = bar_.Handle();
    nm.hdr.code = TBN_DROPDOWN;
    nm.iItem = split_.Command();
    TChooseSecond::ticks = 0;
    // Set before the notification, because the list runs its own message loop inside SendMessage.
    // That loop delivers the tick, and SendMessage returns only once the list is closed.
    SetTimer(nullptr, 0, 200, &TChooseSecond::Tick);
    const LRESULT answer =
        SendMessageA(dock_.Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&nm));
    EXPECT_EQ(answer, TBDDRET_DEFAULT);
    EXPECT_EQ(TChooseSecond::ticks, 1);
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(chosen, 1);
    // The arrow only opens the list; the button's own click belongs to the part beside it.
    EXPECT_EQ(buttonClicks, 0);
    // The button is no longer drawn pressed.
    EXPECT_EQ(Button(split_).fsState & TBSTATE_PRESSED, 0);
}

TEST_F(ToolBarTest, TheHintIsTheToolTip) {
    NMTTDISPINFOA info{};
    // The request is sent as if from the bar's own tool tip window, with the button's command as
    // its identifier.
    info.hdr.hwndFrom = reinterpret_cast<HWND>(SendMessageA(bar_.Handle(), TB_GETTOOLTIPS, 0, 0));
    ASSERT_NE(info.hdr.hwndFrom, nullptr);
    info.hdr.idFrom = button_.Command();
    info.hdr.code = TTN_GETDISPINFOA;
    SendMessageA(dock_.Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    ASSERT_NE(info.lpszText, nullptr);
    EXPECT_STREQ(info.lpszText, "Knopf");

    bar_.SetShowHint(false);
    // Cleared so that the answer to the first request cannot pass for the second. With hints off
    // the text must be empty, not a null pointer.
    info.lpszText = nullptr;
    SendMessageA(dock_.Handle(), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&info));
    ASSERT_NE(info.lpszText, nullptr);
    EXPECT_STREQ(info.lpszText, "");
}

TEST_F(ToolBarTest, TheDockIsAsHighAsItsBarsAndFramesThem) {
    const int bar = bar_.ButtonHeight();
    EXPECT_GT(bar, 16);
    // Two pixels above the bar and two below it; the check of r.top confirms the upper two.
    EXPECT_EQ(dock_.Height(), bar + 4);
    RECT r{};
    GetWindowRect(bar_.Handle(), &r);
    // GetWindowRect gives screen coordinates. The rectangle is converted as two points, its upper
    // left and lower right corners.
    MapWindowPoints(nullptr, dock_.Handle(), reinterpret_cast<POINT*>(&r), 2);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.bottom - r.top, bar);
}

// The bar and a drop-down list keep identifiers of their own: the list's second entry has the
// identifier of the second button, and choosing it runs the entry only.
TEST_F(ToolBarTest, AListEntryRunsAloneWhenAButtonHasItsIdentifier) {
    TMenuItem first("first"), second("second");
    first.SetCaption("Erster");
    second.SetCaption("Zweiter");
    drop_.Add(first);
    drop_.Add(second);
    // The test means nothing unless the two identifiers are equal, so it stops here if they are
    // not. They meet because both are the second item added to their own holder.
    ASSERT_EQ(second.Command(), check_.Command());
    EXPECT_EQ(bar_.FindCommand(check_.Command()), &check_);
    EXPECT_EQ(drop_.FindCommand(second.Command()), &second);
    int chosen = 0, checkClicks = 0;
    second.OnClick = [&](TComponent&) { ++chosen; };
    check_.OnClick = [&](TComponent&) { ++checkClicks; };
    ShowWindow(host_, SW_SHOW);
    SetForegroundWindow(host_);

    // A click on a whole drop-down button opens its list.
    TChooseSecond::ticks = 0;
    SetTimer(nullptr, 0, 200, &TChooseSecond::Tick);
    SendMessageA(dock_.Handle(), WM_COMMAND, MAKEWPARAM(drop_.Command(), BN_CLICKED),
                 reinterpret_cast<LPARAM>(bar_.Handle()));
    EXPECT_EQ(TChooseSecond::ticks, 1);
    EXPECT_EQ(chosen, 1);
    EXPECT_EQ(checkClicks, 0);
    EXPECT_TRUE(check_.Checked());
}

TEST_F(ToolBarTest, AnItemStandsInAMenuOrOnABarNotInBoth) {
    TMenuItem menu("menu", TMenuItemKind::Submenu), entry("entry");
    menu.Add(entry);
    EXPECT_THROW(bar_.Add(entry), ECorvantaError);
    EXPECT_THROW(menu.Add(button_), ECorvantaError);
    // The refused calls must leave both holders as they were: five items on the bar, one in the
    // menu.
    EXPECT_EQ(bar_.Count(), 5);
    EXPECT_EQ(menu.Count(), 1);
}

}  // namespace
