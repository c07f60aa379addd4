// Trying a module before the catalogue loads it, as the catalogue sees it: which modules need
// no trial, the trial of a list of modules, and how each trial ended. The catalogue holds no
// trial of its own; the program hands it one (TPluginManager::SetProbe), the probe that tries
// modules in a process of their own (probe/pluginprobe.h).
#pragma once

#include "catalogue/moduleanswers.h"
#include "catalogue/pluginlibrary.h"

#include <windows.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace pluginprobe {

// How trying a module in a probe ended.
enum class TProbeVerdict {
    Answered,  // the probe loaded and bound it, or found why it cannot be loaded, and went on
    Crashed,   // it faulted in the probe (Code, and Where when the probe could tell)
    Hung,      // the probe did not answer within the time limit and was ended
    Ended,     // the probe ended without an answer and without a fault (ExitProcess, say)
    NotRun,    // no probe could be run: the module was not tried
};

struct TProbeAnswer {
    TProbeVerdict Verdict = TProbeVerdict::NotRun;
    // Answered: the outcome of loading it in the probe, and the platform's error code when
    // loading failed.
    TLoadOutcome Outcome = TLoadOutcome::MissingFile;
    DWORD SystemError = 0;
    // Crashed: the exception code (or the guard's code for a C++ exception or abort()) and the
    // export or loading step it came from; ProbeFaultWhere when that is not known.
    DWORD Code = 0;
    std::string Where;
    // Passed: the answers the module gave when the probe bound it (type, features, names, and
    // whether its version resource asks to be loaded on demand), when the probe sent them.
    bool HasAnswers = false;
    TModuleAnswers Answers;

    // Answered, and the module loaded and bound: it may be loaded into the program.
    bool Passed() const {
        return Verdict == TProbeVerdict::Answered &&
               (Outcome == TLoadOutcome::Catalogued ||
                Outcome == TLoadOutcome::CataloguedOtherType);
    }
};

}  // namespace pluginprobe

class TModuleTrial {
public:
    virtual ~TModuleTrial() = default;

    // True when module passed a trial and is unchanged since: it needs none.
    virtual bool Passed(const std::string& module) const = 0;
    // Told of the answer for modules[module] as soon as it is final, while the trials go on.
    using TAnswered = std::function<void(std::size_t module, const pluginprobe::TProbeAnswer&)>;
    // Work of the caller's own, done a piece at a time while no answer is due; false when
    // there is none left.
    using TIdleWork = std::function<bool()>;
    // Tries each module (full paths, none twice) and answers for each, in the same order,
    // handing each answer to answered as it comes and calling idle between answers for as
    // long as it has work.
    virtual std::vector<pluginprobe::TProbeAnswer> Probe(const std::vector<std::string>& modules,
                                                         const TAnswered& answered = {},
                                                         const TIdleWork& idle = {}) = 0;
    // Drops what it remembers of modules that are gone, once it remembers more modules than
    // met, the number of modules the scan met (storeprune::Due); answers how many it dropped.
    virtual int Prune(std::size_t met) = 0;

protected:
    TModuleTrial() = default;
    TModuleTrial(const TModuleTrial&) = default;
    TModuleTrial& operator=(const TModuleTrial&) = default;
};
