#include "toolkit/toolbar.h"

#include "toolkit/dpi.h"
#include "base/handles.h"
#include "base/exception.h"
#include "toolkit/imagelist.h"

#include <commctrl.h>
#include <oleacc.h>

#include <algorithm>

namespace {

// Space the frame of a dock takes on each side.
constexpr int kDockFrame = 2;

}  // namespace

TToolBar::TToolBar(std::string name) : TCommonControl(std::move(name)) { SetAlign(alTop); }

// The items outlive the bar. Without clearing their view and identifier they would keep pointing
// at a destroyed bar and report their changes to it.
TToolBar::~TToolBar() {
    for (TMenuItem* item : items_) {
        item->SetView(nullptr);
        SetCommand(*item, 0);
    }
}

TBBUTTON TToolBar::ButtonOf(const TMenuItem& item) const {
    TBBUTTON button{};
    button.idCommand = item.Command();
    button.dwData = reinterpret_cast<DWORD_PTR>(&item);
    // An index of -1 stands for no text; the caption is not shown on the button.
    button.iString = -1;
    if (item.Kind() == TMenuItemKind::Separator) {
        button.fsStyle = BTNS_SEP;
        button.iBitmap = 0;
    } else {
        // An image index counts only while there is an image list; otherwise the button is told
        // that it has no picture.
        button.iBitmap = item.ImageIndex() >= 0 && images_ != nullptr ? item.ImageIndex()
                                                                       : I_IMAGENONE;
        button.fsStyle = BTNS_BUTTON;
        // A DropdownCombo gets a separate arrow beside the button part, while for another submenu
        // the whole button opens the list.
        if (item.IsSubmenu())
            button.fsStyle = item.DropdownCombo() ? BTNS_DROPDOWN : BTNS_WHOLEDROPDOWN;
    }
    // The flags are independent of each other: an item that is enabled, unchecked and invisible
    // gives TBSTATE_ENABLED | TBSTATE_HIDDEN.
    button.fsState = static_cast<BYTE>((item.Enabled() ? TBSTATE_ENABLED : 0) |
                                       (item.Checked() ? TBSTATE_CHECKED : 0) |
                                       (item.Visible() ? 0 : TBSTATE_HIDDEN));
    return button;
}

void TToolBar::CreateHandle(HWND parent, HFONT font) {
    CreateCommon(TOOLBARCLASSNAMEA,
                 WS_CHILD | WS_CLIPSIBLINGS | TBSTYLE_FLAT | TBSTYLE_TOOLTIPS | CCS_NODIVIDER |
                     CCS_NORESIZE | CCS_NOPARENTALIGN,
                 0, parent, font);
    const HWND wnd = Handle();
    // The control must know the structure size before any button is added, so this message comes
    // ahead of TB_ADDBUTTONSA.
    SendMessageA(wnd, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    SendMessageA(wnd, TB_SETEXTENDEDSTYLE, 0, TBSTYLE_EX_DRAWDDARROWS);
    SendMessageA(wnd, TB_SETIMAGELIST, 0,
                 reinterpret_cast<LPARAM>(images_ != nullptr ? images_->Handle() : nullptr));
    // The tool tips ask their owner for texts; they belong to this control too.
    if (const HWND tips = reinterpret_cast<HWND>(SendMessageA(wnd, TB_GETTOOLTIPS, 0, 0)))
        Bind(tips);
    // Items added before the window existed are turned into buttons in one message, in the order
    // of items_.
    std::vector<TBBUTTON> buttons;
    for (const TMenuItem* item : items_) buttons.push_back(ButtonOf(*item));
    if (!buttons.empty())
        SendMessageA(wnd, TB_ADDBUTTONSA, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));
    SetHeight(ButtonHeight());
}

void TToolBar::Add(TMenuItem& item) {
    // Checked before anything is changed, so a refused item leaves the bar as it was.
    if (item.Parent() != nullptr)
        throw ECorvantaError("The item " + item.Name() + " stands in a menu");
    // The identifier has to be set before ButtonOf runs, because the button carries it as
    // idCommand.
    SetCommand(item, commands_.Add(item));
    items_.push_back(&item);
    item.SetView(this);
    if (const HWND wnd = Handle()) {
        const TBBUTTON button = ButtonOf(item);
        SendMessageA(wnd, TB_ADDBUTTONSA, 1, reinterpret_cast<LPARAM>(&button));
    }
}

void TToolBar::SetImages(TImageList* images) {
    images_ = images;
    if (const HWND wnd = Handle()) {
        SendMessageA(wnd, TB_SETIMAGELIST, 0,
                     reinterpret_cast<LPARAM>(images != nullptr ? images->Handle() : nullptr));
        // Pictures of another size (the screen's resolution changed): the buttons are
        // measured anew around them.
        if (images != nullptr) {
            const int size = images->Size();
            SendMessageA(wnd, TB_SETBITMAPSIZE, 0, MAKELPARAM(size, size));
            SendMessageA(wnd, TB_SETBUTTONSIZE, 0, MAKELPARAM(0, 0));
            SendMessageA(wnd, TB_AUTOSIZE, 0, 0);
        }
        for (TMenuItem* item : items_) ItemChanged(*item);
        SetHeight(ButtonHeight());
    }
}

int TToolBar::ButtonHeight() const {
    if (const HWND wnd = Handle()) {
        const DWORD size = static_cast<DWORD>(SendMessageA(wnd, TB_GETBUTTONSIZE, 0, 0));
        // The message packs the width into the low word and the height into the high word.
        return HIWORD(size);
    }
    return scale(22);
}

void TToolBar::ItemChanged(TMenuItem& item) {
    const HWND wnd = Handle();
    if (wnd == nullptr) return;
    const TBBUTTON button = ButtonOf(item);
    TBBUTTONINFOA info{};
    info.cbSize = sizeof info;
    info.dwMask = TBIF_STATE | TBIF_STYLE | TBIF_IMAGE;
    info.fsState = button.fsState;
    info.fsStyle = button.fsStyle;
    info.iImage = button.iBitmap;
    // For a separator the image field means its width, so sending it here would change the gap.
    // Just the state, which includes visibility, is updated.
    if (item.Kind() == TMenuItemKind::Separator) info.dwMask = TBIF_STATE;
    SendMessageA(wnd, TB_SETBUTTONINFOA, item.Command(), reinterpret_cast<LPARAM>(&info));
}

void TToolBar::ItemDestroyed(TMenuItem& item) {
    const auto it = std::find(items_.begin(), items_.end(), &item);
    if (it == items_.end()) return;
    if (const HWND wnd = Handle()) {
        // TB_DELETEBUTTON wants a position, not an identifier, and the position is asked from the
        // control. This and the removal from the map both need the item's identifier, so they come
        // before the item leaves the list.
        const LRESULT index = SendMessageA(wnd, TB_COMMANDTOINDEX, item.Command(), 0);
        if (index >= 0) SendMessageA(wnd, TB_DELETEBUTTON, static_cast<WPARAM>(index), 0);
    }
    commands_.Remove(item.Command(), item);
    items_.erase(it);
}

void TToolBar::DropDown(TMenuItem& item) {
    const HWND wnd = Handle();
    RECT anchor{};
    SendMessageA(wnd, TB_GETRECT, item.Command(), reinterpret_cast<LPARAM>(&anchor));
    MapWindowPoints(wnd, nullptr, reinterpret_cast<POINT*>(&anchor), 2);
    // The button's tool tip would stand over the list while it is open.
    const HWND tips = reinterpret_cast<HWND>(SendMessageA(wnd, TB_GETTOOLTIPS, 0, 0));
    if (tips != nullptr) {
        SendMessageA(tips, TTM_POP, 0, 0);
        SendMessageA(tips, TTM_ACTIVATE, FALSE, 0);
    }
    SendMessageA(wnd, TB_PRESSBUTTON, item.Command(), TRUE);
    // The destructor undoes the pressed look and the silenced tool tips however the tracking ends,
    // by return or by exception. The windows are tested first because a command chosen from the
    // list may destroy the bar. The identifier is kept as a copy, so the item is not needed any
    // more by then.
    struct Release {
        HWND wnd;
        HWND tips;
        WORD command;
        ~Release() {
            if (IsWindow(wnd)) SendMessageA(wnd, TB_PRESSBUTTON, command, FALSE);
            if (tips != nullptr && IsWindow(tips)) SendMessageA(tips, TTM_ACTIVATE, TRUE, 0);
        }
    } release{wnd, tips, item.Command()};
    TrackSubmenu(item, anchor, GetParent(wnd));
}

bool TToolBar::Notify(NMHDR& header, LRESULT& result) {
    switch (header.code) {
    case TBN_DROPDOWN: {
        const auto& nm = reinterpret_cast<const NMTOOLBARA&>(header);
        // The range is tested before narrowing to WORD; otherwise a value such as 0x10005 would be
        // cut to 5 and find the wrong item.
        TMenuItem* item =
            nm.iItem >= 0 && nm.iItem <= 0xFFFF ? FindCommand(static_cast<WORD>(nm.iItem)) : nullptr;
        if (item == nullptr || !item->IsSubmenu()) return false;
        DropDown(*item);
        result = TBDDRET_DEFAULT;
        return true;
    }
    case TTN_GETDISPINFOA: {
        auto& info = reinterpret_cast<NMTTDISPINFOA&>(header);
        const TMenuItem* item =
            header.idFrom <= 0xFFFF ? FindCommand(static_cast<WORD>(header.idFrom)) : nullptr;
        info.hinst = nullptr;
        info.szText[0] = '\0';
        // The default answer is an empty text, which shows no tip. It stays for unknown
        // identifiers and while hints are switched off.
        info.lpszText = info.szText;
        if (showHint_ && item != nullptr)
            info.lpszText = const_cast<char*>(item->Hint().c_str());
        result = 0;
        return true;
    }
    default:
        return false;
    }
}

TAccessibleItem TToolBar::AccessibleItem(int index) const {
    TAccessibleItem result;
    const TMenuItem& item = Items(index);
    if (item.Kind() == TMenuItemKind::Separator) {
        result.Role = ROLE_SYSTEM_SEPARATOR;
    } else {
        result.Name = !item.Hint().empty() ? item.Hint() : item.Caption();
        result.Role = !item.IsSubmenu()        ? ROLE_SYSTEM_PUSHBUTTON
                      : item.DropdownCombo()   ? ROLE_SYSTEM_SPLITBUTTON
                                               : ROLE_SYSTEM_BUTTONMENU;
        if (item.Checked()) result.State |= STATE_SYSTEM_CHECKED;
        if (!item.Enabled()) result.State |= STATE_SYSTEM_UNAVAILABLE;
        if (item.IsSubmenu()) result.State |= STATE_SYSTEM_HASPOPUP;
    }
    const HWND wnd = Handle();
    RECT button{};
    // A hidden item is not looked up at all, and a failed TB_GETRECT also counts as not placed.
    const bool placed =
        item.Visible() &&
        SendMessageA(wnd, TB_GETRECT, item.Command(), reinterpret_cast<LPARAM>(&button)) != 0;
    PlaceAccessibleItem(result, wnd, placed, button);
    return result;
}

bool TToolBar::Command(WORD id, WORD /*code*/) {
    TMenuItem* item = FindCommand(id);
    if (item == nullptr) return false;
    // A button that is wholly a drop-down opens its list on a click. A split button runs its own
    // action here, as its arrow comes through TBN_DROPDOWN instead.
    if (item->IsSubmenu() && !item->DropdownCombo()) {
        DropDown(*item);
    } else {
        // The tool bar may have toggled a button by itself: the item's state rules.
        ItemChanged(*item);
        item->Click();
    }
    return true;
}

// TDock

void TDock::CreateParams(TCreateParams& params) {
    TWinControl::CreateParams(params);
    params.ClassName = "CorvantaDock";
}

void TDock::AddBar(TToolBar& bar) {
    bars_.push_back(&bar);
    bar.SetContainer(this);
}

// Two visible bars of 26 pixels give 2 * 2 + 26 + 26 = 56. Hidden bars take no room, and a dock
// without visible bars is 4 pixels high.
int TDock::PreferredHeight() const {
    int height = 2 * kDockFrame;
    for (const TControl* bar : bars_)
        if (bar->Visible()) height += bar->Height();
    return height;
}

void TDock::Realign() {
    // The height is set even before the window exists; arranging the bars needs the client area
    // and so waits for the window.
    SetHeight(PreferredHeight());
    if (!HandleAllocated()) return;
    RECT client{};
    GetClientRect(Handle(), &client);
    InflateRect(&client, -kDockFrame, -kDockFrame);
    ArrangeControls(bars_, client);
}

LRESULT TDock::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    case WM_SIZE:
        Realign();
        return 0;
    case WM_PAINT: {
        const TPaintDC paint(Handle());
        RECT client{};
        GetClientRect(Handle(), &client);
        DrawEdge(paint.Get(), &client, EDGE_ETCHED, BF_RECT);
        return 0;
    }
    default:
        return TWinControl::WndProc(msg, wParam, lParam);
    }
}
