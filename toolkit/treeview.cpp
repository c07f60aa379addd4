/*
 * Wraps the system tree view control. The window holds the nodes; a TTreeNode pairs a tree with an
 * item handle and turns its calls into messages to that window, so it must not be used after its
 * item is deleted. Absolute indexes are positions in a walk that takes children before siblings,
 * collapsed ones included, and accessibility uses the same numbering. Images and indent may be set
 * before the window exists and are applied when it is created. Notify answers drawing and mouse
 * notifications, and Message handles the keys for the menu bar, for Enter and for the pop-up menu.
 */
#include "toolkit/treeview.h"

#include "base/exception.h"
#include "toolkit/imagelist.h"
#include "toolkit/menus.h"

#include <oleacc.h>
#include <windowsx.h>

#include <string>
#include <vector>

// TTreeNode

HWND TTreeNode::Tree() const { return tree_ != nullptr ? tree_->Handle() : nullptr; }

// Fetches the fields named by mask. The structure starts zeroed, so a query that fails yields
// zeros rather than leftovers. The state mask covers the overlay and expanded bits, the two that
// callers here look at.
TVITEMA TTreeNode::Get(UINT mask) const {
    TVITEMA item{};
    item.mask = mask | TVIF_HANDLE;
    item.hItem = item_;
    item.stateMask = TVIS_OVERLAYMASK | TVIS_EXPANDED;
    TreeView_GetItem(Tree(), &item);
    return item;
}

// Takes the item by value, so the handle and its mask bit can be filled in without touching the
// caller's structure. Fields not named in the mask keep their values in the tree.
void TTreeNode::Set(TVITEMA item) const {
    item.mask |= TVIF_HANDLE;
    item.hItem = item_;
    TreeView_SetItem(Tree(), &item);
}

std::string TTreeNode::Text() const {
    char buffer[1024] = {};
    TVITEMA item{};
    item.mask = TVIF_HANDLE | TVIF_TEXT;
    item.hItem = item_;
    item.pszText = buffer;
    // The buffer bounds the result: a longer text comes back cut to 1023 characters plus the
    // terminating null.
    item.cchTextMax = sizeof buffer;
    TreeView_GetItem(Tree(), &item);
    return buffer;
}

void TTreeNode::SetText(const std::string& text) const {
    TVITEMA item{};
    item.mask = TVIF_TEXT;
    // The cast is needed because the structure serves reading and writing alike; when setting, the
    // control just reads the text.
    item.pszText = const_cast<char*>(text.c_str());
    Set(item);
}

int TTreeNode::ImageIndex() const { return Get(TVIF_IMAGE).iImage; }

void TTreeNode::SetImageIndex(int index) const {
    TVITEMA item{};
    item.mask = TVIF_IMAGE;
    item.iImage = index;
    Set(item);
}

int TTreeNode::SelectedIndex() const { return Get(TVIF_SELECTEDIMAGE).iSelectedImage; }

void TTreeNode::SetSelectedIndex(int index) const {
    TVITEMA item{};
    item.mask = TVIF_SELECTEDIMAGE;
    item.iSelectedImage = index;
    Set(item);
}

int TTreeNode::OverlayIndex() const {
    const UINT state = Get(TVIF_STATE).state & TVIS_OVERLAYMASK;
    // The overlay number sits in bits 8 to 11 and counts from one, with zero for none. A state of
    // 0x0200 gives 2 - 1 = 1, and no overlay gives -1.
    return static_cast<int>(state >> 8) - 1;
}

void TTreeNode::SetOverlayIndex(int overlay) const {
    TVITEMA item{};
    item.mask = TVIF_STATE;
    item.stateMask = TVIS_OVERLAYMASK;
    // The state mask names the overlay bits in both cases, so a negative overlay writes zero there
    // and removes the present one.
    item.state = overlay >= 0 ? TImageList::OverlayMask(overlay) : 0;
    Set(item);
}

TTreeNode TTreeNode::Parent() const { return {tree_, TreeView_GetParent(Tree(), item_)}; }
TTreeNode TTreeNode::FirstChild() const { return {tree_, TreeView_GetChild(Tree(), item_)}; }
TTreeNode TTreeNode::NextSibling() const {
    return {tree_, TreeView_GetNextSibling(Tree(), item_)};
}

int TTreeNode::ChildCount() const {
    int count = 0;
    // Costs one message per child, so keep the result instead of calling this in a loop condition.
    for (TTreeNode child = FirstChild(); child; child = child.NextSibling()) ++count;
    return count;
}

namespace {

// The node after node in a walk over all nodes (children before siblings).
HTREEITEM NextInWalk(HWND tree, HTREEITEM node) {
    // Goes down first, then to the next sibling, then to the nearest ancestor that has one. With A
    // holding A1 and followed by B, the walk is A, A1, B and then nullptr.
    if (HTREEITEM child = TreeView_GetChild(tree, node)) return child;
    for (; node != nullptr; node = TreeView_GetParent(tree, node))
        if (HTREEITEM next = TreeView_GetNextSibling(tree, node)) return next;
    return nullptr;
}

}  // namespace

// The reverse of TTreeView::Items. It walks from the first root until it meets this node, so the
// cost grows with the position; a node that is not met gives -1.
int TTreeNode::AbsoluteIndex() const {
    const HWND tree = Tree();
    int index = 0;
    for (HTREEITEM node = TreeView_GetRoot(tree); node != nullptr;
         node = NextInWalk(tree, node), ++index)
        if (node == item_) return index;
    return -1;
}

std::uintptr_t TTreeNode::Data() const {
    // An empty node has no item to ask and answers 0, which is also what a node added with data 0
    // gives.
    return item_ != nullptr ? static_cast<std::uintptr_t>(Get(TVIF_PARAM).lParam) : 0;
}

bool TTreeNode::Expanded() const { return (Get(TVIF_STATE).state & TVIS_EXPANDED) != 0; }

void TTreeNode::Expand(bool recurse) const {
    TreeView_Expand(Tree(), item_, TVE_EXPAND);
    // Recursion goes as deep as the tree, opening a parent before its children.
    if (recurse)
        for (TTreeNode child = FirstChild(); child; child = child.NextSibling())
            child.Expand(true);
}

void TTreeNode::Delete() const { TreeView_DeleteItem(Tree(), item_); }

void TTreeNode::DeleteChildren() const {
    // Collected in one walk: finding each child by its position would walk the tree again
    // for every one.
    if (item_ == nullptr) return;
    // The handles are gathered before the first deletion, because a deleted child could no longer
    // lead to its next sibling. The deletions then run from the last child to the first, and each
    // takes the child's own subtree with it.
    std::vector<HTREEITEM> children;
    for (TTreeNode child = FirstChild(); child; child = child.NextSibling())
        children.push_back(child.item_);
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        TreeView_DeleteItem(Tree(), *it);
}

// TTreeView

void TTreeView::CreateHandle(HWND parent, HFONT font) {
    DWORD style = WS_CHILD | WS_CLIPSIBLINGS | WS_TABSTOP;
    if (ShowLines) style |= TVS_HASLINES;
    if (ShowButtons) style |= TVS_HASBUTTONS;
    if (ShowRoot) style |= TVS_LINESATROOT;
    if (!HideSelection) style |= TVS_SHOWSELALWAYS;
    if (!ReadOnly) style |= TVS_EDITLABELS;
    if (!ToolTips) style |= TVS_NOTOOLTIPS;
    CreateCommon(WC_TREEVIEWA, style, BorderVisible ? WS_EX_CLIENTEDGE : 0, parent, font);
    // Both setters store their value and send it if there is a window. Calling them again with the
    // stored values passes on what was set before creation.
    SetImages(images_);
    SetIndent(indent_);
}

void TTreeView::SetImages(TImageList* images) {
    images_ = images;
    if (HandleAllocated())
        TreeView_SetImageList(Handle(), images != nullptr ? images->Handle() : nullptr,
                              TVSIL_NORMAL);
}

void TTreeView::SetIndent(int indent) {
    indent_ = indent;
    if (HandleAllocated()) TreeView_SetIndent(Handle(), indent);
}

int TTreeView::Count() const {
    return HandleAllocated() ? static_cast<int>(TreeView_GetCount(Handle())) : 0;
}

TTreeNode TTreeView::Items(int absoluteIndex) const {
    // A negative index or a missing window gives an empty node. An index past the end does too, as
    // the walk runs into nullptr.
    if (!HandleAllocated() || absoluteIndex < 0) return {};
    HTREEITEM node = TreeView_GetRoot(Handle());
    for (int i = 0; node != nullptr && i < absoluteIndex; ++i) node = NextInWalk(Handle(), node);
    return {this, node};
}

TTreeNode TTreeView::Add(const std::string& text) { return AddChild(TTreeNode(), text); }

TTreeNode TTreeView::AddChild(const TTreeNode& parent, const std::string& text,
                              const TNodeImages& images, std::uintptr_t data) {
    // Nodes live in the window alone, so there is nowhere to keep one before the window is
    // created.
    if (!HandleAllocated()) throw ECorvantaError("The tree view has no window");
    TVINSERTSTRUCTA insert{};
    // An empty parent means a node at the top level, which is how Add uses this method.
    insert.hParent = parent ? parent.ItemId() : TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    // Text, pictures and overlay in the one message that inserts the node.
    insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_PARAM;
    insert.item.lParam = static_cast<LPARAM>(data);
    insert.item.pszText = const_cast<char*>(text.c_str());
    insert.item.iImage = images.Image;
    insert.item.iSelectedImage = images.Selected;
    insert.item.stateMask = TVIS_OVERLAYMASK;
    insert.item.state = images.Overlay >= 0 ? TImageList::OverlayMask(images.Overlay) : 0;
    const HTREEITEM item = TreeView_InsertItem(Handle(), &insert);
    if (item == nullptr) throw ECorvantaError("The tree view refused a node");
    return {this, item};
}

TTreeNode TTreeView::Selected() const {
    if (!HandleAllocated()) return {};
    return {this, TreeView_GetSelection(Handle())};
}

void TTreeView::SetSelected(const TTreeNode& node) {
    // An empty node clears the selection.
    TreeView_SelectItem(Handle(), node ? node.ItemId() : nullptr);
}

TTreeNode TTreeView::GetNodeAt(int x, int y) const {
    TVHITTESTINFO hit{};
    hit.pt = POINT{x, y};
    const HTREEITEM item = TreeView_HitTest(Handle(), &hit);
    // The hit test also names an item for points beside it, such as its indent or the space to its
    // right. Those do not count; the point must be on the picture or the label.
    if (item == nullptr || (hit.flags & TVHT_ONITEM) == 0) return {};
    return {this, item};
}

RECT TTreeView::NodeRect(const TTreeNode& node) const {
    RECT r{};
    // TRUE asks for the label alone, without picture and indent. DrawOverlay and the keyboard
    // pop-up menu both build on that.
    TreeView_GetItemRect(Handle(), node.ItemId(), &r, TRUE);
    return r;
}

TAccessibleItem TTreeView::AccessibleItem(int index) const {
    TAccessibleItem item;
    const TTreeNode node = Items(index);
    if (!node) return item;
    item.Name = node.Text();
    int level = 0;
    // The level is the number of ancestors: 0 for a top-level node, 1 for its child.
    for (TTreeNode up = node.Parent(); up; up = up.Parent()) ++level;
    item.Value = std::to_string(level);
    item.Role = ROLE_SYSTEM_OUTLINEITEM;
    item.State = STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE;
    const HWND wnd = Handle();
    if (Selected() == node) {
        item.State |= STATE_SYSTEM_SELECTED;
        if (GetFocus() == wnd) item.State |= STATE_SYSTEM_FOCUSED;
    }
    if (node.FirstChild())
        item.State |= node.Expanded() ? STATE_SYSTEM_EXPANDED : STATE_SYSTEM_COLLAPSED;
    // The whole row, picture and label; a node under a collapsed parent has none.
    RECT row{};
    const bool placed = TreeView_GetItemRect(wnd, node.ItemId(), &row, FALSE) != FALSE;
    PlaceAccessibleItem(item, wnd, placed, row);
    return item;
}

bool TTreeView::SelectAccessibleItem(int index) {
    const TTreeNode node = Items(index);
    if (!node) return false;
    SetSelected(node);
    return true;
}

void TTreeView::BeginUpdate() {
    // Calls may be nested; the outermost one alone switches drawing off.
    if (updates_++ == 0 && HandleAllocated()) SendMessageA(Handle(), WM_SETREDRAW, FALSE, 0);
}

void TTreeView::EndUpdate() noexcept {
    // An EndUpdate without its BeginUpdate is ignored, and inner ones just lower the count. When
    // the count reaches zero, drawing is switched on and the whole tree is repainted, since
    // changes made meanwhile were not shown.
    if (updates_ == 0 || --updates_ > 0 || !HandleAllocated()) return;
    SendMessageA(Handle(), WM_SETREDRAW, TRUE, 0);
    InvalidateRect(Handle(), nullptr, TRUE);
}

void TTreeView::ShowPopup(POINT screen) {
    if (PopupMenu != nullptr) PopupMenu->Popup(screen.x, screen.y, GetParent(Handle()));
}

// Some implementations of the common controls leave a node's overlay out when its image has
// an alpha channel (a plug-in's icon). The overlay is drawn once more after such a node; where
// it was drawn already, that changes no pixel.
void TTreeView::DrawOverlay(const NMTVCUSTOMDRAW& draw) const {
    const TTreeNode node(this, reinterpret_cast<HTREEITEM>(draw.nmcd.dwItemSpec));
    // Without an image list, or for a node without an overlay, there is nothing to draw.
    const int image = images_ != nullptr ? images_->OverlayImage(node.OverlayIndex()) : -1;
    if (image < 0) return;
    const RECT label = NodeRect(node);
    TVHITTESTINFO hit{};
    hit.pt.y = (label.top + label.bottom) / 2;
    int iconLeft = -1;
    // The control is asked pixel by pixel where the icon lies, going left from the label for at
    // most two image widths. With the label at 40 and images of 16, x runs from 39 down to 8. The
    // loop stops at the first miss after the icon, which leaves iconLeft at the icon's left edge.
    for (int x = label.left - 1; x >= 0 && x >= label.left - 2 * images_->Size(); --x) {
        hit.pt.x = x;
        const bool onIcon = TreeView_HitTest(Handle(), &hit) == node.ItemId() &&
                            (hit.flags & TVHT_ONITEMICON) != 0;
        if (onIcon)
            iconLeft = x;
        else if (iconLeft >= 0)
            break;
    }
    if (iconLeft < 0) return;
    // The picture is centred on the middle of the label: a middle of 30 and a size of 16 put its
    // top at 22.
    ImageList_Draw(images_->Handle(), image, draw.nmcd.hdc, iconLeft,
                   hit.pt.y - images_->Size() / 2, ILD_TRANSPARENT);
}

bool TTreeView::Notify(NMHDR& header, LRESULT& result) {
    switch (header.code) {
    case NM_CUSTOMDRAW: {
        const auto& draw = reinterpret_cast<const NMTVCUSTOMDRAW&>(header);
        if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) {
            // Drawing is reported in stages, and a later stage arrives only if the earlier answer
            // asks for it. This answer asks for the nodes, the next for the end of those with an
            // overlay, and DrawOverlay then runs after the node is painted.
            result = CDRF_NOTIFYITEMDRAW;
        } else if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            const TTreeNode node(this, reinterpret_cast<HTREEITEM>(draw.nmcd.dwItemSpec));
            result = node.OverlayIndex() >= 0 ? CDRF_NOTIFYPOSTPAINT : CDRF_DODEFAULT;
        } else {
            if (draw.nmcd.dwDrawStage == CDDS_ITEMPOSTPAINT) DrawOverlay(draw);
            result = CDRF_DODEFAULT;
        }
        return true;
    }
    case NM_DBLCLK:
        if (OnDblClick) OnDblClick(*this);
        result = 0;  // the tree's own handling goes on
        return true;
    case NM_RCLICK: {
        // The notification carries no position, so the message's own screen position is used. The
        // signed macros matter on monitors left of or above the main one, where coordinates are
        // negative.
        const DWORD pos = GetMessagePos();
        POINT screen{GET_X_LPARAM(pos), GET_Y_LPARAM(pos)};
        if (RightClickSelect) {
            POINT client = screen;
            ScreenToClient(Handle(), &client);
            // A click beside the nodes leaves the selection alone. Selecting comes before the menu
            // opens, so the menu's handlers see the clicked node, and it happens even when there
            // is no menu.
            if (const TTreeNode node = GetNodeAt(client.x, client.y)) SetSelected(node);
        }
        if (PopupMenu == nullptr) return false;
        ShowPopup(screen);
        // A nonzero answer keeps the control from doing its own right-click processing.
        result = 1;
        return true;
    }
    default:
        return false;
    }
}

bool TTreeView::MenuBarKey(UINT msg, WPARAM wParam) {
    // F10, or Alt pressed and released with no other key between, enter the menu bar of the
    // window the tree lies in. The default processing does that when it sees the key go down
    // and up; some implementations of the common controls keep the key's going down from it
    // in a tree, so the tree does it itself.
    const bool menuKey = (wParam == VK_F10 && GetKeyState(VK_SHIFT) >= 0) || wParam == VK_MENU;
    switch (msg) {
    case WM_SYSKEYDOWN:
    case WM_KEYDOWN:
        // Another key going down clears the memory, so Alt+X does not enter the menu bar when Alt
        // is released. The key down itself is never swallowed here.
        menuKeyDown_ = menuKey ? wParam : 0;
        return false;
    case WM_SYSKEYUP:
    case WM_KEYUP: {
        const bool enter = menuKey && wParam == menuKeyDown_;
        menuKeyDown_ = 0;
        if (!enter) return false;
        // The command goes to the top-level window, as the menu bar belongs to it and not to the
        // tree or its direct parent.
        SendMessageA(GetAncestor(Handle(), GA_ROOT), WM_SYSCOMMAND, SC_KEYMENU, 0);
        return true;
    }
    default:
        return false;
    }
}

bool TTreeView::Message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    // This runs first because it has to see every key message to remember which key went down
    // last.
    if (MenuBarKey(msg, wParam)) {
        result = 0;
        return true;
    }
    // Enter is the keyboard's double click; the tree's own answer to it is a beep.
    if ((msg == WM_KEYDOWN || msg == WM_CHAR) && wParam == VK_RETURN && OnReturn) {
        // The handler runs on the key down; the WM_CHAR that follows is swallowed without a second
        // call, since it is what would cause the beep.
        if (msg == WM_KEYDOWN) OnReturn(*this);
        result = 0;
        return true;
    }
    // The menu key and Shift+F10 open the pop-up menu at the selected node. The menu key
    // arrives as WM_CONTEXTMENU from the keyboard; Shift+F10 is taken here from the key itself,
    // since not every platform's default processing turns it into WM_CONTEXTMENU (and F10
    // alone stays the key of the menu bar).
    const bool shiftF10 = (msg == WM_SYSKEYDOWN || msg == WM_KEYDOWN) && wParam == VK_F10 &&
                          GetKeyState(VK_SHIFT) < 0;
    // An lParam of -1 marks a WM_CONTEXTMENU from the keyboard. One from the mouse is left alone,
    // because NM_RCLICK already opens the menu for it.
    const bool menuKey = msg == WM_CONTEXTMENU && lParam == -1;
    if ((!shiftF10 && !menuKey) || PopupMenu == nullptr) return false;
    // Without a selected node the menu opens at the top left corner of the tree, otherwise just
    // below the node's label.
    POINT at{0, 0};
    if (const TTreeNode node = Selected()) {
        const RECT r = NodeRect(node);
        at = POINT{r.left, r.bottom};
    }
    ClientToScreen(Handle(), &at);
    ShowPopup(at);
    result = 0;
    return true;
}
