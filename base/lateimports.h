// The functions of system libraries that are no known system library (version, oleacc),
// bound at run time from the system folder (base/dllsearch.h) instead of being imported at
// load time, where Windows would look for them beside the program first. Each answers as the
// system function does; when the library or the function cannot be had, as the function does
// when it fails (with ERROR_PROC_NOT_FOUND as the last error where it sets one).
#pragma once

#include <windows.h>
#include <oleacc.h>

namespace lateimports {

// version.dll
DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle);
BOOL GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD length, LPVOID data);
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, PUINT length);

// oleacc.dll
HRESULT CreateStdAccessibleObject(HWND wnd, LONG objectId, REFIID riid, void** object);
LRESULT LresultFromObject(REFIID riid, WPARAM wParam, LPUNKNOWN object);

}  // namespace lateimports
