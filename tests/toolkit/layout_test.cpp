// Placing controls by alignment in a panel, the splitter that resizes its neighbour live, the
// flat button, and the identifiers that address the controls.
#include "base/exception.h"
#include "toolkit/panel.h"
#include "toolkit/speedbutton.h"
#include "toolkit/splitter.h"
#include "toolkit/treeview.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <set>

namespace {

RECT BoundsIn(HWND wnd, HWND parent) {
    RECT r{};
    GetWindowRect(wnd, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// A frame-like panel: a top strip, a list at the left with its splitter, the rest for a body.
class LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = CreateWindowA("STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr,
                              nullptr, nullptr, nullptr);
        frame_.SetWidth(500);
        frame_.SetHeight(300);
        frame_.SetBevelOuter(bvNone);
        frame_.CreateHandle(host_, nullptr);
        top_.SetAlign(alTop);
        top_.SetHeight(20);
        list_.SetAlign(alLeft);
        list_.SetWidth(150);
        splitter_.SetWidth(3);
        splitter_.SetControl(&list_);
        body_.SetAlign(alClient);
        // Listed body first: the client control still takes only what the others leave.
        for (TControl* c : std::initializer_list<TControl*>{&body_, &top_, &list_, &splitter_}) {
            static_cast<TWinControl*>(c)->CreateHandle(frame_.Handle(), nullptr);
            frame_.InsertControl(*c);
        }
        frame_.Realign();
    }
    void TearDown() override { DestroyWindow(host_); }

    RECT Bounds(const TControl& c) const { return BoundsIn(c.Handle(), frame_.Handle()); }

    HWND host_ = nullptr;
    TPanel frame_{"frame"};
    TPanel top_{"top"};
    TPanel list_{"list"};
    TSplitter splitter_{"splitter"};
    TPanel body_{"body"};
};

TEST_F(LayoutTest, AlignedControlsShareTheArea) {
    EXPECT_EQ(Bounds(top_).bottom, 20);
    EXPECT_EQ(Bounds(top_).right, 500);
    EXPECT_EQ(Bounds(list_).top, 20);
    EXPECT_EQ(Bounds(list_).right, 150);
    EXPECT_EQ(Bounds(list_).bottom, 300);
    EXPECT_EQ(Bounds(splitter_).left, 150);
    EXPECT_EQ(Bounds(splitter_).right, 153);
    const RECT body = Bounds(body_);
    EXPECT_EQ(body.left, 153);
    EXPECT_EQ(body.top, 20);
    EXPECT_EQ(body.right, 500);
}

TEST_F(LayoutTest, AHiddenListKeepsItsWidthAndComesBackLeftOfItsSplitter) {
    splitter_.SetVisible(false);
    list_.SetVisible(false);
    EXPECT_EQ(Bounds(body_).left, 0);
    EXPECT_EQ(list_.Width(), 150);
    // Shown again in the other order: the splitter still stands right of the list.
    splitter_.SetVisible(true);
    list_.SetVisible(true);
    EXPECT_EQ(Bounds(list_).right, 150);
    EXPECT_EQ(Bounds(splitter_).left, 150);
    EXPECT_EQ(Bounds(body_).left, 153);
}

TEST_F(LayoutTest, TheListFollowsTheSplitterWhileItIsDragged) {
    const auto at = [](int x) { return MAKELPARAM(x, 10); };
    SendMessageA(splitter_.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at(1));
    SendMessageA(splitter_.Handle(), WM_MOUSEMOVE, MK_LBUTTON, at(41));
    // Live: the list is wider before the button is released.
    EXPECT_EQ(list_.Width(), 190);
    EXPECT_EQ(Bounds(splitter_).left, 190);
    EXPECT_EQ(Bounds(body_).left, 193);
    SendMessageA(splitter_.Handle(), WM_MOUSEMOVE, MK_LBUTTON, at(-1000));
    EXPECT_EQ(list_.Width(), splitter_.MinSize());
    SendMessageA(splitter_.Handle(), WM_MOUSEMOVE, MK_LBUTTON, at(1000));
    // The body keeps its minimum as well.
    EXPECT_EQ(Bounds(body_).right - Bounds(body_).left, splitter_.MinSize());
    SendMessageA(splitter_.Handle(), WM_LBUTTONUP, 0, at(1000));
    const int width = list_.Width();
    SendMessageA(splitter_.Handle(), WM_MOUSEMOVE, 0, at(0));
    EXPECT_EQ(list_.Width(), width);
}

TEST_F(LayoutTest, BevelsAndBorderNarrowThePanelsInside) {
    TPanel inner("inner");
    inner.SetBevelOuter(bvRaised);
    inner.SetBevelInner(bvLowered);
    inner.SetBorderWidth(1);
    inner.SetWidth(100);
    inner.SetHeight(50);
    inner.CreateHandle(frame_.Handle(), nullptr);
    const RECT r = inner.ContentRect();
    EXPECT_EQ(r.left, 3);
    EXPECT_EQ(r.top, 3);
    EXPECT_EQ(r.right, 97);
    EXPECT_EQ(r.bottom, 47);
}

TEST_F(LayoutTest, ControlsAreFoundByTheirIdentifiers) {
    // The fixture's controls have automatic identifiers, one of their own each.
    std::set<WORD> ids;
    for (const TControl* c : std::initializer_list<const TControl*>{&top_, &list_, &splitter_,
                                                                    &body_}) {
        SCOPED_TRACE(c->Name());
        EXPECT_GE(c->ControlId(), TControl::FirstAutomaticId);
        EXPECT_EQ(GetDlgItem(frame_.Handle(), c->ControlId()), c->Handle());
        ids.insert(c->ControlId());
    }
    EXPECT_EQ(ids.size(), 4u);

    // A form names its controls; a control over a common control's class takes its name too.
    constexpr WORD kNamedPanel = TControl::FirstId;
    constexpr WORD kNamedTree = TControl::FirstId + 1;
    TPanel named("named");
    named.SetControlId(kNamedPanel);
    named.CreateHandle(frame_.Handle(), nullptr);
    TTreeView tree("tree");
    tree.SetControlId(kNamedTree);
    tree.CreateHandle(frame_.Handle(), nullptr);
    EXPECT_EQ(GetDlgItem(frame_.Handle(), kNamedPanel), named.Handle());
    EXPECT_EQ(GetDlgItem(frame_.Handle(), kNamedTree), tree.Handle());
    EXPECT_EQ(GetDlgCtrlID(tree.Handle()), kNamedTree);

    // The identifiers of the dialog keys, the system's commands and the MDI window list are
    // refused.
    for (const WORD id : {WORD{0}, WORD{IDOK}, WORD{IDCANCEL}, WORD{SC_CLOSE}, WORD{0xFF00}})
        EXPECT_THROW(named.SetControlId(id), ECorvantaError) << id;
    EXPECT_EQ(GetDlgCtrlID(named.Handle()), kNamedPanel);
}

TEST(SpeedButton, AClickIsAPressAndAReleaseOverTheButton) {
    const HWND host = CreateWindowA("STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                    nullptr, nullptr, nullptr, nullptr);
    TPanel panel("panel");
    panel.CreateHandle(host, nullptr);
    TSpeedButton button("button");
    button.SetWidth(16);
    button.SetHeight(16);
    button.SetCaption("r");
    button.SetCaptionFont("Marlett", -9, SYMBOL_CHARSET);
    button.CreateHandle(panel.Handle(), nullptr);
    int clicks = 0;
    button.OnClick = [&](TComponent& sender) {
        EXPECT_EQ(&sender, &button);
        ++clicks;
    };
    RECT r{};
    GetWindowRect(button.Handle(), &r);
    SetCursorPos(r.left + 8, r.top + 8);
    SendMessageA(button.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 8));
    SendMessageA(button.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(8, 8));
    EXPECT_EQ(clicks, 1);

    // Pressed, then the mouse leaves before it is released: no click.
    SendMessageA(button.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 8));
    SetCursorPos(r.right + 50, r.bottom + 50);
    SendMessageA(button.Handle(), WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(58, 58));
    SendMessageA(button.Handle(), WM_LBUTTONUP, 0, MAKELPARAM(58, 58));
    EXPECT_EQ(clicks, 1);
    DestroyWindow(host);
}

}  // namespace
