// When an entry of a per-user store (fault records, switches, the probe's memory) names a
// module that is gone for good, so that a scan may drop it. Copies of the program that share
// the user's key name modules by their full paths: a file gone at its full path is gone for
// every one of them. A file on a drive or share that cannot be reached now (a removable drive,
// a network share offline) is not gone: it may come back.
#pragma once

#include <string>

namespace storeprune {

// True when no file is at module's full path while its drive or share is there; true also for
// a path that is no full path (no program can load a module by it).
bool ModuleGone(const std::string& module);

}  // namespace storeprune
