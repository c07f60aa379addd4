#include "toolkit/menus.h"

#include "toolkit/exception.h"
#include "toolkit/handles.h"
#include "toolkit/imagelist.h"

#include <commctrl.h>

#include <algorithm>
#include <map>

namespace {

// Command identifiers of menu items: below the ones the system uses for its own commands and
// below the first identifier of the MDI window list.
constexpr WORD kFirstCommand = 0x0100;
constexpr WORD kLastCommand = 0xEFFF;
// Space beside the picture of a menu entry.
constexpr UINT kPictureMargin = 3;

std::map<WORD, TMenuItem*>& Commands() {
    static std::map<WORD, TMenuItem*> commands;
    return commands;
}

std::map<HMENU, TMenuItem*>& Menus() {
    static std::map<HMENU, TMenuItem*> menus;
    return menus;
}

WORD AllocateCommand(TMenuItem* item) {
    static WORD next = kFirstCommand;
    auto& commands = Commands();
    for (unsigned tries = 0; tries <= kLastCommand - kFirstCommand; ++tries) {
        const WORD command = next;
        next = next == kLastCommand ? kFirstCommand : static_cast<WORD>(next + 1);
        if (commands.emplace(command, item).second) return command;
    }
    throw EToolkitError("No menu command identifier is free");
}

// The submenu whose native menu is being shown by TrackSubmenu or TPopupMenu::Popup: its
// OnPopup has already run.
TMenuItem* tracking = nullptr;

class TTrackingScope {
public:
    explicit TTrackingScope(TMenuItem& item) : previous_(tracking) { tracking = &item; }
    ~TTrackingScope() { tracking = previous_; }
    TTrackingScope(const TTrackingScope&) = delete;
    TTrackingScope& operator=(const TTrackingScope&) = delete;

private:
    TMenuItem* previous_;
};

ULONG_PTR ItemData(HMENU menu, int position) {
    MENUITEMINFOA mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_DATA;
    if (!GetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, &mii)) return 0;
    return mii.dwItemData;
}

// The item a WM_MEASUREITEM or WM_DRAWITEM of a menu entry speaks of.
TMenuItem* DrawnItem(UINT ctlType, UINT itemId, ULONG_PTR itemData) {
    if (ctlType != ODT_MENU) return nullptr;
    TMenuItem* item = TMenuItem::FromCommand(static_cast<WORD>(itemId));
    return item != nullptr && reinterpret_cast<ULONG_PTR>(item) == itemData ? item : nullptr;
}

void DrawPicture(const TMenuItem& item, const DRAWITEMSTRUCT& dis) {
    const TImageList* images = item.Images();
    if (images == nullptr || item.ImageIndex() < 0) return;
    const int size = TImageList::ImageSize;
    const int x = dis.rcItem.left + (dis.rcItem.right - dis.rcItem.left - size) / 2;
    const int y = dis.rcItem.top + (dis.rcItem.bottom - dis.rcItem.top - size) / 2;
    if ((dis.itemState & (ODS_GRAYED | ODS_DISABLED)) == 0) {
        ImageList_Draw(images->Handle(), item.ImageIndex(), dis.hDC, x, y, ILD_TRANSPARENT);
        return;
    }
    if (const TIconHandle icon{ImageList_GetIcon(images->Handle(), item.ImageIndex(), ILD_NORMAL)}) {
        DrawStateA(dis.hDC, nullptr, nullptr, reinterpret_cast<LPARAM>(icon.Get()), 0, x, y, size,
                   size, DST_ICON | DSS_DISABLED);
    }
}

}  // namespace

TMenuItem::TMenuItem(std::string name, TMenuItemKind kind)
    : TComponent(std::move(name)), kind_(kind), command_(AllocateCommand(this)) {}

TMenuItem::~TMenuItem() {
    if (view_ != nullptr) view_->ItemDestroyed(*this);
    if (parent_ != nullptr) parent_->Detach(*this);
    for (TMenuItem* item : items_) item->parent_ = nullptr;
    items_.clear();
    if (menu_ != nullptr) {
        // The entries' own menus are theirs to destroy: take them out first.
        while (GetMenuItemCount(menu_) > 0) RemoveMenu(menu_, 0, MF_BYPOSITION);
        DestroyMenu(menu_);
        Menus().erase(menu_);
    }
    Commands().erase(command_);
}

void TMenuItem::Changed() {
    if (parent_ != nullptr) parent_->SyncMenu();
    if (view_ != nullptr) view_->ItemChanged(*this);
}

void TMenuItem::SetCaption(std::string caption) {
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
    if (images_ != nullptr) return images_;
    if (parent_ != nullptr) return parent_->Images();
    return view_ != nullptr ? view_->ViewImages() : nullptr;
}

void TMenuItem::SetImages(TImageList* images) {
    images_ = images;
    SyncMenu();
}

int TMenuItem::IndexOf(const TMenuItem& item) const {
    const auto it = std::find(items_.begin(), items_.end(), &item);
    return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TMenuItem::Add(TMenuItem& item) {
    if (item.parent_ != nullptr) item.parent_->Detach(item);
    items_.push_back(&item);
    item.parent_ = this;
    SyncMenu();
}

TMenuItem& TMenuItem::Add(std::unique_ptr<TMenuItem> item) {
    TMenuItem& added = *item;
    owned_.push_back(std::move(item));
    Add(added);
    return added;
}

void TMenuItem::Detach(TMenuItem& item) {
    const auto it = std::find(items_.begin(), items_.end(), &item);
    if (it == items_.end()) return;
    items_.erase(it);
    item.parent_ = nullptr;
    SyncMenu();
}

void TMenuItem::Delete(int index) {
    TMenuItem& item = Items(index);
    Detach(item);
    const auto owned = std::find_if(owned_.begin(), owned_.end(),
                                    [&](const auto& p) { return p.get() == &item; });
    if (owned != owned_.end()) owned_.erase(owned);
}

void TMenuItem::Click() {
    if (enabled_ && OnClick) OnClick(*this);
}

void TMenuItem::DoPopup() {
    if (OnPopup) OnPopup(*this);
}

HMENU TMenuItem::NewMenuHandle() { return CreatePopupMenu(); }

HMENU TMenuItem::MenuHandle() {
    if (menu_ == nullptr) {
        menu_ = NewMenuHandle();
        if (menu_ == nullptr) throw EToolkitError("Cannot create the menu " + Name());
        Menus()[menu_] = this;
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
    mii.dwItemData = reinterpret_cast<ULONG_PTR>(this);
    if (kind_ == TMenuItemKind::Separator) {
        mii.fType = MFT_SEPARATOR;
        return mii;
    }
    mii.fMask |= MIIM_STRING | MIIM_BITMAP;
    mii.fType = MFT_STRING;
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
    // Own entries carry their item as data; the system's entries carry none. Own entries
    // go back in after the system's leading ones (a maximized child's system menu) and
    // before its trailing ones (the MDI window list).
    const int count = GetMenuItemCount(menu_);
    int lead = 0;
    while (lead < count && ItemData(menu_, lead) == 0) ++lead;
    if (lead == count) lead = 0;
    for (int i = count - 1; i >= 0; --i)
        if (ItemData(menu_, i) != 0) RemoveMenu(menu_, static_cast<UINT>(i), MF_BYPOSITION);

    // What is shown: the visible entries, without separators at the start, at the end, next
    // to another one, or in front of the window list (the system draws its own line there).
    std::vector<TMenuItem*> shown;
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
        const MENUITEMINFOA mii = item->NativeInfo(pictureColumn);
        InsertMenuItemA(menu_, position++, TRUE, &mii);
    }
    MenuChanged();
}

TMenuItem* TMenuItem::FromCommand(WORD command) {
    const auto it = Commands().find(command);
    return it == Commands().end() ? nullptr : it->second;
}

TMenuItem* TMenuItem::FromMenuHandle(HMENU menu) {
    const auto it = Menus().find(menu);
    return it == Menus().end() ? nullptr : it->second;
}

bool TMenuItem::DispatchCommand(WORD command) {
    TMenuItem* item = FromCommand(command);
    if (item == nullptr) return false;
    item->Click();
    return true;
}

bool TMenuItem::HandleMenuMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (msg) {
    case WM_INITMENUPOPUP: {
        if (HIWORD(lParam) != 0) return false;  // a system menu
        TMenuItem* item = FromMenuHandle(reinterpret_cast<HMENU>(wParam));
        if (item == nullptr) return false;
        if (item != tracking) item->DoPopup();
        result = 0;
        return true;
    }
    case WM_MEASUREITEM: {
        auto& mis = *reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (DrawnItem(mis.CtlType, mis.itemID, mis.itemData) == nullptr) return false;
        // A little room on each side, so that the picture does not touch the caption.
        mis.itemWidth = TImageList::ImageSize + 2 * kPictureMargin;
        mis.itemHeight = TImageList::ImageSize;
        result = TRUE;
        return true;
    }
    case WM_DRAWITEM: {
        const auto& dis = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        const TMenuItem* item = DrawnItem(dis.CtlType, dis.itemID, dis.itemData);
        if (item == nullptr) return false;
        DrawPicture(*item, dis);
        result = TRUE;
        return true;
    }
    default:
        return false;
    }
}

// TMenuBar

HMENU TMenuBar::NewMenuHandle() { return CreateMenu(); }

void TMenuBar::MenuChanged() {
    if (window_ != nullptr && IsWindow(window_)) DrawMenuBar(window_);
}

// TPopupMenu and drop-down lists

namespace {

void TrackAndClick(TMenuItem& submenu, UINT flags, int x, int y, HWND owner,
                   const RECT* exclude) {
    submenu.DoPopup();
    TTrackingScope scope(submenu);
    TPMPARAMS params{};
    params.cbSize = sizeof params;
    if (exclude != nullptr) params.rcExclude = *exclude;
    const UINT command = static_cast<UINT>(TrackPopupMenuEx(
        submenu.MenuHandle(), flags | TPM_RETURNCMD, x, y, owner,
        exclude != nullptr ? &params : nullptr));
    if (command != 0) TMenuItem::DispatchCommand(static_cast<WORD>(command));
}

}  // namespace

void TPopupMenu::Popup(int x, int y, HWND owner) {
    TrackAndClick(*this, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, x, y, owner, nullptr);
}

void TrackSubmenu(TMenuItem& submenu, const RECT& anchor, HWND owner) {
    TrackAndClick(submenu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_VERTICAL | TPM_LEFTBUTTON,
                  anchor.left, anchor.bottom, owner, &anchor);
}
