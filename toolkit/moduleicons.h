// The first icon of a module or icon file, as the shell extracts it from the file, and as a
// loaded module holds it in its resources. The icons come with their owners.
#pragma once

#include "base/handles.h"

#include <windows.h>

#include <cstddef>
#include <string>

class TImageList;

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

// Appends the image of a loaded module's first icon in the list's size to images: the entry of
// the icon group that the platform chooses for that size. Answers its index, or -1 when the
// module has no icon or the list refuses it. The usual entry, a 32-bit image of the list's
// size, goes in straight from the resources: creating an icon from it first costs several
// times as much. At 96 dots per inch this is the picture that AddIcon of LoadFirstSmallIcon
// gives.
int AddFirstSmallIcon(TImageList& images, HMODULE module);

// The file's first icon in size x size pixels, the entry the platform chooses for that size;
// in the system's small size the one ExtractFirstSmallIcon gives. Empty when the file holds
// none.
TIconHandle ExtractFirstIcon(const std::string& fileName, int size, HINSTANCE instance = nullptr);

// The colour and mask bitmaps of an icon image as a module's resources hold it (an RT_ICON
// entry: the header of a device-independent bitmap of twice the height, the colours, then
// the mask), when it is an uncompressed 32-bit image of exactly size x size pixels without a
// colour table; empty for any other entry, malformed ones included.
struct TIconBitmaps {
    TBitmapHandle Color;
    TBitmapHandle Mask;
    explicit operator bool() const { return Color && Mask; }
};
TIconBitmaps IconImageBitmaps(const void* data, std::size_t length, int size);
