/*
 * Runs the system's file-open dialog from the settings in the object and turns its raw result
 * buffer into full paths. Execute converts the filter with DialogFilter, shows the dialog, then
 * splits the buffer with ChosenFiles if several files may be picked. The kept list is emptied
 * first, so a cancelled run leaves no files.
 */
#include "toolkit/opendialog.h"

#include <commdlg.h>

#include <cstring>

namespace {

// Room for the names of many files chosen at once.
constexpr DWORD kResultBufferSize = 64 * 1024;

}  // namespace

std::string DialogFilter(const std::string& filter) {
    std::string result = filter;
    for (char& c : result) {
        if (c == '|') c = '\0';
    }
    // A closing "|" has already become the last part's null, so "A|*.a" and "A|*.a|" both end as
    // A, null, *.a, null, null.
    if (!result.empty() && result.back() != '\0') result.push_back('\0');
    result.push_back('\0');
    return result;
}

std::vector<std::string> ChosenFiles(const char* buffer) {
    std::vector<std::string> parts;
    for (const char* p = buffer; *p != '\0'; p += std::strlen(p) + 1)
        parts.emplace_back(p);
    if (parts.size() <= 1) return parts;
    std::string folder = parts.front();
    if (folder.back() != '\\') folder.push_back('\\');
    std::vector<std::string> files;
    for (std::size_t i = 1; i < parts.size(); ++i)
        files.push_back(folder + parts[i]);
    return files;
}

bool TOpenDialog::Execute(HWND owner) {
    files_.clear();
    std::string buffer(kResultBufferSize, '\0');
    const std::string filter = DialogFilter(Filter);
    OPENFILENAMEA ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = Filter.empty() ? nullptr : filter.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = kResultBufferSize;
    ofn.lpstrInitialDir = InitialDir.empty() ? nullptr : InitialDir.c_str();
    ofn.lpstrTitle = Title.empty() ? nullptr : Title.c_str();
    ofn.lpstrDefExt = DefaultExt.empty() ? nullptr : DefaultExt.c_str();
    // With OFN_EXPLORER a multiple choice comes back separated by nulls, the form ChosenFiles
    // splits.
    ofn.Flags = OFN_EXPLORER | OFN_NOCHANGEDIR;
    if (HideReadOnly) ofn.Flags |= OFN_HIDEREADONLY;
    if (AllowMultiSelect) ofn.Flags |= OFN_ALLOWMULTISELECT;
    if (EnableSizing) ofn.Flags |= OFN_ENABLESIZING;
    if (!GetOpenFileNameA(&ofn)) return false;
    files_ =
        AllowMultiSelect ? ChosenFiles(buffer.c_str()) : std::vector<std::string>{buffer.c_str()};
    return !files_.empty();
}
