// Link files and the paths of plug-in modules.
//
// A link file is a small INI text file with the extension ".cvl" in the plug-in folder: the
// section "Plugin" holds the key "Filename" with the full path of a module that lies
// elsewhere. The catalogue writes one when a module from another folder is added
// (TPluginManager::CreateLinkFile), the loader reads them when the catalogue scans, and the
// catalogue deletes one when its plug-in is removed.
#pragma once

#include <string>
#include <vector>

namespace pluginlinks {

// The section and key of a link file.
inline constexpr char Section[] = "Plugin";
inline constexpr char Key[] = "Filename";
// The extension of link files, with its dot.
inline constexpr char Extension[] = ".cvl";
// A link file holds a section, a key and a path: a file larger than this is none, and is not
// read.
inline constexpr unsigned long long MaxFileSize = 64 * 1024;

// The full path of the first link file in folder (no trailing backslash) that nothing in the
// folder is named yet: folder\<base>.cvl, else folder\<base>2.cvl, folder\<base>3.cvl, ...
// with <base> the BaseName of moduleFileName. A folder of that name counts as taken too.
std::string FreeLinkFileName(const std::string& folder, const std::string& moduleFileName);

// The module path a link file names; empty when it names none.
std::string ReadModulePath(const std::string& linkFile);
// Writes a link file naming moduleFileName into folder (made when it is missing and its
// parent exists), under FreeLinkFileName, and sets linkFile to its path. False when the file
// cannot be written: failure then says so ("Unable to write to <file>").
bool WriteLinkFile(const std::string& folder, const std::string& moduleFileName,
                   std::string& linkFile, std::string& failure);
// Deletes a link file; false when it stays.
bool DeleteLinkFile(const std::string& linkFile);

// What is said of link files that could not be deleted: "Unable to delete <files>", the files
// separated by ", ".
std::string UndeletedText(const std::vector<std::string>& linkFiles);

}  // namespace pluginlinks
