#include "base/dllsearch.h"

namespace dllsearch {

namespace {

using TSetDefaultDllDirectories = BOOL(WINAPI*)(DWORD);

// SetDefaultDllDirectories, where this Windows has it.
TSetDefaultDllDirectories SetDefaultDirectoriesEntry() {
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return nullptr;
    return reinterpret_cast<TSetDefaultDllDirectories>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
}

// The system folder's path with a trailing backslash; empty when the system names none.
std::wstring SystemFolder() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    std::wstring path(folder, length);
    if (path.back() != L'\\') path += L'\\';
    return path;
}

}  // namespace

void RestrictLibrarySearch() {
    if (const TSetDefaultDllDirectories restrict = SetDefaultDirectoriesEntry())
        restrict(LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_USER_DIRS);
    SetDllDirectoryW(L"");
}

bool SearchFlagsKnown() {
    static const bool known = SetDefaultDirectoriesEntry() != nullptr;
    return known;
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
    if (SearchFlagsKnown()) return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    // Without the flags: by the full path in the system folder, which names one file only.
    const std::wstring folder = SystemFolder();
    if (folder.empty()) return nullptr;
    return LoadLibraryExW((folder + name).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

DWORD ModuleLoadFlags() {
    return SearchFlagsKnown() ? LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_USER_DIRS |
                                    LOAD_LIBRARY_SEARCH_SYSTEM32
                              : LOAD_WITH_ALTERED_SEARCH_PATH;
}

HMODULE LoadModuleByPath(const std::string& path, DWORD& error) {
    const HMODULE module = LoadLibraryExA(path.c_str(), nullptr, ModuleLoadFlags());
    error = module == nullptr ? GetLastError() : 0;
    return module;
}

}  // namespace dllsearch
