#include "catalogue/storeprune.h"

#include "support/cfile.h"

#include <windows.h>

namespace storeprune {

namespace {

// The root of a full path: "C:\" or "\\server\share\"; empty when there is none.
std::string RootOf(const std::string& path) {
    const auto isSlash = [](char c) { return c == '\\' || c == '/'; };
    if (path.size() >= 3 && path[1] == ':' && isSlash(path[2])) return path.substr(0, 3);
    if (path.size() < 3 || !isSlash(path[0]) || !isSlash(path[1])) return {};
    std::size_t at = 2;
    for (int part = 0; part < 2; ++part) {
        while (at < path.size() && !isSlash(path[at])) ++at;
        if (at >= path.size()) return part == 1 ? path + "\\" : std::string();
        ++at;
    }
    return path.substr(0, at);
}

}  // namespace

bool ModuleGone(const std::string& module) {
    if (!IsFullPath(module)) return true;
    if (GetFileAttributesA(module.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
    const std::string root = RootOf(module);
    return !root.empty() && GetFileAttributesA(root.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace storeprune
