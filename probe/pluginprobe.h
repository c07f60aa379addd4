// Trying plug-in modules in a separate process before the program loads them.
//
// A module that the program has not met in its present form (its full path, size and last
// write time) is first loaded in a probe: the program itself started with the probe switch
// (probe/probeserver.h), which checks the module's headers, loads it, binds its exports,
// asking type, features and both names, and answers through a pipe. A module whose probe
// crashes, does not answer within the time limit or ends without answering never reaches the
// program, and no code of it runs there. Up to one probe per processor runs at once; each
// tries module after module and is started anew after a module that brought it down. When a
// probe that had tried other modules first goes down without naming a fault of its own module
// (it ended, or a fault reached no handler), the module is tried once more at the start of a
// fresh probe, so that what an earlier module left behind is not blamed on it. Modules that
// passed are remembered per user (probe/probememory.h) and not tried again while
// unchanged.
#pragma once

#include "catalogue/moduletrial.h"
#include "probe/probeanswer.h"
#include "probe/probememory.h"

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

class TPluginProbe final : public TModuleTrial {
public:
    // program: the program to start as a probe (with the probe switch); appName: whose memory
    // of passed modules to keep (probe/probememory.h).
    TPluginProbe(std::string program, const std::string& appName);
    TPluginProbe(const TPluginProbe&) = delete;
    TPluginProbe& operator=(const TPluginProbe&) = delete;

    // True when module passed a probe and is unchanged since: it needs none.
    bool Passed(const std::string& module) const override { return memory_.Passed(module); }
    // Tries each module (full paths, none twice) and answers for each, in the same order.
    // Those that passed are remembered, those that failed forgotten. Each answer is handed to
    // answered as it comes (the probes have their next modules by then); between answers, idle
    // is called for as long as it has work. Returns when every module is answered; a module
    // takes at most the time limit (and a second try, see above).
    std::vector<pluginprobe::TProbeAnswer> Probe(const std::vector<std::string>& modules,
                                                 const TAnswered& answered = {},
                                                 const TIdleWork& idle = {}) override;

    // Drops what it remembers of modules that are gone (TProbeMemory::Prune).
    int Prune(std::size_t met) override { return memory_.Prune(met); }

    // How long a probe may take for one module before it is ended; 10 s unless set.
    void SetTimeLimit(DWORD milliseconds) { timeLimit_ = milliseconds; }
    // How many probes may run at once; the number of processors unless set.
    void SetParallel(int count) { parallel_ = count < 1 ? 1 : count; }
    // How many probe processes were started, and how many modules sent to them, so far.
    int ProbesStarted() const { return probesStarted_; }
    int ModulesSent() const { return modulesSent_; }

private:
    class TScheduler;

    std::string program_;
    TProbeMemory memory_;
    DWORD timeLimit_ = 10000;
    int parallel_ = 1;
    int probesStarted_ = 0;
    int modulesSent_ = 0;
};
