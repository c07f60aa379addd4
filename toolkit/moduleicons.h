// The first icon of a module or icon file, as the shell extracts it from the file, and as a
// loaded module holds it in its resources. The icons come with their owners.
#pragma once

#include "toolkit/handles.h"

#include <windows.h>

#include <string>

// How many icons the file holds: the shell's icon extraction with index -1, given instance as
// its instance argument (nullptr: this program's). 0 for a file without icons or no file at all.
UINT FileIconCount(const std::string& fileName, HINSTANCE instance = nullptr);

// The small image of the file's first icon; empty when FileIconCount is 0 or the shell
// extracts nothing.
TIconHandle ExtractFirstSmallIcon(const std::string& fileName, HINSTANCE instance = nullptr);

// The file's first icon in the large size; empty when the file holds none.
TIconHandle ExtractFirstLargeIcon(const std::string& fileName);

// The small image of a loaded module's first icon, taken from its resources in memory: the
// same icon and size that ExtractFirstSmallIcon gives for its file, without reading the file
// again. Empty when the module has no icon.
TIconHandle LoadFirstSmallIcon(HMODULE module);
