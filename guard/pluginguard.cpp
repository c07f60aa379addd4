#include "guard/pluginguard.h"

#include "guard/faultstack.h"

#include <malloc.h>  // _resetstkoflw
#include <signal.h>
#include <stdlib.h>  // _set_error_mode

namespace pluginguard {

namespace {

// One guarded call on the thread's stack.
struct TGuard {
    // The trampoline's stack pointer at the call, written by the trampoline itself: the
    // boundary between the program's frames and the plug-in's. Keep it the first member.
    const void* StackTop = nullptr;
    const char* Export = "";
    const void* Entry = nullptr;
    TGuard* Outer = nullptr;
    TFault* Fault = nullptr;
    // The plug-in the call goes into when Entry is not its code (a window procedure reached
    // through the program's own thunk); else found from Entry when needed.
    HMODULE Owner = nullptr;
    // A message to a plug-in's window: any fault of the plug-in there is fatal.
    bool Window = false;
    // A module file being loaded (TLoadingScope): no call of the guard's own, only a mark.
    const char* Loading = nullptr;
    bool Faulted = false;
#if defined(__i386__)
    void* Jump[5] = {};  // __builtin_setjmp's buffer, where a resumed fault comes back to
    int SentDepth = 0;   // the thread's message dispatch when the call began
    unsigned LoopMessages = 0;
#endif
};

thread_local TGuard* current = nullptr;
thread_local std::atomic<unsigned long> progress{0};
thread_local TCallBoard* board = nullptr;

// Copies text into a field of the board, cut to fit; plain stores.
template <std::size_t Size> void PutText(char (&field)[Size], const char* text) {
    std::size_t length = 0;
    if (text != nullptr)
        for (; text[length] != '\0' && length + 1 < Size; ++length) field[length] = text[length];
    field[length] = '\0';
}

// Shows innermost, the call that runs now (null: none), on the thread's board.
void Post(TCallBoard& shown, const TGuard* innermost, unsigned long count) {
    shown.Sequence.fetch_add(1, std::memory_order_acq_rel);
    shown.Entry.store(innermost != nullptr ? reinterpret_cast<std::uintptr_t>(innermost->Entry) : 0,
                      std::memory_order_relaxed);
    shown.Plugin.store(innermost != nullptr ? reinterpret_cast<std::uintptr_t>(innermost->Owner) : 0,
                       std::memory_order_relaxed);
    PutText(shown.Export, innermost != nullptr ? innermost->Export : "");
    PutText(shown.Loading, innermost != nullptr ? innermost->Loading : nullptr);
    shown.Progress.store(count, std::memory_order_relaxed);
    shown.Sequence.fetch_add(1, std::memory_order_release);
}

// A call or loading began or ended; innermost is the one that runs from now on.
void Progressed(const TGuard* innermost) {
    const unsigned long count = progress.fetch_add(1, std::memory_order_relaxed) + 1;
    if (board != nullptr) Post(*board, innermost, count);
}

// The innermost guarded call of the thread that the guard itself made (no loading mark).
TGuard* CurrentCall() {
    TGuard* guard = current;
    while (guard != nullptr && guard->Loading != nullptr) guard = guard->Outer;
    return guard;
}

#if defined(__i386__)
// What the thread's message dispatch has done, seen through hooks of the thread: how many
// window procedures of sent messages run now, and how many messages a message loop has taken
// (a modal loop, a dialog, a plug-in's own loop). On 32-bit x86 the stack cannot be walked
// reliably, so a guarded call whose dispatch changed meanwhile does not count as plain.
thread_local int sentDepth = 0;
thread_local unsigned loopMessages = 0;

LRESULT CALLBACK OnCallWndProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION) ++sentDepth;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK OnCallWndProcReturn(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HC_ACTION && sentDepth > 0) --sentDepth;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

LRESULT CALLBACK OnLoopMessage(int code, WPARAM wParam, LPARAM lParam) {
    if (code >= 0) ++loopMessages;
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Once per thread that calls plug-ins; the hooks stay for the thread's life.
void WatchDispatch() {
    thread_local bool watched = false;
    if (watched) return;
    watched = true;
    const DWORD thread = GetCurrentThreadId();
    SetWindowsHookExW(WH_CALLWNDPROC, &OnCallWndProc, nullptr, thread);
    SetWindowsHookExW(WH_CALLWNDPROCRET, &OnCallWndProcReturn, nullptr, thread);
    SetWindowsHookExW(WH_GETMESSAGE, &OnLoopMessage, nullptr, thread);
    SetWindowsHookExW(WH_MSGFILTER, &OnLoopMessage, nullptr, thread);
}

// True when the thread's dispatch is where it was when guard's call began.
bool DispatchUnchanged(const TGuard& guard) {
    return sentDepth == guard.SentDepth && loopMessages == guard.LoopMessages;
}
#endif

// The stack kept for handling a stack overflow in a plug-in.
constexpr ULONG StackOverflowRoom = 64 * 1024;

TFatalFaultHandler fatalHandler = nullptr;

using TSignalHandler = void (*)(int);
TSignalHandler previousAbort = SIG_DFL;

// Unwinding exceptions pass by: they are the handlers' own.
constexpr DWORD UnwindFlags = 0x2 | 0x4;  // EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND
// GCC's exception that it raises while it unwinds to a handler of its own.
constexpr DWORD GccUnwindCode = 0x21474343;

// Notices for a debugger (OutputDebugString, a thread's name) that those who raise them
// handle themselves.
bool IsNotice(DWORD code) { return (code & 0xFFFF0000u) == 0x40010000u || code == 0x406D1388u; }

HMODULE EntryModule(const TGuard& guard) {
    return guard.Owner != nullptr ? guard.Owner : faultstack::ModuleAt(guard.Entry);
}

// The thread that plug-ins' windows belong to: the first one that called a plug-in.
DWORD windowThread = 0;

// Where the walk from a fault up to the boundary ends (faultstack::Examine).
const void* WalkEnd(const TGuard& guard) {
#if defined(__x86_64__)
    return guard.StackTop;
#else
    // The trampoline's return address lies just below its stack pointer at the call.
    return static_cast<const char*>(guard.StackTop) - sizeof(void*);
#endif
}

enum class TVerdict { Pass, Resume, End };

// True when nothing but the plug-in's code and plain runtime calls lie between the fault and
// guard's boundary.
bool IsPlain([[maybe_unused]] const TGuard& guard, const faultstack::TFaultSite& site) {
#if defined(__i386__)
    return site.PlainPath && DispatchUnchanged(guard);
#else
    return site.PlainPath;
#endif
}

// What the boundary of guard does with an exception that reached it unhandled.
TVerdict Judge(const TGuard& guard, const EXCEPTION_RECORD& record, const CONTEXT& context,
               HMODULE& culprit) {
    const DWORD code = record.ExceptionCode;
    if (IsNotice(code) || code == GccUnwindCode) return TVerdict::Pass;
    if (code == AbortCode && record.NumberParameters == 1 &&
        record.ExceptionInformation[0] == reinterpret_cast<ULONG_PTR>(&guard)) {
        culprit = EntryModule(guard);  // judged where abort() was called
        return TVerdict::Resume;
    }
    const faultstack::TFaultSite site = faultstack::Examine(context, WalkEnd(guard));
    culprit = site.Culprit;
    // Code of no module inside a call into a plug-in (a plug-in that freed itself, a call
    // through a pointer it broke) is the called plug-in's.
    if (culprit == nullptr && faultstack::ModuleAt(record.ExceptionAddress) == nullptr)
        culprit = EntryModule(guard);
    // Code of one of the plug-ins' own libraries with nothing but such code and the runtime's
    // up to the boundary: the called plug-in jumped there at its end (a tail call), so that no
    // frame of its own is left on the stack. Its fault too.
    if (culprit == nullptr && site.PlainPath && faultstack::OwnLibraryAt(record.ExceptionAddress) != nullptr)
        culprit = EntryModule(guard);
    if (culprit == nullptr) return TVerdict::Pass;
    // Under the system's message dispatch nothing can be unwound safely.
    if (guard.Window) return TVerdict::End;
    if (IsPlain(guard, site) && culprit == EntryModule(guard))
        // A C++ exception of GCC's runtime unwinds by itself to the catch of Call.
        return code == CppExceptionCode ? TVerdict::Pass : TVerdict::Resume;
    return TVerdict::End;
}

void EndProgram(HMODULE culprit, DWORD code, const void* address) {
    if (fatalHandler == nullptr) return;
    const HMODULE library = address != nullptr ? faultstack::OwnLibraryAt(address) : nullptr;
    fatalHandler(TFatalFault{culprit, WhereIn(culprit), code, library});
}

void Note(TGuard& guard, const EXCEPTION_RECORD& record) {
    guard.Faulted = true;
    guard.Fault->Code = record.ExceptionCode;
    guard.Fault->Address = record.ExceptionCode == AbortCode ? nullptr : record.ExceptionAddress;
}

// The plug-in's floating-point state left behind by a fault is not the program's: the x87
// stack and status are cleared too.
void RestoreFpState(const TFpControl& state) {
    __asm__ volatile("fninit\n\tfldcw %0" : : "m"(state.X87));
    __asm__ volatile("ldmxcsr %0" : : "m"(state.Sse));
}

TFpChangeObserver fpObserver = nullptr;

}  // namespace

}  // namespace pluginguard

// The trampoline: calls entry with the three arguments of args in the plug-in calling
// convention, after writing its stack pointer into the guard. Its own exception handler is the
// boundary.
extern "C" std::uintptr_t cvg_call(const void* entry, const std::uintptr_t* args,
                                   pluginguard::TGuard* guard);

#if defined(__x86_64__)

extern "C" char cvg_resume[];

__asm__(R"(
    .text
    .p2align 4
    .globl cvg_call
    .def cvg_call; .scl 2; .type 32; .endef
    .seh_proc cvg_call
cvg_call:
    pushq %rbx
    .seh_pushreg %rbx
    subq $32, %rsp
    .seh_stackalloc 32
    .seh_endprologue
    .seh_handler cvg_handler, @except
    movq %r8, %rbx
    movq %rsp, (%rbx)
    movq %rcx, %rax
    movq (%rdx), %rcx
    movq 16(%rdx), %r8
    movq 8(%rdx), %rdx
    callq *%rax
    .globl cvg_resume
cvg_resume:
    nop
    addq $32, %rsp
    popq %rbx
    retq
    .seh_endproc
)");

// The boundary's handler. The establisher frame is the trampoline's stack pointer.
extern "C" EXCEPTION_DISPOSITION cvg_handler(EXCEPTION_RECORD* record, void* establisher,
                                             CONTEXT* context, DISPATCHER_CONTEXT* dispatch) {
    using namespace pluginguard;
    if ((record->ExceptionFlags & UnwindFlags) != 0) return ExceptionContinueSearch;
    TGuard* guard = current;
    while (guard != nullptr && guard->StackTop != establisher) guard = guard->Outer;
    if (guard == nullptr) return ExceptionContinueSearch;
    HMODULE culprit = nullptr;
    switch (Judge(*guard, *record, *context, culprit)) {
    case TVerdict::Pass: return ExceptionContinueSearch;
    case TVerdict::End:
        EndProgram(culprit, record->ExceptionCode, record->ExceptionAddress);
        return ExceptionContinueSearch;
    case TVerdict::Resume: break;
    }
    Note(*guard, *record);
    // Unwinds the plug-in's frames (their unwind handlers run) and goes on after the call.
    RtlUnwindEx(establisher, cvg_resume, record, nullptr, dispatch->ContextRecord,
                dispatch->HistoryTable);
    return ExceptionContinueSearch;
}

#else

__asm__(R"(
    .text
    .p2align 4
    .globl _cvg_call
    .def _cvg_call; .scl 2; .type 32; .endef
_cvg_call:
    pushl %ebp
    movl %esp, %ebp
    pushl %ebx
    pushl %esi
    pushl %edi
    movl 16(%ebp), %ebx
    movl %esp, (%ebx)
    movl 12(%ebp), %esi
    movl (%esi), %eax
    movl 4(%esi), %edx
    movl 8(%esi), %ecx
    call *8(%ebp)
    leal -12(%ebp), %esp
    popl %edi
    popl %esi
    popl %ebx
    popl %ebp
    ret
)");

namespace pluginguard {
namespace {

// The boundary's registration on the thread's list of exception frames.
struct TRegistration {
    TRegistration* Next;
    void* Handler;
    TGuard* Guard;
};

// The head of the thread's list of exception frames, the first word of the thread block
// (fs:0), read and written directly.
TRegistration* SehHead() {
    TRegistration* head = nullptr;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void SetSehHead(TRegistration* head) { __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory"); }

}  // namespace
}  // namespace pluginguard

extern "C" EXCEPTION_DISPOSITION __cdecl cvg_handler(EXCEPTION_RECORD* record, void* establisher,
                                                     CONTEXT* context, void*) {
    using namespace pluginguard;
    if ((record->ExceptionFlags & UnwindFlags) != 0) return ExceptionContinueSearch;
    TGuard& guard = *static_cast<TRegistration*>(establisher)->Guard;
    HMODULE culprit = nullptr;
    switch (Judge(guard, *record, *context, culprit)) {
    case TVerdict::Pass: return ExceptionContinueSearch;
    case TVerdict::End:
        EndProgram(culprit, record->ExceptionCode, record->ExceptionAddress);
        return ExceptionContinueSearch;
    case TVerdict::Resume: break;
    }
    Note(guard, *record);
    // Unwinds the frames registered after the boundary's (their handlers run), then goes on
    // after the call.
    RtlUnwind(establisher, nullptr, record, nullptr);
    __builtin_longjmp(guard.Jump, 1);
}

#endif

namespace pluginguard {

namespace {

void PassAbort(int signal) {
    // Not the plug-in's: whoever handled it before, or the runtime's own ending.
    if (previousAbort != SIG_DFL && previousAbort != SIG_IGN && previousAbort != SIG_ERR)
        previousAbort(signal);
}

// abort() inside a guarded call: judged from the caller of this handler outward, then raised
// as an exception that the boundary resumes from, or the program is ended.
__attribute__((noinline)) void OnAbort(int signal) {
    TGuard* const guard = CurrentCall();
    if (guard == nullptr) return PassAbort(signal);
    ::signal(SIGABRT, &OnAbort);  // the runtime resets the handler before it calls it
    CONTEXT caller{};
#if defined(__x86_64__)
    RtlCaptureContext(&caller);
    if (!faultstack::StepOutOf(caller)) return PassAbort(signal);
#else
    const auto* frame = static_cast<const std::uintptr_t*>(__builtin_frame_address(0));
    caller.Eip = static_cast<DWORD>(frame[1]);
    caller.Esp = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(frame + 2));
#endif
    const faultstack::TFaultSite site = faultstack::Examine(caller, WalkEnd(*guard));
    if (site.Culprit == nullptr) return PassAbort(signal);
    if (!guard->Window && IsPlain(*guard, site) && site.Culprit == EntryModule(*guard)) {
        const ULONG_PTR tag = reinterpret_cast<ULONG_PTR>(guard);
        RaiseException(AbortCode, EXCEPTION_NONCONTINUABLE, 1, &tag);
    }
    EndProgram(site.Culprit, AbortCode, nullptr);
    PassAbort(signal);
}

// On 64-bit Windows an exception in a window procedure that the kernel called back may be
// swallowed where the callback returns, unless the process asks otherwise; where the call is
// missing (other systems, Wine) there is nothing to ask.
void LetCallbackExceptionsThrough() {
    using TGetPolicy = BOOL(WINAPI*)(LPDWORD);
    using TSetPolicy = BOOL(WINAPI*)(DWORD);
    constexpr DWORD CallbackFilterEnabled = 0x1;  // PROCESS_CALLBACK_FILTER_ENABLED
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return;
    const auto get = reinterpret_cast<TGetPolicy>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetProcessUserModeExceptionPolicy")));
    const auto set = reinterpret_cast<TSetPolicy>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetProcessUserModeExceptionPolicy")));
    DWORD flags = 0;
    if (get != nullptr && set != nullptr && get(&flags))
        set(flags & ~CallbackFilterEnabled);
}

// A stack overflow is dispatched on what is left of the stack: the dispatch walks the frames
// and the boundary unwinds them. Each thread that calls plug-ins asks the system to keep room
// for that, and keeps a stack of its own for where the system keeps less than the dispatch
// needs (Wine: about 2 KB).
struct TOverflowRoom {
    EXCEPTION_RECORD Record;
    CONTEXT Context;
};
thread_local TOverflowRoom* overflowRoom = nullptr;
constexpr SIZE_T OverflowRoomSize = 128 * 1024;  // the record, the context and a stack

void KeepRoomForStackOverflows() {
    if (overflowRoom != nullptr) return;
    ULONG room = StackOverflowRoom;
    SetThreadStackGuarantee(&room);
    overflowRoom = static_cast<TOverflowRoom*>(
        VirtualAlloc(nullptr, OverflowRoomSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
}

std::size_t StackLeft() {
    MEMORY_BASIC_INFORMATION region{};
    const char here = 0;
    if (VirtualQuery(&here, &region, sizeof region) == 0) return 0;
    return static_cast<std::size_t>(&here - static_cast<const char*>(region.AllocationBase));
}

// Goes on after a plug-in's stack overflow that its call is to answer, from the room's stack:
// the plug-in's frames are left without their unwind handlers (there was no stack to run
// them on).
[[noreturn]] void ResumeAfterOverflow(TGuard& guard, CONTEXT& context) {
#if defined(__x86_64__)
    while (context.Rsp < reinterpret_cast<DWORD64>(guard.StackTop))
        if (!faultstack::StepOutOf(context)) break;
    if (context.Rsp == reinterpret_cast<DWORD64>(guard.StackTop)) {
        context.Rip = reinterpret_cast<DWORD64>(cvg_resume);
        context.Rax = 0;
        // The extended state after the context was not kept with it.
        context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER | CONTEXT_FLOATING_POINT;
        RtlRestoreContext(&context, nullptr);
    }
    TerminateProcess(GetCurrentProcess(), EXCEPTION_STACK_OVERFLOW);
    __builtin_unreachable();
#else
    (void)context;
    __builtin_longjmp(guard.Jump, 1);
#endif
}

// Where the thread goes on after a stack overflow that left too little stack to dispatch it:
// the same judgment as at the boundary, on the room's stack.
[[noreturn]] void OnOverflowRoom(TGuard* guard) {
    TOverflowRoom& room = *overflowRoom;
    HMODULE culprit = nullptr;
    const TVerdict verdict = Judge(*guard, room.Record, room.Context, culprit);
    if (verdict == TVerdict::Resume) {
        Note(*guard, room.Record);
        ResumeAfterOverflow(*guard, room.Context);
    }
    if (verdict == TVerdict::End)
        EndProgram(culprit, room.Record.ExceptionCode, room.Record.ExceptionAddress);
    // The program's own: its standard crash path.
    EXCEPTION_POINTERS pointers{&room.Record, &room.Context};
    UnhandledExceptionFilter(&pointers);
    TerminateProcess(GetCurrentProcess(), room.Record.ExceptionCode);
    __builtin_unreachable();
}

// Takes a stack overflow in a guarded call only where the system has left too little stack to
// dispatch it at all (the plug-in's own handlers could not run either): the thread goes on on
// the room's stack. Everywhere else it passes, and the dispatch goes its normal way.
LONG CALLBACK OnStackOverflow(EXCEPTION_POINTERS* info) {
    constexpr std::size_t DispatchRoom = 16 * 1024;
    TGuard* const guard = CurrentCall();
    if (info->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW || guard == nullptr ||
        overflowRoom == nullptr || StackLeft() >= DispatchRoom)
        return EXCEPTION_CONTINUE_SEARCH;
    overflowRoom->Record = *info->ExceptionRecord;
    overflowRoom->Context = *info->ContextRecord;
    const auto top = (reinterpret_cast<std::uintptr_t>(overflowRoom) + OverflowRoomSize) & ~std::uintptr_t{15};
    CONTEXT& context = *info->ContextRecord;
#if defined(__x86_64__)
    context.Rsp = top - 8;  // as after a call
    context.Rcx = reinterpret_cast<DWORD64>(guard);
    context.Rip = reinterpret_cast<DWORD64>(&OnOverflowRoom);
#else
    auto* stack = reinterpret_cast<std::uintptr_t*>(top) - 4;
    stack[1] = reinterpret_cast<std::uintptr_t>(guard);  // the argument, above a return address
    context.Esp = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(stack));
    context.Eip = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(&OnOverflowRoom));
#endif
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

void SetFatalFaultHandler(TFatalFaultHandler handler) { fatalHandler = handler; }

TFpControl ReadFpControl() {
    TFpControl control;
    __asm__ volatile("fnstcw %0" : "=m"(control.X87));
    __asm__ volatile("stmxcsr %0" : "=m"(control.Sse));
    return control;
}

void SetFpControl(const TFpControl& control) {
    __asm__ volatile("fldcw %0" : : "m"(control.X87));
    __asm__ volatile("ldmxcsr %0" : : "m"(control.Sse));
}

TFpControl ProgramFpControl() {
    static const TFpControl program = [] {
        constexpr unsigned short X87Masks = 0x3F;  // invalid, denormal, zero, over-, underflow, precision
        constexpr unsigned int SseMasks = 0x1F80;  // the same six in MXCSR
        TFpControl control = ReadFpControl();
        control.X87 = static_cast<unsigned short>(control.X87 | X87Masks);
        control.Sse |= SseMasks;
        return control;
    }();
    return program;
}

void SetFpChangeObserver(TFpChangeObserver observer) { fpObserver = observer; }

void Install() {
    static const bool installed = [] {
        windowThread = GetCurrentThreadId();
        ProgramFpControl();
        previousAbort = signal(SIGABRT, &OnAbort);
        AddVectoredExceptionHandler(1, &OnStackOverflow);
        // abort() reports on the standard error stream instead of in a message box of its own.
        _set_error_mode(_OUT_TO_STDERR);
        LetCallbackExceptionsThrough();
        return true;
    }();
    (void)installed;
}

const char* WhereIn(HMODULE module) {
    for (const TGuard* guard = current; guard != nullptr; guard = guard->Outer)
        if (guard->Loading == nullptr && EntryModule(*guard) == module) return guard->Export;
    return GetCurrentThreadId() == windowThread ? WindowFaultWhere : ThreadFaultWhere;
}

HMODULE CalledPlugin() {
    const TGuard* const guard = CurrentCall();
    return guard != nullptr ? EntryModule(*guard) : nullptr;
}

TCallChain CallsOfThisThread() { return &current; }

TCallProgress ProgressOfThisThread() { return &progress; }

void ShowCallsOfThisThread(TCallBoard* shown) {
    board = shown;
    if (board != nullptr) Post(*board, current, progress.load(std::memory_order_relaxed));
}

bool ReadBoard(const TCallBoard& shown, TBoardCopy& copy) {
    const unsigned long before = shown.Sequence.load(std::memory_order_acquire);
    if (before % 2 != 0) return false;
    copy.Entry = shown.Entry.load(std::memory_order_relaxed);
    copy.Plugin = shown.Plugin.load(std::memory_order_relaxed);
    copy.Progress = shown.Progress.load(std::memory_order_relaxed);
    for (std::size_t i = 0; i < sizeof copy.Export; ++i)
        copy.Export[i] = static_cast<const volatile char*>(shown.Export)[i];
    for (std::size_t i = 0; i < sizeof copy.Loading; ++i)
        copy.Loading[i] = static_cast<const volatile char*>(shown.Loading)[i];
    copy.Export[sizeof copy.Export - 1] = '\0';
    copy.Loading[sizeof copy.Loading - 1] = '\0';
    std::atomic_thread_fence(std::memory_order_acquire);
    return shown.Sequence.load(std::memory_order_relaxed) == before;
}

int ReadCalls(TCallChain chain, TRunningCall* calls, int max) {
    int count = 0;
    for (const TGuard* guard = *static_cast<TGuard* const*>(chain); guard != nullptr && count < max;
         guard = guard->Outer)
        calls[count++] = TRunningCall{guard->Export, guard->Entry, guard->Owner, guard->Loading};
    return count;
}

namespace {

// Runs guard's call with its three arguments in the plug-in calling convention. The call
// starts with the program's control words, and those of the caller are back after it.
bool RunGuarded(TGuard& guard, const std::uintptr_t* args, std::uintptr_t& result) {
    Install();
    KeepRoomForStackOverflows();
    *guard.Fault = TFault{};
    guard.Outer = current;
    Progressed(&guard);
    const TFpControl callerFp = ReadFpControl();
    SetFpControl(ProgramFpControl());
#if defined(__x86_64__)
    current = &guard;
    try {
        result = cvg_call(guard.Entry, args, &guard);
    } catch (...) {
        guard.Faulted = true;
        guard.Fault->Code = CppExceptionCode;
    }
#else
    WatchDispatch();
    guard.SentDepth = sentDepth;
    guard.LoopMessages = loopMessages;
    TRegistration registration{SehHead(), reinterpret_cast<void*>(&cvg_handler), &guard};
    if (__builtin_setjmp(guard.Jump) == 0) {
        current = &guard;
        SetSehHead(&registration);
        result = cvg_call(guard.Entry, args, &guard);
    }
    // Back after the call, or from a resumed fault, whose unwinding left the boundary's
    // registration at the head of the list.
    SetSehHead(registration.Next);
#endif
    current = guard.Outer;
    Progressed(current);
    if (!guard.Faulted) {
        const TFpControl left = ReadFpControl();
        SetFpControl(callerFp);
        if (fpObserver != nullptr && !(left == ProgramFpControl())) fpObserver(guard.Export, left);
        return true;
    }
    RestoreFpState(callerFp);
    if (guard.Fault->Code == EXCEPTION_STACK_OVERFLOW) _resetstkoflw();
    return false;
}

// A message for a plug-in's window procedure, delivered by the program's thunk under the
// window's guard.
struct TMessageCall {
    WNDPROC Procedure;
    bool Unicode;
    HWND Window;
    UINT Message;
    WPARAM WParam;
    LPARAM LParam;
    LRESULT Result;
};

#if defined(__i386__)
__attribute__((regparm(3)))
#endif
std::uintptr_t DeliverMessage(std::uintptr_t message, std::uintptr_t, std::uintptr_t) {
    TMessageCall& call = *reinterpret_cast<TMessageCall*>(message);
    call.Result = call.Unicode ? CallWindowProcW(call.Procedure, call.Window, call.Message,
                                                 call.WParam, call.LParam)
                               : CallWindowProcA(call.Procedure, call.Window, call.Message,
                                                 call.WParam, call.LParam);
    return 0;
}

}  // namespace

struct TLoadingScope::TMark {
    TGuard Guard;
};

TLoadingScope::TLoadingScope(const char* path) : mark_(std::make_unique<TMark>()) {
    TGuard& mark = mark_->Guard;
    mark.Export = "DllMain";
    mark.Loading = path;
    mark.Outer = current;
    current = &mark;
    Progressed(current);
}

TLoadingScope::~TLoadingScope() {
    current = mark_->Guard.Outer;
    Progressed(current);
}

bool Call(const char* exportName, const void* entry, std::uintptr_t first, std::uintptr_t second,
          std::uintptr_t third, std::uintptr_t& result, TFault& fault) {
    TGuard guard;
    guard.Export = exportName;
    guard.Entry = entry;
    guard.Fault = &fault;
    const std::uintptr_t args[3] = {first, second, third};
    return RunGuarded(guard, args, result);
}

LRESULT CallWindowProcedure(HMODULE plugin, WNDPROC procedure, bool unicode, HWND window,
                            UINT message, WPARAM wParam, LPARAM lParam) {
    TMessageCall call{procedure, unicode, window, message, wParam, lParam, 0};
    TFault fault;
    TGuard guard;
    guard.Export = WindowFaultWhere;
    guard.Entry = reinterpret_cast<const void*>(&DeliverMessage);
    guard.Owner = plugin;
    guard.Window = true;
    guard.Fault = &fault;
    const std::uintptr_t args[3] = {reinterpret_cast<std::uintptr_t>(&call), 0, 0};
    std::uintptr_t ignored = 0;
    // A fault of the plug-in ends the program here; one without a fatal-fault handler (or a
    // C++ exception of the program's own runtime that left it) answers 0.
    RunGuarded(guard, args, ignored);
    return call.Result;
}

}  // namespace pluginguard
