#include "catalogue/pluginlinks.h"

#include "catalogue/pluginfolders.h"
#include "catalogue/pluginman.h"
#include "toolkit/inifile.h"

#include <windows.h>

#include <algorithm>

namespace pluginlinks {

namespace {

char LowerAZ(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Anything of that name, file or folder, makes the name taken.
bool NameTaken(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool SamePath(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return LowerAZ(x) == LowerAZ(y); });
}

std::string FreeLinkFileName(const std::string& folder, const std::string& moduleFileName) {
    const std::string base = folder + "\\" + BaseName(moduleFileName);
    std::string candidate = base + Extension;
    for (int number = 2; NameTaken(candidate); ++number)
        candidate = base + std::to_string(number) + Extension;
    return candidate;
}

void ReportUndeletedLinkFiles(const std::vector<std::string>& linkFiles) {
    if (linkFiles.empty()) return;
    std::string names;
    for (const std::string& file : linkFiles) names += (names.empty() ? "" : ", ") + file;
    throw ELinkFileError("Unable to delete " + names);
}

}  // namespace pluginlinks

void TPluginManager::CreateLinkFile(TPluginItem& item) {
    using namespace pluginlinks;
    item.LinkFile.clear();
    // A module of the plug-in folder itself (or of the user's) is found by the scan; one in a
    // subfolder is not.
    const std::string moduleFolder = FolderPart(item.FileName);
    if (SamePath(moduleFolder, Folder + "\\")) return;
    if (!UserFolder.empty() && SamePath(moduleFolder, UserFolder + "\\")) return;
    // The program's folder is made when it is missing and may be written (see LinkFileFolder).
    const std::string linkFolder = pluginfolders::LinkFileFolder(Folder, UserFolder);
    if (linkFolder.empty())
        throw EIniFileException("Unable to write to " + FileNamePart(item.FileName));
    // A missing folder is made (its parent must exist); if that fails, writing reports it.
    CreateDirectoryA(linkFolder.c_str(), nullptr);
    const std::string linkFile = FreeLinkFileName(linkFolder, item.FileName);
    TIniFile(linkFile).WriteString(Section, Key, item.FileName);
    item.LinkFile = linkFile;
}

bool TPluginManager::ApplyChanges(TPluginList& additions, const TIntArray& removals) {
    TChangeScope change(*this);
    if (!change.Begin()) return false;
    // Removals first, from the last catalogue index down, so that the indices not yet
    // visited stay valid; an index queued twice removes its plug-in once.
    std::vector<bool> marked(Items.size(), false);
    for (const std::int32_t index : removals) {
        if (index >= 0 && index < Count()) marked[static_cast<std::size_t>(index)] = true;
    }
    std::vector<std::string> undeleted;
    for (int index = Count() - 1; index >= 0; --index) {
        if (!marked[static_cast<std::size_t>(index)]) continue;
        const std::string linkFile = GetLinkFile(index);
        if (!RemoveAt(index)) undeleted.push_back(linkFile);
    }
    // Then the additions in list order, each moved into the catalogue as it is added; a link
    // file that cannot be written stops the commit at that entry, which stays in additions
    // with the ones after it.
    while (!additions.empty()) {
        TPluginItem& entry = additions.front();
        CreateLinkFile(entry);
        AddIcon(entry);
        const int index = AddItem(std::move(entry));
        additions.erase(additions.begin());
        if (Items[static_cast<std::size_t>(index)].Features.ClientWindow) InitItem(index);
    }
    pluginlinks::ReportUndeletedLinkFiles(undeleted);
    return true;
}
