// The system's file-open dialog: the user picks one file or, with AllowMultiSelect, several
// of one folder.
#pragma once

#include "toolkit/component.h"

#include <windows.h>

#include <string>
#include <vector>

class TOpenDialog : public TComponent {
  public:
    explicit TOpenDialog(std::string name = {}) : TComponent(std::move(name)) {}

    // Pairs of a description and a mask, each part ended by "|":
    // "Corvanta Plugin (*.cvp)|*.cvp".
    std::string Filter;
    // Appended to a typed name without an extension (no dot).
    std::string DefaultExt;
    std::string InitialDir;
    std::string Title;
    bool HideReadOnly = true;
    bool AllowMultiSelect = false;
    bool EnableSizing = true;

    // Runs the dialog, owned by owner. True when the user chose files; false when the
    // dialog was cancelled (or refused: CommDlgExtendedError tells why).
    bool Execute(HWND owner);
    // The chosen files' full paths, in the order the dialog reports them.
    const std::vector<std::string>& Files() const { return files_; }
    // The first chosen file, or empty.
    std::string FileName() const { return files_.empty() ? std::string() : files_.front(); }

  private:
    std::vector<std::string> files_;
};

// The parts of a dialog filter in the system's form: each "|" becomes a null character, and
// the list ends with two of them.
std::string DialogFilter(const std::string& filter);
// The chosen files from the result buffer of a multiple-choice dialog: either one full path,
// or a folder followed by the names of the files in it (each ended by a null character, the
// list by two).
std::vector<std::string> ChosenFiles(const char* buffer);
