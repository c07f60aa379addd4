// Reading a module file as a PE image, without loading it: nothing of the file runs. Every
// offset, count and address the file gives is checked against the file's size before it is
// followed, so a damaged or hostile file is rejected, never read beyond its end.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace peimage {

// What the headers of a file say about it as a plug-in library of this process.
enum class TVerdict {
    Library,         // a library for this processor that exports the name asked for
    Unreadable,      // the file cannot be opened for reading
    NotALibrary,     // no PE image, no library (an executable), or a damaged one
    OtherProcessor,  // a PE library for another processor
    MissingExport,   // a sound library for this processor without the export asked for
};

// Checks the file at path: its headers, its processor, its export table and whether that
// table names exportName (case-sensitive, as the loader looks names up).
TVerdict CheckLibrary(const std::string& path, const char* exportName);

// The names of the libraries the file imports, in the order of its import table (those it
// binds late are not listed). Empty when it imports nothing or is no sound PE image.
std::vector<std::string> ImportedLibraries(const std::string& path);

// The processor the file's headers name (IMAGE_FILE_MACHINE_...); 0 when it is no sound PE
// image.
WORD Machine(const std::string& path);

// The names the file exports, in the order of its name table, at most max of them. Empty when
// it exports none or is no sound PE image; a table that runs out of the file ends the list.
std::vector<std::string> ExportedNames(const std::string& path, std::size_t max);

// The first icon of the file's resources (the first entry of its icon groups, as the platform
// enumerates them): choose is given the group's directory (GRPICONDIR with its entries) and
// answers the id of the image it wants; image is then that image's resource (RT_ICON), read
// from the file without loading it. False when the file has no such icon, choose answered 0,
// or it is no sound PE image.
bool ReadFirstIcon(const std::string& path,
                   const std::function<int(const std::vector<std::uint8_t>&)>& choose,
                   std::vector<std::uint8_t>& image);

}  // namespace peimage
