// What assistive technology reads of a window: a walk through the platform's accessibility
// interface (AccessibleObjectFromWindow, then accName, accRole, accValue and accState of the
// client object of every visible window below it and of each of its items).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace accessibility {

// One thing the walk met: a window's client object (Item 0) or one of its items (1, 2, ...).
struct TElement {
    HWND Window = nullptr;
    std::string ClassName;
    int Item = 0;
    std::string Name;
    std::string Value;
    long Role = 0;
    long State = 0;
    // Reached by the keyboard: an item of a list, or an enabled window with a tab stop.
    bool Focusable = false;
};

// The visible windows below top (top itself first) and their visible items, separators left
// out, in the order of the window hierarchy.
std::vector<TElement> Walk(HWND top);

// The elements that a user can reach but that have no name.
std::vector<TElement> Unnamed(const std::vector<TElement>& elements);

// "class[item] role 'name' = 'value'", one line for a report.
std::string Describe(const TElement& element);

// The name of a window's client object, "" for none.
std::string NameOf(HWND window);

}  // namespace accessibility
