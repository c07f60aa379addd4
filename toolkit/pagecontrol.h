// The page control: a native tab control whose tabs switch between pages (tab sheets) of
// controls. The pages lie inside the tab control, in its display area; one is shown at a
// time.
#pragma once

#include "toolkit/control.h"

#include <windows.h>

#include <string>
#include <vector>

// One page: a plain area in the button-face colour that holds the page's controls (created
// by the caller with the sheet's window as parent).
class TTabSheet : public TWinControl {
  public:
    explicit TTabSheet(std::string name = {}) : TWinControl(std::move(name)) {}

    const std::string& Caption() const { return caption_; }
    // The tab's text; set before the page control is created.
    void SetCaption(std::string caption) { caption_ = std::move(caption); }

  protected:
    void CreateParams(TCreateParams& params) override;
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  private:
    std::string caption_;
};

class TPageControl : public TCommonControl {
  public:
    explicit TPageControl(std::string name = {}) : TCommonControl(std::move(name)) {}

    // Adds a page behind the others; before CreateHandle.
    void AddPage(TTabSheet& sheet);
    // Creates the tab control with a tab per page and the pages' windows, and shows the
    // first page.
    void CreateHandle(HWND parent, HFONT font);

    int PageCount() const { return static_cast<int>(pages_.size()); }
    TTabSheet& Page(int index) const { return *pages_[static_cast<std::size_t>(index)]; }
    // The page shown, -1 before the control is created.
    int ActivePageIndex() const;
    // Selects the tab and shows its page, as clicking the tab does.
    void SetActivePageIndex(int index);
    // Shows the next page (or the previous one), round the end, as Ctrl+Tab does.
    void SelectNextPage(bool forward);

    bool Notify(NMHDR& header, LRESULT& result) override;
    // The tabs, by their pages' captions.
    int AccessibleItemCount() const override { return HandleAllocated() ? PageCount() : 0; }
    TAccessibleItem AccessibleItem(int index) const override;
    bool SelectAccessibleItem(int index) override;

  private:
    void ShowActivePage();

    std::vector<TTabSheet*> pages_;
};
