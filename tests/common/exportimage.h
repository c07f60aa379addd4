// Library images made in memory: a sound PE library of this process's processor, with no code
// to run and no imports, whose one section holds an export table of the names given, in the
// order given. The loader maps it (LoadLibraryEx with DONT_RESOLVE_DLL_REFERENCES) and finds its
// names as it finds any library's.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testenv {

struct TExportImage {
    std::string bytes;
    // File offsets of the parts, for tests that damage them.
    std::size_t exportDirectory = 0;  // IMAGE_EXPORT_DIRECTORY
    std::size_t nameTable = 0;        // the addresses of the names, one DWORD each
    std::size_t sectionEnd = 0;       // the end of the section's data: the end of the file
};

// An image that exports names (all of them the one function of its table). The loader expects
// them sorted by strcmp; the image takes them as they come.
TExportImage MakeExportImage(const std::vector<std::string>& names);

// count sorted names, the one at position (< count) "GetCvpPluginType" when withType, else a
// name that only begins like it; the others "Fa..." before it and "Ha..." after it.
std::vector<std::string> SortedNames(std::size_t count, std::size_t position, bool withType);

}  // namespace testenv
