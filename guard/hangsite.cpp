#include "guard/hangsite.h"

#include "guard/faultstack.h"

#include <algorithm>
#include <cstring>

namespace hangsite {

namespace {

// The inner part of the stack that is copied: where a hanging call's frames lie, with the
// program's frames that called it.
constexpr std::size_t CopiedMost = 192 * 1024;
constexpr int CallsMost = 32;
constexpr int FramesMost = 512;

// What is read while the thread is held.
struct TSnapshot {
    CONTEXT Context{};
    std::uintptr_t Stack = 0;       // the held thread's stack pointer
    std::uintptr_t CopyStart = 0;   // where the copy of the stack from there begins
    std::size_t Copied = 0;
    pluginguard::TRunningCall Calls[CallsMost];
    int CallCount = 0;
    // The copy keeps the stack's alignment to 16 bytes, which the unwinding of saved vector
    // registers may rely on.
    alignas(16) unsigned char Copy[CopiedMost + 16];
};

// The calling thread's stack base, read from its information block.
std::uintptr_t OwnStackBase() {
    std::uintptr_t base = 0;
#if defined(__x86_64__)
    __asm__("movq %%gs:0x08, %0" : "=r"(base));
#else
    __asm__("movl %%fs:0x04, %0" : "=r"(base));
#endif
    return base;
}

std::uintptr_t StackPointer(const CONTEXT& context) {
#if defined(__x86_64__)
    return context.Rsp;
#else
    return context.Esp;
#endif
}

// Runs while the thread is held: plain memory reads only.
void CopyStack(const TWatchedThread& thread, TSnapshot& shot) {
    const std::uintptr_t stack = StackPointer(shot.Context);
    if (stack < thread.StackLow() || stack >= thread.StackBase()) return;
    shot.Stack = stack;
    shot.Copied = std::min<std::uintptr_t>(thread.StackBase() - stack, CopiedMost);
    shot.CopyStart = reinterpret_cast<std::uintptr_t>(shot.Copy) + (stack & 15);
    std::memcpy(reinterpret_cast<void*>(shot.CopyStart), reinterpret_cast<const void*>(stack),
                shot.Copied);
}

// Holds the thread for its registers, the inner part of its stack and its guarded calls.
bool Take(const TWatchedThread& thread, TSnapshot& shot) {
    if (SuspendThread(thread.Handle()) == static_cast<DWORD>(-1)) return false;
    // The context is read only once the thread has in fact stopped; so is the rest.
    shot.Context.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
    const bool taken = GetThreadContext(thread.Handle(), &shot.Context) != FALSE;
    if (taken) {
        CopyStack(thread, shot);
        shot.CallCount = pluginguard::ReadCalls(thread.Calls(), shot.Calls, CallsMost);
    }
    ResumeThread(thread.Handle());
    return taken;
}

#if defined(__x86_64__)

// Addresses into the held thread's stack, in registers that the last step restored from the
// copy (or that the thread held), moved to the same place in the copy.
void MoveIntoCopy(CONTEXT& context, const TSnapshot& shot) {
    DWORD64* const registers[] = {&context.Rax, &context.Rcx, &context.Rdx, &context.Rbx,
                                  &context.Rsp, &context.Rbp, &context.Rsi, &context.Rdi,
                                  &context.R8,  &context.R9,  &context.R10, &context.R11,
                                  &context.R12, &context.R13, &context.R14, &context.R15};
    for (DWORD64* value : registers)
        if (*value >= shot.Stack && *value - shot.Stack < shot.Copied)
            *value = *value - shot.Stack + shot.CopyStart;
}

HMODULE Culprit(TSnapshot& shot) {
    const HMODULE program = GetModuleHandleW(nullptr);
    CONTEXT& context = shot.Context;
    for (int frame = 0; frame < FramesMost; ++frame) {
        const HMODULE module = faultstack::ModuleAt(reinterpret_cast<const void*>(context.Rip));
        if (module == program) return nullptr;
        if (faultstack::IsPluginModule(module)) return module;
        if (shot.Copied == 0) return nullptr;
        MoveIntoCopy(context, shot);
        if (!faultstack::StepOutOf(context) || context.Rsp >= shot.CopyStart + shot.Copied)
            return nullptr;
    }
    return nullptr;
}

#else

// The plug-in of the code at address, when it is one.
HMODULE PluginAt(std::uintptr_t address) {
    const HMODULE module = faultstack::ModuleAt(reinterpret_cast<const void*>(address));
    return faultstack::IsPluginModule(module) ? module : nullptr;
}

HMODULE Culprit(TSnapshot& shot) {
    if (shot.Copied == 0) return PluginAt(shot.Context.Eip);
    CONTEXT context = shot.Context;
    context.Esp = static_cast<DWORD>(shot.CopyStart);
    return faultstack::Examine(context, reinterpret_cast<const void*>(shot.CopyStart + shot.Copied))
        .Culprit;
}

#endif

const char* WhereIn(const TSnapshot& shot, HMODULE plugin) {
    for (int i = 0; i < shot.CallCount; ++i) {
        const pluginguard::TRunningCall& call = shot.Calls[i];
        if (call.Loading != nullptr) continue;
        const HMODULE called = call.Plugin != nullptr ? call.Plugin : faultstack::ModuleAt(call.Entry);
        if (called == plugin) return call.Export;
    }
    return pluginguard::WindowFaultWhere;
}

}  // namespace

TWatchedThread TWatchedThread::Current() {
    TWatchedThread thread;
    thread.thread_.Reset(OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT |
                                        THREAD_QUERY_INFORMATION,
                                    FALSE, GetCurrentThreadId()));
    thread.stackBase_ = OwnStackBase();
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(reinterpret_cast<const void*>(thread.stackBase_ - 1), &region,
                     sizeof region) != 0)
        thread.stackLow_ = reinterpret_cast<std::uintptr_t>(region.AllocationBase);
    thread.calls_ = pluginguard::CallsOfThisThread();
    thread.progress_ = pluginguard::ProgressOfThisThread();
    return thread;
}

THangSite Examine(const TWatchedThread& thread) {
    if (!thread || GetThreadId(thread.Handle()) == GetCurrentThreadId()) return {};
    TSnapshot shot;
    if (!Take(thread, shot)) return {};
    // Inside the loader: no look up of a module may be made, the loader's lock is held.
    if (shot.CallCount > 0 && shot.Calls[0].Loading != nullptr)
        return THangSite{nullptr, shot.Calls[0].Export, shot.Calls[0].Loading};
    const HMODULE plugin = Culprit(shot);
    if (plugin == nullptr) return {};
    return THangSite{plugin, WhereIn(shot, plugin), nullptr};
}

}  // namespace hangsite
