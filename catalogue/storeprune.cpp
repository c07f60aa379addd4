#include "catalogue/storeprune.h"

#include "base/exception.h"
#include "base/registry.h"
#include "base/text.h"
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

const TModuleCheck::TFolder& TModuleCheck::Folder(const std::string& folded) {
    const auto known = folders_.find(folded);
    if (known != folders_.end()) return known->second;
    TFolder& folder = folders_[folded];
    // An empty folder answers ERROR_FILE_NOT_FOUND; one that is not there, another error.
    folder.There = ListFileNames(folded, folder.Names, MaxListed) ||
                   GetLastError() == ERROR_FILE_NOT_FOUND ||
                   GetFileAttributesA(folded.c_str()) != INVALID_FILE_ATTRIBUTES;
    return folder;
}

bool TModuleCheck::Gone(const std::string& module) {
    if (!IsFullPath(module)) return true;
    const std::size_t slash = module.find_last_of("\\/");
    const TFolder& folder = Folder(FoldAZ(module.substr(0, slash)));
    if (folder.There) {
        if (folder.Names.count(FoldAZ(module.substr(slash + 1))) != 0) return false;
        if (GetFileAttributesA(module.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return false;
    }
    const std::string root = FoldAZ(RootOf(module));
    if (root.empty()) return false;
    auto reachable = roots_.find(root);
    if (reachable == roots_.end())
        reachable = roots_.emplace(root, GetFileAttributesA(root.c_str()) != INVALID_FILE_ATTRIBUTES).first;
    return reachable->second;
}

bool Due(const TRegistry& key, std::size_t met) {
    // The place of the last pass is a value of the key too.
    return key.ValueCount() > met + 1;
}

unsigned long ReadCursor(const TRegistry& key) {
    std::int32_t cursor = 0;
    return key.TryReadInteger(CursorValue, cursor) ? static_cast<unsigned long>(cursor) : 0;
}

void WriteCursor(TRegistry& key, unsigned long first, unsigned long kept, bool atEnd) {
    try {
        if (atEnd)
            key.DeleteValue(CursorValue);
        else
            key.WriteInteger(CursorValue, static_cast<std::int32_t>(first + kept));
    } catch (const ERegistryException&) {
        // The next scan begins at the start again.
    }
}

}  // namespace storeprune
