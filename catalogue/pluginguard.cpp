#include "catalogue/pluginguard.h"

#include <malloc.h>  // _resetstkoflw
#include <signal.h>
#include <stdlib.h>  // _set_error_mode

namespace pluginguard {

namespace {

// One active guard: where to jump back to, and what to fill in.
struct TFrame {
    void* jump[5];  // __builtin_setjmp's buffer
    TFault* fault;
    TFrame* outer;
    void* sehHead;  // 32-bit x86: the thread's SEH list head when the guard was set
    bool overflow;
};

thread_local TFrame* current = nullptr;

using TSignalHandler = void (*)(int);
TSignalHandler previousAbort = SIG_DFL;

[[noreturn]] __attribute__((noinline)) void JumpBack(TFrame* frame) {
    current = frame->outer;
    __builtin_longjmp(frame->jump, 1);
}

LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
    TFrame* const frame = current;
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    if (frame == nullptr || !IsFatal(code)) return EXCEPTION_CONTINUE_SEARCH;
    frame->fault->Code = code;
    frame->fault->Address = info->ExceptionRecord->ExceptionAddress;
    frame->overflow = code == EXCEPTION_STACK_OVERFLOW;
    JumpBack(frame);
}

void OnAbort(int signal) {
    TFrame* const frame = current;
    if (frame == nullptr) {
        // Not ours: whoever handled it before, or the runtime's own ending.
        if (previousAbort != SIG_DFL && previousAbort != SIG_IGN && previousAbort != SIG_ERR)
            previousAbort(signal);
        return;
    }
    ::signal(SIGABRT, &OnAbort);  // the runtime resets the handler before it calls it
    frame->fault->Code = AbortCode;
    frame->fault->Address = nullptr;
    frame->overflow = false;
    JumpBack(frame);
}

// The call itself, with the C++ exceptions that reach it (x86_64) caught.
__attribute__((noinline)) void CallCatching(void (*body)(void*), void* context, TFault& fault) {
    try {
        body(context);
    } catch (...) {
        fault.Code = CppExceptionCode;
        fault.Address = nullptr;
    }
}

// The head of the thread's list of exception frames, the first word of the thread block
// (fs:0), read and written directly: the compiler's view of NtCurrentTeb() takes the segment
// read for an access outside an array.
void* SehHead() {
#if defined(__i386__)
    void* head = nullptr;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
#else
    return nullptr;
#endif
}

void RestoreSehHead([[maybe_unused]] void* head) {
#if defined(__i386__)
    __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
#endif
}

}  // namespace

bool IsFatal(DWORD code) {
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_INT_OVERFLOW:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_STACK_OVERFLOW:
        return true;
    default:
        return false;
    }
}

void Install() {
    static const bool installed = [] {
        // First in the list: a guarded fault is taken before anything else looks at it.
        AddVectoredExceptionHandler(1, &OnException);
        previousAbort = signal(SIGABRT, &OnAbort);
        // abort() reports on the standard error stream instead of in a message box of its own.
        _set_error_mode(_OUT_TO_STDERR);
        return true;
    }();
    (void)installed;
}

bool Active() { return current != nullptr; }

__attribute__((noinline)) bool Run(void (*body)(void*), void* context, TFault& fault) {
    Install();
    fault = TFault{};
    TFrame frame{};
    frame.fault = &fault;
    frame.outer = current;
    frame.sehHead = SehHead();
    if (__builtin_setjmp(frame.jump) == 0) {
        current = &frame;
        CallCatching(body, context, fault);
        current = frame.outer;
        return fault.Code == 0;
    }
    // Back from a fault (JumpBack has made the outer guard current again).
    RestoreSehHead(frame.sehHead);
    if (frame.overflow) _resetstkoflw();
    return false;
}

}  // namespace pluginguard
