// The per-user record of plug-ins that faulted, and the marker that catches a plug-in which
// ends the process inside one of its calls (loading and binding it, or any export).
//
// Kept below the application's own key: HKEY_CURRENT_USER "\Software\Brosvik Software\"
// + application name + "\PluginFaults". Each faulted module has a subkey there (named by a
// hash of its path) with the values "Module" (full path), "Where" (the export, "Fenster" for
// its window, or the loading step that never ended), "Time" (local time, "YYYY-MM-DD hh:mm:ss")
// "Code" (the exception code; 0 when the process ended without one), "Count" (how many faults
// of the module were recorded, the last one in the other values) and "Size" and "WriteTime"
// (decimal numbers: the module file's size and last write time when the record was made, by
// which a rebuilt module is told from the one that faulted) and "Probe" (1 when the fault
// happened while the module was tried in a probe process, probe/pluginprobe.h, and never in
// the program). The marker is the value "Loading"
// ("<step>|<module path>") of the key itself, with "LoadingProcess", the id of the process that
// wrote it; while a module is bound, the export that runs is kept beside it in a small
// file of the user's (the step page, see pluginfaults.cpp), so that binding costs no more
// registry writes than loading.
//
// The same store holds the user's switches per module: the subkey "Disabled" has a value per
// module that the user switched off (named by the same hash, holding the full path). A module
// switched off is not loaded at all until it is switched on again. The subkeys "OnDemand" and
// "AtStart" list the same way the modules whose user chose when they load, against what the
// module itself asks for (catalogue/pluginman.h).
//
// A module's record and switch are looked up when the module is first asked for, not the whole
// store at the start: a start costs what its modules cost, however many records the store
// holds. Records and switches of modules that are gone (catalogue/storeprune.h) are dropped by
// Prune, which a scan calls.
#pragma once

#include "base/registry.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

struct TFaultRecord {
    std::string Module;  // full path of the module file
    std::string Where;   // export name, "Fenster", or the step that never ended
    std::string Time;    // "YYYY-MM-DD hh:mm:ss", local time
    DWORD Code = 0;
    // How many faults of the module were recorded; at least 1 (a record of an older version
    // of the store, without the count, holds one).
    std::uint32_t Count = 1;
    // The module file as it was when the record was made: its size and last write time (the
    // file time as one number); both 0 when they could not be read.
    std::uint64_t Size = 0;
    std::uint64_t WriteTime = 0;
    // It faulted in the probe, not in the program: Code is the exception code, PluginHangCode
    // when the probe did not answer in time, or 0 when the probe ended without one.
    bool Probe = false;
};

// What a hang is recorded with (no exception code): "HANG" in memory.
inline constexpr DWORD PluginHangCode = 0x474E4148;
// What a fault in the probe is recorded under when the probe could not say where it was.
inline constexpr char ProbeFaultWhere[] = "Probeladen";

class TStepPage;
namespace storeprune {
class TModuleCheck;
}

// When the user wants a module loaded: as the module itself asks (the default), at the start,
// or at its first use.
enum class TLoadChoice { Module, AtStart, OnDemand };

class TPluginFaults {
public:
    // Opens (creates) the key of appName. A marker left by a process that is gone becomes a
    // record of its module, and is cleared.
    explicit TPluginFaults(const std::string& appName);
    ~TPluginFaults();
    TPluginFaults(const TPluginFaults&) = delete;
    TPluginFaults& operator=(const TPluginFaults&) = delete;

    // Records a fault of module (replacing an earlier record of it, whose count goes on),
    // stamped with the time now; probe: it happened in the probe (TFaultRecord::Probe).
    void Record(const std::string& module, const std::string& where, DWORD code,
                bool probe = false);
    // The record of module, if it has one. Paths compare with the letters A-Z folded.
    std::optional<TFaultRecord> Find(const std::string& module) const;
    // The record of module when it still holds for the file as it is now, which then is not
    // loaded: the file has the size and last write time recorded with it (a record made
    // without them holds whatever the file is). A module rebuilt since is tried again; its
    // record stays, as history, until the module faults again or the record is cleared.
    std::optional<TFaultRecord> Blocking(const std::string& module) const;
    // Every record, in no particular order (read from the store each time).
    std::vector<TFaultRecord> All() const;
    // Drops the records and switches of modules that are gone, among the next
    // storeprune::Budget of each; answers how many.
    int Prune();
    // Removes the record of module; true when there was one.
    bool Clear(const std::string& module);

    // The user's switch: a module switched off is not loaded. Paths compare as in Find.
    bool Disabled(const std::string& module) const;
    void SetDisabled(const std::string& module, bool disabled);
    // The user's choice of when module loads. Paths compare as in Find.
    TLoadChoice LoadChoice(const std::string& module) const;
    void SetLoadChoice(const std::string& module, TLoadChoice choice);

    // The marker: set before step of module starts, cleared when it has ended. Steps nest (a
    // plug-in's modal loop lets the frame call another plug-in): when the inner one ends, the
    // outer one is marked again. step: a name that lives as long as the program (an export's).
    void BeginStep(const std::string& module, const char* step);
    // The running step of the same module goes on as step (binding, from export to export);
    // written only when it differs from the step marked.
    void SetStep(const char* step);
    void EndStep();
    // Clears the marker, whatever step runs: before the process is ended on purpose after its
    // cause was recorded (a fatal fault, a hang), so that the next start does not take the
    // marker over that record. Allocates nothing; may be called from any thread.
    void DropMarker();
    // The record that this store made at its opening from a marker that a process which is
    // gone left behind: that module ended the program in the record's step. None otherwise.
    const std::optional<TFaultRecord>& TakenOverMarker() const { return takenOver_; }

    // "YYYY-MM-DD hh:mm:ss" as "DD.MM.YYYY".
    static std::string GermanDate(const std::string& time);

private:
    void TakeOverLeftMarker();
    // Writes the innermost step as the marker.
    void WriteMarker();
    // The records of the store, each with the name of its key.
    std::vector<std::pair<std::string, TFaultRecord>> Read() const;
    // The record in the key of that name, if it is one.
    std::optional<TFaultRecord> ReadRecord(const std::string& keyName) const;
    // Whether the list of that subkey names module; setting it writes or deletes its value.
    bool Listed(const char* list, const std::string& module) const;
    void SetListed(const char* list, const std::string& module, bool listed);
    // Prune of a list: forget is told of each module dropped, by its folded path.
    int PruneList(const char* list, storeprune::TModuleCheck& check,
                  const std::function<void(const std::string&)>& forget);
    // The full path of a module's record key, below HKEY_CURRENT_USER.
    std::string RecordKey(const std::string& module) const;

    std::string path_;  // the key of the records, below HKEY_CURRENT_USER, with a leading "\"
    std::string appName_;
    TRegistry key_;     // open on path_ unless it could not be created
    // Records and switches looked up and changed since, by folded module path.
    mutable std::unordered_map<std::string, std::optional<TFaultRecord>> records_;
    // The names of the record keys there were when the first module was looked up (upper
    // case): a module whose key is not among them has no record, without asking for its key.
    // Records written since are in records_.
    mutable std::optional<std::unordered_set<std::string>> recordNames_;
    mutable std::unordered_map<std::string, bool> disabled_;
    mutable std::unordered_map<std::string, TLoadChoice> loadChoices_;
    // The lists' keys open for reading, by list; null for one that is missing.
    mutable std::unordered_map<std::string, std::unique_ptr<TRegistry>> lists_;
    bool processWritten_ = false;
    // The steps marked, innermost last: module and step.
    std::vector<std::pair<std::string, const char*>> steps_;
    std::unique_ptr<TStepPage> page_;  // opened at the first step; null when it cannot be
    std::optional<TFaultRecord> takenOver_;
};
