// The list box: a native single-selection list of text rows. Owner-drawn, its rows have a
// fixed height and the form draws them: the list prepares the canvas (the row's colours,
// selected or not, and its font), calls OnDrawItem and then draws the focus rectangle.
#pragma once

#include "toolkit/control.h"

#include <windows.h>

#include <functional>
#include <string>

// The drawing surface of one row, valid while OnDrawItem runs: the device context with the
// list's font, the row's text colour and Brush, the row's background.
class TCanvas {
  public:
    TCanvas(HDC dc, HBRUSH brush) : dc_(dc), brush_(brush) {}

    HDC Handle() const { return dc_; }
    HBRUSH Brush() const { return brush_; }
    // Fills rect with Brush.
    void FillRect(const RECT& rect) const;
    // Writes text with its top left corner at (x, y), in the current font and text colour,
    // over what is there.
    void WriteText(int x, int y, const std::string& text) const;

  private:
    HDC dc_;
    HBRUSH brush_;
};

class TListBox;

// Draws row index of list within rect on canvas.
using TDrawItemEvent =
    std::function<void(TListBox& list, int index, const RECT& rect, TCanvas& canvas)>;

class TListBox : public TCommonControl {
  public:
    explicit TListBox(std::string name = {}) : TCommonControl(std::move(name)) {}

    // Creates the list as a child of parent; set the properties below first.
    void CreateHandle(HWND parent, HFONT font);

    // Rows drawn by OnDrawItem, all of ItemHeight design pixels (96 dots per inch).
    bool OwnerDrawFixed = false;
    int ItemHeight = 13;
    // The height is rounded down to whole rows.
    bool IntegralHeight = false;
    bool TabStop = true;

    // Raised when the user changes the selection, with the mouse or the keyboard.
    TNotifyEvent OnClick;
    TDrawItemEvent OnDrawItem;

    int Count() const;
    // Appends a row; returns its index.
    int Add(const std::string& text);
    std::string Item(int index) const;
    // Replaces a row's text; the selection stays.
    void SetItem(int index, const std::string& text);
    // Removes a row; the later rows move up by one.
    void Delete(int index);
    void Clear();
    // The selected row, or -1. Setting it raises no OnClick.
    int ItemIndex() const;
    void SetItemIndex(int index);
    // The rectangle of a row in the list's client coordinates.
    RECT ItemRect(int index) const;

    bool Command(WORD id, WORD code) override;
    // The rows, by their texts (also those of owner-drawn rows: give each the text that says
    // what it shows).
    int AccessibleItemCount() const override;
    TAccessibleItem AccessibleItem(int index) const override;
    // Selects the row and raises OnClick, as the user's choice does.
    bool SelectAccessibleItem(int index) override;
    // Draws one row for WM_DRAWITEM: canvas prepared, OnDrawItem, focus rectangle.
    void DrawItem(const DRAWITEMSTRUCT& item);

  private:
    HWND RequireHandle() const;
    // The window height for a wanted height: whole rows when IntegralHeight is set.
    int FittedHeight(int height) const;
};

// For parent windows: passes a WM_DRAWITEM of a list box of this layer to it. False when the
// item belongs to no such list box.
bool ReflectDrawItem(const DRAWITEMSTRUCT& item);
