// The read-only value fields of the dialogs: a value shown as text that can be selected and
// copied, without a border and outside the tab order, beside the label that names it.
#pragma once

#include "toolkit/stdctrls.h"

#include <windows.h>

// Makes edit such a field at bounds (in the parent's client pixels) and creates its window.
void CreateValueField(TEdit& edit, const RECT& bounds, HWND parent, HFONT font);
