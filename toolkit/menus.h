// Menu items for the menu bar, pop-up menus and the tool bar.
//
// A TMenuItem is one entry: caption, hint, tag, picture, enabled, visible, checked, default
// and a click handler. A submenu holds entries by position and shows them in a native pop-up
// menu (HMENU) that is kept in step with them; hidden entries are left out of it. The same
// kind of item stands on a tool bar as a button (TToolBar), where a submenu is a drop-down
// button whose list is its native pop-up menu.
//
// Windows that own menus pass WM_INITMENUPOPUP, WM_MEASUREITEM and WM_DRAWITEM to
// HandleMenuMessage (pictures are drawn from the image list) and menu commands to
// DispatchCommand.
#pragma once

#include "toolkit/component.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class TImageList;
class TMenuItem;

enum class TMenuItemKind {
    Item,           // a command
    Submenu,        // holds entries; opens them
    Separator,      // a line between groups
    MDIWindowList,  // where the frame lists its MDI child windows (its window menu)
};

// Something that shows an item outside a menu (a tool bar): told when the item changes.
class TMenuItemView {
public:
    virtual void ItemChanged(TMenuItem& item) = 0;
    virtual void ItemDestroyed(TMenuItem& item) = 0;
    // The image list of the view's pictures.
    virtual TImageList* ViewImages() const = 0;

protected:
    ~TMenuItemView() = default;
};

class TMenuItem : public TComponent {
public:
    explicit TMenuItem(std::string name = {}, TMenuItemKind kind = TMenuItemKind::Item);
    ~TMenuItem() override;

    TMenuItemKind Kind() const { return kind_; }
    bool IsSubmenu() const { return kind_ == TMenuItemKind::Submenu; }

    const std::string& Caption() const { return caption_; }
    void SetCaption(std::string caption);
    // The tool tip of the item's tool-bar button.
    const std::string& Hint() const { return hint_; }
    void SetHint(std::string hint);
    // Index in the image list; -1: no picture.
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int index);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    bool Checked() const { return checked_; }
    void SetChecked(bool checked);
    // The default entry of a menu, drawn in bold.
    bool Default() const { return default_; }
    void SetDefault(bool value);
    // For a submenu on a tool bar: a split button whose button part runs OnClick and whose
    // arrow opens the list. Without it the whole button opens the list.
    bool DropdownCombo() const { return dropdownCombo_; }
    void SetDropdownCombo(bool value);

    // Runs when the item is chosen.
    TNotifyEvent OnClick;
    // Runs when a submenu opens, before its entries are shown.
    TNotifyEvent OnPopup;

    // The image list of the pictures: the item's own, else that of the menu or tool bar that
    // holds it.
    TImageList* Images() const;
    void SetImages(TImageList* images);

    // The entries of a submenu, by position.
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem& Items(int index) const { return *items_.at(static_cast<std::size_t>(index)); }
    int IndexOf(const TMenuItem& item) const;
    TMenuItem* Parent() const { return parent_; }
    // Appends an entry that the caller keeps (a component of a form).
    void Add(TMenuItem& item);
    // Appends an entry that this submenu owns from now on; answers it.
    TMenuItem& Add(std::unique_ptr<TMenuItem> item);
    // Takes the entry at index out of the submenu; an owned entry is freed.
    void Delete(int index);

    // Runs OnClick when the item is enabled.
    void Click();
    // Runs OnPopup.
    void DoPopup();

    // The command identifier of the item in native menus and on tool bars.
    WORD Command() const { return command_; }
    // The native pop-up menu of a submenu, in step with its entries.
    HMENU MenuHandle();

    // The item with that command identifier, or nullptr.
    static TMenuItem* FromCommand(WORD command);
    // The submenu whose native menu that is, or nullptr.
    static TMenuItem* FromMenuHandle(HMENU menu);
    // Clicks the item of a menu command; false when the command is none of ours.
    static bool DispatchCommand(WORD command);
    // WM_INITMENUPOPUP (OnPopup of the submenu), WM_MEASUREITEM and WM_DRAWITEM (pictures
    // of menu entries); false for anything else.
    static bool HandleMenuMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

    // The tool bar that shows the item, or nullptr.
    TMenuItemView* View() const { return view_; }
    void SetView(TMenuItemView* view) { view_ = view; }

protected:
    // Creates the native menu: a pop-up menu; a menu bar makes a bar.
    virtual HMENU NewMenuHandle();
    virtual bool IsMenuBar() const { return false; }
    // Called after the native menu was brought in step with the entries.
    virtual void MenuChanged() {}
    // Brings the native menu in step with the entries. Entries the system put into it (the
    // MDI window list, a maximized child's system menu) stay where they are.
    void SyncMenu();

private:
    void Changed();
    // Takes item out of the entries without freeing it.
    void Detach(TMenuItem& item);
    bool HasPicture() const;
    MENUITEMINFOA NativeInfo(bool pictureColumn);

    TMenuItemKind kind_;
    std::string caption_;
    std::string hint_;
    int imageIndex_ = -1;
    bool enabled_ = true;
    bool visible_ = true;
    bool checked_ = false;
    bool default_ = false;
    bool dropdownCombo_ = false;
    TImageList* images_ = nullptr;
    WORD command_ = 0;
    HMENU menu_ = nullptr;
    TMenuItem* parent_ = nullptr;
    TMenuItemView* view_ = nullptr;
    std::vector<TMenuItem*> items_;
    std::vector<std::unique_ptr<TMenuItem>> owned_;
};

// The menu bar of a form: a submenu whose native menu is a bar.
class TMenuBar : public TMenuItem {
public:
    explicit TMenuBar(std::string name = {})
        : TMenuItem(std::move(name), TMenuItemKind::Submenu) {}
    // The window that shows the bar, redrawn when the bar changes.
    void SetWindow(HWND wnd) { window_ = wnd; }

protected:
    HMENU NewMenuHandle() override;
    bool IsMenuBar() const override { return true; }
    void MenuChanged() override;

private:
    HWND window_ = nullptr;
};

// A pop-up menu of a control, opened at a point of the screen.
class TPopupMenu : public TMenuItem {
public:
    explicit TPopupMenu(std::string name = {})
        : TMenuItem(std::move(name), TMenuItemKind::Submenu) {}
    // Runs OnPopup, shows the menu at the screen point with owner as the window of the menu
    // loop, and clicks the chosen entry.
    void Popup(int x, int y, HWND owner);
};

// Shows a submenu's native menu below (or beside) the screen rectangle anchor, lets the user
// choose, and clicks the chosen entry. Runs OnPopup first.
void TrackSubmenu(TMenuItem& submenu, const RECT& anchor, HWND owner);
