// Menu items for the menu bar, pop-up menus and the tool bar.
//
// A TMenuItem is one entry: caption, hint, tag, picture, enabled, visible, checked, default
// and a click handler. A submenu holds entries by position and shows them in a native pop-up
// menu (HMENU) that is kept in step with them; hidden entries are left out of it. The same
// kind of item stands on a tool bar as a button (TToolBar), where a submenu is a drop-down
// button whose list is its native pop-up menu.
//
// Commands belong to their menu. A menu that no other menu holds (a menu bar, a pop-up menu,
// the drop-down list of a tool-bar button) keeps the command identifiers of its entries, at
// any depth, in an identifier map of its own (TCommandMap); a tool bar keeps those of its
// buttons likewise. Two menus may give the same identifier to different entries: a command
// means something only to the window that shows the menu, and no list of all commands exists.
// So a window dispatches only the commands of the menus it shows:
// - a window with a menu bar passes a WM_COMMAND without a control to DispatchCommand of its
//   bar (TMDIForm does);
// - a pop-up menu or a drop-down list is tracked with TPM_RETURNCMD, and the chosen entry is
//   clicked from the tracked menu's own map; no WM_COMMAND is sent for it;
// - a tool-bar button reports to the bar's parent as a control (its window in lParam), which
//   passes it back to the tool bar (TControl::RouteCommand), which clicks its own button.
// The same goes for the menu messages: a window with a menu bar passes WM_INITMENUPOPUP,
// WM_MEASUREITEM and WM_DRAWITEM to HandleMenuMessage of the bar, and the window that owns a
// tracked menu finds it with TrackedMenu and passes them to it (every TWindow does).
//
// Command identifiers lie between TCommandMap::First and TCommandMap::Last: above the dialog
// keys' commands (IDOK, IDCANCEL, ...) and below the system's commands (SC_...) and the first
// identifier of the frame's MDI window list, on which a frame's default processing acts.
#pragma once

#include "toolkit/component.h"
#include "toolkit/updatescope.h"

#include <windows.h>

#include <map>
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

// The command identifiers of one menu or tool bar and the items they stand for.
class TCommandMap {
public:
    // The range of the identifiers (see the top of this file).
    static constexpr WORD First = 0x0100;
    static constexpr WORD Last = 0xEFFF;

    TCommandMap() = default;
    TCommandMap(const TCommandMap&) = delete;
    TCommandMap& operator=(const TCommandMap&) = delete;

    // Gives item a free identifier: the next one after the last given, wrapping around at
    // Last, so that an identifier that was just freed is not given again at once. Raises
    // ECorvantaError when none is free.
    WORD Add(TMenuItem& item);
    // Frees the identifier when it stands for item.
    void Remove(WORD command, const TMenuItem& item);
    // The item of that identifier, or nullptr.
    TMenuItem* Find(WORD command) const;

private:
    std::map<WORD, TMenuItem*> items_;
    WORD next_ = First;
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
    // Gives an item that the view shows its identifier in the view's own map (0: none).
    static void SetCommand(TMenuItem& item, WORD command);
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
    // Appends an entry that the caller keeps (a component of a form). The entry and its own
    // entries take identifiers from the map of the menu that holds this one. An item stands
    // in a menu or on a tool bar, not in both: an item on a tool bar raises ECorvantaError.
    void Add(TMenuItem& item);
    // Appends an entry that this submenu owns from now on; answers it.
    TMenuItem& Add(std::unique_ptr<TMenuItem> item);
    // Takes the entry at index out of the submenu; an owned entry is freed, another one
    // becomes a menu of its own.
    void Delete(int index);
    // Between BeginUpdate and the matching EndUpdate the native menu stays as it is; EndUpdate
    // brings it in step once. Adding or deleting many entries so costs one rebuild instead of
    // one per entry (TMenuUpdate). EndUpdate raises nothing: when the native menu cannot be
    // brought in step (the system refuses a submenu), it stays due and the next change of the
    // menu brings it in step.
    void BeginUpdate() { ++updating_; }
    void EndUpdate() noexcept;

    // Runs OnClick when the item is enabled.
    void Click();
    // Runs OnPopup.
    void DoPopup();

    // The command identifier of the item: in the map of the menu that holds it, or of its
    // tool-bar button; 0 while it stands in neither.
    WORD Command() const { return command_; }
    // The native pop-up menu of a submenu, in step with its entries.
    HMENU MenuHandle();
    // The menu whose map holds the identifiers of this item's entries: the outermost menu
    // that holds this one, or the item itself when no menu holds it.
    const TMenuItem& RootMenu() const;

    // The entry of this menu, at any depth, with that command identifier, or nullptr. Only
    // the entries below this item answer, also when the identifiers are those of an outer
    // menu.
    TMenuItem* FindCommand(WORD command) const;
    // This submenu or one of its submenus, at any depth, whose native menu that is, or
    // nullptr.
    TMenuItem* FindMenu(HMENU menu);
    // Clicks the entry of this menu with that command identifier; false when the command is
    // none of this menu's.
    bool DispatchCommand(WORD command);
    // WM_INITMENUPOPUP of one of this menu's native menus (OnPopup of its submenu),
    // WM_MEASUREITEM and WM_DRAWITEM of this menu's entries (their pictures); false for
    // anything else, also for the messages of other menus.
    bool HandleMenuMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    // The pop-up menu or drop-down list that is on screen with owner as the window of its
    // menu loop (TPopupMenu::Popup, TrackSubmenu), or nullptr.
    static TMenuItem* TrackedMenu(HWND owner);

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
    // Runs OnPopup, shows the native menu with owner as the window of the menu loop, lets the
    // user choose and clicks the chosen entry (TrackPopupMenuEx with flags, at x, y, keeping
    // clear of exclude when given).
    void Track(UINT flags, int x, int y, HWND owner, const RECT* exclude);

private:
    friend class TMenuItemView;
    friend void TrackSubmenu(TMenuItem& submenu, const RECT& anchor, HWND owner);

    void Changed();
    TMenuItem& Root();
    // Takes item out of the entries without freeing it; its identifiers leave the map.
    void Unlink(TMenuItem& item);
    // The item and its entries at any depth give their identifiers back to root's map; the
    // root itself keeps its own.
    void ReleaseCommands(TMenuItem& root);
    // The item and its entries at any depth take identifiers from root's map.
    void TakeCommands(TMenuItem& root);
    // Makes an item that no menu holds any longer a menu of its own.
    void BecomeRoot();
    // Brings the native menus of the item and its submenus in step (new identifiers).
    void SyncTree();
    bool HasPicture() const;
    MENUITEMINFOA NativeInfo(bool pictureColumn);
    // The entry that a WM_MEASUREITEM or WM_DRAWITEM speaks of, when it is one of this
    // menu's.
    TMenuItem* DrawnItem(UINT ctlType, UINT itemId, ULONG_PTR itemData) const;

    TMenuItemKind kind_;
    std::string caption_;
    std::string hint_;
    int imageIndex_ = -1;
    bool enabled_ = true;
    bool visible_ = true;
    bool checked_ = false;
    bool default_ = false;
    bool dropdownCombo_ = false;
    // On screen by Track: its OnPopup has already run.
    bool tracked_ = false;
    // Open BeginUpdate calls, and whether the native menu missed a change meanwhile.
    int updating_ = 0;
    bool syncPending_ = false;
    TImageList* images_ = nullptr;
    WORD command_ = 0;
    HMENU menu_ = nullptr;
    TMenuItem* parent_ = nullptr;
    TMenuItemView* view_ = nullptr;
    std::vector<TMenuItem*> items_;
    std::vector<std::unique_ptr<TMenuItem>> owned_;
    // The identifiers of the entries, while no menu holds this one.
    TCommandMap commands_;
};

// Holds a menu's native menu still for the lifetime of the scope (BeginUpdate, EndUpdate).
using TMenuUpdate = TUpdateScope<TMenuItem>;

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
