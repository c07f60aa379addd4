// The two folders the catalogue reads plug-ins from: the "plugins" folder beside the program,
// and the user's own below the local application data, read after it by the same rules. Link
// files of modules added through the add/remove dialog go into the program's folder while the
// user may write there, else into the user's folder, so that a standard user can add plug-ins
// to a program installed under the program files folder.
#pragma once

#include <string>

namespace pluginfolders {

// The user's plug-in folder: the local application data folder followed by
// "\Brosvik Software\BV Corvanta\plugins"; empty when the system names no such folder.
std::string UserPluginFolder();

// True when a new file can be made in folder: the folder is created when it is missing (its
// parent must exist), then a file of a fresh name is created in it and deleted again.
bool IsWritableFolder(const std::string& folder);

// Creates folder and every missing folder above it. True when it exists afterwards.
bool ForceFolder(const std::string& folder);

// Where a new link file goes: programFolder when it is writable (IsWritableFolder), else
// userFolder, created when needed. Without a user folder (empty) it stays programFolder, and
// writing there reports the failure.
std::string LinkFileFolder(const std::string& programFolder, const std::string& userFolder);

}  // namespace pluginfolders
