// What assistive technology (a screen reader, through the platform's IAccessible) reads of a
// control. The platform describes every window by itself: its text as the name, the label in
// front of an edit field, the rows of a list box, the nodes of a tree, the buttons of a tool
// bar. A control answers WM_GETOBJECT with an object of its own only where it knows more:
//
//   - a name or role of its own (a button of this layer that draws a symbol, a field without
//     a label): the platform's object with that name or role;
//   - items (rows, nodes, buttons, tabs) that the platform's object does not list (it has no
//     simple element among its children), as on platforms whose accessibility layer knows no
//     items of the common controls: the items as the control describes them, each a simple element with the 1-based id of its position (the
//     id the list box and the tool bar give their items in their own events). Where the
//     platform lists them itself, its object is left as it is.
//
// Everything else (the window's place, parent, state, focus, navigation between windows) is
// the platform's object's. The object asks the control again at every call and answers as the
// platform would once its window is gone.
#pragma once

#include <windows.h>

#include <string>

class TControl;

// One item of a control, as assistive technology reads it.
struct TAccessibleItem {
    std::string Name;   // what it says: the row's text, the node's label, the button's hint
    std::string Value;  // its value, empty for none (a tree node's level, "0" for the roots)
    long Role = 0;      // ROLE_SYSTEM_...
    long State = 0;     // STATE_SYSTEM_...
    RECT Screen{};      // where it is, in screen coordinates; empty while it is not shown
};

// Puts item where rect (in the client coordinates of wnd) lies on the screen; marks it
// invisible and off screen instead when it has no place (placed is false), lies outside the
// client area or the window is not shown.
void PlaceAccessibleItem(TAccessibleItem& item, HWND wnd, bool placed, RECT rect);

// Answers WM_GETOBJECT (wParam, lParam as the window received them) for control's window:
// true with result set when the control has more to say than the platform's own object,
// false when the message is left to the default processing.
bool AnswerGetObject(TControl& control, HWND wnd, WPARAM wParam, LPARAM lParam, LRESULT& result);
