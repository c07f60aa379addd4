#include "catalogue/pluginlinks.h"

#include "catalogue/pluginfolders.h"
#include "catalogue/pluginman.h"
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

std::string WriteLinkFile(const std::string& folder, const std::string& moduleFileName) {
    // A missing folder is made (its parent must exist); if that fails, writing reports it.
    CreateDirectoryA(folder.c_str(), nullptr);
    const std::string linkFile = FreeLinkFileName(folder, moduleFileName);
    TIniFile(linkFile).WriteString(Section, Key, moduleFileName);
    return linkFile;
}

bool DeleteLinkFile(const std::string& linkFile) {
    return DeleteFileA(linkFile.c_str()) != FALSE;
}

std::string UndeletedText(const std::vector<std::string>& linkFiles) {
    std::string names;
    for (const std::string& file : linkFiles) names += (names.empty() ? "" : ", ") + file;
    return "Unable to delete " + names;
}

void ReportUndeletedLinkFiles(const std::vector<std::string>& linkFiles) {
    if (!linkFiles.empty()) throw ELinkFileError(UndeletedText(linkFiles));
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
    item.LinkFile = WriteLinkFile(linkFolder, item.FileName);
}

TCommitResult TPluginManager::ApplyChanges(TPluginList& additions, const TIntArray& removals) {
    TCommitResult result;
    TChangeScope change(*this);
    if (!change.Begin()) return result;
    result.Done = true;
    // Removals first, from the last catalogue index down, so that the indices not yet
    // visited stay valid; an index queued twice removes its plug-in once.
    std::vector<bool> marked(Items.size(), false);
    for (const std::int32_t index : removals) {
        if (index >= 0 && index < Count()) marked[static_cast<std::size_t>(index)] = true;
    }
    for (int index = Count() - 1; index >= 0; --index) {
        if (!marked[static_cast<std::size_t>(index)]) continue;
        const std::string linkFile = GetLinkFile(index);
        if (!RemoveAt(index)) result.UndeletedLinkFiles.push_back(linkFile);
    }
    // Then the additions in list order, each moved into the catalogue as it is added; a link
    // file that cannot be written stops the commit at that entry, which stays in additions
    // with the ones after it.
    while (!additions.empty()) {
        TPluginItem& entry = additions.front();
        try {
            CreateLinkFile(entry);
        } catch (const ECorvantaError& error) {
            result.Left = error.what();
            break;
        }
        const int index = AddItem(std::move(entry));
        additions.erase(additions.begin());
        if (Items[static_cast<std::size_t>(index)].Features.ClientWindow) InitItem(index);
    }
    Changed();
    return result;
}
