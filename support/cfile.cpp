#include "support/cfile.h"

#include "base/appkey.h"
#include "base/exception.h"
#include "base/handles.h"
#include "base/lateimports.h"
#include "base/pathparts.h"
#include "base/registry.h"
#include "base/text.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const char kSharedFolderName[] = "BVS Shared";

// Owners of what the shell hands out.
struct ShellFolderRelease {
    void operator()(IShellFolder* folder) const { folder->Release(); }
};
struct TaskMemFree {
    void operator()(void* memory) const { CoTaskMemFree(memory); }
};
using ShellFolderPtr = std::unique_ptr<IShellFolder, ShellFolderRelease>;
using ItemIdListPtr = std::unique_ptr<ITEMIDLIST, TaskMemFree>;
using TaskStringPtr = std::unique_ptr<wchar_t, TaskMemFree>;

// The first entry of a directory search in data; the search, empty when nothing matched.
TFindHandle FindFirst(const std::string& pattern, WIN32_FIND_DATAA& data) {
    return TFindHandle(FindFirstFileA(pattern.c_str(), &data));
}

bool FindNext(const TFindHandle& search, WIN32_FIND_DATAA& data) {
    return FindNextFileA(search.Get(), &data) != FALSE;
}

// The volume-label attribute of the old directory search: such entries are never files.
constexpr DWORD kVolumeLabelAttribute = 0x00000008;

bool IsMatchingFile(const WIN32_FIND_DATAA& data) {
    return (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | kVolumeLabelAttribute)) == 0;
}

}  // namespace

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsFullPath(const std::string& path) {
    const auto isSlash = [](char c) { return c == '\\' || c == '/'; };
    const auto isLetter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    const bool drive = path.size() >= 3 && isLetter(path[0]) && path[1] == ':' && isSlash(path[2]);
    const bool network = path.size() >= 3 && isSlash(path[0]) && isSlash(path[1]);
    return drive || network;
}

std::string SetTrailingBackslash(const std::string& path, bool add) {
    if (path.empty()) return path;
    const bool ends = path.back() == '\\';
    if (add) return ends ? path : path + '\\';
    return ends ? path.substr(0, path.size() - 1) : path;
}

std::string GetCommonFilesDir() {
    TRegistry reg;
    if (OpenMachineKey(reg, "Paths", "", false) && reg.ValueExists("BVCommonFiles"))
        return reg.ReadString("BVCommonFiles");
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly("\\Software\\Microsoft\\Windows\\CurrentVersion")) return {};
    return reg.ReadString("CommonFilesDir");
}

std::string GetSharedFolder() {
    return SetTrailingBackslash(GetCommonFilesDir(), true) + kSharedFolderName;
}

std::string GetVersionInfoString(const std::string& fileName, const std::string& valueName) {
    DWORD ignored = 0;
    const DWORD size = lateimports::GetFileVersionInfoSizeA(fileName.c_str(), &ignored);
    if (size == 0) return {};
    std::vector<char> buffer(static_cast<std::size_t>(size) + 1);
    if (!lateimports::GetFileVersionInfoA(fileName.c_str(), 0, size, buffer.data())) return {};

    void* translations = nullptr;
    UINT translationsLength = 0;
    if (!lateimports::VerQueryValueA(buffer.data(), "\\VarFileInfo\\Translation", &translations,
                        &translationsLength) ||
        translations == nullptr || translationsLength < 2 * sizeof(WORD))
        return {};
    // Only the first entry counts: language in its first half, code page in its second.
    WORD first[2];
    std::memcpy(first, translations, sizeof first);

    char block[32];
    std::snprintf(block, sizeof block, "\\StringFileInfo\\%.4x%.4x\\", unsigned{first[0]},
                  unsigned{first[1]});
    const std::string query = block + valueName;

    void* value = nullptr;
    UINT valueLength = 0;
    if (!lateimports::VerQueryValueA(buffer.data(), query.c_str(), &value, &valueLength) || value == nullptr)
        return {};
    // The text ends at its zero; never read past the length the system names.
    const char* text = static_cast<const char*>(value);
    const char* end = static_cast<const char*>(std::memchr(text, '\0', valueLength));
    return std::string(text, end != nullptr ? end : text + valueLength);
}

std::string GetLongFileName(const std::string& path) {
    IShellFolder* rawDesktop = nullptr;
    OleCheck(SHGetDesktopFolder(&rawDesktop));
    const ShellFolderPtr desktop(rawDesktop);

    std::wstring widePath = AnsiToWide(path);
    LPITEMIDLIST rawItem = nullptr;
    OleCheck(desktop->ParseDisplayName(nullptr, nullptr, widePath.data(), nullptr, &rawItem,
                                       nullptr));
    const ItemIdListPtr item(rawItem);

    STRRET name{};
    if (FAILED(desktop->GetDisplayNameOf(item.get(), SHGDN_FORPARSING, &name))) return {};
    switch (name.uType) {
    case STRRET_WSTR: {
        const TaskStringPtr wide(name.pOleStr);
        return wide ? WideToAnsi(wide.get()) : std::string();
    }
    case STRRET_OFFSET:
        return std::string(reinterpret_cast<const char*>(item.get()) + name.uOffset);
    case STRRET_CSTR:
        return std::string(name.cStr, strnlen(name.cStr, sizeof name.cStr));
    default:
        return {};
    }
}

void FindFiles(const std::string& folder, const std::string& mask, std::vector<std::string>& list,
               bool relative, bool recursive) {
    // An empty folder stays empty: the search is then relative to the current folder.
    const std::string base = SetTrailingBackslash(folder, true);
    const std::string subPath = FolderPart(mask);
    const std::string pattern = FileNamePart(mask);

    WIN32_FIND_DATAA data;
    if (recursive) {
        const TFindHandle search = FindFirst(base + subPath + "*.*", data);
        for (bool more = static_cast<bool>(search); more; more = FindNext(search, data)) {
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
            if (data.cFileName[0] == '.') continue;
            FindFiles(base, subPath + data.cFileName + "\\" + pattern, list, relative, recursive);
        }
    }

    const TFindHandle search = FindFirst(base + subPath + pattern, data);
    for (bool more = static_cast<bool>(search); more; more = FindNext(search, data)) {
        if (!IsMatchingFile(data)) continue;
        list.push_back(relative ? subPath + data.cFileName : base + subPath + data.cFileName);
    }
}

bool ListFileNames(const std::string& folder, std::unordered_set<std::string>& names,
                   std::size_t max) {
    names.clear();
    std::string base = folder;
    while (!base.empty() && (base.back() == '\\' || base.back() == '/')) base.pop_back();
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileExA((base + "\\*").c_str(), FindExInfoStandard, &found,
                                           FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return false;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        names.insert(FoldAZ(found.cFileName));
        if (found.cAlternateFileName[0] != '\0') names.insert(FoldAZ(found.cAlternateFileName));
    } while (names.size() < max && FindNextFileA(search, &found));
    FindClose(search);
    return true;
}
