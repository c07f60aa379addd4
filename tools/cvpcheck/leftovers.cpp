#include "cvpcheck/leftovers.h"

#include "catalogue/pluginwindows.h"
#include "cvpcheck/checkhost.h"
#include "cvpcheck/worker.h"

#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace cvpcheck {

namespace {

// How long the unloaded module's timers are waited for.
constexpr int TimerWaitMs = 1500;

struct TRange {
    std::uintptr_t Start = 0;
    std::uintptr_t End = 0;
    bool Holds(std::uintptr_t address) const { return address >= Start && address < End; }
};

// The loaded image of module: from its base over SizeOfImage.
TRange ImageRange(HMODULE module) {
    TRange range;
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    range.Start = reinterpret_cast<std::uintptr_t>(base);
    range.End = range.Start + nt->OptionalHeader.SizeOfImage;
    return range;
}

void AddTree(HWND window, std::vector<HWND>& windows) {
    windows.push_back(window);
    EnumChildWindows(window, CollectWindow, reinterpret_cast<LPARAM>(&windows));
}

// Every window of this process: top-level ones, message-only ones, and their descendants.
std::vector<HWND> ProcessWindows() {
    std::vector<HWND> all;
    EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&all));
    std::vector<HWND> tops;
    for (HWND window : all) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId()) tops.push_back(window);
    }
    for (HWND window = FindWindowExA(HWND_MESSAGE, nullptr, nullptr, nullptr); window != nullptr;
         window = FindWindowExA(HWND_MESSAGE, window, nullptr, nullptr)) {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        if (process == GetCurrentProcessId()) tops.push_back(window);
    }
    std::vector<HWND> windows;
    for (HWND top : tops) AddTree(top, windows);
    return windows;
}

std::uintptr_t Procedure(HWND window) {
    return static_cast<std::uintptr_t>(IsWindowUnicode(window) ? GetWindowLongPtrW(window, GWLP_WNDPROC)
                                                                : GetWindowLongPtrA(window, GWLP_WNDPROC));
}

// The address at which a thread started (its Win32 start address); 0 when unknown.
std::uintptr_t StartAddress(DWORD thread) {
    using TQuery = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
    static const auto query = reinterpret_cast<TQuery>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationThread")));
    const TKernelHandle handle(OpenThread(THREAD_QUERY_INFORMATION, FALSE, thread));
    std::uintptr_t start = 0;
    if (query == nullptr || !handle) return 0;
    constexpr int ThreadQuerySetWin32StartAddress = 9;
    if (query(handle.Get(), ThreadQuerySetWin32StartAddress, &start, sizeof start, nullptr) != 0) return 0;
    return start;
}

std::string ModuleOf(std::uintptr_t address) {
    HMODULE module = nullptr;
    char path[MAX_PATH] = "";
    if (address == 0 ||
        !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(address), &module)) {
        return {};
    }
    GetModuleFileNameA(module, path, MAX_PATH);
    const char* name = std::max(std::strrchr(path, '\\'), std::strrchr(path, '/'));
    return name != nullptr ? name + 1 : path;
}

long ProbeGdiObjects() {
    // The handle table of this system takes a handle's index alone (its upper word 0); this is
    // used only where GetGuiResources gives nothing.
    long count = 0;
    for (std::uintptr_t index = 1; index < 0x10000; ++index) {
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0) ++count;
    }
    return count;
}


// Whether window's code or class lies in image.
bool InImage(HWND window, const TRange& image) {
    return image.Holds(Procedure(window)) ||
           image.Holds(static_cast<std::uintptr_t>(GetClassLongPtrA(window, GCLP_HMODULE))) ||
           image.Holds(static_cast<std::uintptr_t>(GetClassLongPtrA(window, GCLP_WNDPROC)));
}

// Windows whose code was in the library: each would crash the host at its next message. Made
// harmless before anything runs the messages again.
void EndWindowsLeft(const TRange& image, std::vector<std::string>& details) {
    for (HWND window : ProcessWindows()) {
        if (!IsWindow(window) || !InImage(window, image)) continue;
        details.push_back("a window is left (" + Describe(window) + "): destroy every window of the "
                          "plug-in before its library goes (at the latest in DLL_PROCESS_DETACH)");
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&DefWindowProcA));
        DestroyWindow(window);
    }
}

// Window classes still registered, with the plug-in's instance or the host's.
void UnregisterClassesLeft(const std::set<std::string>& classes, HMODULE module, const TRange& image,
                           std::vector<std::string>& details) {
    for (const std::string& name : classes) {
        WNDCLASSEXA info{};
        info.cbSize = sizeof info;
        for (HINSTANCE instance : {reinterpret_cast<HINSTANCE>(module), GetModuleHandleA(nullptr)}) {
            if (GetClassInfoExA(instance, name.c_str(), &info) &&
                image.Holds(reinterpret_cast<std::uintptr_t>(info.lpfnWndProc))) {
                details.push_back("the window class \"" + name + "\" is still registered: "
                                  "UnregisterClassA it in DLL_PROCESS_DETACH (reserved == NULL)");
                UnregisterClassA(name.c_str(), instance);
            }
        }
    }
}

// Threads started since the module was loaded that still run.
void NameThreadsLeft(const std::set<DWORD>& before, const TRange& image, std::vector<std::string>& details) {
    for (const DWORD thread : ProcessThreads()) {
        if (before.count(thread) != 0 || thread == GetCurrentThreadId()) continue;
        const std::uintptr_t start = StartAddress(thread);
        const std::string owner = ModuleOf(start);
        // The system's own pool threads (the loader's, the thread pool's) are not the plug-in's.
        if (!image.Holds(start) && (owner == "ntdll.dll" || owner.empty())) continue;
        char text[64];
        std::snprintf(text, sizeof text, "a thread (%lu) still runs, started ", static_cast<unsigned long>(thread));
        details.push_back(text + (image.Holds(start) ? std::string("in the plug-in's code, which is gone")
                                                      : "in " + owner) +
                          ": end the plug-in's threads and wait for them before it is unloaded");
    }
}

// Timers whose procedure lay in the library: they fire into code that is gone.
void KillTimersLeft(const TRange& image, std::vector<std::string>& details) {
    const DWORD start = GetTickCount();
    std::set<std::pair<HWND, UINT_PTR>> timers;
    while (GetTickCount() - start < static_cast<DWORD>(TimerWaitMs)) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            // A timer procedure of the library; or any thread timer with a procedure, since the
            // check has none left running by now (Wine hands a handle of its own in lParam, not
            // the procedure's address).
            const bool pluginTimer = message.message == WM_TIMER && message.lParam != 0 &&
                                     (image.Holds(static_cast<std::uintptr_t>(message.lParam)) || message.hwnd == nullptr);
            if (pluginTimer) {
                if (timers.insert({message.hwnd, message.wParam}).second) {
                    details.push_back("a timer (SetTimer with a TIMERPROC of the plug-in) still runs: "
                                      "KillTimer it before the library is unloaded");
                }
                KillTimer(message.hwnd, message.wParam);
                continue;
            }
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
}

}  // namespace

TObjectCounts CountObjects() {
    TObjectCounts counts;
    counts.Gdi = static_cast<long>(GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS));
    counts.User = static_cast<long>(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS));
    if (counts.Gdi == 0 && counts.User == 0) {
        // A process with windows always has both: this system does not count them.
        counts.Gdi = ProbeGdiObjects();
        counts.User = static_cast<long>(ProcessWindows().size());
        counts.Method = " (the system gives no counts: GDI objects probed, windows counted as USER objects)";
    }
    return counts;
}

TCheckResult TWorker::CheckUnload() {
    TCheckResult result{"unload"};
    if (faulted_) {
        result.State = TState::Skip;
        result.Summary = "not run: a plug-in that faulted stays loaded in the host";
        return result;
    }
    const HMODULE module = item_.Handle.Get();
    const TRange image = ImageRange(module);
    // The classes of every window it has: those must be gone after unloading too.
    for (HWND window : ProcessWindows()) {
        if (InImage(window, image)) RememberClass(window);
    }
    // As the host unloads it: its MDI children are asked to close first.
    Calling("WM_CLOSE");
    if (!pluginwindows::CloseModuleWindows(host_.Client(), module)) {
        for (HWND window : pluginwindows::ModuleWindows(host_.Client(), module)) {
            SendMessageA(host_.Client(), WM_MDIDESTROY, reinterpret_cast<WPARAM>(window), 0);
        }
    }
    host_.Pump(30);

    Calling("DllMain");
    item_.Handle.Reset();
    HMODULE still = nullptr;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, options_.Path.c_str(), &still)) {
        result.Details.push_back("the library stays loaded after FreeLibrary: it holds a reference on itself "
                                 "(GetModuleHandleEx without ..._UNCHANGED_REFCOUNT, LoadLibrary of itself)");
    }
    EndWindowsLeft(image, result.Details);
    UnregisterClassesLeft(classes_, module, image, result.Details);
    NameThreadsLeft(threadsBefore_, image, result.Details);
    KillTimersLeft(image, result.Details);
    result.State = result.Details.empty() ? TState::Pass : TState::Fail;
    result.Summary = result.Details.empty() ? "nothing of the plug-in is left after FreeLibrary"
                                            : "something of the plug-in outlives its library";
    return result;
}

}  // namespace cvpcheck
