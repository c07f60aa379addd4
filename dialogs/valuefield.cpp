/*
 * Sets the edit's properties and bounds first, then creates its window with them.
 */
#include "dialogs/valuefield.h"

void CreateValueField(TEdit& edit, const RECT& bounds, HWND parent, HFONT font) {
    edit.ReadOnly = true;
    edit.BorderVisible = false;
    edit.TabStop = false;
    edit.Place(bounds);
    edit.CreateHandle(parent, font);
}
