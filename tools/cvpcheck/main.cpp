// cvpcheck: checks a BV Corvanta plug-in the way the host uses it, and says what to mend.
//
//   cvpcheck [options] PLUGIN.cvp
//
// Exit code 0 when every check passes, 1 when one fails, 2 when the module could not be
// loaded. The checks that need the module's code run in a worker process of this program
// (--worker), which the tool watches (supervisor.h).
#include "base/dllsearch.h"
#include "cvpcheck/filechecks.h"
#include "cvpcheck/report.h"
#include "cvpcheck/supervisor.h"
#include "cvpcheck/worker.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace cvpcheck;

const char Usage[] =
    "usage: cvpcheck [options] PLUGIN.cvp\n"
    "\n"
    "Loads a BV Corvanta plug-in into a small host of its own and checks it against the\n"
    "contract, each check with a line PASS, FAIL or SKIP and what to do about a failure.\n"
    "\n"
    "  --check NAME           run this check only (repeatable); --list names them\n"
    "  --quiet, -q            print only failures and the summary\n"
    "  --report FILE          also write the whole report into FILE (UTF-8)\n"
    "  --allow-imports LIST   further libraries the plug-in may import, comma-separated\n"
    "  --timeout SECONDS      how long one call into the plug-in may take (default 10)\n"
    "  --list                 list the checks\n"
    "\n"
    "Exit code: 0 every check passed, 1 a check failed, 2 the module could not be loaded.\n";

struct TOptions {
    std::vector<std::string> Only;
    bool Quiet = false;
    std::string ReportFile;
    std::vector<std::string> AllowImports;
    int TimeoutMs = 10000;
    bool List = false;
    std::string Plugin;
    // The worker's own.
    bool Worker = false;
    std::string After;
    std::vector<std::string> Avoid;
};

std::vector<std::string> SplitList(const std::string& text) {
    std::vector<std::string> parts;
    std::string part;
    for (const char c : text + ",") {
        if (c == ',' || c == ';') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else if (c != ' ') {
            part.push_back(c);
        }
    }
    return parts;
}

bool Parse(int argc, char** argv, TOptions& options, std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](std::string& into) {
            if (i + 1 >= argc) {
                error = arg + " needs a value";
                return false;
            }
            into = argv[++i];
            return true;
        };
        std::string text;
        if (arg == "--check") {
            if (!value(text)) return false;
            if (FindCheck(text) == nullptr) {
                error = "no check \"" + text + "\" (--list names them)";
                return false;
            }
            options.Only.push_back(text);
        } else if (arg == "--quiet" || arg == "-q") {
            options.Quiet = true;
        } else if (arg == "--report") {
            if (!value(options.ReportFile)) return false;
        } else if (arg == "--allow-imports") {
            if (!value(text)) return false;
            for (const std::string& name : SplitList(text)) options.AllowImports.push_back(name);
        } else if (arg == "--timeout") {
            if (!value(text)) return false;
            const double seconds = std::atof(text.c_str());
            if (seconds <= 0) {
                error = "--timeout needs a number of seconds";
                return false;
            }
            options.TimeoutMs = static_cast<int>(seconds * 1000);
        } else if (arg == "--list") {
            options.List = true;
        } else if (arg == "--worker") {
            options.Worker = true;
        } else if (arg == "--after") {
            if (!value(options.After)) return false;
        } else if (arg == "--avoid") {
            if (!value(text)) return false;
            options.Avoid.push_back(text);
        } else if (arg == "--help" || arg == "-h" || arg == "/?") {
            error.clear();
            return false;
        } else if (!arg.empty() && arg[0] == '-') {
            error = "unknown option " + arg;
            return false;
        } else if (options.Plugin.empty()) {
            options.Plugin = arg;
        } else {
            error = "one plug-in at a time";
            return false;
        }
    }
    if (options.Plugin.empty() && !options.List) {
        error.clear();
        return false;
    }
    return true;
}

std::string FullPath(const std::string& path) {
    char full[MAX_PATH * 4] = "";
    const DWORD length = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    return length > 0 && length < sizeof full ? std::string(full) : path;
}

bool Wanted(const TOptions& options, const char* id) {
    if (options.Only.empty()) return true;
    for (const std::string& only : options.Only) {
        if (only == id) return true;
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any library is loaded by name: none from the current folder or beside the tool.
    dllsearch::RestrictLibrarySearch();
    TOptions options;
    std::string error;
    if (!Parse(argc, argv, options, error)) {
        if (!error.empty()) std::fprintf(stderr, "cvpcheck: %s\n\n", error.c_str());
        std::fputs(Usage, error.empty() ? stdout : stderr);
        return error.empty() ? 0 : 2;
    }
    if (options.List) {
        for (const TCheckInfo& check : AllChecks()) std::printf("%-17s %s\n", check.Id, check.Title);
        return 0;
    }
    const std::string path = FullPath(options.Plugin);
    if (options.Worker) {
        TWorkerOptions worker;
        worker.Path = path;
        worker.Only = options.Only;
        worker.After = options.After;
        worker.Avoid = options.Avoid;
        return RunWorker(worker);
    }

    const TStopwatch stopwatch;
    TReport report(path);
    std::string problem;
    const bool loadable = Loadable(path, problem);
    const TFileCheckOptions fileOptions{path, options.AllowImports};
    for (const TCheckInfo& check : AllChecks()) {
        if (check.Stage != TStage::File || !Wanted(options, check.Id)) continue;
        if (!loadable && GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) break;
        report.Add(RunFileCheck(check.Id, fileOptions));
    }
    bool loaded = loadable;
    std::vector<std::string> moduleChecks;
    for (const TCheckInfo& check : AllChecks()) {
        if (check.Stage == TStage::Module && Wanted(options, check.Id)) moduleChecks.push_back(check.Id);
    }
    if (loadable && !moduleChecks.empty()) {
        char tool[MAX_PATH * 4] = "";
        GetModuleFileNameA(nullptr, tool, sizeof tool);
        TSupervisorOptions supervisor{tool, path, options.Only, options.TimeoutMs};
        const TModuleRun run = RunModuleChecks(supervisor);
        for (const TCheckResult& result : run.Results) report.Add(result);
        if (run.LoadFailed) {
            loaded = false;
            problem = run.LoadProblem;
        }
    }
    if (!loaded) report.LoadFailed(problem);
    report.Finish(stopwatch.Milliseconds());
    report.Print(options.Quiet);
    if (!options.ReportFile.empty() && !report.Write(options.ReportFile)) {
        std::fprintf(stderr, "cvpcheck: cannot write the report %s\n", options.ReportFile.c_str());
    }
    if (!loaded) return 2;
    return report.Failures() > 0 ? 1 : 0;
}
