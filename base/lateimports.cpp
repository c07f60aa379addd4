#include "base/lateimports.h"

#include "base/dllsearch.h"

namespace lateimports {

namespace {

// A function of a system library, looked up at its first call and kept; the library stays
// loaded for the process's life.
template <typename Function>
Function Entry(const wchar_t* library, const char* name) {
    const HMODULE module = dllsearch::LoadSystemLibrary(library);
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

#define SYSTEM_ENTRY(library, name)                                                        \
    static const auto entry = Entry<decltype(&::name)>(library, #name);                  \
    if (entry == nullptr) SetLastError(ERROR_PROC_NOT_FOUND)

constexpr wchar_t Version[] = L"version.dll";
constexpr wchar_t Oleacc[] = L"oleacc.dll";

}  // namespace

DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle) {
    SYSTEM_ENTRY(Version, GetFileVersionInfoSizeA);
    return entry != nullptr ? entry(file, handle) : 0;
}

BOOL GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD length, LPVOID data) {
    SYSTEM_ENTRY(Version, GetFileVersionInfoA);
    return entry != nullptr ? entry(file, handle, length, data) : FALSE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length) {
    SYSTEM_ENTRY(Version, VerQueryValueA);
    return entry != nullptr ? entry(block, subBlock, buffer, length) : FALSE;
}

HRESULT CreateStdAccessibleObject(HWND wnd, LONG objectId, REFIID riid, void** object) {
    SYSTEM_ENTRY(Oleacc, CreateStdAccessibleObject);
    if (entry == nullptr) {
        if (object != nullptr) *object = nullptr;
        return E_NOTIMPL;
    }
    return entry(wnd, objectId, riid, object);
}

LRESULT LresultFromObject(REFIID riid, WPARAM wParam, LPUNKNOWN object) {
    SYSTEM_ENTRY(Oleacc, LresultFromObject);
    return entry != nullptr ? entry(riid, wParam, object) : static_cast<LRESULT>(E_NOTIMPL);
}

#undef SYSTEM_ENTRY

}  // namespace lateimports
