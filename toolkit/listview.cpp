#include "toolkit/listview.h"

#include "base/exception.h"
#include "toolkit/dpi.h"

#include <commctrl.h>
#include <oleacc.h>

#include <cstring>

namespace {

// Longest cell text read back.
constexpr int kCellLength = 1024;

// The clipboard, open while the object lives.
class TOpenClipboard {
  public:
    explicit TOpenClipboard(HWND owner) : open_(OpenClipboard(owner) != FALSE) {}
    ~TOpenClipboard() {
        if (open_) CloseClipboard();
    }
    TOpenClipboard(const TOpenClipboard&) = delete;
    TOpenClipboard& operator=(const TOpenClipboard&) = delete;
    bool Open() const { return open_; }

  private:
    bool open_;
};

// Global memory holding text, freed unless the clipboard took it.
HGLOBAL TextMemory(const std::string& text) {
    const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    if (memory == nullptr) return nullptr;
    void* data = GlobalLock(memory);
    if (data == nullptr) {
        GlobalFree(memory);
        return nullptr;
    }
    std::memcpy(data, text.c_str(), text.size() + 1);
    GlobalUnlock(memory);
    return memory;
}

}  // namespace

bool CopyTextToClipboard(HWND owner, const std::string& text) {
    const TOpenClipboard clipboard(owner);
    if (!clipboard.Open() || !EmptyClipboard()) return false;
    const HGLOBAL memory = TextMemory(text);
    if (memory == nullptr) return false;
    if (SetClipboardData(CF_TEXT, memory) == nullptr) {
        GlobalFree(memory);
        return false;
    }
    return true;
}

void TListView::CreateHandle(HWND parent, HFONT font) {
    DWORD style = WS_CHILD | LVS_REPORT | LVS_SHOWSELALWAYS;
    if (!MultiSelect) style |= LVS_SINGLESEL;
    if (TabStop) style |= WS_TABSTOP;
    CreateCommon(WC_LISTVIEWA, style, WS_EX_CLIENTEDGE, parent, font);
    SendMessageA(Handle(), LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT,
                 LVS_EX_FULLROWSELECT);
}

HWND TListView::RequireHandle() const {
    if (!HandleAllocated()) throw ECorvantaError("The list view " + Name() + " has no window");
    return Handle();
}

void TListView::AddColumn(const std::string& caption, int width, bool rightAligned) {
    LVCOLUMNA column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
    column.fmt = rightAligned ? LVCFMT_RIGHT : LVCFMT_LEFT;
    column.pszText = const_cast<char*>(caption.c_str());
    column.cx = scale(width);
    column.iSubItem = ColumnCount();
    if (SendMessageA(RequireHandle(), LVM_INSERTCOLUMNA, static_cast<WPARAM>(column.iSubItem),
                     reinterpret_cast<LPARAM>(&column)) < 0)
        throw ECorvantaError("The list view " + Name() + " takes no more columns");
}

int TListView::ColumnCount() const {
    const HWND header = reinterpret_cast<HWND>(SendMessageA(RequireHandle(), LVM_GETHEADER, 0, 0));
    return header != nullptr ? static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

std::string TListView::ColumnCaption(int column) const {
    char text[kCellLength] = {};
    LVCOLUMNA c{};
    c.mask = LVCF_TEXT;
    c.pszText = text;
    c.cchTextMax = kCellLength;
    SendMessageA(RequireHandle(), LVM_GETCOLUMNA, static_cast<WPARAM>(column),
                 reinterpret_cast<LPARAM>(&c));
    return text;
}

int TListView::Count() const {
    return static_cast<int>(SendMessageA(RequireHandle(), LVM_GETITEMCOUNT, 0, 0));
}

int TListView::AddRow(const std::vector<std::string>& cells) {
    LVITEMA item{};
    item.mask = LVIF_TEXT;
    item.iItem = Count();
    const std::string first = cells.empty() ? std::string() : cells[0];
    item.pszText = const_cast<char*>(first.c_str());
    const auto row = SendMessageA(RequireHandle(), LVM_INSERTITEMA, 0,
                                  reinterpret_cast<LPARAM>(&item));
    if (row < 0) throw ECorvantaError("The list view " + Name() + " takes no more rows");
    for (std::size_t column = 1; column < cells.size(); ++column)
        SetCell(static_cast<int>(row), static_cast<int>(column), cells[column]);
    return static_cast<int>(row);
}

void TListView::SetRow(int row, const std::vector<std::string>& cells) {
    const int columns = ColumnCount();
    for (int column = 0; column < columns; ++column)
        SetCell(row, column,
                column < static_cast<int>(cells.size()) ? cells[column] : std::string());
}

void TListView::SetCell(int row, int column, const std::string& text) {
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = const_cast<char*>(text.c_str());
    SendMessageA(RequireHandle(), LVM_SETITEMTEXTA, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
}

std::string TListView::Cell(int row, int column) const {
    char text[kCellLength] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = kCellLength;
    const auto length = SendMessageA(RequireHandle(), LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
                                     reinterpret_cast<LPARAM>(&item));
    return std::string(text, length > 0 ? static_cast<std::size_t>(length) : 0);
}

void TListView::Clear() { SendMessageA(RequireHandle(), LVM_DELETEALLITEMS, 0, 0); }

int TListView::ItemIndex() const {
    return static_cast<int>(
        SendMessageA(RequireHandle(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_FOCUSED));
}

void TListView::SetItemIndex(int row) {
    LVITEMA item{};
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = 0;
    SendMessageA(RequireHandle(), LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
                 reinterpret_cast<LPARAM>(&item));
    if (row < 0) return;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageA(Handle(), LVM_SETITEMSTATE, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
    SendMessageA(Handle(), LVM_ENSUREVISIBLE, static_cast<WPARAM>(row), FALSE);
}

std::vector<int> TListView::SelectedRows() const {
    std::vector<int> rows;
    const HWND wnd = RequireHandle();
    for (auto row = SendMessageA(wnd, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED);
         row >= 0; row = SendMessageA(wnd, LVM_GETNEXTITEM, static_cast<WPARAM>(row), LVNI_SELECTED))
        rows.push_back(static_cast<int>(row));
    return rows;
}

std::string TListView::RowText(int row) const {
    std::string text;
    const int columns = ColumnCount();
    for (int column = 0; column < columns; ++column) {
        if (column > 0) text += '\t';
        text += Cell(row, column);
    }
    return text;
}

std::string TListView::SelectedText() const {
    std::string text;
    for (const int row : SelectedRows()) text += RowText(row) + "\r\n";
    return text;
}

bool TListView::CopySelection() const {
    const std::string text = SelectedText();
    return !text.empty() && CopyTextToClipboard(Handle(), text);
}

bool TListView::Message(UINT msg, WPARAM wParam, LPARAM /*lParam*/, LRESULT& result) {
    if (msg == WM_KEYDOWN && wParam == 'C' && GetKeyState(VK_CONTROL) < 0 &&
        GetKeyState(VK_MENU) >= 0) {
        CopySelection();
        result = 0;
        return true;
    }
    return false;
}

bool TListView::Notify(NMHDR& header, LRESULT& /*result*/) {
    if (header.code == LVN_COLUMNCLICK) {
        if (OnColumnClick) OnColumnClick(*this, reinterpret_cast<NMLISTVIEW&>(header).iSubItem);
        return true;
    }
    if (header.code == LVN_ITEMCHANGED) {
        const auto& change = reinterpret_cast<NMLISTVIEW&>(header);
        if ((change.uChanged & LVIF_STATE) != 0 &&
            ((change.uOldState ^ change.uNewState) & LVIS_SELECTED) != 0 && OnClick)
            OnClick(*this);
        return true;
    }
    return false;
}

int TListView::AccessibleItemCount() const { return HandleAllocated() ? Count() : 0; }

TAccessibleItem TListView::AccessibleItem(int index) const {
    TAccessibleItem item;
    item.Name = Cell(index, 0);
    const int columns = ColumnCount();
    for (int column = 1; column < columns; ++column) {
        if (column > 1) item.Value += ", ";
        item.Value += ColumnCaption(column) + ": " + Cell(index, column);
    }
    item.Role = ROLE_SYSTEM_LISTITEM;
    item.State = STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE;
    const HWND wnd = Handle();
    const auto state = SendMessageA(wnd, LVM_GETITEMSTATE, static_cast<WPARAM>(index),
                                    LVIS_SELECTED | LVIS_FOCUSED);
    if ((state & LVIS_SELECTED) != 0) item.State |= STATE_SYSTEM_SELECTED;
    if (GetFocus() == wnd && (state & LVIS_FOCUSED) != 0) item.State |= STATE_SYSTEM_FOCUSED;
    RECT rect{};
    rect.left = LVIR_BOUNDS;
    const bool placed = SendMessageA(wnd, LVM_GETITEMRECT, static_cast<WPARAM>(index),
                                     reinterpret_cast<LPARAM>(&rect)) != 0;
    PlaceAccessibleItem(item, wnd, placed, rect);
    return item;
}

bool TListView::SelectAccessibleItem(int index) {
    SetItemIndex(index);
    return true;
}
