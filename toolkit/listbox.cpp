#include "toolkit/listbox.h"

#include "toolkit/dpi.h"
#include "base/exception.h"

#include <oleacc.h>

void TCanvas::FillRect(const RECT& rect) const {
    ::FillRect(dc_, &rect, brush_);
}

void TCanvas::WriteText(int x, int y, const std::string& text) const {
    const int oldMode = SetBkMode(dc_, TRANSPARENT);
    TextOutA(dc_, x, y, text.c_str(), static_cast<int>(text.size()));
    SetBkMode(dc_, oldMode);
}

void TListBox::CreateHandle(HWND parent, HFONT font) {
    DWORD style = WS_CHILD | WS_VSCROLL | LBS_NOTIFY | LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT;
    if (OwnerDrawFixed) style |= LBS_OWNERDRAWFIXED;
    if (TabStop) style |= WS_TABSTOP;
    CreateCommon("LISTBOX", style, WS_EX_CLIENTEDGE, parent, font);
    const HWND wnd = Handle();
    if (OwnerDrawFixed) SendMessageA(wnd, LB_SETITEMHEIGHT, 0, scale(ItemHeight));
    if (IntegralHeight) {
        RECT r{};
        GetWindowRect(wnd, &r);
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
        r.bottom = r.top + FittedHeight(r.bottom - r.top);
        Place(r);
    }
}

int TListBox::FittedHeight(int height) const {
    RECT window{};
    RECT client{};
    GetWindowRect(Handle(), &window);
    GetClientRect(Handle(), &client);
    const int frame = (window.bottom - window.top) - (client.bottom - client.top);
    const int row = static_cast<int>(SendMessageA(Handle(), LB_GETITEMHEIGHT, 0, 0));
    if (row <= 0 || height <= frame) return height;
    return frame + (height - frame) / row * row;
}

HWND TListBox::RequireHandle() const {
    if (!HandleAllocated()) throw ECorvantaError("The list box " + Name() + " has no window");
    return Handle();
}

int TListBox::Count() const {
    return static_cast<int>(SendMessageA(RequireHandle(), LB_GETCOUNT, 0, 0));
}

int TListBox::Add(const std::string& text) {
    const auto index =
        SendMessageA(RequireHandle(), LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (index < 0) throw ECorvantaError("The list box " + Name() + " takes no more rows");
    return static_cast<int>(index);
}

std::string TListBox::Item(int index) const {
    const HWND wnd = RequireHandle();
    const auto length = SendMessageA(wnd, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length < 0) return {};
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    const auto got = SendMessageA(wnd, LB_GETTEXT, static_cast<WPARAM>(index),
                                  reinterpret_cast<LPARAM>(text.data()));
    text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
    return text;
}

void TListBox::SetItem(int index, const std::string& text) {
    const HWND wnd = RequireHandle();
    const int selected = ItemIndex();
    SendMessageA(wnd, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
    SendMessageA(wnd, LB_INSERTSTRING, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(text.c_str()));
    if (selected == index) SetItemIndex(index);
}

void TListBox::Delete(int index) {
    SendMessageA(RequireHandle(), LB_DELETESTRING, static_cast<WPARAM>(index), 0);
}

void TListBox::Clear() {
    SendMessageA(RequireHandle(), LB_RESETCONTENT, 0, 0);
}

int TListBox::ItemIndex() const {
    const auto index = SendMessageA(RequireHandle(), LB_GETCURSEL, 0, 0);
    return index == LB_ERR ? -1 : static_cast<int>(index);
}

void TListBox::SetItemIndex(int index) {
    SendMessageA(RequireHandle(), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

RECT TListBox::ItemRect(int index) const {
    RECT r{};
    SendMessageA(RequireHandle(), LB_GETITEMRECT, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&r));
    return r;
}

int TListBox::AccessibleItemCount() const { return HandleAllocated() ? Count() : 0; }

TAccessibleItem TListBox::AccessibleItem(int index) const {
    TAccessibleItem item;
    item.Name = Item(index);
    item.Role = ROLE_SYSTEM_LISTITEM;
    item.State = STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE;
    const HWND wnd = Handle();
    if (ItemIndex() == index) item.State |= STATE_SYSTEM_SELECTED;
    if (GetFocus() == wnd && SendMessageA(wnd, LB_GETCARETINDEX, 0, 0) == index)
        item.State |= STATE_SYSTEM_FOCUSED;
    PlaceAccessibleItem(item, wnd, true, ItemRect(index));
    return item;
}

bool TListBox::SelectAccessibleItem(int index) {
    SetItemIndex(index);
    if (OnClick) OnClick(*this);
    return true;
}

bool TListBox::Command(WORD /*id*/, WORD code) {
    if (code != LBN_SELCHANGE) return false;
    if (OnClick) OnClick(*this);
    return true;
}

namespace {

// The state of a device context, restored when the object goes.
class TSavedDC {
  public:
    explicit TSavedDC(HDC dc) : dc_(dc), saved_(SaveDC(dc)) {}
    ~TSavedDC() { RestoreDC(dc_, saved_); }
    TSavedDC(const TSavedDC&) = delete;
    TSavedDC& operator=(const TSavedDC&) = delete;

  private:
    HDC dc_;
    int saved_;
};

}  // namespace

void TListBox::DrawItem(const DRAWITEMSTRUCT& item) {
    const HDC dc = item.hDC;
    {
        const TSavedDC saved(dc);
        const bool selected = (item.itemState & ODS_SELECTED) != 0;
        const int background = selected ? COLOR_HIGHLIGHT : COLOR_WINDOW;
        const HBRUSH brush = GetSysColorBrush(background);
        SelectObject(dc, brush);
        SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(background));
        if (const HFONT font = reinterpret_cast<HFONT>(SendMessageA(Handle(), WM_GETFONT, 0, 0)))
            SelectObject(dc, font);
        TCanvas canvas(dc, brush);
        const int index = static_cast<int>(item.itemID);
        if (index >= 0) {
            if (OnDrawItem)
                OnDrawItem(*this, index, item.rcItem, canvas);
            else
                canvas.FillRect(item.rcItem);
        }
    }
    if ((item.itemState & ODS_FOCUS) != 0) DrawFocusRect(dc, &item.rcItem);
}

bool ReflectDrawItem(const DRAWITEMSTRUCT& item) {
    if (item.CtlType != ODT_LISTBOX) return false;
    auto* list = dynamic_cast<TListBox*>(TControl::FromHandle(item.hwndItem));
    if (list == nullptr) return false;
    list->DrawItem(item);
    return true;
}
