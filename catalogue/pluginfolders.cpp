#include "catalogue/pluginfolders.h"

#include "base/pathparts.h"
#include "support/cfile.h"

#include <windows.h>
#include <shlobj.h>

#include <string>

namespace pluginfolders {

namespace {

bool IsFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

std::string UserPluginFolder() {
    char local[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, local)) ||
        local[0] == '\0')
        return "";
    return SetTrailingBackslash(local, true) + "Brosvik Software\\BV Corvanta\\plugins";
}

bool IsWritableFolder(const std::string& folder) {
    if (folder.empty()) return false;
    if (!IsFolder(folder) && !CreateDirectoryA(folder.c_str(), nullptr)) return false;
    // A file of a name nobody uses, made and deleted again.
    // The system's temporary-name function is no test: it may answer a name it could not make.
    const std::string stem = SetTrailingBackslash(folder, true) + "~cvw" +
                             std::to_string(GetCurrentProcessId()) + "-";
    for (unsigned attempt = 0; attempt < 16; ++attempt) {
        const std::string probe = stem + std::to_string(GetTickCount() + attempt) + ".tmp";
        const HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN,
                                        nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            DeleteFileA(probe.c_str());
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    return false;
}

bool ForceFolder(const std::string& folder) {
    const std::string path = SetTrailingBackslash(folder, false);
    if (path.empty()) return false;
    if (IsFolder(path)) return true;
    const std::string parent = SetTrailingBackslash(FolderPart(path), false);
    // A drive ("C:") or a server share ends the climb; the path's own creation decides.
    if (!parent.empty() && parent != path && parent.back() != ':' && !IsFolder(parent))
        ForceFolder(parent);
    return CreateDirectoryA(path.c_str(), nullptr) || IsFolder(path);
}

std::string LinkFileFolder(const std::string& programFolder, const std::string& userFolder) {
    if (userFolder.empty() || IsWritableFolder(programFolder)) return programFolder;
    ForceFolder(userFolder);
    return userFolder;
}

}  // namespace pluginfolders
