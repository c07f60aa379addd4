// Whose code a fault belongs to, read off the faulting thread's stack: the module that holds
// the faulting instruction when that is a plug-in, else the plug-in whose code is nearest
// above it (a fault in a C runtime function or in the window library that a plug-in called);
// the program's own fault when the program's code comes first. The same walk says whether
// anything but plug-in code and plain runtime calls lies between the fault and a guarded
// call: a window procedure, a message loop or dialog of the system, or a frame of the program.
//
// Kinds of code, by module:
//   - plug-in: a library that exports "GetCvpPluginType";
//   - the program: its executable;
//   - runtime: the system's C and C++ runtimes and the kernel libraries below them (ntdll,
//     kernel32, kernelbase, msvcrt, ucrtbase, msvcr*, msvcp*, vcruntime*);
//   - system: any other library in the Windows folder (user32, comctl32, gdi32, ...);
//   - the plug-in's own libraries: any other library outside the Windows folder.
//
// On x86_64 the frames are unwound by the platform's unwind data. On 32-bit x86 there is no
// such data for most code, so the stack is read word by word for the culprit: a word that
// points just behind a call instruction inside a module is taken as a return address into it.
// Words that earlier calls left in unwritten buffers can look the same, so there the path is
// judged by the faulting code alone, and the guard adds its own view of what ran between.
#pragma once

#include <windows.h>

#include <string>

namespace faultstack {

struct TFaultSite {
    // The plug-in the fault belongs to; null when the program's own code comes first, or no
    // plug-in code is on the stack at all.
    HMODULE Culprit = nullptr;
    // Between the fault and the end of the walk there is nothing but plug-in code, the
    // plug-in's own libraries and runtime code, and the walk reached its end. On 32-bit x86:
    // the faulting code is such code.
    bool PlainPath = false;
};

// The stack of a fault from its context up to end: on x86_64 the stack pointer of the frame
// where the walk stops (that frame is not examined); on 32-bit x86 the first stack address
// not read. Null: the whole stack (only Culprit is then of interest).
TFaultSite Examine(const CONTEXT& fault, const void* end);

// The module that holds address, or null.
HMODULE ModuleAt(const void* address);

// True when module exports "GetCvpPluginType".
bool IsPluginModule(HMODULE module);

// The library that holds address when it is one a plug-in brought (outside the Windows
// folder, neither a plug-in nor the program nor a runtime); else null.
HMODULE OwnLibraryAt(const void* address);

// Where a fault of a plug-in is recorded and named: where ("GetPluginInfo", "Fenster", ...),
// followed by " (in csvkern.dll)" when address lies in one of the plug-in's own libraries.
std::string FaultPlace(const std::string& where, const void* address);

#if defined(__x86_64__)
// Moves context one frame outward; false when there is none to go to.
bool StepOutOf(CONTEXT& context);
#endif

}  // namespace faultstack
