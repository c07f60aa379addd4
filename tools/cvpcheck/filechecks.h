// The checks of the module file, made without loading it: none of its code runs.
#pragma once

#include "catalogue/moduleneeds.h"
#include "cvpcheck/checks.h"

#include <string>
#include <vector>

namespace cvpcheck {

struct TFileCheckOptions {
    std::string Path;                       // full path of the module
    std::vector<std::string> AllowImports;  // further libraries the author allows, any case
};

// The result of the file check id (a check of TStage::File).
TCheckResult RunFileCheck(const std::string& id, const TFileCheckOptions& options);

// Whether a module of this file can be loaded by this build at all, with the libraries it
// needs; why not in reason.
bool Loadable(const std::string& path, std::string& reason);

// What keeps a library the module needs from loading, in one line: "csvkern.dll (needed by
// Tabelle.cvp) is missing: ...".
std::string NeedText(const moduleneeds::TProblem& problem);

// "x86 (32-bit)", "x64 (64-bit)", or the number of another processor.
std::string MachineName(unsigned machine);

}  // namespace cvpcheck
