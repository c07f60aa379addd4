// What the frame does about faulty plug-ins: the fault store and the probe of its catalogue,
// the message that names a plug-in after its fault, the last-chance handler that attributes a
// fault in a plug-in's window to it, and the start without plug-ins.
#pragma once

#include "catalogue/pluginman.h"
#include "probe/pluginprobe.h"

#include <windows.h>

#include <memory>
#include <string>

// The exit code of a program ended by a fault in a plug-in's window.
constexpr UINT PluginFaultExitCode = 3;
// The exit code of a program ended by the user after a plug-in hung (shell/hangwatch.h).
constexpr UINT PluginHangExitCode = 4;

// The fault store and the probe of the frame's catalogue; the frame holds one, which must
// outlive the catalogue.
class TPluginFaultHandling {
public:
    TPluginFaultHandling() = default;
    TPluginFaultHandling(const TPluginFaultHandling&) = delete;
    TPluginFaultHandling& operator=(const TPluginFaultHandling&) = delete;

    // Creates the fault store of the application's title (anew for each catalogue) and the
    // probe that new and changed modules are tried in (the program itself, started as a
    // probe: probe/pluginprobe.h), and the memory of the modules' answers beside the probe's
    // (probe/probememory.h), hands them to the catalogue, shows the fault message for every
    // fault the catalogue reports, and installs the handler for faults in plug-in windows.
    void Install(TPluginManager& manager);
    // Null before Install.
    TPluginFaults* Faults() const { return faults_.get(); }

private:
    std::unique_ptr<TPluginFaults> faults_;
    std::unique_ptr<TPluginProbe> probe_;
    std::unique_ptr<TProbeAnswerMemory> answers_;
};

// The fault store of the program, kept below the application's key: the main window's (null
// before it installed its fault handling, and without a main window).
TPluginFaults* ProgramFaults();

// The text of the fault message: "Das Plugin „<name>“ (<file>) hat einen Fehler verursacht und
// wurde deaktiviert." and, on a line of its own after an empty one, where it faulted.
std::string PluginFaultText(const std::string& shortName, const std::string& fileName,
                            const std::string& where);

// The path and short name of a plug-in module that faulted or hangs: from the catalogue when
// it is there (which does not change while a plug-in holds the window thread), else (a module
// being bound, or one whose library stays for a window) from the module; the short name is the
// file's name when there is none.
void DescribePluginModule(HMODULE module, std::string& fileName, std::string& shortName);

// True when Shift is held down: the program starts without plug-ins.
bool StartWithoutPlugins();
// The caption while the program runs without plug-ins.
std::string WithoutPluginsCaption(const std::string& title);
