#include "shell/pluginfaultui.h"

#include "shell/CallerUnit1.h"
#include "toolkit/form.h"

#include <memory>

namespace {

std::unique_ptr<TPluginFaults> faults;
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/:");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void ShowFaultBox(const std::string& shortName, const std::string& fileName,
                  const std::string& where) {
    const HWND owner = MainForm != nullptr && MainForm->HandleAllocated() ? MainForm->Handle()
                                                                          : nullptr;
    const std::string title = ApplicationTitle();
    MessageBoxA(owner, PluginFaultText(shortName, fileName, where).c_str(), title.c_str(),
                MB_OK | MB_ICONSTOP);
}

#if defined(_WIN64)
// The first module on the faulting thread's stack that is a catalogued plug-in: the frames are
// unwound from the fault's context, so that a fault in a library the plug-in called (or a C++
// exception raised by the plug-in's runtime) is still laid at the plug-in's door.
int PluginOnStack(const CONTEXT& faulting) {
    CONTEXT context = faulting;
    for (int depth = 0; depth < 64 && context.Rip != 0; ++depth) {
        HMODULE module = nullptr;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCSTR>(context.Rip), &module);
        if (const int index = PluginManager->IndexOfModule(module); index >= 0) return index;
        DWORD64 base = 0;
        PRUNTIME_FUNCTION function = RtlLookupFunctionEntry(context.Rip, &base, nullptr);
        if (function == nullptr) {
            // A leaf function: the return address is on top of the stack.
            context.Rip = *reinterpret_cast<DWORD64*>(context.Rsp);
            context.Rsp += sizeof(DWORD64);
        } else {
            void* handlerData = nullptr;
            DWORD64 establisher = 0;
            RtlVirtualUnwind(UNW_FLAG_NHANDLER, base, context.Rip, function, &context,
                             &handlerData, &establisher, nullptr);
        }
    }
    return -1;
}
#endif

// The plug-in a fault happened in: by its code address, and on x86_64 by the frames below it.
int FaultingPlugin(const EXCEPTION_POINTERS& info) {
    if (!PluginManager) return -1;
    HMODULE module = nullptr;
    GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        static_cast<LPCSTR>(info.ExceptionRecord->ExceptionAddress), &module);
    const int index = PluginManager->IndexOfModule(module);
#if defined(_WIN64)
    if (index < 0 && info.ContextRecord != nullptr) return PluginOnStack(*info.ContextRecord);
#endif
    return index;
}

// The last chance for a fault that no guard and no handler took: one raised while a plug-in's
// window procedure ran. Jumping back across the system's message dispatch is not safe, so the
// program records the fault, saves its layout, names the plug-in and ends.
LONG WINAPI OnUnhandledFault(EXCEPTION_POINTERS* info) {
    static LONG entered = 0;
    const DWORD code = info->ExceptionRecord->ExceptionCode;
    const bool fatal = pluginguard::IsFatal(code) || code == pluginguard::CppExceptionCode;
    const int index = fatal ? FaultingPlugin(*info) : -1;
    if (index < 0) return previousFilter != nullptr ? previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
    // A second fault while the first is handled (the layout's saving or the message reached
    // a broken window): the record is written already.
    if (InterlockedExchange(&entered, 1) != 0) ExitProcess(PluginFaultExitCode);
    TPluginItem& item = PluginManager->GetItem(index);
    item.Faulted = true;
    if (faults) faults->Record(item.FileName, WindowFaultWhere, code);
    const std::string shortName = item.Info.ShortPluginName;
    const std::string fileName = item.FileName;
    if (MainForm != nullptr && MainForm->HandleAllocated()) MainForm->WriteLayout();
    ShowFaultBox(shortName.empty() ? NameOf(fileName) : shortName, fileName, WindowFaultWhere);
    ExitProcess(PluginFaultExitCode);
}

}  // namespace

TPluginFaults* ProgramFaults() { return faults.get(); }

void InstallPluginFaultHandling(TPluginManager& manager) {
    faults = std::make_unique<TPluginFaults>(ApplicationTitle());
    manager.SetFaults(faults.get());
    manager.OnPluginFault = [](const TPluginFaultReport& report) {
        ShowFaultBox(report.ShortName, report.FileName, report.Export);
    };
    static const bool installed = [] {
        pluginguard::Install();
        previousFilter = SetUnhandledExceptionFilter(&OnUnhandledFault);
        return true;
    }();
    (void)installed;
}

std::string PluginFaultText(const std::string& shortName, const std::string& fileName,
                            const std::string& where) {
    return "Das Plugin \x84" + shortName + "\x93 (" + NameOf(fileName) +
           ") hat einen Fehler verursacht und wurde deaktiviert.\r\n\r\n" + where;
}

bool StartWithoutPlugins() { return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0; }

std::string WithoutPluginsCaption(const std::string& title) { return title + " (ohne Plugins)"; }
