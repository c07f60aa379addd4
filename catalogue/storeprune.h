// When an entry of a per-user store (fault records, switches, the probe's memory) names a
// module that is gone for good, so that a scan may drop it. Copies of the program that share
// the user's key name modules by their full paths: a file gone at its full path is gone for
// every one of them. A file on a drive or share that cannot be reached now (a removable drive,
// a network share offline) is not gone: it may come back.
#pragma once

#include <string>
#include <unordered_map>
#include <unordered_set>

class TRegistry;

namespace storeprune {

// Whether a scan that met met modules looks at a store of records, one value per module (the
// probe's memory, the answers): only once it holds more records than that can it keep any
// beyond what the modules met need, so a store no larger than the catalogue costs a start
// nothing. A record of a module that is gone stays until then; the module that went makes the
// store the larger one at once, unless another one came in its place.
bool Due(const TRegistry& key, std::size_t met);

// How many entries of a store one scan looks at, from where the last one stopped: a scan costs
// little however large a store has grown, and one full of entries of modules that are gone is
// emptied over some starts. The place is kept in the value CursorValue of the store's key.
inline constexpr unsigned long Budget = 1000;
inline constexpr char CursorValue[] = "PruneAt";
// The index the last scan of key stopped at; 0 when none.
unsigned long ReadCursor(const TRegistry& key);
// Where the next scan begins: after the entries kept of those looked at now, or at the start
// once the end was reached.
void WriteCursor(TRegistry& key, unsigned long first, unsigned long kept, bool atEnd);

// Answers whether a module is gone: no file at its full path while its drive or share is
// there; gone also when the path is no full path (no program can load a module by it). Asks
// the system once per folder for the files in it, so that the entries of one folder cost one
// listing together, whether the folder is there or was deleted; a module whose name is not in
// the listing (a name of other case than A to Z folds, one the listing had no room for) is
// asked about by its own path.
class TModuleCheck {
public:
    bool Gone(const std::string& module);

    // The most names kept of one folder's listing.
    static constexpr std::size_t MaxListed = 20000;

private:
    struct TFolder {
        bool There = false;
        std::unordered_set<std::string> Names;  // folded long and short names of its files
    };
    const TFolder& Folder(const std::string& folded);

    std::unordered_map<std::string, TFolder> folders_;  // folded folder path -> its listing
    std::unordered_map<std::string, bool> roots_;       // folded root -> it is there
};

}  // namespace storeprune
