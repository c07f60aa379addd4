// The end of the program after a plug-in's fatal fault, or after the user chose to end a
// plug-in that hangs: one path for both, made ready at the start.
//
// A thread of the program's own waits from the start, with its texts and what it needs in
// place. The failing thread (after a fault, on any thread) or the hang watch hands it what
// happened and waits; nothing more runs on the broken thread. The end's thread writes the
// fault record, writes the frame's layout from values read without sending a message to any
// window (the frame's thread is the one that failed or hangs, and one of its windows may be
// the broken one), names the plug-in in a box (after a fault; the hang's box came before),
// and ends the process with TerminateProcess: no plug-in's detach code runs, the culprit's
// included. A second thread prepared beside it ends the process anyway when the box has not
// come up 20 seconds after the end began (a plug-in that broke the process heap can keep a
// box from being made).
#pragma once

#include "guard/pluginguard.h"

#include <windows.h>

#include <string>

namespace programend {

// Starts the end's threads; once, on the frame's thread, before the first plug-in is loaded.
void Prepare();

// The frame shows the stored layout now: from here on the end writes it. Before, it would
// write the frame's first size over what the last session left.
void LayoutInPlace();

// After a plug-in's fatal fault, from the thread it happened on. The first caller's fault
// counts; any later caller waits as well.
[[noreturn]] void AfterFault(const pluginguard::TFatalFault& fault);

// After "Programm beenden" in the hang box, from the hang watch's thread: plugin hangs in
// where, or (plugin null) the module file loading is being loaded and hangs in its DllMain.
[[noreturn]] void AfterHang(HMODULE plugin, const char* loading, const char* where);

}  // namespace programend

// The box's text after a fatal fault: the plug-in and its file, what kind of fault it was and
// where, and that the program ends now and keeps the plug-in off at its next start, with its
// layout saved. library: the name of the plug-in's own library the fault lay in, or empty.
std::string FatalFaultText(const std::string& shortName, const std::string& fileName,
                           const std::string& where, DWORD code, const std::string& library);

// The kind of a fault by its code, with the code: "Zugriffsverletzung (Code 0xC0000005)".
std::string FaultKindText(DWORD code);
