// The per-user memory of the modules that passed a probe (probe/pluginprobe.h), by which an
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
#include "catalogue/moduleanswers.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

//
// Each module's value is looked up when the module is first asked for, not the whole key at
// the start: a start costs what its modules cost, however many values the key holds. Values of
// modules that are gone (catalogue/storeprune.h) are dropped by Prune, which a scan calls.
class TProbeMemory {
public:
    // Reads nothing yet; the key of appName is created at the first Remember.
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
    // Drops the values of modules that are gone, and those that are no record of this
    // program's, among the next storeprune::Budget values, when it holds more than met
    // (storeprune::Due); answers how many were dropped.
    int Prune(std::size_t met = 0);

private:
    struct TStamp {
        bool Sound = false;  // false: no sound record of the module
        std::uint64_t Size = 0;
        std::uint64_t WriteTime = 0;
    };
    // The module's record as stored, looked up once.
    const TStamp& Lookup(const std::string& folded) const;

    std::string path_;  // the key, below HKEY_CURRENT_USER, with a leading "\"
    // The records looked up and changed since, by folded path.
    mutable std::unordered_map<std::string, TStamp> known_;
};

// The answers of the modules the program loaded and bound (catalogue/moduleanswers.h), beside
// the memory of the modules that passed: below its key, in the subkey "Answers", one
// REG_BINARY value per module, named by its full path with the letters A-Z folded, holding
// "CVPA", the record's version (2 bytes), the processor type of the program (2 bytes), the
// module file's size, creation and last write time (8 bytes each), the plug-in type (4 bytes),
// a byte of flags (ClientWindow 1, InfoDialog 2, Standalone 4, on demand 8), each name as a
// length byte and its bytes, the icon's size and its image's length (2 bytes each, 0 for none;
// not in records of version 1) and the image, and a check sum over the name of the value and
// all of these (FNV-1a, 4 bytes); numbers little-endian. Answers count only while the file has that size,
// creation and write time; a value that is no such record counts as none.
class TProbeAnswerMemory final : public TAnswerMemory {
public:
    // Reads nothing yet; the key of appName is created at the first Keep.
    explicit TProbeAnswerMemory(const std::string& appName);
    TProbeAnswerMemory(const TProbeAnswerMemory&) = delete;
    TProbeAnswerMemory& operator=(const TProbeAnswerMemory&) = delete;

    bool Recall(const std::string& module, TModuleAnswers& answers) const override;
    void Keep(const std::string& module, const TModuleAnswers& answers) override;
    void KeepIcon(const std::string& module, const TModuleIcon& icon) override;
    // Drops the values of modules that are gone and those that are no record of this
    // program's, among the next storeprune::Budget values, when it holds more than met
    // (storeprune::Due); answers how many were dropped.
    int Prune(std::size_t met) override;

private:
    std::string path_;  // the key, below HKEY_CURRENT_USER, with a leading "\"
    // The key open for reading, for every module a scan asks for; null until then, or when
    // it is missing.
    mutable std::unique_ptr<TRegistry> key_;
    mutable bool opened_ = false;
};
