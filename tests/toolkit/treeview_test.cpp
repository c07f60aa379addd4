// The tree view: nodes with images and overlays read back from the control, absolute
// indices, deleting, and the mouse: a right click selects the node under it before the pop-up
// menu opens, the menu key and Shift+F10 open it at the selected node, F10 and a lone Alt
// enter the window's menu bar, a double click raises OnDblClick and the tree still handles it.
#include "toolkit/imagelist.h"
#include "toolkit/listbox.h"
#include "toolkit/menus.h"
#include "toolkit/panel.h"
#include "toolkit/treeview.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

class TreeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = CreateWindowA("STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, nullptr,
                              nullptr, nullptr, nullptr);
        panel_.SetWidth(300);
        panel_.SetHeight(300);
        panel_.CreateHandle(host_, nullptr);
        for (int i = 0; i < 3; ++i) images_.AddIcon(LoadIcon(nullptr, IDI_APPLICATION));
        images_.SetOverlayImage(2, 0);
        tree_.SetAlign(alClient);
        tree_.SetImages(&images_);
        tree_.ShowButtons = false;
        tree_.ShowRoot = false;
        tree_.ReadOnly = true;
        tree_.CreateHandle(panel_.Handle(), nullptr);
        panel_.InsertControl(tree_);
        panel_.Realign();
    }
    void TearDown() override { DestroyWindow(host_); }

    // The point in the middle of a node's label, in client coordinates.
    POINT At(const TTreeNode& node) const {
        const RECT r = tree_.NodeRect(node);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }

    HWND host_ = nullptr;
    TPanel panel_{"panel"};
    TImageList images_;
    TTreeView tree_{"tree"};
};

TEST_F(TreeViewTest, NodesCarryTextImagesAndOverlayInTheControl) {
    const TTreeNode root = tree_.Add("Wurzel");
    root.SetImageIndex(1);
    root.SetSelectedIndex(1);
    const TTreeNode a = tree_.AddChild(root, "A");
    const TTreeNode b = tree_.AddChild(root, "B");
    b.SetOverlayIndex(0);
    b.SetImageIndex(0);
    // Pictures and overlay given with the node.
    const TTreeNode c = tree_.AddChild(root, "C", {2, 3, 0});

    EXPECT_EQ(tree_.Count(), 4);
    EXPECT_EQ(root.ChildCount(), 3);
    EXPECT_EQ(c.ImageIndex(), 2);
    EXPECT_EQ(c.SelectedIndex(), 3);
    EXPECT_EQ(c.OverlayIndex(), 0);
    EXPECT_EQ(b.Text(), "B");
    EXPECT_EQ(root.ImageIndex(), 1);
    EXPECT_EQ(root.SelectedIndex(), 1);
    EXPECT_EQ(a.OverlayIndex(), -1);
    EXPECT_EQ(b.OverlayIndex(), 0);
    // Read straight from the control: the overlay is the platform's overlay mask.
    TVITEMA raw{};
    raw.mask = TVIF_HANDLE | TVIF_STATE | TVIF_IMAGE;
    raw.hItem = b.ItemId();
    raw.stateMask = TVIS_OVERLAYMASK;
    ASSERT_TRUE(TreeView_GetItem(tree_.Handle(), &raw));
    EXPECT_EQ(raw.state & TVIS_OVERLAYMASK, TImageList::OverlayMask(0));
    EXPECT_EQ(raw.iImage, 0);
}

TEST_F(TreeViewTest, AbsoluteIndexWalksAllNodesAndDeletingMovesTheLaterOnesUp) {
    const TTreeNode root = tree_.Add("0");
    const TTreeNode one = tree_.AddChild(root, "1");
    tree_.AddChild(one, "2");  // a grandchild, collapsed
    const TTreeNode three = tree_.AddChild(root, "3");
    EXPECT_EQ(root.AbsoluteIndex(), 0);
    EXPECT_EQ(three.AbsoluteIndex(), 3);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tree_.Items(i).Text(), std::to_string(i));
    EXPECT_FALSE(tree_.Items(4));

    one.Delete();
    EXPECT_EQ(tree_.Count(), 2);
    EXPECT_EQ(three.AbsoluteIndex(), 1);
    EXPECT_EQ(tree_.Items(1), three);

    EXPECT_FALSE(root.Expanded());
    root.Expand(false);
    EXPECT_TRUE(root.Expanded());
}

TEST_F(TreeViewTest, DeleteChildrenLeavesTheNodeItselfAndTheOtherNodes) {
    const TTreeNode root = tree_.Add("Wurzel");
    const TTreeNode a = tree_.AddChild(root, "A");
    tree_.AddChild(a, "A1");
    tree_.AddChild(root, "B");
    const TTreeNode other = tree_.Add("Andere");
    tree_.AddChild(other, "C");

    root.DeleteChildren();
    EXPECT_EQ(root.ChildCount(), 0);
    EXPECT_EQ(other.ChildCount(), 1);
    EXPECT_EQ(tree_.Count(), 3);
    EXPECT_EQ(tree_.Items(0), root);
    EXPECT_EQ(tree_.Items(1), other);

    TTreeNode().DeleteChildren();  // no node: nothing happens
    EXPECT_EQ(tree_.Count(), 3);
}

TEST_F(TreeViewTest, NodesAddedAndDeletedWhileUpdatingAreThereAfterwardsAndTheTreeStaysShown) {
    ShowWindow(host_, SW_SHOW);
    const TTreeNode root = tree_.Add("Wurzel");
    {
        const TTreeUpdate outer(tree_);
        {
            const TTreeUpdate inner(tree_);
            for (int i = 0; i < 50; ++i) tree_.AddChild(root, std::to_string(i));
        }
        root.Expand(false);
        tree_.Items(1).Delete();
    }
    EXPECT_EQ(root.ChildCount(), 49);
    EXPECT_EQ(tree_.Items(1).Text(), "1");
    EXPECT_TRUE(root.Expanded());
    EXPECT_TRUE(IsWindowVisible(tree_.Handle()));
    // Drawing is on again: the nodes are laid out (a visible child has a rectangle).
    RECT r{};
    EXPECT_TRUE(TreeView_GetItemRect(tree_.Handle(), tree_.Items(1).ItemId(), &r, TRUE));
    EXPECT_GT(r.bottom, r.top);
}

// Runs inMenu while the pop-up menu that open() shows is on screen, then closes the menu.
struct TMenuWatch {
    static inline std::function<void()> inMenu;
    static inline int ticks = 0;
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        ++ticks;
        if (inMenu) inMenu();
        EndMenu();
    }
    static void Run(const std::function<void()>& open, std::function<void()> check) {
        inMenu = std::move(check);
        ticks = 0;
        // The timer goes with the call: a menu that did not open leaves none behind.
        const UINT_PTR timer = SetTimer(nullptr, 0, 100, &Tick);
        open();
        KillTimer(nullptr, timer);
        inMenu = nullptr;
    }
};

TEST_F(TreeViewTest, RightClickSelectsTheNodeUnderTheMouseBeforeThePopupOpens) {
    const TTreeNode root = tree_.Add("Wurzel");
    const TTreeNode a = tree_.AddChild(root, "A");
    const TTreeNode b = tree_.AddChild(root, "B");
    root.Expand(false);
    tree_.SetSelected(a);

    TPopupMenu popup("popup");
    TMenuItem entry("entry");
    entry.SetCaption("Eintrag");
    popup.Add(entry);
    std::string selectedWhenOpening;
    popup.OnPopup = [&](TComponent&) {
        selectedWhenOpening = tree_.Selected() ? tree_.Selected().Text() : "";
    };
    tree_.PopupMenu = &popup;
    tree_.RightClickSelect = true;

    ShowWindow(host_, SW_SHOW);
    const POINT p = At(b);
    bool menuShown = false;
    TMenuWatch::Run(
        [&] {
            // A click as the system queues it: the message position is the mouse's.
            POINT screen = p;
            ClientToScreen(tree_.Handle(), &screen);
            SetCursorPos(screen.x, screen.y);
            PostMessageA(tree_.Handle(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(p.x, p.y));
            PostMessageA(tree_.Handle(), WM_RBUTTONUP, 0, MAKELPARAM(p.x, p.y));
            MSG msg;
            while (TMenuWatch::ticks == 0 && GetMessageA(&msg, nullptr, 0, 0) > 0) {
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        },
        [&] { menuShown = true; });
    EXPECT_EQ(selectedWhenOpening, "B");
    EXPECT_TRUE(tree_.Selected() == b);
    EXPECT_TRUE(menuShown);
}

// The keyboard's ways to the pop-up menu: the menu key (WM_CONTEXTMENU from the keyboard)
// and Shift+F10 open it below the selected node; F10 alone is left to the menu bar.
TEST_F(TreeViewTest, MenuKeyAndShiftF10OpenThePopupBelowTheSelectedNode) {
    const TTreeNode root = tree_.Add("Wurzel");
    tree_.AddChild(root, "A");
    const TTreeNode b = tree_.AddChild(root, "B");
    root.Expand(false);
    tree_.SetSelected(b);
    TPopupMenu popup("popup");
    TMenuItem entry("entry");
    entry.SetCaption("Eintrag");
    popup.Add(entry);
    int opened = 0;
    popup.OnPopup = [&](TComponent&) { ++opened; };
    tree_.PopupMenu = &popup;
    ShowWindow(host_, SW_SHOW);
    RECT node = tree_.NodeRect(b);
    MapWindowPoints(tree_.Handle(), nullptr, reinterpret_cast<POINT*>(&node), 2);

    struct TKey {
        const char* name;
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        bool shift;
        bool opens;
    };
    const TKey keys[] = {
        {"menu key", WM_CONTEXTMENU, 0, -1, false, true},
        {"Shift+F10", WM_SYSKEYDOWN, VK_F10, 0, true, true},
        {"F10 alone", WM_SYSKEYDOWN, VK_F10, 0, false, false},
    };
    for (const TKey& key : keys) {
        SCOPED_TRACE(key.name);
        opened = 0;
        BYTE state[256];
        GetKeyboardState(state);
        const BYTE shift = state[VK_SHIFT];
        state[VK_SHIFT] = key.shift ? 0x80 : 0;
        SetKeyboardState(state);
        const WPARAM wParam =
            key.msg == WM_CONTEXTMENU ? reinterpret_cast<WPARAM>(tree_.Handle()) : key.wParam;
        RECT menu{};
        TMenuWatch::Run([&] { SendMessageA(tree_.Handle(), key.msg, wParam, key.lParam); },
                        [&] {
                            if (const HWND m = FindWindowA("#32768", nullptr))
                                GetWindowRect(m, &menu);
                        });
        state[VK_SHIFT] = shift;
        SetKeyboardState(state);
        EXPECT_EQ(opened, key.opens ? 1 : 0);
        if (key.opens) {
            EXPECT_EQ(menu.left, node.left);
            EXPECT_EQ(menu.top, node.bottom);
        }
    }
}

// Set while a menu loop ran (and was closed by the timer that saw it).
bool menuLoopSeen = false;

void CALLBACK CloseMenuLoop(HWND, UINT, UINT_PTR, DWORD) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(GetCurrentThreadId(), &info) && (info.flags & GUI_INMENUMODE) != 0) {
        menuLoopSeen = true;
        EndMenu();
    }
}

// F10, or Alt pressed and released alone, in the tree enter the menu bar of its window; Alt
// with another key between and Shift+F10 do not.
TEST_F(TreeViewTest, F10AndALoneAltEnterTheMenuBar) {
    const HMENU bar = CreateMenu();
    const HMENU file = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, 1, "&Neu");
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&Datei");
    SetMenu(host_, bar);
    ShowWindow(host_, SW_SHOW);
    struct TCase {
        const char* name;
        std::vector<std::pair<UINT, WPARAM>> keys;
        bool shift;
        bool enters;
    };
    const TCase cases[] = {
        {"Alt", {{WM_SYSKEYDOWN, VK_MENU}, {WM_KEYUP, VK_MENU}}, false, true},
        {"F10", {{WM_SYSKEYDOWN, VK_F10}, {WM_SYSKEYUP, VK_F10}}, false, true},
        {"Alt+D", {{WM_SYSKEYDOWN, VK_MENU}, {WM_SYSKEYDOWN, 'D'}, {WM_SYSKEYUP, 'D'},
                   {WM_KEYUP, VK_MENU}}, false, false},
        {"Shift+F10", {{WM_SYSKEYDOWN, VK_F10}, {WM_SYSKEYUP, VK_F10}}, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        BYTE state[256];
        GetKeyboardState(state);
        const BYTE shift = state[VK_SHIFT];
        state[VK_SHIFT] = c.shift ? 0x80 : 0;
        SetKeyboardState(state);
        menuLoopSeen = false;
        const UINT_PTR timer = SetTimer(nullptr, 0, 50, &CloseMenuLoop);
        for (const auto& [msg, key] : c.keys) SendMessageA(tree_.Handle(), msg, key, 0);
        KillTimer(nullptr, timer);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        state[VK_SHIFT] = shift;
        SetKeyboardState(state);
        EXPECT_EQ(menuLoopSeen, c.enters);
    }
    SetMenu(host_, nullptr);
    DestroyMenu(bar);
}

TEST_F(TreeViewTest, DoubleClickRaisesTheEventAndTheTreeStillHandlesIt) {
    const TTreeNode root = tree_.Add("Wurzel");
    tree_.AddChild(root, "A");
    root.Expand(false);
    tree_.SetSelected(root);
    int clicks = 0;
    tree_.OnDblClick = [&](TComponent& sender) {
        EXPECT_EQ(&sender, &tree_);
        ++clicks;
    };
    const POINT p = At(root);
    SendMessageA(tree_.Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    EXPECT_EQ(clicks, 1);
    // The tree's own answer to a double click on an expanded node: it collapses.
    EXPECT_FALSE(root.Expanded());
}

// The window of a control may outlive the control (the parent destroys it later). Without a
// subclass above the control's own it has the class's procedure back; with one (another
// program's, a tool's) the messages pass on through the control's procedure to the class's.
// Either way the window keeps working, and its destruction later touches no control.
WNDPROC aboveNext = nullptr;
int aboveMessages = 0;
LRESULT CALLBACK Above(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    ++aboveMessages;
    return CallWindowProcW(aboveNext, wnd, msg, wParam, lParam);
}

TEST(CommonControlWindow, WorksOnAfterItsControlIsGone) {
    WNDCLASSW treeClass{};
    ASSERT_TRUE(GetClassInfoW(nullptr, WC_TREEVIEWW, &treeClass));
    for (const bool above : {false, true}) {
        const HWND host = CreateWindowA("STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200,
                                        nullptr, nullptr, nullptr, nullptr);
        HWND wnd = nullptr;
        {
            TTreeView tree("tree");
            tree.CreateHandle(host, nullptr);
            wnd = tree.Handle();
            EXPECT_NE(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(wnd, GWLP_WNDPROC)), treeClass.lpfnWndProc);
            tree.Add("vorher");
            if (above)
                aboveNext = reinterpret_cast<WNDPROC>(
                    SetWindowLongPtrW(wnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Above)));
        }
        ASSERT_TRUE(IsWindow(wnd)) << above;
        if (!above) {
            EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(wnd, GWLP_WNDPROC)), treeClass.lpfnWndProc);
        }
        aboveMessages = 0;
        TVINSERTSTRUCTW insert{};
        insert.hParent = TVI_ROOT;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT;
        insert.item.pszText = const_cast<wchar_t*>(L"nachher \u00C4");
        ASSERT_NE(SendMessageW(wnd, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)), 0) << above;
        EXPECT_EQ(SendMessageW(wnd, TVM_GETCOUNT, 0, 0), 2) << above;
        EXPECT_EQ(aboveMessages > 0, above);
        DestroyWindow(host);
        EXPECT_FALSE(IsWindow(wnd));
    }
}

// The subclass keeps a window's character set: a list box made through the ANSI calls stays an
// ANSI window, whose text comes back as it was put in; the tree stays a Unicode one.
TEST(CommonControlWindow, KeepsItsCharacterSet) {
    const HWND host = CreateWindowA("STATIC", "host", WS_OVERLAPPEDWINDOW, 0, 0, 200, 200, nullptr,
                                    nullptr, nullptr, nullptr);
    TListBox list("list");
    list.CreateHandle(host, nullptr);
    TTreeView tree("tree");
    tree.CreateHandle(host, nullptr);
    EXPECT_FALSE(IsWindowUnicode(list.Handle()));
    EXPECT_TRUE(IsWindowUnicode(tree.Handle()));
    const char text[] = "Gr\xFC\xDF" "e \x84Uhr\x93";
    ASSERT_GE(SendMessageA(list.Handle(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)), 0);
    char back[64] = {};
    ASSERT_GT(SendMessageA(list.Handle(), LB_GETTEXT, 0, reinterpret_cast<LPARAM>(back)), 0);
    EXPECT_STREQ(back, text);
    DestroyWindow(host);
}

}  // namespace
