// Link files and the paths of plug-in modules.
//
// A link file is a small INI text file with the extension ".cvl" in the plug-in folder: the
// section "Plugin" holds the key "Filename" with the full path of a module that lies
// elsewhere. The catalogue writes one when a module from another folder is added
// (TPluginManager::CreateLinkFile), reads them when it scans and deletes one when its plug-in
// is removed. This unit also holds the path rules that the catalogue and the dialogs share:
// the parts of a path, and when two paths name the same module.
#pragma once

#include "toolkit/exception.h"
#include "toolkit/pathparts.h"

#include <string>
#include <vector>

// A link file that cannot be deleted when its plug-in is removed.
class ELinkFileError : public EToolkitError {
public:
    using EToolkitError::EToolkitError;
};

namespace pluginlinks {

// The section and key of a link file.
inline constexpr char Section[] = "Plugin";
inline constexpr char Key[] = "Filename";
// The extension of link files, with its dot.
inline constexpr char Extension[] = ".cvl";

// The parts of a path (toolkit/pathparts.h).
using ::BaseName;
using ::FileNamePart;
using ::FolderPart;
// True when the paths are equal after the letters A to Z have been turned into a to z;
// nothing else is normalised (other letters, short names, relative parts).
bool SamePath(const std::string& a, const std::string& b);

// The full path of the first link file in folder (no trailing backslash) that nothing in the
// folder is named yet: folder\<base>.cvl, else folder\<base>2.cvl, folder\<base>3.cvl, ...
// with <base> the BaseName of moduleFileName. A folder of that name counts as taken too.
std::string FreeLinkFileName(const std::string& folder, const std::string& moduleFileName);

// Raises ELinkFileError naming the link files that could not be deleted; nothing when the
// list is empty.
void ReportUndeletedLinkFiles(const std::vector<std::string>& linkFiles);

}  // namespace pluginlinks
