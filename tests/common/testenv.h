// Small helpers that keep tests apart: each test gets its own folder and its own
// application title (and so its own registry key).
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

namespace testenv {

// A fresh, empty folder below the temporary folder, removed with everything in it when the
// object goes away.
class TempDir {
public:
    explicit TempDir(const std::string& tag = "t");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "\" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

// A name that no other test in this or another process uses: prefix, process id, counter.
std::string UniqueName(const std::string& prefix);

// Full path of the folder that holds the running test executable, without a trailing "\".
std::string ExeFolder();

// Writes bytes to a file, replacing it; fails the current test when that is refused.
void WriteFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// Copies a file; fails the current test when that is refused.
void CopyFileTo(const std::string& from, const std::string& to);
// Removes a folder with everything in it.
void RemoveTree(const std::string& path);

// A window's text and its class name (up to 511 and 63 characters).
std::string WindowText(HWND wnd);
std::string ClassOf(HWND wnd);
// The message of a message box: the text of its last static control that has one.
std::string MessageText(HWND box);

// The pixels of a 16 x 16 image of an image list drawn on a background colour, row by row.
std::vector<COLORREF> ImagePixels(HIMAGELIST list, int index, COLORREF background);

// While it exists, HKEY_CURRENT_USER of this process is a fresh, empty key of its own, removed
// afterwards: what the code under test stores per user is seen by nobody else, and nothing of
// the real user's settings leaks in. Scopes nest; only the outermost one redirects.
class UserRegistryScope {
public:
    UserRegistryScope();
    ~UserRegistryScope();
    UserRegistryScope(const UserRegistryScope&) = delete;
    UserRegistryScope& operator=(const UserRegistryScope&) = delete;

    // Whether a scope is active in this process.
    static bool Active();

private:
    std::string path_;  // below the real HKEY_CURRENT_USER; empty for a nested scope
};

}  // namespace testenv
