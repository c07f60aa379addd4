// A loaded plug-in library and what loading a module answers.
//
// TPluginLibrary, the toolkit's module owner, holds one reference to a loaded library: exactly
// one object holds it at a time, it moves from the add/remove dialog's pending additions into
// the catalogue, and it frees the reference when it is destroyed. Copying does not compile.
//
// Freeing a reference plainly is safe only while the library has no window: the catalogue,
// which calls "InitPlugin" and so is the only owner whose plug-ins can have windows, hands
// its libraries back through TPluginManager's window rule (the windows are closed first, or
// the reference is kept while one refuses). A pending addition has never been initialised,
// so its plain release is always safe.
#pragma once

#include "base/handles.h"
#include "guard/pluginguard.h"

#include <windows.h>

#include <string>

using TPluginLibrary = TModuleHandle;

// What LoadModule made of a module file or link file.
enum class TLoadOutcome {
    Catalogued,           // loaded and bound: a plug-in of this host's kind
    CataloguedOtherType,  // loaded; "GetCvpPluginType" names another kind: kept, no feature
    // Skipped; nothing stays loaded.
    LinkUnreadable,       // the link file exists but cannot be opened for reading
    LinkNamesNoFile,      // the link file has no "Filename" value
    RelativePath,         // the module path is not a full path
    NamesFolder,          // the module path names a folder
    MissingFile,          // no file at the module path
    NotALibrary,          // the file is no library the platform can load
    OtherProcessor,       // a library for another processor
    MissingLibrary,       // a library that the module needs cannot be found
    LoadRefused,          // the platform refused the library otherwise (its start-up failed)
    NoTypeExport,         // it lacks "GetCvpPluginType"
    SwitchedOff,          // the user switched it off: not loaded until switched on again
    Deactivated,          // it faulted before and is recorded so: not loaded again unchanged
    Faulted,              // it faulted in an export while it was being bound
    ProbeFailed,          // its probe crashed, hung or ended: recorded so, not loaded
    LinkTooLarge,         // the link file is larger than a link file can be: not read
};

struct TLoadResult {
    TLoadOutcome Outcome = TLoadOutcome::MissingFile;
    // The platform's error code when loading the library failed; 0 otherwise.
    DWORD SystemError = 0;
    // Faulted: the export that faulted, and the fault. ProbeFailed: Fault.Code is the fault's
    // code, PluginHangCode for a probe out of time, 0 for a probe that ended.
    const char* FaultExport = "";
    pluginguard::TFault Fault;

    // True when the module is loaded and bound (of either kind).
    bool Loaded() const {
        return Outcome == TLoadOutcome::Catalogued ||
               Outcome == TLoadOutcome::CataloguedOtherType;
    }
    explicit operator bool() const { return Loaded(); }
};

// The outcome's name, for logs and test messages (English, not shown to users).
const char* LoadOutcomeName(TLoadOutcome outcome);
