// The list view: a comctl32 report list of text rows under a header of column captions, one
// row selected or several, chosen by the whole row. Every cell is text, so assistive
// technology reads every cell and Ctrl+C copies the selected rows, their cells separated by
// tabs.
#pragma once

#include "toolkit/control.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

class TListView;

// The user clicked the caption of a column (from 0).
using TColumnClickEvent = std::function<void(TListView& list, int column)>;

class TListView : public TCommonControl {
  public:
    explicit TListView(std::string name = {}) : TCommonControl(std::move(name)) {}

    // Creates the list, without columns or rows, as a child of parent.
    void CreateHandle(HWND parent, HFONT font);

    bool TabStop = true;
    // More than one row can be selected (with Shift and Ctrl).
    bool MultiSelect = true;

    // Raised when the selection changes, by the user or the program.
    TNotifyEvent OnClick;
    TColumnClickEvent OnColumnClick;

    // Appends a column of width design pixels (96 dots per inch); rightAligned for numbers.
    // The first column is always aligned left.
    void AddColumn(const std::string& caption, int width, bool rightAligned = false);
    int ColumnCount() const;
    std::string ColumnCaption(int column) const;

    int Count() const;
    // Appends a row of cells (one per column, missing ones empty); returns its index.
    int AddRow(const std::vector<std::string>& cells);
    // Replaces a row's cells; the selection stays.
    void SetRow(int row, const std::vector<std::string>& cells);
    std::string Cell(int row, int column) const;
    void Clear();

    // The row with the focus, or -1.
    int ItemIndex() const;
    // Selects row alone and gives it the focus rectangle; -1 selects nothing.
    void SetItemIndex(int row);
    std::vector<int> SelectedRows() const;

    // A row's cells separated by tabs.
    std::string RowText(int row) const;
    // The selected rows, each as RowText and ended with CR LF.
    std::string SelectedText() const;
    // Puts SelectedText on the clipboard, as Ctrl+C does; false when nothing is selected or
    // the clipboard refused.
    bool CopySelection() const;

    bool Notify(NMHDR& header, LRESULT& result) override;
    // The rows: each is read by its first cell, its value the other cells after their column
    // captions ("Datei: C:\a.cvp, Zustand: geladen").
    int AccessibleItemCount() const override;
    TAccessibleItem AccessibleItem(int index) const override;
    bool SelectAccessibleItem(int index) override;

  protected:
    bool Message(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

  private:
    HWND RequireHandle() const;
    void SetCell(int row, int column, const std::string& text);
};

// Puts text on the clipboard as text of the ANSI code page; owner: the window that opens it.
// False when the clipboard refused.
bool CopyTextToClipboard(HWND owner, const std::string& text);
