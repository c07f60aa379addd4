// The per-user memory of the modules that passed a probe (catalogue/pluginprobe.h), by which an
// unchanged module is loaded without being tried again.
//
// Kept below the application's own key: HKEY_CURRENT_USER "\Software\Brosvik Software\" +
// application name + "\PluginProbe", one REG_BINARY value per module, named by its full path
// with the letters A-Z folded, holding: "CVPR", the record's version (2 bytes), the processor
// type of the program that wrote it (2 bytes, as in a module's file header), the module file's
// size and last write time (8 bytes each) and a check sum over the name and all of these
// (FNV-1a, 4 bytes); numbers little-endian. A module counts as passed only while its file has
// that size and write time, and only for a program of that processor type. A value that is no
// such record (damaged, written by another program or version, of another type) counts as
// nothing: its module is tried again and the value written anew. The check sum guards against
// damage, not against the user, who may write the key as any program of theirs may.
#pragma once

#include "base/registry.h"

#include <cstdint>
#include <string>
#include <unordered_map>

class TProbeMemory {
public:
    // Reads the key of appName, if there is one; it is created at the first Remember.
    explicit TProbeMemory(const std::string& appName);
    TProbeMemory(const TProbeMemory&) = delete;
    TProbeMemory& operator=(const TProbeMemory&) = delete;

    // True when module passed a probe and its file is as it was then.
    bool Passed(const std::string& module) const;
    // Remembers that module passed a probe, as its file was at stamp (ReadFileStamp) before it
    // was tried; a file rewritten meanwhile is then tried again at the next scan.
    void Remember(const std::string& module, std::uint64_t size, std::uint64_t writeTime);
    // Forgets module (a probe of it failed since).
    void Forget(const std::string& module);

private:
    struct TStamp {
        std::uint64_t Size = 0;
        std::uint64_t WriteTime = 0;
    };

    std::string path_;  // the key, below HKEY_CURRENT_USER, with a leading "\"
    // The sound records as read and changed since, by folded path.
    std::unordered_map<std::string, TStamp> passed_;
};
