/*
 * Connects a plug-in catalogue to its fault store, probe and answer memory, and turns reported
 * faults and load refusals into message boxes. Install does the wiring: the objects belong to the
 * handling object, while the catalogue gets bare pointers to them. Faults the catalogue reports
 * arrive through its callbacks; those that nothing took reach the process-wide exception filter,
 * which passes a plug-in's fault to the same routine as the guard's fatal faults. The remaining
 * functions find the store through the main form, name a module, and build texts.
 */
#include "shell/pluginfaultui.h"

#include "base/pathparts.h"
#include "guard/faultstack.h"
#include "guard/pluginguard.h"
#include "guard/windowguard.h"
#include "dialogs/pluginnotices.h"
#include "shell/CallerUnit1.h"
#include "shell/programend.h"
#include "base/programfiles.h"
#include "support/cfile.h"
#include "toolkit/form.h"

namespace {

// Set once, when Install registers the filter; null means that no filter was registered before it.
LPTOP_LEVEL_EXCEPTION_FILTER previousFilter = nullptr;

void ShowFaultBox(const std::string& shortName, const std::string& fileName,
                  const std::string& where) {
    // Testing HandleAllocated first keeps Handle from being asked of a form without a window; the
    // box then has no owner.
    const HWND owner = MainForm != nullptr && MainForm->HandleAllocated() ? MainForm->Handle()
                                                                          : nullptr;
    const std::string title = ApplicationTitle();
    MessageBoxA(owner, PluginFaultText(shortName, fileName, where).c_str(), title.c_str(),
                MB_OK | MB_ICONSTOP);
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
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    programend::AfterFault(pluginguard::TFatalFault{
        culprit, pluginguard::WhereIn(culprit), record.ExceptionCode,
        faultstack::OwnLibraryAt(record.ExceptionAddress)});
}

}  // namespace

TPluginFaults* ProgramFaults() {
    return MainForm != nullptr ? MainForm->FaultHandling().Faults() : nullptr;
}

void DescribePluginModule(HMODULE module, std::string& fileName, std::string& shortName) {
    // Without a catalogue the index is -1 as well, so the module itself is asked for its path.
    const int index = PluginManager ? PluginManager->IndexOfModule(module) : -1;
    if (index >= 0) {
        const TPluginItem& item = PluginManager->GetItem(index);
        fileName = item.FileName;
        shortName = ShortNameOrFile(item.Info.ShortPluginName, fileName);
    } else {
        char path[MAX_PATH] = {};
        const DWORD length = GetModuleFileNameA(module, path, MAX_PATH);
        // A result equal to MAX_PATH means a truncated path, which is dropped rather than passed
        // on as a wrong file name.
        fileName = length > 0 && length < MAX_PATH ? path : "";
        shortName = ShortNameOrFile("", fileName);
    }
}

void TPluginFaultHandling::Install(TPluginManager& manager) {
    faults_ = std::make_unique<TPluginFaults>(ApplicationTitle());
    manager.SetFaults(faults_.get());
    // The program itself is the probe. Without a path to start it by (one that the ANSI code
    // page cannot spell), modules are loaded without one, as before there was a probe.
    const std::string program = ExecutablePath();
    probe_ = program.empty() ? nullptr : std::make_unique<TPluginProbe>(program, ApplicationTitle());
    manager.SetProbe(probe_.get());
    answers_ = std::make_unique<TProbeAnswerMemory>(ApplicationTitle());
    manager.SetAnswerMemory(answers_.get());
    manager.OnPluginFault = [](const TPluginFaultReport& report) {
        // An empty Place falls back to the name of the export, so the last line reads "<export>:
        // <kind of fault>".
        ShowFaultBox(report.ShortName, report.FileName,
                     (report.Place.empty() ? std::string(report.Export) : report.Place) + ": " +
                         FaultKindText(report.Fault.Code));
        // Runs only after the user has closed the box, which dispatches messages meanwhile; hence
        // MainForm is tested here again.
        if (MainForm != nullptr) MainForm->ShowFaultedPluginsOff();
    };
    manager.OnLoadRefused = [this](const std::string& shortName, const TSkippedModule& skipped) {
        const HWND owner = MainForm != nullptr && MainForm->HandleAllocated() ? MainForm->Handle()
                                                                              : nullptr;
        ShowLoadRefusal(owner, shortName, skipped, faults_.get());
    };
    // The static runs this block once per process, however often Install is called. Registering
    // the filter twice would make it its own predecessor, and a fault outside plug-ins would
    // recurse without end.
    static const bool installed = [] {
        pluginguard::Install();
        programend::Prepare();
        windowguard::Install();
        pluginguard::SetFatalFaultHandler(&programend::AfterFault);
        previousFilter = SetUnhandledExceptionFilter(&OnUnhandledFault);
        return true;
    }();
    (void)installed;
}

std::string PluginFaultText(const std::string& shortName, const std::string& fileName,
                            const std::string& where) {
    // The escapes are the German quotation marks in Windows-1252, as the ANSI message box expects
    // them.
    return "Das Plugin \x84" + shortName + "\x93 (" + FileNamePart(fileName) +
           ") hat einen Fehler verursacht und wurde deaktiviert.\r\n\r\n" + where;
}

// The high bit tells that the key is down at this moment; the other bits are masked out.
bool StartWithoutPlugins() { return (GetAsyncKeyState(VK_SHIFT) & 0x8000) != 0; }

std::string WithoutPluginsCaption(const std::string& title) { return title + " (ohne Plugins)"; }
