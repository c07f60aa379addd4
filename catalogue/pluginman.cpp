#include "catalogue/pluginman.h"

#include "base/pathparts.h"
#include "catalogue/pluginlinks.h"
#include "catalogue/pluginloader.h"
#include "catalogue/modulehold.h"
#include "catalogue/pluginwindows.h"
#include "guard/faultstack.h"
#include "support/cfile.h"

#include <algorithm>
#include <utility>

namespace {

// How often a module that changed between its check and its load is checked and tried again
// before it is left out; and how deep that goes now.
constexpr int ChangedModuleTries = 3;
int ChangedModuleDepth = 0;

const char* const ModuleMask = "*.cvp";
const char* const LinkFileMask = "*.cvl";

// After its library is given up, nothing of an item may be called any more.
void ForgetEntryPoints(TPluginItem& item) {
    item.InitPlugin = nullptr;
    item.ShowChildWindow = nullptr;
    item.ShowInfoDialog = nullptr;
    item.Features.ClientWindow = 0;
    item.Features.InfoDialog = 0;
}

// The short name of a plug-in, or its file's name when it has none.
std::string ShortNameOf(const TPluginItem& item) {
    return item.Info.ShortPluginName.empty() ? BaseName(item.FileName)
                                             : item.Info.ShortPluginName;
}

// The fault marker around a call of a plug-in's export, when fault records are kept: it
// stays behind if the plug-in ends the process in that call.
class TStepMarker {
public:
    TStepMarker(TPluginFaults* faults, const std::string& module, const char* step)
        : faults_(faults) {
        if (faults_ != nullptr) faults_->BeginStep(module, step);
    }
    ~TStepMarker() {
        if (faults_ != nullptr) faults_->EndStep();
    }
    TStepMarker(const TStepMarker&) = delete;
    TStepMarker& operator=(const TStepMarker&) = delete;

private:
    TPluginFaults* faults_;
};

}  // namespace

TPluginManager::TPluginManager(const std::string& folder, const CvpApplication* application,
                               const CvpScreen* screen, const std::string& userFolder)
    : Folder(SetTrailingBackslash(folder, false)),
      UserFolder(SetTrailingBackslash(userFolder, false)),
      Application(application),
      Screen(screen) {}

TPluginManager::~TPluginManager() {
    try {
        UnloadAll();
        ReleaseClosedLibraries();
    } catch (...) {
        // Nothing may leave a destructor; a library not freed stays loaded until the end.
    }
    // Libraries still in deferred_ have a window that refused to close: they stay loaded for
    // as long as the process runs, since freeing them would leave the window without code.
    for (TPluginLibrary& library : deferred_) (void)library.Release();
    for (TPluginLibrary& library : abandoned_) (void)library.Release();
}

bool TPluginManager::ScanFolder() {
    TChangeScope change(*this);
    if (!change.Begin()) return false;
    ReleaseClosedLibraries();
    skipped_.clear();
    // All modules lying in the folder first, then all modules named by its link files; then
    // the user's folder the same way.
    TPluginList found;
    FindModules(Folder, ModuleMask, &TPluginItem::FileName, found);
    FindModules(Folder, LinkFileMask, &TPluginItem::LinkFile, found);
    if (!UserFolder.empty() && !SamePath(UserFolder, Folder)) {
        FindModules(UserFolder, ModuleMask, &TPluginItem::FileName, found);
        FindModules(UserFolder, LinkFileMask, &TPluginItem::LinkFile, found);
    }
    // As found, before the loader fills in the module paths of link files.
    std::vector<std::string> foundAs;
    for (const TPluginItem& item : found)
        foundAs.push_back(item.LinkFile.empty() ? item.FileName : item.LinkFile);
    const std::vector<TLoadResult> results = LoadModules(found);
    for (std::size_t i = 0; i < found.size(); ++i) {
        TPluginItem& item = found[i];
        if (results[i])
            AddItem(std::move(item));
        else
            skipped_.push_back({foundAs[i], item.FileName, results[i], item.StartMicroseconds});
    }
    // What the stores keep of modules that are gone goes with them.
    if (faults_ != nullptr) faults_->Prune();
    if (probe_ != nullptr) probe_->Prune();
    Changed();
    return true;
}

void TPluginManager::FindModules(const std::string& folder, const char* mask,
                                 std::string TPluginItem::*path, TPluginList& found) {
    // No folder (the program's own path could not be spelled): nothing to find, and never
    // the current drive's root.
    if (folder.empty()) return;
    std::vector<std::string> names;
    FindFiles(folder, mask, names, true, false);
    for (const std::string& name : names) {
        TPluginItem item;
        item.*path = folder + "\\" + name;
        found.push_back(std::move(item));
    }
}

TLoadResult TPluginManager::LoadModule(TPluginItem& item) {
    TPluginList one;
    one.push_back(std::move(item));
    const TLoadResult result = LoadModules(one).front();
    item = std::move(one.front());
    return result;
}

std::vector<TLoadResult> TPluginManager::LoadModules(TPluginList& items) {
    const std::size_t count = items.size();
    std::vector<TLoadResult> results(count);
    std::vector<char> ready(count, 0);
    for (std::size_t i = 0; i < count; ++i)
        ready[i] = pluginloader::Check(items[i], faults_, results[i]) ? 1 : 0;
    // What is checked and tried is what is loaded: each file is held from before its stamp is
    // read until it is loaded (catalogue/modulehold.h).
    std::vector<TModuleHold> holds(count);
    for (std::size_t i = 0; i < count; ++i)
        if (ready[i]) holds[i].Take(items[i].FileName);

    // The modules to try in a probe first (each once, however many link files name it), and
    // the items that wait for each.
    std::vector<std::string> modules;
    std::vector<std::vector<std::size_t>> waiting;
    std::vector<char> waits(count, 0);
    for (std::size_t i = 0; i < count && probe_ != nullptr; ++i) {
        if (!ready[i] || probe_->Passed(items[i].FileName)) continue;
        auto same = std::find_if(modules.begin(), modules.end(), [&](const std::string& m) {
            return SamePath(m, items[i].FileName);
        });
        const std::size_t module = static_cast<std::size_t>(same - modules.begin());
        if (same == modules.end()) {
            modules.push_back(items[i].FileName);
            waiting.emplace_back();
        }
        waiting[module].push_back(i);
        waits[i] = 1;
    }

    const auto load = [&](std::size_t i) {
        TPluginItem& item = items[i];
        if (!holds[i].Unchanged()) {
            // Changed since it was checked (and tried): checked and tried again, never loaded
            // unprobed; one that keeps changing is left out.
            holds[i].Release();
            if (ChangedModuleDepth >= ChangedModuleTries) {
                results[i] = TLoadResult{};
                results[i].Outcome = TLoadOutcome::LoadRefused;
                return;
            }
            ++ChangedModuleDepth;
            results[i] = LoadModule(item);
            --ChangedModuleDepth;
            return;
        }
        results[i] = pluginloader::LoadChecked(item, faults_);
        holds[i].Release();
        if (results[i].Outcome == TLoadOutcome::Faulted) {
            abandoned_.push_back(std::move(item.Handle));
            ReportFault(item, results[i].FaultExport, results[i].Fault);
        }
    };
    // The items that need no probe are loaded in their order while the probes work; each that
    // waited is loaded as soon as its module passed.
    std::size_t next = 0;
    const auto loadNext = [&] {
        while (next < count && (!ready[next] || waits[next])) ++next;
        if (next == count) return false;
        load(next++);
        return true;
    };
    const auto answered = [&](std::size_t module, const pluginprobe::TProbeAnswer& answer) {
        using pluginprobe::TProbeVerdict;
        RecordProbeFailure(modules[module], answer);
        for (const std::size_t i : waiting[module]) {
            // Passed, or not tried since no probe could run: loaded as it would be without one.
            if (answer.Passed() || answer.Verdict == TProbeVerdict::NotRun) {
                load(i);
            } else if (answer.Verdict == TProbeVerdict::Answered) {
                results[i].Outcome = answer.Outcome;
                results[i].SystemError = answer.SystemError;
            } else {
                results[i].Outcome = TLoadOutcome::ProbeFailed;
                results[i].Fault.Code =
                    answer.Verdict == TProbeVerdict::Hung ? PluginHangCode : answer.Code;
            }
        }
    };
    if (!modules.empty()) probe_->Probe(modules, answered, loadNext);
    while (loadNext()) {
    }
    return results;
}

void TPluginManager::RecordProbeFailure(const std::string& module,
                                        const pluginprobe::TProbeAnswer& answer) {
    using pluginprobe::TProbeVerdict;
    TFaultRecord failure;
    failure.Module = module;
    failure.Probe = true;
    if (answer.Verdict == TProbeVerdict::Crashed) {
        failure.Where = answer.Where;
        failure.Code = answer.Code;
    } else if (answer.Verdict == TProbeVerdict::Hung) {
        failure.Where = answer.Where;
        failure.Code = PluginHangCode;
    } else if (answer.Verdict == TProbeVerdict::Ended) {
        failure.Where = ProbeFaultWhere;
    } else {
        return;
    }
    if (faults_ != nullptr) faults_->Record(module, failure.Where, failure.Code, true);
    probeFailures_.push_back(std::move(failure));
}

std::vector<TFaultRecord> TPluginManager::TakeProbeFailures() {
    return std::exchange(probeFailures_, {});
}

bool TPluginManager::BindExports(TPluginItem& item) {
    const char* faultExport = "";
    pluginguard::TFault fault;
    if (pluginloader::Bind(item, faultExport, fault)) return true;
    if (item.Faulted) ReportFault(item, faultExport, fault);
    return false;
}

int TPluginManager::AddItem(TPluginItem&& item) {
    Items.push_back(std::move(item));
    return Count() - 1;
}

void TPluginManager::InitAll() {
    for (int index = 0; index < Count(); ++index) {
        if (Supports(index, PluginFeature::ClientWindow)) InitItem(index);
    }
}

void TPluginManager::InitItem(int index) {
    TPluginItem& item = Items[index];
    if (item.Faulted) return;
    pluginguard::TFault fault;
    bool done = false;
    {
        const TStepMarker marker(faults_, item.FileName, CVP_NAME_INITPLUGIN);
        const TStartClock clock(item.StartMicroseconds);
        done = pluginbinding::CallInitPlugin(item.InitPlugin, Application, Screen, fault);
    }
    if (!done) ReportFault(item, CVP_NAME_INITPLUGIN, fault);
}

void TPluginManager::OpenPlugin(int index) {
    TPluginItem& item = Items[index];
    if (!item.Features.ClientWindow || item.Faulted) return;
    pluginguard::TFault fault;
    bool done = false;
    {
        const TStepMarker marker(faults_, item.FileName, CVP_NAME_SHOWCHILDWINDOW);
        done = pluginbinding::CallShowChildWindow(item.ShowChildWindow, fault);
    }
    if (!done) ReportFault(item, CVP_NAME_SHOWCHILDWINDOW, fault);
}

void TPluginManager::ShowPluginInfo(int index) {
    TPluginItem& item = Items[index];
    if (!item.Features.InfoDialog || item.Faulted) return;
    pluginguard::TFault fault;
    bool done = false;
    {
        const TStepMarker marker(faults_, item.FileName, CVP_NAME_SHOWINFODIALOG);
        done = pluginbinding::CallShowInfoDialog(item.ShowInfoDialog, fault);
    }
    if (!done) ReportFault(item, CVP_NAME_SHOWINFODIALOG, fault);
}

void TPluginManager::ReportFault(TPluginItem& item, const char* exportName,
                                 const pluginguard::TFault& fault) {
    item.Faulted = true;
    // A fault in one of the plug-in's own libraries is recorded with that library's name.
    const std::string place = faultstack::FaultPlace(exportName, fault.Address);
    if (faults_ != nullptr) faults_->Record(item.FileName, place, fault.Code);
    TPluginFaultReport report;
    report.ShortName = ShortNameOf(item);
    report.FileName = item.FileName;
    report.Export = exportName;
    report.Place = place;
    report.Fault = fault;
    if (OnPluginFault) OnPluginFault(report);
}

int TPluginManager::IndexOf(TPluginId id) const {
    if (!id) return -1;
    for (int index = 0; index < Count(); ++index)
        if (Items[static_cast<std::size_t>(index)].Id == id) return index;
    return -1;
}

int TPluginManager::IndexOfModule(HMODULE module) const {
    if (module == nullptr) return -1;
    for (int index = 0; index < Count(); ++index)
        if (Items[index].Handle.Get() == module) return index;
    return -1;
}

bool TPluginManager::Supports(int index, int feature) const {
    const TPluginFeatures& features = Items[index].Features;
    switch (feature) {
    case PluginFeature::ClientWindow: return features.ClientWindow != 0;
    case PluginFeature::InfoDialog: return features.InfoDialog != 0;
    default: return false;
    }
}

TPluginFeatures TPluginManager::GetFeatures(int index) const { return Items[index].Features; }

int TPluginManager::Count() const { return static_cast<int>(Items.size()); }

TPluginItem& TPluginManager::GetItem(int index) { return Items[index]; }

const TPluginItem& TPluginManager::GetItem(int index) const { return Items[index]; }

std::string TPluginManager::GetFileName(int index) const { return Items[index].FileName; }

std::string TPluginManager::GetLinkFile(int index) const { return Items[index].LinkFile; }

std::string TPluginManager::GetPluginName(int index) const {
    return Items[index].Info.PluginName;
}

bool TPluginManager::RemovePlugin(int index) {
    TChangeScope change(*this);
    if (!change.Begin()) return false;
    const std::string linkFile = GetLinkFile(index);
    const bool linkDeleted = RemoveAt(index);
    Changed();
    if (!linkDeleted) pluginlinks::ReportUndeletedLinkFiles({linkFile});
    return true;
}

bool TPluginManager::RemoveAt(int index) {
    ReleaseClosedLibraries();
    TPluginItem& item = Items[index];
    const bool linkDeleted = DeleteLinkFile(item);
    UnloadItem(item);
    DeleteItem(index);
    return linkDeleted;
}

TSwitchOffResult TPluginManager::SwitchOffPlugin(int index) {
    TChangeScope change(*this);
    if (!change.Begin()) return TSwitchOffResult::Refused;
    ReleaseClosedLibraries();
    TPluginItem& item = Items[index];
    const HMODULE module = item.Handle.Get();
    const bool shared = std::any_of(Items.begin(), Items.end(), [&](const TPluginItem& other) {
        return &other != &item && other.Handle.Get() == module;
    });
    // Closing lets its windows ask their user; the plug-in may still be wanted.
    if (module != nullptr && !shared && !item.Faulted &&
        !pluginwindows::CloseModuleWindows(MdiClient(), module))
        return TSwitchOffResult::WindowKept;
    if (faults_ != nullptr) faults_->SetDisabled(item.FileName, true);
    TSkippedModule skipped{item.LinkFile.empty() ? item.FileName : item.LinkFile, item.FileName,
                           TLoadResult{}, item.StartMicroseconds};
    skipped.Result.Outcome = TLoadOutcome::SwitchedOff;
    UnloadItem(item);
    DeleteItem(index);
    skipped_.push_back(std::move(skipped));
    Changed();
    return TSwitchOffResult::Done;
}

bool TPluginManager::DeleteLinkFile(const TPluginItem& item) {
    return item.LinkFile.empty() || pluginlinks::DeleteLinkFile(item.LinkFile);
}

void TPluginManager::UnloadItem(TPluginItem& item) {
    // Freeing a faulted plug-in would run its code again (its detach, its windows' closing).
    if (item.Faulted && item.Handle) abandoned_.push_back(std::move(item.Handle));
    if (item.Handle) ReleaseLibrary(item);
    ForgetEntryPoints(item);
}

void TPluginManager::DeleteItem(int index) { Items.erase(Items.begin() + index); }

void TPluginManager::UnloadAll() {
    for (TPluginItem& item : Items) UnloadItem(item);
}

bool TPluginManager::Clear() {
    TChangeScope change(*this);
    if (!change.Begin()) return false;
    ReleaseClosedLibraries();
    UnloadAll();
    Items.clear();
    Changed();
    return true;
}

void TPluginManager::ReleaseClosedLibraries() {
    const HWND client = MdiClient();
    std::erase_if(deferred_, [client](const TPluginLibrary& library) {
        return pluginwindows::ModuleWindows(client, library.Get()).empty();
    });
}

void TPluginManager::ReleaseLibrary(TPluginItem& holder) {
    const HMODULE module = holder.Handle.Get();
    const bool heldElsewhere = std::any_of(Items.begin(), Items.end(), [&](const TPluginItem& item) {
        return &item != &holder && item.Handle.Get() == module;
    });
    if (heldElsewhere || pluginwindows::CloseModuleWindows(MdiClient(), module)) {
        holder.Handle.Reset();
    } else {
        deferred_.push_back(std::move(holder.Handle));
    }
}

void TPluginManager::Changed() {
    if (OnChange) OnChange();
}

HWND TPluginManager::MdiClient() const {
    return Application != nullptr ? Application->MdiClient : nullptr;
}
