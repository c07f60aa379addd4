#include "base/exception.h"

#include <windows.h>

#include <cstdio>

std::string SystemMessageText(unsigned long code) {
    char* buffer = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text;
    if (length != 0 && buffer != nullptr) text.assign(buffer, length);
    if (buffer != nullptr) LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

void OleCheck(long resultCode) {
    if (resultCode >= 0) return;
    std::string text = SystemMessageText(static_cast<unsigned long>(resultCode));
    if (text.empty()) {
        char hex[32];
        std::snprintf(hex, sizeof hex, "Error 0x%08lX", static_cast<unsigned long>(resultCode));
        text = hex;
    }
    throw EOleSysError(text, resultCode);
}
