// The tree view: a comctl32 tree whose nodes carry a text, an image, a selected image and an
// overlay from the tree's image list. A node is named by its absolute index, its position in
// a walk over all nodes (the first root is 0).
#pragma once

#include "toolkit/control.h"
#include "toolkit/updatescope.h"

#include <commctrl.h>

#include <cstdint>
#include <string>

class TImageList;
class TPopupMenu;
class TTreeView;

// The pictures of a node: its image, its image while selected, and its overlay number (as
// registered with the image list; -1: none).
struct TNodeImages {
    int Image = 0;
    int Selected = 0;
    int Overlay = -1;
};

// One node: a handle that is valid while the node exists. An empty TTreeNode names no node.
class TTreeNode {
public:
    TTreeNode() = default;
    TTreeNode(const TTreeView* tree, HTREEITEM item) : tree_(tree), item_(item) {}

    explicit operator bool() const { return item_ != nullptr; }
    bool operator==(const TTreeNode& other) const { return item_ == other.item_; }
    HTREEITEM ItemId() const { return item_; }

    std::string Text() const;
    void SetText(const std::string& text) const;
    int ImageIndex() const;
    void SetImageIndex(int index) const;
    int SelectedIndex() const;
    void SetSelectedIndex(int index) const;
    // Overlay number (as registered with the image list), or -1 for none.
    int OverlayIndex() const;
    void SetOverlayIndex(int overlay) const;

    int AbsoluteIndex() const;
    // The number the node was given when it was added; 0 when none.
    std::uintptr_t Data() const;
    TTreeNode Parent() const;
    TTreeNode FirstChild() const;
    TTreeNode NextSibling() const;
    int ChildCount() const;
    bool Expanded() const;
    // Shows the children (and with recurse their children).
    void Expand(bool recurse) const;
    // Removes the node with its children.
    void Delete() const;
    // Removes the node's children, the last one first, each with its own children.
    void DeleteChildren() const;

private:
    HWND Tree() const;
    TVITEMA Get(UINT mask) const;
    void Set(TVITEMA item) const;

    const TTreeView* tree_ = nullptr;
    HTREEITEM item_ = nullptr;
};

class TTreeView : public TCommonControl {
public:
    explicit TTreeView(std::string name = {}) : TCommonControl(std::move(name)) {}

    // Creates the tree, without nodes, as a child of parent.
    void CreateHandle(HWND parent, HFONT font);

    TImageList* Images() const { return images_; }
    void SetImages(TImageList* images);
    // Horizontal distance of a child from its parent, in pixels.
    int Indent() const { return indent_; }
    void SetIndent(int indent);
    // Lines between nodes, expand buttons, lines at the root, selection kept visible without
    // the focus, editable labels, tool tips.
    bool ShowLines = true;
    bool ShowButtons = true;
    bool ShowRoot = true;
    bool HideSelection = true;
    bool ReadOnly = false;
    bool ToolTips = true;
    bool BorderVisible = true;
    // A right click selects the node under the mouse before the pop-up menu opens.
    bool RightClickSelect = false;
    TPopupMenu* PopupMenu = nullptr;
    TNotifyEvent OnDblClick;
    // Runs when Enter is pressed in the tree.
    TNotifyEvent OnReturn;

    // Nodes
    int Count() const;
    // The node at an absolute index, or an empty node.
    TTreeNode Items(int absoluteIndex) const;
    // Appends a root node, or a child of parent, with its pictures; the tree's window must
    // exist.
    TTreeNode Add(const std::string& text);
    // data: a number the node carries for its owner (Data), such as the id of what it shows.
    TTreeNode AddChild(const TTreeNode& parent, const std::string& text,
                       const TNodeImages& images = {}, std::uintptr_t data = 0);
    TTreeNode Selected() const;
    void SetSelected(const TTreeNode& node);
    TTreeNode GetNodeAt(int x, int y) const;
    // The node's label rectangle in client coordinates.
    RECT NodeRect(const TTreeNode& node) const;

    // Opens the pop-up menu at a screen point, as a right click does.
    void ShowPopup(POINT screen);

    // While nodes are added or deleted in bulk: the tree neither draws nor places its scroll
    // bars until the matching EndUpdate, which redraws it once. Calls nest (TTreeUpdate).
    void BeginUpdate();
    void EndUpdate() noexcept;

    bool Notify(NMHDR& header, LRESULT& result) override;
    // The nodes in the order of their absolute indices, by their texts, each with its level
    // as its value (0 for the roots), as outline items.
    int AccessibleItemCount() const override { return Count(); }
    TAccessibleItem AccessibleItem(int index) const override;
    bool SelectAccessibleItem(int index) override;

protected:
    bool Message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void DrawOverlay(const NMTVCUSTOMDRAW& draw) const;

    // Answers the keys that enter the menu bar (F10, Alt pressed and released alone).
    bool MenuBarKey(UINT msg, WPARAM wParam);

    TImageList* images_ = nullptr;
    int indent_ = 19;
    int updates_ = 0;
    WPARAM menuKeyDown_ = 0;  // F10 or Alt while it is down alone, else 0
};

// Holds a tree's drawing off (BeginUpdate) for as long as it lives.
using TTreeUpdate = TUpdateScope<TTreeView>;
