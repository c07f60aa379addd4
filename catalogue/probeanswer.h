// What a probe process answers for a module it tried, and how that travels through the pipe
// between the program and the probe (catalogue/pluginprobe.h, catalogue/probeserver.h).
//
// The program sends the module's full path as one pipe message; the probe says "R" as soon as
// it has read it, before any of the module's code runs, then answers with one message of
// text: "A <outcome> <system error>" when it loaded (or could not load) the module
// and went on, "C <code> <where>" when the module faulted and the probe ends. Numbers are
// decimal.
#pragma once

#include "catalogue/pluginlibrary.h"

#include <windows.h>

#include <cstddef>
#include <string>

namespace pluginprobe {

// What the program's command line holds before the pipe's name when it is to be a probe.
inline constexpr char ProbeSwitch[] = "/probe";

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

    // Answered, and the module loaded and bound: it may be loaded into the program.
    bool Passed() const {
        return Verdict == TProbeVerdict::Answered &&
               (Outcome == TLoadOutcome::Catalogued ||
                Outcome == TLoadOutcome::CataloguedOtherType);
    }
};

// The message of an answer that lets the probe go on, and of a fault that ends it. The fault's
// message is written into buffer (at least FaultMessageSize bytes), with no allocation, since
// it is made after a fault; answers its length.
std::string AnswerMessage(TLoadOutcome outcome, DWORD systemError);
inline constexpr std::size_t FaultMessageSize = 96;
std::size_t FaultMessage(DWORD code, const char* where, char* buffer);

// The message by which the probe says that it has read the module and tries it now.
inline constexpr char TakenMessage[] = "R";
inline bool IsTakenMessage(const char* message, std::size_t length) {
    return length == 1 && message[0] == TakenMessage[0];
}

// Reads a message of the probe; false when it is none of the two kinds.
bool ReadAnswer(const char* message, std::size_t length, TProbeAnswer& answer);

}  // namespace pluginprobe
