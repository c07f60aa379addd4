#include "catalogue/pluginlinks.h"

#include "catalogue/pluginman.h"
#include "toolkit/inifile.h"

#include <windows.h>

#include <algorithm>

namespace pluginlinks {

namespace {

char LowerAZ(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string::size_type NameStart(const std::string& path) {
    const auto separator = path.find_last_of("\\:");
    return separator == std::string::npos ? 0 : separator + 1;
}

// Anything of that name, file or folder, makes the name taken.
bool NameTaken(const std::string& path) {
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

std::string FolderPart(const std::string& path) {
    return path.substr(0, NameStart(path));
}

std::string FileNamePart(const std::string& path) {
    return path.substr(NameStart(path));
}

std::string BaseName(const std::string& path) {
    const std::string name = FileNamePart(path);
    return name.substr(0, name.find_last_of('.'));
}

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

}  // namespace pluginlinks

void TPluginManager::CreateLinkFile(TPluginItem& item) {
    using namespace pluginlinks;
    item.LinkFile.clear();
    // A module of the plug-in folder itself is found by the scan; one in a subfolder is not.
    if (SamePath(FolderPart(item.FileName), Folder + "\\")) return;
    const std::string linkFile = FreeLinkFileName(Folder, item.FileName);
    TIniFile(linkFile).WriteString(Section, Key, item.FileName);
    item.LinkFile = linkFile;
}

void TPluginManager::ApplyChanges(TPluginList& additions, const TIntArray& removals) {
    // Removals first, from the last catalogue index down, so that the indices not yet
    // visited stay valid; an index queued twice removes its plug-in once.
    std::vector<bool> marked(Items.size(), false);
    for (const std::int32_t index : removals) {
        if (index >= 0 && index < Count()) marked[static_cast<std::size_t>(index)] = true;
    }
    for (int index = Count() - 1; index >= 0; --index) {
        if (marked[static_cast<std::size_t>(index)]) RemovePlugin(index);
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
}
