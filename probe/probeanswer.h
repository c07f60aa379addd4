// What a probe process answers for a module it tried, and how that travels through the pipe
// between the program and the probe (probe/pluginprobe.h, probe/probeserver.h).
//
// The program sends the module's full path as one pipe message; the probe says "R" as soon as
// it has read it, before any of the module's code runs, then answers with one message of
// text: "A <outcome> <system error>" when it loaded (or could not load) the module
// and went on, followed for a module it bound by " <type> <features> <name> <short name>"
// (features: ClientWindow 1, InfoDialog 2, Standalone 4, and 8 when its version resource asks
// to be loaded on demand; each name as the hexadecimal digits of its bytes, "-" when empty), "C <code> <where>" when the module faulted and the probe ends.
// Numbers are decimal.
#pragma once

#include "catalogue/moduletrial.h"

#include <windows.h>

#include <cstddef>
#include <string>

namespace pluginprobe {

// What the program's command line holds before the pipe's name when it is to be a probe.
inline constexpr char ProbeSwitch[] = "/probe";

// The message of an answer that lets the probe go on, and of a fault that ends it. The fault's
// message is written into buffer (at least FaultMessageSize bytes), with no allocation, since
// it is made after a fault; answers its length.
std::string AnswerMessage(TLoadOutcome outcome, DWORD systemError,
                          const TModuleAnswers* answers = nullptr);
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
