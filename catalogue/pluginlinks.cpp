#include "catalogue/pluginlinks.h"

#include "base/pathparts.h"
#include "base/exception.h"
#include "base/inifile.h"

#include <windows.h>

#include <algorithm>

namespace pluginlinks {

namespace {

// Anything of that name, file or folder, makes the name taken.
bool NameTaken(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::string FreeLinkFileName(const std::string& folder, const std::string& moduleFileName) {
    const std::string base = folder + "\\" + BaseName(moduleFileName);
    std::string candidate = base + Extension;
    for (int number = 2; NameTaken(candidate); ++number)
        candidate = base + std::to_string(number) + Extension;
    return candidate;
}

std::string ReadModulePath(const std::string& linkFile) {
    return TIniFile(linkFile).ReadString(Section, Key, "");
}

bool WriteLinkFile(const std::string& folder, const std::string& moduleFileName,
                   std::string& linkFile, std::string& failure) {
    // A missing folder is made (its parent must exist); if that fails, writing reports it.
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string name = FreeLinkFileName(folder, moduleFileName);
    try {
        TIniFile(name).WriteString(Section, Key, moduleFileName);
    } catch (const EIniFileException& error) {
        // The INI writer's own words, as the standard error box showed them.
        failure = error.what();
        return false;
    }
    linkFile = name;
    return true;
}

bool DeleteLinkFile(const std::string& linkFile) {
    return DeleteFileA(linkFile.c_str()) != FALSE;
}

std::string UndeletedText(const std::vector<std::string>& linkFiles) {
    std::string names;
    for (const std::string& file : linkFiles) names += (names.empty() ? "" : ", ") + file;
    return "Unable to delete " + names;
}

}  // namespace pluginlinks

