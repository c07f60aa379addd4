#include "guard/faultstack.h"

#include "base/pathparts.h"

#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <cwchar>

namespace faultstack {

namespace {

enum class TKind { Unknown, Plugin, Program, Runtime, System, Own };

bool StartsWithNoCase(const wchar_t* text, const wchar_t* prefix) {
    const std::size_t length = std::wcslen(prefix);
    return std::wcslen(text) >= length &&
           CompareStringOrdinal(text, static_cast<int>(length), prefix, static_cast<int>(length),
                                TRUE) == CSTR_EQUAL;
}

// The system's C and C++ runtimes and the kernel libraries below them.
bool IsRuntimeName(const wchar_t* name) {
    static const wchar_t* const Names[] = {L"ntdll.dll", L"kernel32.dll", L"kernelbase.dll",
                                           L"msvcrt.dll", L"ucrtbase.dll"};
    static const wchar_t* const Prefixes[] = {L"msvcr", L"msvcp", L"vcruntime"};
    for (const wchar_t* runtime : Names)
        if (CompareStringOrdinal(name, -1, runtime, -1, TRUE) == CSTR_EQUAL) return true;
    for (const wchar_t* prefix : Prefixes)
        if (StartsWithNoCase(name, prefix)) return true;
    return false;
}

// True when path lies in folder or below it.
bool IsInFolder(const wchar_t* path, const wchar_t* folder) {
    const std::size_t length = std::wcslen(folder);
    return length > 0 && StartsWithNoCase(path, folder) &&
           (folder[length - 1] == L'\\' || path[length] == L'\\');
}

TKind KindOf(HMODULE module) {
    if (module == nullptr) return TKind::Unknown;
    if (module == GetModuleHandleW(nullptr)) return TKind::Program;
    if (IsPluginModule(module)) return TKind::Plugin;
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return TKind::System;
    const wchar_t* slash = std::wcsrchr(path, L'\\');
    if (IsRuntimeName(slash != nullptr ? slash + 1 : path)) return TKind::Runtime;
    wchar_t windows[MAX_PATH];
    const UINT windowsLength = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (windowsLength > 0 && windowsLength < MAX_PATH && IsInFolder(path, windows))
        return TKind::System;
    return TKind::Own;
}

// The frames of a walk, from the fault outward: who is to blame, and whether the path is
// plain.
class TWalk {
public:
    // blameOnly: the walk may stop as soon as the culprit is known.
    explicit TWalk(bool blameOnly) : blameOnly_(blameOnly) {}

    // Takes the next frame's module; faulting: the frame of the faulting instruction, which
    // may lie outside every module (a call through a bad pointer). False when the walk need
    // not go on.
    bool Visit(HMODULE module, bool faulting) {
        if (module != lastModule_ || module == nullptr) {
            lastModule_ = module;
            lastKind_ = KindOf(module);
        }
        const TKind kind = lastKind_;
        if (!decided_) {
            if (kind == TKind::Plugin) {
                culprit_ = module;
                decided_ = true;
            } else if (kind == TKind::Program) {
                decided_ = true;
            }
        }
        const bool plain = kind == TKind::Plugin || kind == TKind::Runtime || kind == TKind::Own ||
                           (faulting && kind == TKind::Unknown);
        if (!plain) plain_ = false;
        return !(decided_ && (blameOnly_ || !plain_));
    }
    void ReachedEnd() { reachedEnd_ = true; }
    bool Plain() const { return plain_; }
    TFaultSite Site() const { return TFaultSite{culprit_, plain_ && reachedEnd_}; }

private:
    bool blameOnly_;
    bool decided_ = false;
    bool plain_ = true;
    bool reachedEnd_ = false;
    HMODULE culprit_ = nullptr;
    HMODULE lastModule_ = nullptr;
    TKind lastKind_ = TKind::Unknown;
};


// The thread's information block, through its pointer to itself (read directly: the compiler's
// view of NtCurrentTeb() takes the segment read for an access outside an array).
const NT_TIB& ThreadBlock() {
    const NT_TIB* self = nullptr;
#if defined(__x86_64__)
    __asm__("movq %%gs:0x30, %0" : "=r"(self));
#else
    __asm__("movl %%fs:0x18, %0" : "=r"(self));
#endif
    return *self;
}

// True when address lies in the thread's stack: between the bottom of its reservation (a
// stack that overflowed lies below the limit the thread block gives) and its base.
bool InStack(std::uintptr_t address) {
    const NT_TIB& tib = ThreadBlock();
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(static_cast<const char*>(tib.StackBase) - 1, &region, sizeof region) == 0)
        return false;
    return address >= reinterpret_cast<std::uintptr_t>(region.AllocationBase) &&
           address < reinterpret_cast<std::uintptr_t>(tib.StackBase);
}

#if defined(__x86_64__)

// True when the code at address is the probing write of GCC's stack probe (___chkstk_ms,
// which a plug-in links statically and which has no unwind data): "orq $0, (%rcx)", followed
// by the next page's step or by the probe's end ("pop %rax; pop %rcx; ret"). The probe has
// pushed RCX and RAX above its caller's return address.
bool IsStackProbe(DWORD64 address) {
    static const unsigned char Probe[] = {0x48, 0x83, 0x09, 0x00};
    static const unsigned char NextPage[] = {0x48, 0x2D, 0x00, 0x10, 0x00, 0x00};
    static const unsigned char End[] = {0x58, 0x59, 0xC3};
    const auto* code = reinterpret_cast<const unsigned char*>(address);
    if (ModuleAt(code) == nullptr || std::memcmp(code, Probe, sizeof Probe) != 0) return false;
    return std::memcmp(code + sizeof Probe, NextPage, sizeof NextPage) == 0 ||
           std::memcmp(code + sizeof Probe, End, sizeof End) == 0;
}

// One frame outward by the platform's unwind data; a function without any is a leaf, whose
// return address is on top of the stack (GCC's stack probe keeps two registers above it).
// False when there is no frame further out, or the step did not move outward (which bounds a
// walk by the stack's size).
bool StepOut(CONTEXT& context) {
    const DWORD64 from = context.Rsp;
    DWORD64 base = 0;
    PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &base, nullptr);
    if (function == nullptr) {
        if (!InStack(context.Rsp)) return false;
        const DWORD64 pushed = IsStackProbe(context.Rip) ? 2 * sizeof(DWORD64) : 0;
        context.Rip = *reinterpret_cast<const DWORD64*>(context.Rsp + pushed);
        context.Rsp += pushed + sizeof(DWORD64);
    } else {
        void* handlerData = nullptr;
        DWORD64 establisher = 0;
        RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, context.Rip, function, &context, &handlerData,
                         &establisher, nullptr);
    }
    return context.Rip != 0 && context.Rsp > from && InStack(context.Rsp);
}

#else

// The loaded modules' address ranges, read once per walk: the stack is read word by word, and
// most words are no code address.
class TModuleRanges {
public:
    TModuleRanges() {
        // One walk at a time reads them; a second thread that faults meanwhile waits a little,
        // then asks the system word by word.
        for (int round = 0; round < 100 && busy_.test_and_set(std::memory_order_acquire); ++round)
            Sleep(1);
        owned_ = true;
        static HMODULE modules[MaxModules];
        DWORD needed = 0;
        if (!K32EnumProcessModules(GetCurrentProcess(), modules, sizeof modules, &needed)) return;
        count_ = static_cast<int>(std::min<DWORD>(needed / sizeof(HMODULE), MaxModules));
        for (int i = 0; i < count_; ++i) {
            const auto base = reinterpret_cast<std::uintptr_t>(modules[i]);
            const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
            const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
            ranges_[i] = TRange{base, base + nt->OptionalHeader.SizeOfImage, modules[i]};
        }
        std::sort(ranges_, ranges_ + count_,
                  [](const TRange& a, const TRange& b) { return a.Begin < b.Begin; });
        ready_ = true;
    }
    ~TModuleRanges() {
        if (owned_) busy_.clear(std::memory_order_release);
    }
    TModuleRanges(const TModuleRanges&) = delete;
    TModuleRanges& operator=(const TModuleRanges&) = delete;

    HMODULE Find(std::uintptr_t address) const {
        if (!ready_) return ModuleAt(reinterpret_cast<const void*>(address));
        const TRange* const first = ranges_;
        const TRange* next = std::upper_bound(
            first, first + count_, address,
            [](std::uintptr_t a, const TRange& r) { return a < r.Begin; });
        if (next == first) return nullptr;
        const TRange& range = next[-1];
        return address < range.End ? range.Module : nullptr;
    }

private:
    struct TRange {
        std::uintptr_t Begin;
        std::uintptr_t End;
        HMODULE Module;
    };
    static constexpr int MaxModules = 1024;
    static inline std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
    static inline TRange ranges_[MaxModules];
    static inline int count_ = 0;
    bool owned_ = false;
    bool ready_ = false;
};

// True when address follows a call instruction of one of the forms a compiler emits.
bool FollowsCall(std::uintptr_t address, HMODULE module) {
    if (address < reinterpret_cast<std::uintptr_t>(module) + 0x1000 + 7) return false;
    const auto* code = reinterpret_cast<const unsigned char*>(address);
    const auto modrm = [](unsigned char byte, unsigned char mod) {
        return (byte & 0xF8) == mod && (byte & 7) != 4;  // reg field 2 (call); no SIB byte
    };
    return code[-5] == 0xE8 ||                                            // call rel32
           (code[-6] == 0xFF && code[-5] == 0x15) ||                      // call [abs32]
           (code[-2] == 0xFF && (code[-1] & 0xF8) == 0xD0) ||             // call reg
           (code[-2] == 0xFF && modrm(code[-1], 0x10) && (code[-1] & 7) != 5) ||  // call [reg]
           (code[-3] == 0xFF && modrm(code[-2], 0x50)) ||                 // call [reg+disp8]
           (code[-6] == 0xFF && modrm(code[-5], 0x90)) ||                 // call [reg+disp32]
           (code[-3] == 0xFF && code[-2] == 0x14) ||                      // call [sib]
           (code[-4] == 0xFF && code[-3] == 0x54) ||                      // call [sib+disp8]
           (code[-7] == 0xFF && code[-6] == 0x94);                        // call [sib+disp32]
}

#endif

}  // namespace

HMODULE ModuleAt(const void* address) {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module))
        return nullptr;
    return module;
}

bool IsPluginModule(HMODULE module) {
    return module != nullptr && GetProcAddress(module, "GetCvpPluginType") != nullptr;
}

HMODULE OwnLibraryAt(const void* address) {
    const HMODULE module = ModuleAt(address);
    return KindOf(module) == TKind::Own ? module : nullptr;
}

std::string FaultPlace(const std::string& where, const void* address) {
    const HMODULE library = address != nullptr ? OwnLibraryAt(address) : nullptr;
    char path[MAX_PATH] = {};
    const DWORD length = library != nullptr ? GetModuleFileNameA(library, path, MAX_PATH) : 0;
    if (length == 0 || length >= MAX_PATH) return where;
    return where + " (in " + FileNamePart(path) + ")";
}

#if defined(__x86_64__)

TFaultSite Examine(const CONTEXT& fault, const void* end) {
    TWalk walk(end == nullptr);
    CONTEXT context = fault;
    for (bool faulting = true;; faulting = false) {
        if (end != nullptr && context.Rsp >= reinterpret_cast<DWORD64>(end)) {
            walk.ReachedEnd();
            break;
        }
        if (!walk.Visit(ModuleAt(reinterpret_cast<const void*>(context.Rip)), faulting)) break;
        if (!StepOut(context)) break;
    }
    return walk.Site();
}

bool StepOutOf(CONTEXT& context) { return StepOut(context); }

#else

TFaultSite Examine(const CONTEXT& fault, const void* end) {
    // The walk is for the culprit only: words that earlier calls left in the frames' unwritten
    // buffers can pass for return addresses, so that the path is judged by the faulting code
    // alone here (the guard adds what it saw of the thread's message dispatch).
    TWalk walk(true);
    const NT_TIB& tib = ThreadBlock();
    auto word = reinterpret_cast<const std::uintptr_t*>(fault.Esp);
    const auto* stop = static_cast<const std::uintptr_t*>(end != nullptr ? end : tib.StackBase);
    if (!InStack(fault.Esp) || stop > static_cast<const std::uintptr_t*>(tib.StackBase))
        return walk.Site();
    bool going = walk.Visit(ModuleAt(reinterpret_cast<const void*>(fault.Eip)), true);
    const bool plainFault = walk.Plain();
    const TModuleRanges ranges;
    for (; going && word < stop; ++word) {
        const HMODULE module = ranges.Find(*word);
        if (module != nullptr && FollowsCall(*word, module)) going = walk.Visit(module, false);
    }
    return TFaultSite{walk.Site().Culprit, plainFault};
}

#endif

}  // namespace faultstack
