// Which plug-in a thread that has stopped answering is running in, read by another thread off
// the stopped thread's own stack.
//
// The thread is held only for as long as it takes to read its registers, to copy the inner
// part of its stack and to read its guarded calls; nothing that may take a lock is called
// meanwhile (no allocation, no loader call: the held thread may own the heap's or the loader's
// lock). The copy is examined after the thread runs again, by the rules of a fault
// (guard/faultstack.h): the first code on the stack that is a plug-in's or the program's
// decides; runtime and system code between is passed. On x86_64 the copy is unwound by the
// platform's unwind data, addresses into the stack moved into the copy at each step; on
// 32-bit x86 it is read word by word.
#pragma once

#include "guard/pluginguard.h"
#include "base/handles.h"

#include <windows.h>

#include <cstdint>

namespace hangsite {

// A thread as another thread looks at it.
class TWatchedThread {
public:
    // The calling thread; an empty one when the system gives no handle to it.
    static TWatchedThread Current();

    explicit operator bool() const { return static_cast<bool>(thread_); }
    HANDLE Handle() const { return thread_.Get(); }
    // Its stack: from the bottom of its reservation to its base.
    std::uintptr_t StackLow() const { return stackLow_; }
    std::uintptr_t StackBase() const { return stackBase_; }
    pluginguard::TCallChain Calls() const { return calls_; }
    // How many guarded calls and loadings it began and ended (pluginguard::TCallProgress).
    unsigned long Progress() const {
        return progress_ != nullptr ? progress_->load(std::memory_order_relaxed) : 0;
    }
    pluginguard::TCallProgress ProgressCounter() const { return progress_; }

private:
    TKernelHandle thread_;
    std::uintptr_t stackLow_ = 0;
    std::uintptr_t stackBase_ = 0;
    pluginguard::TCallChain calls_ = nullptr;
    pluginguard::TCallProgress progress_ = nullptr;
};

struct THangSite {
    // The plug-in whose code the thread runs; null when the program's own code comes first on
    // its stack, or no plug-in's code is there.
    HMODULE Plugin = nullptr;
    // The export of the plug-in's innermost guarded call on the thread, "Fenster" for its
    // window procedure, or "DllMain" while its module is being loaded.
    const char* Where = "";
    // The module file being loaded, when the thread is inside the loading of one (Plugin is
    // then null: the loader hands out no module while it holds its lock, which the thread
    // does, so that the stack is not walked); else null.
    const char* Loading = nullptr;
};

// Looks at thread from the calling thread (never the thread itself). A thread inside the
// loading of a module is named by the module's file, without a look at its stack. The copy of the stack
// lies on the caller's stack: give it a quarter of a megabyte more than it needs otherwise.
THangSite Examine(const TWatchedThread& thread);

}  // namespace hangsite
