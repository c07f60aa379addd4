// The worker: a process of cvpcheck itself that loads the module into its own small host and
// runs the checks that need its code, reporting each as a line to the tool that started it
// (checks.h). The tool watches it: a call that does not come back is ended with the process.
#pragma once

#include "catalogue/pluginitem.h"
#include "cvpcheck/checkhost.h"
#include "cvpcheck/checks.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace cvpcheck {

struct TWorkerOptions {
    std::string Path;                 // full path of the module
    std::vector<std::string> Only;    // the checks to run; empty: every check of the module
    std::string After;                // run only the checks after this one (a restart)
    std::vector<std::string> Avoid;   // calls not to make again: they did not come back before
};

// Runs the worker; its exit code is 2 when the module could not be loaded, else 0.
int RunWorker(const TWorkerOptions& options);

// What the answers were, read once after loading.
struct TAnswers {
    bool Read = false;
    std::string Problem;  // a fault that ended a call
    std::int32_t Type = 0;
    std::uint32_t Features[3] = {0, 0, 0};  // EAX as the export left it
    std::uint32_t EntryEax[3] = {0, 0, 0};  // EAX as the export found it
    bool HasFeatureExport = false;
    bool HasInfoExport = false;
    std::string Names[2];
    struct TCall {
        std::string Name;
        double Milliseconds = 0;
    };
    std::vector<TCall> Calls;
};

class TWorker {
public:
    explicit TWorker(TWorkerOptions options);
    int Run();

    // Protocol.
    void Send(const std::string& line);
    void Calling(const char* what) { Send(std::string("C ") + what); }
    // A call of the plug-in returned with other control words than the host's.
    void NoteFpControl(const char* exportName, const pluginguard::TFpControl& left) {
        fpLeft_.emplace(exportName, left);
    }

private:
    bool Selected(const std::string& id) const;
    bool Avoided(const std::string& what) const;
    TCheckResult RunCheck(const std::string& id);
    // Why the check id cannot run now; empty when it can.
    std::string Blocked(const std::string& id);

    // answerchecks.cpp
    void ReadAnswers();
    TCheckResult CheckType();
    TCheckResult CheckFeatures();
    TCheckResult CheckNames();
    TCheckResult CheckTime();
    bool EnsureInit(std::string& problem);
    TCheckResult CheckInit();
    TCheckResult CheckFpControl();

    // windowchecks.cpp
    bool OpenWindow(HWND& window, TCheckResult& result);
    void CloseWindow(HWND window);
    bool ShowInfo(TCheckResult& result, bool report);
    TCheckResult CheckWindowOpen();
    TCheckResult CheckWindowMdi();
    TCheckResult CheckWindowClose();
    TCheckResult CheckQueryEnd();
    TCheckResult CheckInfoDialog();
    TCheckResult CheckCycles();

    // leftovers.cpp
    TCheckResult CheckUnload();

    void RememberClass(HWND window);
    std::string Fault(const char* exportName, const pluginguard::TFault& fault);

    TWorkerOptions options_;
    HANDLE out_ = nullptr;
    TCheckHost host_;
    TPluginItem item_;
    TAnswers answers_;
    bool initCalled_ = false;
    std::string initProblem_;
    double initMilliseconds_ = 0;
    bool faulted_ = false;  // an export faulted: the host calls nothing of it again
    std::set<DWORD> threadsBefore_;
    std::set<std::string> classes_;  // window classes of the plug-in's windows seen
    bool passedAfter_ = true;
    // What the plug-in's calls left of the control words, by export (NoteFpControl).
    std::map<std::string, pluginguard::TFpControl> fpLeft_;
};

// The time of a call, in milliseconds, from the performance counter.
class TStopwatch {
public:
    TStopwatch();
    double Milliseconds() const;

private:
    LARGE_INTEGER start_{};
};

// The identifiers of this process's threads.
std::set<DWORD> ProcessThreads();

}  // namespace cvpcheck
