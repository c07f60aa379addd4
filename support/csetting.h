// The application's settings in the registry: its key below the maker's key, and the stored
// position, size and state of a form.
#pragma once

#include "toolkit/form.h"
#include "base/registry.h"

#include <memory>
#include <string>

// Opens "\Software\Brosvik Software\<appName>[\<section>]" below HKEY_CURRENT_USER and leaves
// reg on it. With canCreate the key is created when missing and opened for reading and
// writing; without, an existing key is opened for reading only. Answers whether it is open.
bool OpenUserKey(TRegistry& reg, const std::string& appName, const std::string& section,
                 bool canCreate);
// The same below HKEY_LOCAL_MACHINE.
bool OpenMachineKey(TRegistry& reg, const std::string& appName, const std::string& section,
                    bool canCreate);

// A form's layout as it is stored: its state and its bounds.
struct TFormLayout {
    TWindowState State = wsNormal;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
};

// Writes layout into reg's open key under the names SaveFormSettings uses, touching no window:
// for a writer on another thread than the form's. Raises ERegistryException when a write is
// refused.
void WriteFormLayout(TRegistry& reg, const TFormLayout& layout);

// Stores form's layout in the user's "FormSettings" section of appName: with includeSize the
// window state ("Windowstate": 0 maximized, 1 minimized, 2 normal), then "Width", "Height",
// "Left", "Top" of the normal bounds (a minimized or maximized form is left in the normal
// state); without, only "Left" and "Top". Writes nothing when the key cannot be opened.
// Raises ERegistryException when a write is refused.
void SaveFormSettings(TRegistry& reg, TForm& form, const std::string& appName, bool includeSize);

// Puts a new registry object into reg (the caller frees it) and applies the stored layout:
// "Left", "Top", then with includeSize "Height", "Width" and, when present, "Windowstate".
// Leaves the form alone when the key does not exist. Raises ERegistryException for a missing
// or mistyped value; what was applied before it stays applied.
void LoadFormSettings(std::unique_ptr<TRegistry>& reg, TForm& form, const std::string& appName,
                      bool includeSize);
