/*
 * Keeps trees of menu items in step with native Win32 menus and turns the commands the system
 * reports into clicks. The item tree is the master copy: a changed property makes the parent
 * rebuild its native menu in SyncMenu. The outermost item holds the command identifiers of
 * everything below it, so an item that moves gives its identifiers back to the old root before it
 * takes new ones. A menu bar receives its choices through DispatchCommand, while a pop-up menu
 * gets them as the return value of the menu loop in Track.
 */
#include "toolkit/menus.h"

#include "base/exception.h"
#include "base/handles.h"
#include "toolkit/imagelist.h"

#include <commctrl.h>

#include <algorithm>

namespace {

// Space beside the picture of a menu entry.
constexpr UINT kPictureMargin = 3;
// The window property that names the menu a window owns while it is tracked.
const char kTrackedProperty[] = "CorvantaTrackedMenu";

// Answers 0 both for an entry without data and when the query fails; SyncMenu takes 0 to mean an
// entry of the system's.
ULONG_PTR ItemData(HMENU menu, int position) {
    MENUITEMINFOA mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_DATA;
    if (!GetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, &mii)) return 0;
    return mii.dwItemData;
}

void DrawPicture(const TMenuItem& item, const DRAWITEMSTRUCT& dis) {
    const TImageList* images = item.Images();
    if (images == nullptr || item.ImageIndex() < 0) return;
    const int size = images->Size();
    // Centres the picture: with a cell from 10 to 32 and a size of 16, x is 10 + (22 - 16) / 2 =
    // 13.
    const int x = dis.rcItem.left + (dis.rcItem.right - dis.rcItem.left - size) / 2;
    const int y = dis.rcItem.top + (dis.rcItem.bottom - dis.rcItem.top - size) / 2;
    if ((dis.itemState & (ODS_GRAYED | ODS_DISABLED)) == 0) {
        ImageList_Draw(images->Handle(), item.ImageIndex(), dis.hDC, x, y, ILD_TRANSPARENT);
        return;
    }
    // DrawStateA can draw the disabled look from an icon but not from an image list, so the
    // picture is first copied into a temporary icon.
    if (const TIconHandle icon{ImageList_GetIcon(images->Handle(), item.ImageIndex(), ILD_NORMAL)}) {
        DrawStateA(dis.hDC, nullptr, nullptr, reinterpret_cast<LPARAM>(icon.Get()), 0, x, y, size,
                   size, DST_ICON | DSS_DISABLED);
    }
}

// While a menu is tracked: the owner window names it (a property of the window, so that a
// menu tracked from within another one's handler names its own owner), and the menu knows
// that its OnPopup has run.
class TTrackingScope {
public:
    // The initializer reads the old property before the body overwrites it. If a handler of menu A
    // tracks menu B for the same window, B's scope saves A and puts it back at the end. The menu
    // must outlive the scope, which holds a reference to its flag.
    TTrackingScope(HWND owner, TMenuItem& menu, bool& tracked)
        : owner_(owner), previous_(GetPropA(owner, kTrackedProperty)), tracked_(tracked) {
        SetPropA(owner_, kTrackedProperty, &menu);
        tracked_ = true;
    }
    ~TTrackingScope() {
        tracked_ = false;
        // The owner may have been destroyed while the menu was open; the flag is reset before this
        // test so that it never stays set.
        if (!IsWindow(owner_)) return;
        if (previous_ != nullptr)
            SetPropA(owner_, kTrackedProperty, previous_);
        else
            RemovePropA(owner_, kTrackedProperty);
    }
    TTrackingScope(const TTrackingScope&) = delete;
    TTrackingScope& operator=(const TTrackingScope&) = delete;

private:
    HWND owner_;
    HANDLE previous_;
    bool& tracked_;
};

}  // namespace

// TCommandMap

WORD TCommandMap::Add(TMenuItem& item) {
    // One try for each identifier in the range, 0xEFFF - 0x0100 + 1 = 61184 of them, so a full map
    // ends in the exception instead of an endless loop.
    for (unsigned tries = 0; tries <= Last - First; ++tries) {
        const WORD command = next_;
        next_ = next_ == Last ? First : static_cast<WORD>(next_ + 1);
        // emplace leaves an identifier already in use alone and reports false, and the loop moves
        // on to the next one.
        if (items_.emplace(command, &item).second) return command;
    }
    throw ECorvantaError("No command identifier of the menu is free");
}

void TCommandMap::Remove(WORD command, const TMenuItem& item) {
    const auto it = items_.find(command);
    // The identifier alone is not enough: an item must not free one that stands for a different
    // item.
    if (it != items_.end() && it->second == &item) items_.erase(it);
}

TMenuItem* TCommandMap::Find(WORD command) const {
    const auto it = items_.find(command);
    return it == items_.end() ? nullptr : it->second;
}

// TMenuItemView

void TMenuItemView::SetCommand(TMenuItem& item, WORD command) { item.command_ = command; }

// TMenuItem

TMenuItem::TMenuItem(std::string name, TMenuItemKind kind)
    : TComponent(std::move(name)), kind_(kind) {}

TMenuItem::~TMenuItem() {
    // The view and the parent are told while this item is still whole. Unlink gives back the
    // identifiers of the whole subtree and rebuilds the parent's native menu, so that it no longer
    // refers to the menu destroyed below.
    if (view_ != nullptr) view_->ItemDestroyed(*this);
    if (parent_ != nullptr) parent_->Unlink(*this);
    // The entries that others keep become menus of their own; the owned ones go with this.
    const std::vector<TMenuItem*> entries = std::move(items_);
    items_.clear();
    for (TMenuItem* item : entries) {
        // With no parent, an owned entry's destructor, which runs when owned_ is destroyed, does
        // not call back into this half-destroyed item.
        item->parent_ = nullptr;
        const bool owned = std::any_of(owned_.begin(), owned_.end(),
                                       [&](const auto& p) { return p.get() == item; });
        if (!owned) item->BecomeRoot();
    }
    // DestroyMenu also destroys attached submenus, whereas RemoveMenu only detaches them and
    // leaves their handles valid for the entries that hold them.
    if (menu_ != nullptr) {
        // The entries' own menus are theirs to destroy: take them out first.
        while (GetMenuItemCount(menu_) > 0) RemoveMenu(menu_, 0, MF_BYPOSITION);
        DestroyMenu(menu_);
    }
}

// Caption, state and picture are stored in the parent's native menu, so it is the parent that
// rebuilds, not this item's own menu.
void TMenuItem::Changed() {
    if (parent_ != nullptr) parent_->SyncMenu();
    if (view_ != nullptr) view_->ItemChanged(*this);
}

void TMenuItem::SetCaption(std::string caption) {
    // The setters return early on an equal value because each real change costs the parent a full
    // rebuild.
    if (caption_ == caption) return;
    caption_ = std::move(caption);
    Changed();
}

void TMenuItem::SetHint(std::string hint) { hint_ = std::move(hint); }

void TMenuItem::SetImageIndex(int index) {
    if (imageIndex_ == index) return;
    imageIndex_ = index;
    Changed();
}

void TMenuItem::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    Changed();
}

void TMenuItem::SetVisible(bool visible) {
    if (visible_ == visible) return;
    visible_ = visible;
    Changed();
}

void TMenuItem::SetChecked(bool checked) {
    if (checked_ == checked) return;
    checked_ = checked;
    Changed();
}

void TMenuItem::SetDefault(bool value) {
    if (default_ == value) return;
    default_ = value;
    Changed();
}

void TMenuItem::SetDropdownCombo(bool value) {
    if (dropdownCombo_ == value) return;
    dropdownCombo_ = value;
    Changed();
}

TImageList* TMenuItem::Images() const {
    // The nearest list on the way up wins; the view is asked only by an item that has no parent.
    if (images_ != nullptr) return images_;
    if (parent_ != nullptr) return parent_->Images();
    return view_ != nullptr ? view_->ViewImages() : nullptr;
}

void TMenuItem::SetImages(TImageList* images) {
    images_ = images;
    // The entries inherit this list, and whether the menu has a picture column depends on it.
    SyncMenu();
}

int TMenuItem::IndexOf(const TMenuItem& item) const {
    const auto it = std::find(items_.begin(), items_.end(), &item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

TMenuItem& TMenuItem::Root() {
    TMenuItem* root = this;
    while (root->parent_ != nullptr) root = root->parent_;
    return *root;
}

const TMenuItem& TMenuItem::RootMenu() const {
    const TMenuItem* root = this;
    while (root->parent_ != nullptr) root = root->parent_;
    return *root;
}

void TMenuItem::ReleaseCommands(TMenuItem& root) {
    // The root is skipped because its own identifier, if it has one, comes from a tool bar's map
    // and not from its own.
    if (this != &root) {
        root.commands_.Remove(command_, *this);
        command_ = 0;
    }
    for (TMenuItem* item : items_) item->ReleaseCommands(root);
}

void TMenuItem::TakeCommands(TMenuItem& root) {
    // Identifiers are handed out parent first: in a fresh map a submenu gets 0x0100 and its two
    // entries 0x0101 and 0x0102. Old identifiers must have been released before, since command_ is
    // simply overwritten.
    if (this != &root) command_ = root.commands_.Add(*this);
    for (TMenuItem* item : items_) item->TakeCommands(root);
}

// Native entries hold copies of the identifiers, so each submenu is rebuilt after they change.
// SyncMenu passes over those whose native menu does not exist yet.
void TMenuItem::SyncTree() {
    SyncMenu();
    for (TMenuItem* item : items_)
        if (item->IsSubmenu()) item->SyncTree();
}

void TMenuItem::BecomeRoot() {
    // The old identifier belonged to a map this item has left. The entries below now draw theirs
    // from this item's own map.
    command_ = 0;
    TakeCommands(*this);
    SyncTree();
}

void TMenuItem::Add(TMenuItem& item) {
    if (item.view_ != nullptr)
        throw ECorvantaError("The item " + item.Name() + " stands on a tool bar");
    // An item inside another menu has its identifiers in that menu's root map, and Unlink releases
    // them there. An item without a parent is its own root, so its entries are released from its
    // own map.
    if (item.parent_ != nullptr)
        item.parent_->Unlink(item);
    else
        item.ReleaseCommands(item);
    items_.push_back(&item);
    item.parent_ = this;
    item.TakeCommands(Root());
    item.SyncTree();
    // Last, because the native entry copies the item's new identifier and attaches its submenu.
    SyncMenu();
}

TMenuItem& TMenuItem::Add(std::unique_ptr<TMenuItem> item) {
    TMenuItem& added = *item;
    // Ownership is taken before linking, so the item is not lost if Add throws. The reference
    // above is needed because the pointer is empty after the move.
    owned_.push_back(std::move(item));
    Add(added);
    return added;
}

void TMenuItem::Unlink(TMenuItem& item) {
    const auto it = std::find(items_.begin(), items_.end(), &item);
    if (it == items_.end()) return;
    // Must come before new identifiers are taken, as the old root's map would otherwise keep
    // pointing to the item. Ownership is not touched here; Delete decides on that.
    item.ReleaseCommands(Root());
    items_.erase(it);
    item.parent_ = nullptr;
    SyncMenu();
}

void TMenuItem::Delete(int index) {
    // Items checks the range: an index of -1 or Count() throws std::out_of_range before anything
    // is changed.
    TMenuItem& item = Items(index);
    // Unlinked before it is freed, so that the item's destructor finds no parent to go back to.
    Unlink(item);
    const auto owned = std::find_if(owned_.begin(), owned_.end(),
                                    [&](const auto& p) { return p.get() == &item; });
    if (owned != owned_.end())
        owned_.erase(owned);
    else
        item.BecomeRoot();
}

void TMenuItem::EndUpdate() noexcept {
    // Only the outermost call rebuilds: after two BeginUpdate calls the first EndUpdate goes from
    // 2 to 1 and returns, the second reaches 0. A call without a matching BeginUpdate does
    // nothing.
    if (updating_ == 0 || --updating_ > 0 || !syncPending_) return;
    syncPending_ = false;
    try {
        SyncMenu();
    } catch (...) {
        syncPending_ = true;
    }
}

void TMenuItem::Click() {
    if (enabled_ && OnClick) OnClick(*this);
}

void TMenuItem::DoPopup() {
    if (OnPopup) OnPopup(*this);
}

HMENU TMenuItem::NewMenuHandle() { return CreatePopupMenu(); }

HMENU TMenuItem::MenuHandle() {
    // The native menu is made on first use. Filling it asks each visible submenu for its handle in
    // turn, so one call on the outermost menu builds the whole visible tree. During an update the
    // new menu stays empty until EndUpdate.
    if (menu_ == nullptr) {
        menu_ = NewMenuHandle();
        if (menu_ == nullptr) throw ECorvantaError("Cannot create the menu " + Name());
        MENUINFO info{};
        info.cbSize = sizeof info;
        info.fMask = MIM_MENUDATA;
        info.dwMenuData = reinterpret_cast<ULONG_PTR>(this);
        SetMenuInfo(menu_, &info);
        SyncMenu();
    }
    return menu_;
}

bool TMenuItem::HasPicture() const { return imageIndex_ >= 0 && Images() != nullptr; }

MENUITEMINFOA TMenuItem::NativeInfo(bool pictureColumn) {
    MENUITEMINFOA mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_DATA | MIIM_SUBMENU;
    mii.wID = command_;
    // This pointer marks the entry as one of ours: SyncMenu removes only entries with data, and
    // DrawnItem compares it with the item found by identifier.
    mii.dwItemData = reinterpret_cast<ULONG_PTR>(this);
    // A separator returns only after its data is set; otherwise SyncMenu would take it for a
    // system entry and leave it behind at each rebuild.
    if (kind_ == TMenuItemKind::Separator) {
        mii.fType = MFT_SEPARATOR;
        return mii;
    }
    mii.fMask |= MIIM_STRING | MIIM_BITMAP;
    mii.fType = MFT_STRING;
    // The structure points into caption_ and must be used before the caption changes;
    // InsertMenuItemA copies the text.
    mii.dwTypeData = caption_.data();
    mii.cch = static_cast<UINT>(caption_.size());
    mii.fState = (enabled_ ? MFS_ENABLED : MFS_DISABLED) | (checked_ ? MFS_CHECKED : 0u) |
                 (default_ ? MFS_DEFAULT : 0u);
    mii.hSubMenu = IsSubmenu() ? MenuHandle() : nullptr;
    // In a menu where some entry has a picture, every entry takes part in the picture column
    // (those without one draw nothing there): some implementations size the menu only by the
    // entries that have one.
    mii.hbmpItem = pictureColumn ? HBMMENU_CALLBACK : nullptr;
    return mii;
}

void TMenuItem::SyncMenu() {
    if (menu_ == nullptr) return;
    // The change is only noted; EndUpdate does a single rebuild for all of them.
    if (updating_ > 0) {
        syncPending_ = true;
        return;
    }
    // Own entries carry their item as data; the system's entries carry none. Own entries
    // go back in after the system's leading ones (a maximized child's system menu) and
    // before its trailing ones (the MDI window list).
    const int count = GetMenuItemCount(menu_);
    // Counts the system entries in front: with one system entry, three own ones and two of the
    // window list, lead is 1.
    int lead = 0;
    while (lead < count && ItemData(menu_, lead) == 0) ++lead;
    // With no own entry to divide them, system entries cannot be told apart as leading or
    // trailing; they all count as trailing and the own ones go in at 0.
    if (lead == count) lead = 0;
    // Backwards, so that a removal does not shift the positions still to be visited. RemoveMenu
    // keeps the submenus alive, which DeleteMenu would destroy.
    for (int i = count - 1; i >= 0; --i)
        if (ItemData(menu_, i) != 0) RemoveMenu(menu_, static_cast<UINT>(i), MF_BYPOSITION);

    // What is shown: the visible entries, without separators at the start, at the end, next
    // to another one, or in front of the window list (the system draws its own line there).
    std::vector<TMenuItem*> shown;
    // Separator, A, separator, separator, B, separator comes out as A, separator, B. The window
    // list item itself is never inserted; it only drops a separator directly before it.
    for (TMenuItem* item : items_) {
        if (!item->visible_) continue;
        const bool separator = item->kind_ == TMenuItemKind::Separator;
        const bool afterSeparator =
            shown.empty() || shown.back()->kind_ == TMenuItemKind::Separator;
        if (separator && afterSeparator) continue;
        if (item->kind_ == TMenuItemKind::MDIWindowList) {
            if (!shown.empty() && shown.back()->kind_ == TMenuItemKind::Separator)
                shown.pop_back();
            continue;
        }
        shown.push_back(item);
    }
    if (!shown.empty() && shown.back()->kind_ == TMenuItemKind::Separator) shown.pop_back();

    const bool pictureColumn =
        !IsMenuBar() && std::any_of(shown.begin(), shown.end(),
                                    [](const TMenuItem* item) { return item->HasPicture(); });
    UINT position = static_cast<UINT>(lead);
    for (TMenuItem* item : shown) {
        // This throws when a submenu's native menu cannot be created. The menu is then only partly
        // filled, but the next rebuild removes those entries by their data and starts again.
        const MENUITEMINFOA mii = item->NativeInfo(pictureColumn);
        InsertMenuItemA(menu_, position++, TRUE, &mii);
    }
    MenuChanged();
}

TMenuItem* TMenuItem::FindCommand(WORD command) const {
    // The root's map covers the whole tree, so the walk up the parents confirms that the entry
    // lies below this item. It starts at the parent, so an item never finds itself.
    TMenuItem* item = RootMenu().commands_.Find(command);
    if (item == nullptr) return nullptr;
    for (const TMenuItem* menu = item->parent_; menu != nullptr; menu = menu->parent_)
        if (menu == this) return item;
    return nullptr;
}

TMenuItem* TMenuItem::FindMenu(HMENU menu) {
    // Items whose native menu does not exist yet have a null menu_, which a null argument would
    // otherwise match.
    if (menu == nullptr) return nullptr;
    if (menu_ == menu) return this;
    for (TMenuItem* item : items_)
        if (TMenuItem* found = item->FindMenu(menu)) return found;
    return nullptr;
}

bool TMenuItem::DispatchCommand(WORD command) {
    TMenuItem* item = FindCommand(command);
    if (item == nullptr) return false;
    item->Click();
    // A disabled entry also counts as handled, although Click ignores it. The item is not touched
    // after Click, whose handler may have deleted it.
    return true;
}

TMenuItem* TMenuItem::DrawnItem(UINT ctlType, UINT itemId, ULONG_PTR itemData) const {
    // Cutting a larger identifier down to a WORD could hit a wrong entry: 0x10100 would become
    // 0x0100.
    if (ctlType != ODT_MENU || itemId > 0xFFFF) return nullptr;
    TMenuItem* item = FindCommand(static_cast<WORD>(itemId));
    // Two menus may use the same identifier, so the pointer stored in the native entry has to
    // match as well.
    return item != nullptr && reinterpret_cast<ULONG_PTR>(item) == itemData ? item : nullptr;
}

bool TMenuItem::HandleMenuMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (msg) {
    case WM_INITMENUPOPUP: {
        if (HIWORD(lParam) != 0) return false;  // a system menu
        TMenuItem* item = FindMenu(reinterpret_cast<HMENU>(wParam));
        if (item == nullptr) return false;
        // Track has already run OnPopup for the menu it opens. Submenus opened from that menu are
        // not marked as tracked, so theirs runs here.
        if (!item->tracked_) item->DoPopup();
        result = 0;
        return true;
    }
    case WM_MEASUREITEM: {
        auto& mis = *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        const TMenuItem* item = DrawnItem(mis.CtlType, mis.itemID, mis.itemData);
        const TImageList* images = item != nullptr ? item->Images() : nullptr;
        // Entries without a picture are measured as well when they find a list, which keeps the
        // column even: a size of 16 gives a width of 16 + 2 * 3 = 22 and a height of 16.
        if (images == nullptr) return false;
        // A little room on each side, so that the picture does not touch the caption.
        mis.itemWidth = static_cast<UINT>(images->Size()) + 2 * kPictureMargin;
        mis.itemHeight = static_cast<UINT>(images->Size());
        result = TRUE;
        return true;
    }
    case WM_DRAWITEM: {
        const auto& dis = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        const TMenuItem* item = DrawnItem(dis.CtlType, dis.itemID, dis.itemData);
        if (item == nullptr) return false;
        // Draws nothing for an entry without a picture, yet the message still counts as handled.
        DrawPicture(*item, dis);
        result = TRUE;
        return true;
    }
    default:
        return false;
    }
}

TMenuItem* TMenuItem::TrackedMenu(HWND owner) {
    if (owner == nullptr) return nullptr;
    // For nested tracking this is the innermost menu, because each scope overwrites the property
    // and later restores it.
    return static_cast<TMenuItem*>(GetPropA(owner, kTrackedProperty));
}

void TMenuItem::Track(UINT flags, int x, int y, HWND owner, const RECT* exclude) {
    // Runs before the native menu is requested, so entries that the handler adds or hides are
    // already right when it opens.
    DoPopup();
    UINT command = 0;
    {
        // The scope closes before the command is dispatched, so a click handler finds the owner
        // free of this menu and can track another one. It is also undone if MenuHandle throws.
        TTrackingScope scope(owner, *this, tracked_);
        TPMPARAMS params{};
        params.cbSize = sizeof params;
        if (exclude != nullptr) params.rcExclude = *exclude;
        command = static_cast<UINT>(TrackPopupMenuEx(MenuHandle(), flags | TPM_RETURNCMD, x, y,
                                                     owner,
                                                     exclude != nullptr ? &params : nullptr));
    }
    // 0 means that the user chose nothing or the menu could not be shown.
    if (command != 0 && command <= 0xFFFF) DispatchCommand(static_cast<WORD>(command));
}

// TMenuBar

HMENU TMenuBar::NewMenuHandle() { return CreateMenu(); }

void TMenuBar::MenuChanged() {
    // The system does not repaint a visible bar by itself when its entries change.
    if (window_ != nullptr && IsWindow(window_)) DrawMenuBar(window_);
}

// TPopupMenu and drop-down lists

void TPopupMenu::Popup(int x, int y, HWND owner) {
    // TPM_RIGHTBUTTON lets the user choose with either mouse button.
    Track(TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, x, y, owner, nullptr);
}

void TrackSubmenu(TMenuItem& submenu, const RECT& anchor, HWND owner) {
    // The anchor gives the opening point and is also the area to keep clear: a button at 100..180
    // by 20..44 opens its list at (100, 44).
    submenu.Track(TPM_LEFTALIGN | TPM_TOPALIGN | TPM_VERTICAL | TPM_LEFTBUTTON, anchor.left,
                  anchor.bottom, owner, &anchor);
}
