// The tool's side of the worker: it starts the worker process, reads its lines and watches
// the time. A call into the plug-in that does not come back within the time limit ends the
// worker; the check that was running fails with the call named, and a new worker goes on with
// the checks after it, without making that call again. A worker that dies fails its check the
// same way. So no plug-in can hang the tool or take its report with it.
#pragma once

#include "cvpcheck/checks.h"

#include <string>
#include <vector>

namespace cvpcheck {

struct TSupervisorOptions {
    std::string Tool;                // this program's path
    std::string Path;                // full path of the module
    std::vector<std::string> Only;   // module checks to run; empty: all
    int TimeoutMs = 10000;           // for one call into the plug-in
};

struct TModuleRun {
    std::vector<TCheckResult> Results;
    bool LoadFailed = false;
    std::string LoadProblem;
};

TModuleRun RunModuleChecks(const TSupervisorOptions& options);

}  // namespace cvpcheck
