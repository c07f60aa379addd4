// The application's settings in the registry: the stored position, size and state of a form,
// and the main window's whole layout, as plain values. Nothing here touches a window: the
// caller captures the values from its window and applies what was read.
#pragma once

#include "base/appkey.h"
#include "base/registry.h"
#include "base/windowstate.h"

#include <memory>
#include <optional>
#include <string>

// A form's layout as it is stored: its state and its normal (restored) bounds, in pixels.
struct TFormLayout {
    TWindowState State = wsNormal;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};

// The main window's layout, all of the section "FormSettings": the form's, the width and
// visibility of the plug-in list at its left, and the resolution (dots per inch) its sizes
// were taken at ("Dpi").
struct TFrameLayout {
    TFormLayout Form;
    int PluginListWidth = 0;
    bool PluginListVisible = true;
    int Dpi = 96;
};

// The numbers "Windowstate" stores the states by (0 maximized, 1 minimized, 2 normal; not in
// the order of TWindowState), and the state of a stored number: none for one that names none.
int32_t StoredWindowState(TWindowState state);
std::optional<TWindowState> WindowStateOf(int32_t stored);

// A layout as it was found: each value that was stored and could be read. Reading goes in the
// order the values are applied in and stops at the first one the registry refuses; the values
// after it stay absent.
struct TStoredLayout {
    bool Found = false;  // the section exists
    std::optional<int> Left;
    std::optional<int> Top;
    std::optional<int> Height;
    std::optional<int> Width;
    std::optional<TWindowState> State;  // absent too for a number that names no state
    std::optional<int> PluginListWidth;
    std::optional<bool> PluginListVisible;
    std::optional<int> Dpi;  // absent for a layout written before it was stored
};

// Stores layout in the user's "FormSettings" section of appName: with includeSize the window
// state ("Windowstate": 0 maximized, 1 minimized, 2 normal), then "Width", "Height", "Left",
// "Top" of the normal bounds; without, only "Left" and "Top". Writes nothing when the key
// cannot be opened. Raises ERegistryException when a write is refused; what was written
// before it stays written.
void SaveFormSettings(TRegistry& reg, const TFormLayout& layout, const std::string& appName,
                      bool includeSize);

// Puts a new registry object into reg (the caller frees it) and reads the stored layout into
// stored: "Left", "Top", then with includeSize "Height", "Width" and, when present,
// "Windowstate". Reads nothing when the key does not exist. Raises ERegistryException for a
// missing or mistyped value; what was read before it is in stored.
void LoadFormSettings(std::unique_ptr<TRegistry>& reg, TStoredLayout& stored,
                      const std::string& appName, bool includeSize);

// The one writer of the main window's layout: the form's values as SaveFormSettings writes
// them with the size, then "PluginListWidth", "PluginListVisible" (1 or 0) and "Dpi". Errors
// as SaveFormSettings.
void SaveFrameLayout(const TFrameLayout& layout, const std::string& appName);

// The one reader of it: "Dpi" where it is stored (first: the sizes are nothing without it),
// LoadFormSettings with the size, then "PluginListWidth" and "PluginListVisible" (non-zero:
// shown) where they are stored. Errors as LoadFormSettings.
void LoadFrameLayout(TStoredLayout& stored, const std::string& appName);
