#include "shell/pluginfaultui.h"

#include "base/pathparts.h"
#include "catalogue/faultstack.h"
#include "catalogue/pluginguard.h"
#include "catalogue/pluginprobe.h"
#include "shell/CallerUnit1.h"
#include "support/cfile.h"
#include "toolkit/form.h"

#include <memory>

namespace {

std::unique_ptr<TPluginFaults> faults;
std::unique_ptr<TPluginProbe> probe;
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

void ShowFaultBox(const std::string& shortName, const std::string& fileName,
                  const std::string& where) {
    const HWND owner = MainForm != nullptr && MainForm->HandleAllocated() ? MainForm->Handle()
                                                                          : nullptr;
    const std::string title = ApplicationTitle();
    MessageBoxA(owner, PluginFaultText(shortName, fileName, where).c_str(), title.c_str(),
                MB_OK | MB_ICONSTOP);
}

// A plug-in's fault that the program cannot safely go on after (one in its window, under the
// system's message dispatch or a modal loop): the program records the fault, saves its layout,
// names the plug-in and ends.
[[noreturn]] void EndAfterPluginFault(const pluginguard::TFatalFault& fault) {
    // A second fault while the first is handled (the layout's saving or the message reached
    // a broken window): the record is written already.
    static LONG entered = 0;
    if (InterlockedExchange(&entered, 1) != 0) ExitProcess(PluginFaultExitCode);
    if (PluginManager) {
        const int index = PluginManager->IndexOfModule(fault.Module);
        if (index >= 0) PluginManager->GetItem(index).Faulted = true;
    }
    std::string fileName;
    std::string shortName;
    DescribePluginModule(fault.Module, fileName, shortName);
    if (faults && !fileName.empty()) faults->Record(fileName, fault.Where, fault.Code);
    if (faults) faults->DropMarker();  // the record says why the program ends
    if (MainForm != nullptr && MainForm->HandleAllocated()) MainForm->WriteLayout();
    ShowFaultBox(shortName, fileName, fault.Where);
    ExitProcess(PluginFaultExitCode);
}

// The last chance for a fault that nothing took: one raised while a plug-in's window
// procedure ran outside any call of its exports. It is the plug-in's when the plug-in's code
// comes first on the stack; the program's own otherwise, which takes the standard crash path.
LONG WINAPI OnUnhandledFault(EXCEPTION_POINTERS* info) {
    const HMODULE culprit =
        info->ContextRecord != nullptr
            ? faultstack::Examine(*info->ContextRecord, nullptr).Culprit
            : nullptr;
    if (culprit == nullptr)
        return previousFilter != nullptr ? previousFilter(info) : EXCEPTION_CONTINUE_SEARCH;
    EndAfterPluginFault(pluginguard::TFatalFault{culprit, pluginguard::WhereIn(culprit),
                                                 info->ExceptionRecord->ExceptionCode});
}

}  // namespace

TPluginFaults* ProgramFaults() { return faults.get(); }

void DescribePluginModule(HMODULE module, std::string& fileName, std::string& shortName) {
    const int index = PluginManager ? PluginManager->IndexOfModule(module) : -1;
    if (index >= 0) {
        const TPluginItem& item = PluginManager->GetItem(index);
        fileName = item.FileName;
        shortName = item.Info.ShortPluginName;
    } else {
        char path[MAX_PATH] = {};
        const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
        fileName = length > 0 && length < MAX_PATH ? path : "";
    }
    if (shortName.empty()) shortName = FileNamePart(fileName);
}

void InstallPluginFaultHandling(TPluginManager& manager) {
    faults = std::make_unique<TPluginFaults>(ApplicationTitle());
    manager.SetFaults(faults.get());
    // The program itself is the probe. Without a path to start it by (one that the ANSI code
    // page cannot spell), modules are loaded without one, as before there was a probe.
    const std::string program = ExecutablePath();
    probe = program.empty() ? nullptr : std::make_unique<TPluginProbe>(program, ApplicationTitle());
    manager.SetProbe(probe.get());
    manager.OnPluginFault = [](const TPluginFaultReport& report) {
        ShowFaultBox(report.ShortName, report.FileName, report.Export);
    };
    static const bool installed = [] {
        pluginguard::Install();
        pluginguard::SetFatalFaultHandler(&EndAfterPluginFault);
        previousFilter = SetUnhandledExceptionFilter(&OnUnhandledFault);
        return true;
    }();
    (void)installed;
}

std::string PluginFaultText(const std::string& shortName, const std::string& fileName,
                            const std::string& where) {
    return "Das Plugin \x84" + shortName + "\x93 (" + FileNamePart(fileName) +
           ") hat einen Fehler verursacht und wurde deaktiviert.\r\n\r\n" + where;
}

bool StartWithoutPlugins() { return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0; }

std::string WithoutPluginsCaption(const std::string& title) { return title + " (ohne Plugins)"; }
