// Loading a plug-in module: from a module path, or a link file naming one, to a loaded library
// with its exports bound, or the reason it was skipped. Nothing of a file runs before its
// headers show a library of this processor that exports the type query; a module that the
// user switched off, or that is recorded after a fault, is not loaded at all.
#pragma once

#include "catalogue/moduleneeds.h"
#include "catalogue/pluginfaults.h"
#include "catalogue/pluginitem.h"

namespace pluginloader {

// Reads item's link file when only LinkFile is set, checks the module's path and headers,
// loads the library by its full path and binds it; what that took goes into
// item.StartMicroseconds. faults: where the user's switches and recorded faults are looked up
// and the load marker is set (catalogue/pluginfaults.h); null for none of them.
// Loaded(): item holds the loaded library and its bound exports.
// Faulted: it faulted in an export while being bound; item.Faulted is set and item still
// holds the library, which must not be freed (freeing runs its code again).
// Otherwise nothing is loaded, and the outcome says why.
TLoadResult Load(TPluginItem& item, TPluginFaults* faults);

// Load in two halves, so that something can come between the checks and the module's first
// code running (the probe, probe/pluginprobe.h). Check: the steps before any of the
// module's code runs (the link file, the path, the switch, the fault record, the headers);
// true when the module may be loaded, else result says why not. LoadChecked: loading and
// binding a module that passed Check, with the outcomes of Load. Both add to
// item.StartMicroseconds.
bool Check(TPluginItem& item, TPluginFaults* faults, TLoadResult& result);
TLoadResult LoadChecked(TPluginItem& item, TPluginFaults* faults);
// Check in its two steps, for a module that may be catalogued without loading it between them:
// CheckPlace, the link file, the path, the switch and the fault record, which cost a few
// lookups; CheckHeaders, the module's headers and its own libraries, which read its files
// (files: the folder listings the libraries are looked for in, shared by the checks of one
// scan; null to ask the system for each).
bool CheckPlace(TPluginItem& item, TPluginFaults* faults, TLoadResult& result);
bool CheckHeaders(TPluginItem& item, TLoadResult& result,
                  moduleneeds::TFolderFiles* files = nullptr);

// Binds the exports of item's loaded library, from a new item's state. False when it is not a
// plug-in, or when it faulted; then item.Faulted is set and fault says where. faults: whose
// running marker step follows the exports called (TPluginFaults::SetStep); null for none.
bool Bind(TPluginItem& item, const char*& faultExport, pluginguard::TFault& fault,
          TPluginFaults* faults = nullptr);

}  // namespace pluginloader
