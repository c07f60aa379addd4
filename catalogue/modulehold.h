// A module file held unchanged from the moment its stamp is read for the probe
// (probe/pluginprobe.h) until the program has loaded it, so that what was tried is what is
// loaded. The file is opened for reading without write and delete sharing: while the hold
// lasts nobody can write, replace, rename or delete it (the platform's loader opens it for
// reading and executing, which the hold shares). Where the file cannot be held (another
// process has it open for writing), or to be sure all the same, the file is compared again
// before it is loaded: its identity on the volume, its size and its last write time.
#pragma once

#include "base/handles.h"

#include <windows.h>

#include <cstdint>
#include <string>

class TModuleHold {
public:
    TModuleHold() = default;
    TModuleHold(TModuleHold&&) = default;
    TModuleHold& operator=(TModuleHold&&) = default;
    TModuleHold(const TModuleHold&) = delete;
    TModuleHold& operator=(const TModuleHold&) = delete;

    // Holds the file at path and notes what it is now; false when it could not be read (then
    // Unchanged is false too).
    bool Take(const std::string& path);
    // True while the file is held.
    bool Held() const { return static_cast<bool>(file_); }
    // True when the file at the path is still the one noted by Take.
    bool Unchanged() const;
    // Ends the hold.
    void Release() { file_.Reset(); }

private:
    struct TIdentity {
        std::uint32_t Volume = 0;
        std::uint64_t Index = 0;
        std::uint64_t Size = 0;
        std::uint64_t WriteTime = 0;
        bool operator==(const TIdentity&) const = default;
    };
    static bool Identify(const std::string& path, TIdentity& identity);
    static bool IdentifyOpen(HANDLE file, TIdentity& identity);

    std::string path_;
    TFileHandle file_;
    bool noted_ = false;
    TIdentity identity_;
};
