// Where this process takes its libraries from.
//
// Windows looks for a library named without a path in the program's own folder before the
// system folder, unless it is one of the system's known libraries; a library of the same name
// laid beside the program would run inside it. So the program imports at load time only
// known system libraries (and comctl32, which its manifest redirects to the system's side-by-
// side copy); the few others it uses (version, oleacc) are taken at run time from the system
// folder (base/systemlibraries.h). Plug-in modules and the maker's libraries are loaded by
// their full paths; the libraries they import are looked for beside them and in the system
// folder, never in the current folder nor beside the program.
#pragma once

#include <windows.h>

#include <string>

namespace dllsearch {

// Limits the search for libraries loaded later by name to the system folder and the folders
// the program adds (SetDefaultDllDirectories), and takes the current folder out of the search
// (SetDllDirectoryW(L"")). To be called first in each of the program's entry points, before
// anything else loads a library. On a Windows without SetDefaultDllDirectories (Windows 7
// without its update KB2533623) only the current folder is taken out.
void RestrictLibrarySearch();

// True when this Windows knows the LOAD_LIBRARY_SEARCH_* flags of LoadLibraryEx.
bool SearchFlagsKnown();

// Loads a library of the system folder by its file name ("version.dll"), never one from
// anywhere else; nullptr when the system folder has none.
HMODULE LoadSystemLibrary(const wchar_t* name);

// The LoadLibraryEx flags for a library loaded by its full path: the libraries it imports are
// looked for in its own folder, then in the folders the program added and the system folder
// (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | _USER_DIRS | _SYSTEM32). Where those flags are unknown,
// LOAD_WITH_ALTERED_SEARCH_PATH: its own folder, the system folders, the Windows folder and
// PATH (the current folder is out since RestrictLibrarySearch).
DWORD ModuleLoadFlags();

// LoadLibraryExA of a full path with ModuleLoadFlags; error: the platform's error code when it
// failed, else 0.
HMODULE LoadModuleByPath(const std::string& path, DWORD& error);

}  // namespace dllsearch
