// The fault guard around calls into plug-in code. It sits at the boundary between the program
// and the plug-in, as a frame-based exception handler of its own between the program's frame
// and the plug-in's: the plug-in's own handlers, and the system's below it, see every exception
// first, so that a plug-in that handles a processor exception itself (IsBadReadPtr, __try,
// its runtime's try..except, a vectored handler of its own) is not disturbed. Only what reaches
// the boundary unhandled is looked at, and then blamed by code (guard/faultstack.h):
//   - the called plug-in's own fault, with nothing but its code and plain runtime calls
//     between the fault and the boundary: the stack is unwound to the boundary (the plug-in's
//     unwind handlers run), the floating-point state is restored, and the call answers false;
//     the program goes on;
//   - a plug-in's fault anywhere else (under a window procedure, a message loop or dialog of
//     the system, a callback into the program, or in another plug-in's code): the program
//     cannot safely go on; the fatal-fault handler records the guilty plug-in and ends it;
//   - the program's own fault (its code comes first on the stack): not taken; the program's
//     standard crash path applies.
// C++ exceptions of GCC-built plug-ins: on x86_64 they travel as structured exceptions and are
// caught at the boundary when the path is plain; on 32-bit x86 they cannot pass a frame without
// unwind tables and the plug-in's runtime calls abort(). abort() of the C runtime that the
// program shares (msvcrt.dll, which MinGW-built plug-ins use) counts inside a guarded call and
// is judged the same way; other runtimes' abort() ends the process as they define.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace pluginguard {

// The code recorded for a C++ exception of GCC's runtime that left the plug-in.
constexpr DWORD CppExceptionCode = 0x20474343;
// The code recorded when the plug-in's runtime ended the call with abort().
constexpr DWORD AbortCode = 0x40000015;  // STATUS_FATAL_APP_EXIT

// What ended a guarded call.
struct TFault {
    DWORD Code = 0;                 // exception code, or one of the two codes above
    const void* Address = nullptr;  // where the exception was raised; null for abort()
};

// A plug-in's fault that the program cannot go on after.
struct TFatalFault {
    HMODULE Module = nullptr;  // the guilty plug-in
    // The export whose call was running in it, "Fenster" (its window) or "Thread" (a thread
    // of its own, with no call of the program's running).
    const char* Where = "";
    DWORD Code = 0;
    // The plug-in's own library (one it brought, outside the Windows folder) whose code
    // faulted, or null when the plug-in's own code or the system's did.
    HMODULE Library = nullptr;
};

// Records the fault, tells the user and ends the program; must not return. Without one (the
// default) such a fault takes the standard crash path.
using TFatalFaultHandler = void (*)(const TFatalFault&);
void SetFatalFaultHandler(TFatalFaultHandler handler);

// Installs the abort() hook and asks the system to let exceptions in window procedures that
// it called back reach the program's handlers; once per process. Call does it itself.
void Install();

// The export of module whose guarded call is running on this thread (the innermost one), else
// "Fenster" on the thread the plug-ins' windows belong to (the first one that called a
// plug-in) and "Thread" on any other: what a fault in module is recorded under.
const char* WhereIn(HMODULE module);

// What a thread that is no plug-in's window thread records a fault under.
inline constexpr char ThreadFaultWhere[] = "Thread";
// What a fault on the plug-ins' window thread, outside any export, is recorded under.
inline constexpr char WindowFaultWhere[] = "Fenster";

// The floating-point control words: the x87 control word and MXCSR.
struct TFpControl {
    unsigned short X87 = 0;
    unsigned int Sse = 0;
    bool operator==(const TFpControl&) const = default;
};
TFpControl ReadFpControl();
void SetFpControl(const TFpControl& control);
// The program's control words, with every floating-point exception masked, as the first
// guarded call of the process found them: what each call into a plug-in starts with.
TFpControl ProgramFpControl();

// Keeps the calling thread's control words across code that may change them (a library's
// DllMain while it is loaded): they are put back when it goes.
class TFpControlKeeper {
public:
    TFpControlKeeper() : saved_(ReadFpControl()) {}
    ~TFpControlKeeper() { SetFpControl(saved_); }
    TFpControlKeeper(const TFpControlKeeper&) = delete;
    TFpControlKeeper& operator=(const TFpControlKeeper&) = delete;

private:
    TFpControl saved_;
};

// Told when a guarded call returned with other control words than the program's it started
// with (they are put back regardless): what the export (or "Fenster") left. One per process;
// null for none, the default.
using TFpChangeObserver = void (*)(const char* exportName, const TFpControl& left);
void SetFpChangeObserver(TFpChangeObserver observer);

// The plug-in whose guarded call is the innermost one running on this thread, or null.
HMODULE CalledPlugin();

// A guarded call running on a thread, as a watchdog of another thread reads it.
struct TRunningCall {
    const char* Export = "";
    const void* Entry = nullptr;
    HMODULE Plugin = nullptr;     // the plug-in called when Entry is not its code, else null
    const char* Loading = nullptr;  // the module file being loaded (TLoadingScope), else null
};

// Marks the loading of a plug-in's module file on the calling thread for as long as it lives,
// as a call of "DllMain" among the thread's guarded calls (a watchdog sees the file, which the
// loader does not hand out as a module while it holds its lock), and keeps the thread's
// floating-point control words across it. path must stay while the scope lives.
class TLoadingScope {
public:
    explicit TLoadingScope(const char* path);
    ~TLoadingScope();
    TLoadingScope(const TLoadingScope&) = delete;
    TLoadingScope& operator=(const TLoadingScope&) = delete;

private:
    struct TMark;  // the scope's entry among the thread's calls
    std::unique_ptr<TMark> mark_;
    TFpControlKeeper fpControl_;
};

// The calling thread's guarded calls, for a watchdog of another thread (ReadCalls).
using TCallChain = const void*;
TCallChain CallsOfThisThread();

// Counts the calling thread's guarded calls and loadings as each begins and ends, for a
// watchdog of another thread: the same count read twice, some time apart, means that the
// thread spent all that time in one call (or in none). Valid while the thread lives.
using TCallProgress = const std::atomic<unsigned long>*;
TCallProgress ProgressOfThisThread();
// The calling thread's progress count and its innermost guarded call, as a watcher in another
// process reads them from memory both processes map (a file mapping): kept up to date by plain
// stores as each call and loading begins and ends, so that a thread that holds the process
// heap's or the loader's lock still shows where it is. The layout is the same in both
// processes (the watcher is the program itself).
struct TCallBoard {
    // Odd while the calls below are being written, even once they are in place.
    std::atomic<unsigned long> Sequence;
    // The thread's progress count (ProgressOfThisThread) after the last change.
    std::atomic<unsigned long> Progress;
    // The innermost call: its entry and the plug-in called when the entry is not its code
    // (TRunningCall), both 0 when no call runs.
    std::atomic<std::uint64_t> Entry;
    std::atomic<std::uint64_t> Plugin;
    char Export[32];             // ended by a zero; "DllMain" while a module is loaded
    char Loading[MAX_PATH];      // the module file being loaded, else empty
};
static_assert(std::atomic<unsigned long>::is_always_lock_free &&
              std::atomic<std::uint64_t>::is_always_lock_free);
// From now on the calling thread's calls are shown on board as well; null stops that. The board
// must stay while it is set.
void ShowCallsOfThisThread(TCallBoard* board);

// The board as its thread left it last, copied out of it by the watcher.
struct TBoardCopy {
    unsigned long Progress = 0;
    std::uint64_t Entry = 0;
    std::uint64_t Plugin = 0;
    char Export[32] = {};
    char Loading[MAX_PATH] = {};
    bool InCall() const { return Entry != 0 || Plugin != 0 || Loading[0] != '\0'; }
};
// False when the board changed while it was read (try again).
bool ReadBoard(const TCallBoard& board, TBoardCopy& copy);

// Copies up to max of the calls of chain, the innermost first, and answers how many. It only
// reads memory (no lock, no allocation), so that it may run while the chain's thread is held
// suspended, which it must be: the calls change as the thread runs.
int ReadCalls(TCallChain chain, TRunningCall* calls, int max);

// Calls entry, the export exportName of a plug-in, with up to three arguments in the plug-in
// calling convention (EAX, EDX, ECX on 32-bit x86; the first three arguments on x86_64) under
// the guard. True when it returned, with what it left in EAX/RAX in result; false when a fault
// of that plug-in ended it, which fault then describes.
bool Call(const char* exportName, const void* entry, std::uintptr_t first, std::uintptr_t second,
          std::uintptr_t third, std::uintptr_t& result, TFault& fault);

// Calls procedure, the window procedure of a window of plugin (or of a library the plug-in
// brought), with a message under the guard, in the character set the window speaks. A fault
// that the procedure leaves unhandled is fatal there (it happened under the system's message
// dispatch): the fatal-fault handler ends the program. The control words are put back after
// each message.
LRESULT CallWindowProcedure(HMODULE plugin, WNDPROC procedure, bool unicode, HWND window,
                            UINT message, WPARAM wParam, LPARAM lParam);

// The same for an entry without arguments.
inline bool Call(const char* exportName, const void* entry, std::uintptr_t& result,
                 TFault& fault) {
    return Call(exportName, entry, 0, 0, 0, result, fault);
}

}  // namespace pluginguard
