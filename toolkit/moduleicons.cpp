#include "toolkit/moduleicons.h"

#include "toolkit/firewall.h"

#include <shellapi.h>

namespace {

HINSTANCE OrProgram(HINSTANCE instance) {
    return instance != nullptr ? instance : GetModuleHandleA(nullptr);
}

// The first icon group of a module, by name or as "#number".
struct TFirstName {
    std::string name;
    TCallbackFirewall firewall;
};

BOOL CALLBACK TakeFirstName(HMODULE, LPCSTR, LPSTR name, LONG_PTR context) {
    auto& first = *reinterpret_cast<TFirstName*>(context);
    return first.firewall.Guard([&] {
        first.name = IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<UINT_PTR>(name))
                                          : std::string(name);
        return false;
    });
}

} // namespace

UINT FileIconCount(const std::string& fileName, HINSTANCE instance) {
    return static_cast<UINT>(reinterpret_cast<UINT_PTR>(
        ExtractIconA(OrProgram(instance), fileName.c_str(), static_cast<UINT>(-1))));
}

TIconHandle ExtractFirstSmallIcon(const std::string& fileName, HINSTANCE instance) {
    if (FileIconCount(fileName, instance) == 0) return {};
    HICON small = nullptr;
    if (ExtractIconExA(fileName.c_str(), 0, nullptr, &small, 1) == 0) return {};
    return TIconHandle(small);
}

TIconHandle ExtractFirstLargeIcon(const std::string& fileName) {
    const HICON icon = ExtractIconA(GetModuleHandleA(nullptr), fileName.c_str(), 0);
    // 1 is the answer for a file that is no program, library or icon file: no icon either.
    if (reinterpret_cast<UINT_PTR>(icon) <= 1) return {};
    return TIconHandle(icon);
}

TIconHandle LoadFirstSmallIcon(HMODULE module) {
    TFirstName first;
    EnumResourceNamesA(module, RT_GROUP_ICON, TakeFirstName, reinterpret_cast<LONG_PTR>(&first));
    first.firewall.RethrowIfFailed();
    if (first.name.empty()) return {};
    return TIconHandle(static_cast<HICON>(
        LoadImageA(module, first.name.c_str(), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                   GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR)));
}
