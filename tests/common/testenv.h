// Small helpers that keep tests apart: each test gets its own folder and its own
// application title (and so its own registry key).
#pragma once

#include <string>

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

}  // namespace testenv
