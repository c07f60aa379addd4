#include "base/programfiles.h"

#include "base/text.h"

#include <windows.h>

std::string ExecutablePath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    if (std::string exact = ExactAnsi(path); !exact.empty()) return exact;
    const DWORD shortLength = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (shortLength == 0) return {};
    std::wstring shortPath(shortLength, L'\0');
    const DWORD n = GetShortPathNameW(path.c_str(), shortPath.data(), shortLength);
    if (n == 0 || n >= shortLength) return {};
    shortPath.resize(n);
    return ExactAnsi(shortPath);
}

bool ReadFileStamp(const std::string& path, std::uint64_t& size, std::uint64_t& writeTime) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return false;
    size = (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    writeTime = (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                data.ftLastWriteTime.dwLowDateTime;
    return true;
}
