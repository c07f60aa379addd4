/*
 * Builds a native tab control with one child window per page and keeps exactly the selected tab's
 * page visible. Pages are added first; CreateHandle then makes tabs and page windows in the same
 * order, so a tab's index is also its page's index. A user's click arrives through Notify, while
 * code and assistive technology go through SetActivePageIndex; both end in ShowActivePage, which
 * reads the selection back from the tab control.
 */
#include "toolkit/pagecontrol.h"

#include "toolkit/listbox.h"

#include <commctrl.h>
#include <oleacc.h>

// TTabSheet

void TTabSheet::CreateParams(TCreateParams& params) {
    TWinControl::CreateParams(params);
    params.ClassName = "CorvantaTabSheet";
    params.ExStyle |= WS_EX_CONTROLPARENT;
}

LRESULT TTabSheet::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    // Owner-drawn controls send WM_DRAWITEM to their parent, here the sheet, so it is offered to
    // ReflectDrawItem before the default handling.
    if (msg == WM_DRAWITEM && ReflectDrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam)))
        return TRUE;
    return TWinControl::WndProc(msg, wParam, lParam);
}

// TPageControl

void TPageControl::AddPage(TTabSheet& sheet) {
    // Only the address is kept: the sheet must outlive this control's use of it.
    pages_.push_back(&sheet);
}

void TPageControl::CreateHandle(HWND parent, HFONT font) {
    // Not a control parent: the dialog manager would then step into the pages and pass the
    // tabs over, which must be a tab stop of their own.
    CreateCommon(WC_TABCONTROLA, WS_CHILD | WS_TABSTOP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0,
                 parent, font);
    const HWND wnd = Handle();
    RECT display{0, 0, Width(), Height()};
    TabCtrl_AdjustRect(wnd, FALSE, &display);
    for (int i = 0; i < PageCount(); ++i) {
        TTabSheet& sheet = Page(i);
        TCITEMA tab{};
        tab.mask = TCIF_TEXT;
        std::string text = sheet.Caption();
        tab.pszText = text.data();
        SendMessageA(wnd, TCM_INSERTITEMA, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&tab));
        // Hidden before its window exists, so that pages do not show on top of one another while
        // the rest are created.
        sheet.SetVisible(false);
        sheet.Place(display);
        sheet.CreateHandle(wnd, font);
    }
    // The tab row is known only now that the tabs exist.
    display = RECT{0, 0, Width(), Height()};
    TabCtrl_AdjustRect(wnd, FALSE, &display);
    for (TTabSheet* sheet : pages_)
        sheet->Place(display);
    if (PageCount() > 0) SetActivePageIndex(0);
}

int TPageControl::ActivePageIndex() const {
    if (!HandleAllocated()) return -1;
    return static_cast<int>(SendMessageA(Handle(), TCM_GETCURSEL, 0, 0));
}

void TPageControl::SetActivePageIndex(int index) {
    SendMessageA(Handle(), TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    // TCM_SETCURSEL sends no TCN_SELCHANGE, so Notify will not run and the pages must be switched
    // here.
    ShowActivePage();
}

void TPageControl::SelectNextPage(bool forward) {
    const int count = PageCount();
    if (count == 0) return;
    // Going back adds count - 1 instead of subtracting 1, which keeps the remainder from turning
    // negative: with 3 pages, back from 0 gives (0 + 2) % 3 = 2.
    SetActivePageIndex((ActivePageIndex() + (forward ? 1 : count - 1)) % count);
}

void TPageControl::ShowActivePage() {
    const int active = ActivePageIndex();
    for (int i = 0; i < PageCount(); ++i)
        Page(i).SetVisible(i == active);
}

bool TPageControl::Notify(NMHDR& header, LRESULT& result) {
    if (header.code != TCN_SELCHANGE) return false;
    ShowActivePage();
    result = 0;
    return true;
}

TAccessibleItem TPageControl::AccessibleItem(int index) const {
    TAccessibleItem item;
    item.Name = Page(index).Caption();
    item.Role = ROLE_SYSTEM_PAGETAB;
    item.State = STATE_SYSTEM_SELECTABLE | STATE_SYSTEM_FOCUSABLE;
    const HWND wnd = Handle();
    if (ActivePageIndex() == index) {
        item.State |= STATE_SYSTEM_SELECTED;
        // The tabs share one window, so keyboard focus on it counts as focus on the selected tab.
        if (GetFocus() == wnd) item.State |= STATE_SYSTEM_FOCUSED;
    }
    RECT tab{};
    PlaceAccessibleItem(item, wnd, TabCtrl_GetItemRect(wnd, index, &tab) != FALSE, tab);
    return item;
}

bool TPageControl::SelectAccessibleItem(int index) {
    SetActivePageIndex(index);
    return true;
}
