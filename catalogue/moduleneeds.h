// What a module needs before it can be loaded: the libraries it imports, found as the program
// loads it (catalogue/pluginloader.h, base/dllsearch.h): in the module's own folder first,
// then in the system folder; the libraries found beside it import again, looked for the same
// way. Read from the files' import and export tables alone, without loading them: nothing of
// their code runs. A library that is not there, one for another processor, a function a
// library does not export: each is named with the chain of modules that needs it.
#pragma once

#include <windows.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace moduleneeds {

// The names of the files in folders, each folder listed once when first asked about: the
// libraries beside the many modules of one folder are looked for in one listing instead of one
// question each, which for a name that is not there makes Wine search the whole folder. For
// the checks of one scan; a file made or deleted after its folder was listed is not seen.
class TFolderFiles {
public:
    // Whether folder (with or without its closing separator) holds a file of that name (the
    // letters A-Z in either case); names of other letters are asked of the system.
    bool Has(const std::string& folder, const std::string& name);

private:
    std::unordered_map<std::string, std::unordered_set<std::string>> folders_;  // folded
};

enum class TKind {
    Missing,          // in neither folder
    OtherProcessor,   // beside the module, but for another processor
    MissingFunction,  // beside the module, without a function that is imported from it
    Damaged,          // beside the module, but no sound library
};

struct TProblem {
    TKind Kind = TKind::Missing;
    std::string Library;                 // its file name as imported ("csvkern.dll")
    // Who needs it: the module that imports it first, then the one that imports that one, ...,
    // the module asked about last (file names).
    std::vector<std::string> NeededBy;
    WORD Machine = 0;                    // OtherProcessor: the processor it is for
    std::vector<std::string> Functions;  // MissingFunction: their names, "#<n>" for numbers
};

struct TNeeds {
    // The libraries found beside the module, full paths in the order they were met.
    std::vector<std::string> OwnLibraries;
    // The libraries that come from the system, as imported (by the module and by its own).
    std::vector<std::string> SystemLibraries;
    std::vector<TProblem> Problems;
    bool Met() const { return Problems.empty(); }
};

// The processor this process loads libraries for (IMAGE_FILE_MACHINE_...).
WORD HostMachine();

// The libraries the module at path needs and what keeps it from loading, if anything; its own
// libraries are to be for machine (the module's processor, where it is not this process's).
TNeeds Resolve(const std::string& path, WORD machine = HostMachine());

// The problems of the libraries beside the module alone (for this process's processor): those
// the system refuses for certain when it loads the module. Looks for nothing in the system
// folder, so it costs little more than reading the import tables; a library beside the module
// that is missing a function the module takes of it is among them, which Windows refuses
// (ERROR_PROC_NOT_FOUND) and Wine loads with the function bound to nothing.
// files: the listings to look for the libraries in, shared by the checks of one scan; null to
// ask the system for each.
std::vector<TProblem> OwnLibraryProblems(const std::string& path, TFolderFiles* files = nullptr);

}  // namespace moduleneeds
