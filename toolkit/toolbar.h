// The tool bar: a comctl32 tool bar whose buttons are menu items (TMenuItem). A plain item is
// a button, a checked item a pressed one, a separator a gap with a line, a submenu a
// drop-down button whose list is the submenu's native menu (a split button when the item is
// a DropdownCombo). Hints are the buttons' tool tips. TDock is the strip at the top of a
// form that holds tool bars.
//
// The tool bar gives its buttons identifiers from a map of its own (the item's Command()); a
// button's click reaches the bar's parent as WM_COMMAND from the bar's window and comes back
// to the bar through TControl::RouteCommand. A drop-down list is tracked with the bar's parent
// as the window of its menu loop and keeps the identifiers of its entries itself.
#pragma once

#include "toolkit/control.h"
#include "toolkit/menus.h"

#include <commctrl.h>

#include <string>
#include <vector>

class TImageList;

class TToolBar : public TCommonControl, private TMenuItemView {
public:
    explicit TToolBar(std::string name = {});
    ~TToolBar() override;

    // Creates the tool bar as a child of parent, with a button for every item added so far.
    void CreateHandle(HWND parent, HFONT font);

    // Appends an item; the caller keeps it. An item in a menu raises ECorvantaError: it stands
    // in a menu or on a tool bar, not in both.
    void Add(TMenuItem& item);
    // The item of the button with that identifier, or nullptr.
    TMenuItem* FindCommand(WORD command) const { return commands_.Find(command); }
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem& Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }

    TImageList* Images() const { return images_; }
    void SetImages(TImageList* images);
    // Whether buttons show their hints as tool tips.
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool show) { showHint_ = show; }

    // The height the tool bar needs for its buttons.
    int ButtonHeight() const;
    // Opens the list of a submenu button below it, as pressing its arrow does.
    void DropDown(TMenuItem& item);

    bool Notify(NMHDR& header, LRESULT& result) override;
    bool Command(WORD id, WORD code) override;
    // The buttons in their order, named by their hints (by their captions where they have
    // none); separators as such, without a name.
    int AccessibleItemCount() const override { return Count(); }
    TAccessibleItem AccessibleItem(int index) const override;

private:
    void ItemChanged(TMenuItem& item) override;
    void ItemDestroyed(TMenuItem& item) override;
    TImageList* ViewImages() const override { return images_; }
    TBBUTTON ButtonOf(const TMenuItem& item) const;

    std::vector<TMenuItem*> items_;
    TCommandMap commands_;
    TImageList* images_ = nullptr;
    bool showHint_ = false;
};

// A strip at the top of a form holding tool bars one below the other, framed by lines on
// all four sides. It is as high as its bars.
class TDock : public TWinControl, public TContainer {
public:
    explicit TDock(std::string name = {}) : TWinControl(std::move(name)) { SetAlign(alTop); }

    // Adds a bar below those added before (its window is created by the caller, with this
    // dock's window as parent).
    void AddBar(TToolBar& bar);
    // Height of the bars and the frame.
    int PreferredHeight() const;
    void Realign() override;

protected:
    void CreateParams(TCreateParams& params) override;
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    std::vector<TControl*> bars_;
};
