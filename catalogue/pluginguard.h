// The fault guard around calls into plug-in code. A processor exception (access violation,
// illegal or privileged instruction, division by zero, stack overflow), a C++ exception that
// leaves the plug-in, or the plug-in's runtime ending it with abort() brings the call back to
// its guard, which answers with what happened; the host then goes on.
//
// How it works: the guard saves a jump buffer (GCC's __builtin_setjmp, which needs no
// unwinding machinery). A vectored exception handler, active only for the fatal codes and only
// while a guard is active on the faulting thread, records the fault and jumps back. On 32-bit
// x86 the guard also restores the head of the thread's SEH list, which the abandoned plug-in
// frames may have changed. After a stack overflow the stack's guard page is set up again.
// C++ exceptions: on x86_64 they travel as SEH exceptions and are caught at the guard; on
// 32-bit x86 a plug-in's own unwinder cannot see the host's frames, so its runtime calls
// abort(), whose SIGABRT (the C runtime is shared) jumps back as well.
//
// A guard must not be set around code that holds locks the process needs afterwards (the
// loader lock while a library is being loaded): the jump leaves them held.
#pragma once

#include <windows.h>

#include <type_traits>

namespace pluginguard {

// The code recorded for a C++ exception that left the plug-in (GCC's code for its throw).
constexpr DWORD CppExceptionCode = 0x20474343;
// The code recorded when the plug-in's runtime ended the call with abort().
constexpr DWORD AbortCode = 0x40000015;  // STATUS_FATAL_APP_EXIT

// What ended a guarded call.
struct TFault {
    DWORD Code = 0;                 // exception code, or one of the two codes above
    const void* Address = nullptr;  // where a processor exception happened; null otherwise
};

// True for the processor exceptions the guard catches.
bool IsFatal(DWORD code);

// Installs the handlers once per process; Run does it itself.
void Install();

// True while a guarded call runs on this thread.
bool Active();

// Runs body(context) under a guard. True when it returned; false when a fault ended it, which
// fault then describes. Guards nest: a fault belongs to the innermost one.
bool Run(void (*body)(void*), void* context, TFault& fault);

// The same for any callable without arguments. body must not leave objects with destructors
// on its own frame when it calls the plug-in (a fault skips them).
template <typename F>
bool Run(F&& body, TFault& fault) {
    using TBody = std::remove_reference_t<F>;
    return Run([](void* context) { (*static_cast<TBody*>(context))(); },
               const_cast<void*>(static_cast<const void*>(&body)), fault);
}

}  // namespace pluginguard
