#include "catalogue/pluginman.h"

#include "base/pathparts.h"
#include "catalogue/pluginlinks.h"
#include "catalogue/pluginloader.h"
#include "catalogue/modulehold.h"
#include "catalogue/pluginwindows.h"
#include "base/exception.h"
#include "catalogue/pluginfolders.h"
#include "guard/faultstack.h"
#include "support/cfile.h"
#include "base/starttrace.h"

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
    const std::vector<TLoadResult> results = LoadModules(found, true);
    for (std::size_t i = 0; i < found.size(); ++i) {
        TPluginItem& item = found[i];
        if (results[i])
            AddItem(std::move(item));
        else
            skipped_.push_back({foundAs[i], item.FileName, results[i], item.StartMicroseconds});
    }
    // What the stores keep of modules that are gone goes with them.
    {
        const starttrace::TTally tally(starttrace::TKind::Prune);
        if (faults_ != nullptr) faults_->Prune();
        if (probe_ != nullptr) probe_->Prune(found.size());
        if (answers_ != nullptr) answers_->Prune(found.size());
    }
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
        item.Listed = path == &TPluginItem::FileName;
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

// The loading of a list of modules (LoadModules), its steps and what they share.
class TPluginManager::TModuleLoad {
public:
    TModuleLoad(TPluginManager& owner, TPluginList& items, bool fromMemory)
        : owner_(owner),
          items_(items),
          fromMemory_(fromMemory),
          count_(items.size()),
          results_(count_),
          ready_(count_, 0),
          waits_(count_, 0),
          holds_(count_) {}

    std::vector<TLoadResult> Run() {
        CheckAndHold();
        GroupForProbes();
        if (!modules_.empty())
            owner_.probe_->Probe(
                modules_,
                [this](std::size_t module, const pluginprobe::TProbeAnswer& answer) {
                    Answered(module, answer);
                },
                [this] { return LoadNext(); });
        while (LoadNext()) {
        }
        return std::move(results_);
    }

private:
    // Checks every item; what is checked and tried is what is loaded: each file is held from
    // before its stamp is read until it is loaded (catalogue/modulehold.h).
    // One that loads on demand is catalogued from what is remembered of it, where it can be,
    // and neither held nor loaded: its file is the one whose headers passed when it was last
    // loaded, and they are checked again at its first use (LoadAtFirstUse), with its own
    // libraries, which may have changed meanwhile.
    void CheckAndHold() {
        for (std::size_t i = 0; i < count_; ++i) {
            TPluginItem& item = items_[i];
            ready_[i] = pluginloader::CheckPlace(item, owner_.faults_, results_[i]) ? 1 : 0;
            if (ready_[i] && fromMemory_) {
                const starttrace::TTally tally(starttrace::TKind::Memory);
                const TStartClock clock(item.StartMicroseconds);
                if (owner_.CatalogueFromMemory(item, results_[i])) {
                    ready_[i] = 0;
                    continue;
                }
            }
            if (ready_[i] && !pluginloader::CheckHeaders(item, results_[i], &folderFiles_))
                ready_[i] = 0;
        }
        const starttrace::TTally tally(starttrace::TKind::Hold);
        for (std::size_t i = 0; i < count_; ++i)
            if (ready_[i]) holds_[i].Take(items_[i].FileName);
    }

    // The modules to try in a probe first (each once, however many link files name it), and
    // the items that wait for each.
    void GroupForProbes() {
        TModuleTrial* const probe = owner_.probe_;
        for (std::size_t i = 0; i < count_ && probe != nullptr; ++i) {
            if (!ready_[i] || probe->Passed(items_[i].FileName)) continue;
            const auto same = std::find_if(modules_.begin(), modules_.end(),
                                           [&](const std::string& module) {
                                               return SamePath(module, items_[i].FileName);
                                           });
            const std::size_t module = static_cast<std::size_t>(same - modules_.begin());
            if (same == modules_.end()) {
                modules_.push_back(items_[i].FileName);
                waiting_.emplace_back();
            }
            waiting_[module].push_back(i);
            waits_[i] = 1;
        }
    }

    void Load(std::size_t i) {
        TPluginItem& item = items_[i];
        if (!holds_[i].Unchanged()) {
            holds_[i].Release();
            results_[i] = LoadAgain(item);
            return;
        }
        results_[i] = pluginloader::LoadChecked(item, owner_.faults_);
        {
            const starttrace::TTally tally(starttrace::TKind::Hold);
            holds_[i].Release();
        }
        if (results_[i].Outcome == TLoadOutcome::Faulted) {
            owner_.abandoned_.push_back(std::move(item.Handle));
            owner_.ReportFault(item, results_[i].FaultExport, results_[i].Fault);
        } else if (results_[i].Loaded()) {
            const starttrace::TTally tally(starttrace::TKind::Memory);
            owner_.KeepAnswers(item);
        }
    }

    // Changed since it was checked (and tried): checked and tried again, never loaded
    // unprobed; one that keeps changing is left out.
    TLoadResult LoadAgain(TPluginItem& item) {
        if (ChangedModuleDepth >= ChangedModuleTries) {
            TLoadResult refused;
            refused.Outcome = TLoadOutcome::LoadRefused;
            return refused;
        }
        ++ChangedModuleDepth;
        const TLoadResult result = owner_.LoadModule(item);
        --ChangedModuleDepth;
        return result;
    }

    // The items that need no probe are loaded in their order while the probes work; each that
    // waited is loaded as soon as its module passed.
    bool LoadNext() {
        while (next_ < count_ && (!ready_[next_] || waits_[next_])) ++next_;
        if (next_ == count_) return false;
        Load(next_++);
        return true;
    }

    void Answered(std::size_t module, const pluginprobe::TProbeAnswer& answer) {
        using pluginprobe::TProbeVerdict;
        owner_.RecordProbeFailure(modules_[module], answer);
        for (const std::size_t i : waiting_[module]) {
            // Passed and loads on demand: catalogued from the probe's answers, at a scan.
            if (answer.Passed() && answer.HasAnswers && fromMemory_ &&
                owner_.LoadsOnDemand(items_[i].FileName, answer.Answers.OnDemand) &&
                holds_[i].Unchanged()) {
                const starttrace::TTally tally(starttrace::TKind::Memory);
                if (owner_.CatalogueFromProbe(items_[i], answer.Answers, results_[i])) {
                    holds_[i].Release();
                    continue;
                }
            }
            // Passed, or not tried since no probe could run: loaded as it would be without one.
            if (answer.Passed() || answer.Verdict == TProbeVerdict::NotRun) {
                Load(i);
            } else if (answer.Verdict == TProbeVerdict::Answered) {
                results_[i].Outcome = answer.Outcome;
                results_[i].SystemError = answer.SystemError;
            } else {
                results_[i].Outcome = TLoadOutcome::ProbeFailed;
                results_[i].Fault.Code =
                    answer.Verdict == TProbeVerdict::Hung ? PluginHangCode : answer.Code;
            }
        }
    }

    TPluginManager& owner_;
    TPluginList& items_;
    const bool fromMemory_;
    const std::size_t count_;
    std::vector<TLoadResult> results_;
    std::vector<char> ready_;  // checked: to be loaded
    std::vector<char> waits_;  // waits for its module's probe
    std::vector<TModuleHold> holds_;
    moduleneeds::TFolderFiles folderFiles_;          // where the own libraries are looked for
    std::vector<std::string> modules_;               // the modules to try, each once
    std::vector<std::vector<std::size_t>> waiting_;  // by module: the items waiting for it
    std::size_t next_ = 0;                           // the next item LoadNext looks at
};

std::vector<TLoadResult> TPluginManager::LoadModules(TPluginList& items, bool fromMemory) {
    return TModuleLoad(*this, items, fromMemory).Run();
}

bool TPluginManager::LoadsOnDemand(const std::string& module, bool asks) const {
    const TLoadChoice choice = faults_ != nullptr ? faults_->LoadChoice(module) : TLoadChoice::Module;
    return choice == TLoadChoice::OnDemand || (choice == TLoadChoice::Module && asks);
}

bool TPluginManager::LoadsOnDemand(const std::string& module) const {
    TModuleAnswers answers;
    const bool asks = answers_ != nullptr && answers_->Recall(module, answers)
                          ? answers.OnDemand
                          : AsksForLoadOnDemand(module);
    return LoadsOnDemand(module, asks);
}

bool TPluginManager::CatalogueFromMemory(TPluginItem& item, TLoadResult& result) const {
    TModuleAnswers answers;
    if (answers_ == nullptr || !answers_->Recall(item.FileName, answers) ||
        !LoadsOnDemand(item.FileName, answers.OnDemand))
        return false;
    answers.GiveTo(item);
    item.OnDemand = item.NotLoaded = true;
    result.Outcome = item.PluginType == CVP_TYPE_PLUGIN ? TLoadOutcome::Catalogued
                                                        : TLoadOutcome::CataloguedOtherType;
    return true;
}

bool TPluginManager::CatalogueFromProbe(TPluginItem& item, const TModuleAnswers& probed,
                                        TLoadResult& result) {
    if (answers_ == nullptr) return false;
    TModuleAnswers answers = probed;
    answers.Icon = {};
    if (!LoadsOnDemand(item.FileName, answers.OnDemand)) return false;
    // Remembered for the file as it was tried, which is held still.
    answers_->Keep(item.FileName, answers);
    answers.GiveTo(item);
    item.OnDemand = item.NotLoaded = true;
    result.Outcome = item.PluginType == CVP_TYPE_PLUGIN ? TLoadOutcome::Catalogued
                                                        : TLoadOutcome::CataloguedOtherType;
    return true;
}

void TPluginManager::KeepAnswers(TPluginItem& item) {
    if (answers_ == nullptr) return;
    TModuleAnswers now = TModuleAnswers::Of(item);
    TModuleAnswers kept;
    // Remembered for the file as it is: its version value is the one remembered.
    const bool known = answers_->Recall(item.FileName, kept);
    now.OnDemand = known ? kept.OnDemand : AsksForLoadOnDemand(item.FileName);
    // The icon read from the same file stays with the answers.
    if (known) now.Icon = std::move(kept.Icon);
    item.OnDemand = LoadsOnDemand(item.FileName, now.OnDemand);
    if (!known || !(kept == now)) answers_->Keep(item.FileName, now);
}

void TPluginManager::RememberIcon(TPluginId id, TModuleIcon icon) {
    TPluginItem* item = Find(id);
    if (item == nullptr || !item->NotLoaded || icon.Size <= 0 ||
        icon.Image.size() > TModuleIcon::MaxImage)
        return;
    if (answers_ != nullptr) answers_->KeepIcon(item->FileName, icon);
    item->Icon = std::move(icon);
}

bool TPluginManager::EnsureLoaded(TPluginId id) {
    TPluginItem* item = Find(id);
    if (item == nullptr) return false;
    if (!item->NotLoaded) return true;
    // Not while a change runs, and none begins meanwhile: the probe, a fault's box or the
    // plug-in's own code may run a message loop while it is loaded.
    TChangeScope change(*this);
    if (!change.Begin()) return false;
    return LoadAtFirstUse(*item);
}

bool TPluginManager::LoadAtFirstUse(TPluginItem& item) {
    // Loaded as a new item of the same module, so that the catalogued one stays whole in the
    // list until the load is over; it then takes over the library and the answers.
    TPluginItem trial;
    trial.FileName = item.FileName;
    trial.LinkFile = item.LinkFile;
    const TLoadResult result = LoadModule(trial);
    if (trial.Faulted) {
        // Reported (LoadModule); its library stays with the abandoned ones. The views show it
        // off at once: the frame's own notice of the fault came while this change ran.
        item.Faulted = true;
        Changed();
        return false;
    }
    if (!result.Loaded()) {
        RefuseAtFirstUse(item, result, trial.StartMicroseconds);
        return false;
    }
    const TModuleAnswers answers = TModuleAnswers::Of(trial);
    const bool changed = !(answers == TModuleAnswers::Of(item));
    answers.GiveTo(item);
    item.Handle = std::move(trial.Handle);
    item.InitPlugin = trial.InitPlugin;
    item.ShowChildWindow = trial.ShowChildWindow;
    item.ShowInfoDialog = trial.ShowInfoDialog;
    item.OnDemand = trial.OnDemand;
    item.StartMicroseconds = trial.StartMicroseconds;
    item.NotLoaded = false;
    // KeepAnswers (LoadModule) remembered the new answers; the views show them.
    if (changed) Changed();
    if (item.Features.ClientWindow) InitLoaded(item);
    return true;
}

void TPluginManager::RefuseAtFirstUse(TPluginItem& item, const TLoadResult& result,
                                      std::int64_t startMicroseconds) {
    // It leaves the catalogue as a scan would have left it out, and is listed as skipped.
    TSkippedModule skipped{item.LinkFile.empty() ? item.FileName : item.LinkFile, item.FileName,
                           result, startMicroseconds};
    const std::string shortName = item.Info.ShortPluginName;
    const int index = IndexOf(item.Id);
    if (index >= 0) DeleteItem(index);
    // A failure in its probe is named by the box of the refusal, not once more after the next
    // scan.
    std::erase_if(probeFailures_, [&](const TFaultRecord& failure) {
        return SamePath(failure.Module, skipped.Module);
    });
    skipped_.push_back(skipped);
    Changed();
    if (OnLoadRefused) OnLoadRefused(shortName, skipped);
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
    for (TPluginItem& item : Items)
        if (item.Features.ClientWindow && !item.NotLoaded) InitLoaded(item);
}

void TPluginManager::InitItem(TPluginId id) {
    if (TPluginItem* item = Find(id)) InitLoaded(*item);
}

void TPluginManager::InitLoaded(TPluginItem& item) {
    if (item.Faulted || item.NotLoaded) return;
    pluginguard::TFault fault;
    bool done = false;
    {
        const TStepMarker marker(faults_, item.FileName, CVP_NAME_INITPLUGIN);
        const TStartClock clock(item.StartMicroseconds);
        done = pluginbinding::CallInitPlugin(item.InitPlugin, Application, Screen, fault);
    }
    if (!done) ReportFault(item, CVP_NAME_INITPLUGIN, fault);
}

void TPluginManager::OpenPlugin(TPluginId id) {
    CallFeature(id, PluginFeature::ClientWindow, CVP_NAME_SHOWCHILDWINDOW,
                [](const TPluginItem& item, pluginguard::TFault& fault) {
                    return pluginbinding::CallShowChildWindow(item.ShowChildWindow, fault);
                });
}

void TPluginManager::ShowPluginInfo(TPluginId id) {
    CallFeature(id, PluginFeature::InfoDialog, CVP_NAME_SHOWINFODIALOG,
                [](const TPluginItem& item, pluginguard::TFault& fault) {
                    return pluginbinding::CallShowInfoDialog(item.ShowInfoDialog, fault);
                });
}

void TPluginManager::CallFeature(TPluginId id, int feature, const char* exportName,
                                 const TExportCall& call) {
    TPluginItem* item = Find(id);
    if (item != nullptr && item->NotLoaded && item->Features[feature] && !item->Faulted) {
        // Its first use acts on the answers it gives now.
        if (!EnsureLoaded(id)) return;
        item = Find(id);
    }
    if (item == nullptr || !item->Features[feature] || item->Faulted) return;
    pluginguard::TFault fault;
    bool done = false;
    {
        const TStepMarker marker(faults_, item->FileName, exportName);
        done = call(*item, fault);
    }
    if (!done) ReportFault(*item, exportName, fault);
}

void TPluginManager::ReportFault(TPluginItem& item, const char* exportName,
                                 const pluginguard::TFault& fault) {
    item.Faulted = true;
    // A fault in one of the plug-in's own libraries is recorded with that library's name.
    const std::string place = faultstack::FaultPlace(exportName, fault.Address);
    if (faults_ != nullptr) faults_->Record(item.FileName, place, fault.Code);
    TPluginFaultReport report;
    // The short name, or the module's name without its extension when it has none.
    report.ShortName =
        item.Info.ShortPluginName.empty() ? BaseName(item.FileName) : item.Info.ShortPluginName;
    report.FileName = item.FileName;
    report.Export = exportName;
    report.Place = place;
    report.Fault = fault;
    if (OnPluginFault) OnPluginFault(report);
}

TPluginItem* TPluginManager::Find(TPluginId id) {
    const int index = IndexOf(id);
    return index >= 0 ? &Items[static_cast<std::size_t>(index)] : nullptr;
}

const TPluginItem* TPluginManager::Find(TPluginId id) const {
    const int index = IndexOf(id);
    return index >= 0 ? &Items[static_cast<std::size_t>(index)] : nullptr;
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

TRemoveResult TPluginManager::RemovePlugin(TPluginId id) {
    TChangeScope change(*this);
    const int index = IndexOf(id);
    if (index < 0 || !change.Begin()) return TRemoveResult::Refused;
    const bool linkDeleted = RemoveAt(index);
    Changed();
    return linkDeleted ? TRemoveResult::Done : TRemoveResult::LinkFileKept;
}

bool TPluginManager::RemoveAt(int index) {
    ReleaseClosedLibraries();
    TPluginItem& item = Items[index];
    const bool linkDeleted = DeleteLinkFile(item);
    UnloadItem(item);
    DeleteItem(index);
    return linkDeleted;
}

TSwitchOffResult TPluginManager::SwitchOffPlugin(TPluginId id) {
    TChangeScope change(*this);
    const int index = IndexOf(id);
    if (index < 0 || !change.Begin()) return TSwitchOffResult::Refused;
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

bool TPluginManager::CreateLinkFile(TPluginItem& item, std::string& failure) {
    item.LinkFile.clear();
    // A module of the plug-in folder itself (or of the user's) is found by the scan; one in a
    // subfolder is not.
    const std::string moduleFolder = FolderPart(item.FileName);
    if (SamePath(moduleFolder, Folder + "\\")) return true;
    if (!UserFolder.empty() && SamePath(moduleFolder, UserFolder + "\\")) return true;
    // The program's folder is made when it is missing and may be written (see LinkFileFolder).
    const std::string linkFolder = pluginfolders::LinkFileFolder(Folder, UserFolder);
    if (linkFolder.empty()) {
        failure = "Unable to write to " + FileNamePart(item.FileName);
        return false;
    }
    std::string linkFile;
    if (!pluginlinks::WriteLinkFile(linkFolder, item.FileName, linkFile, failure)) return false;
    item.LinkFile = std::move(linkFile);
    return true;
}

TCommitResult TPluginManager::ApplyChanges(TPluginList& additions,
                                           const std::vector<TPluginId>& removals) {
    TCommitResult result;
    TChangeScope change(*this);
    if (!change.Begin()) return result;
    result.Done = true;
    // Removals first, from the last catalogue index down, so that the indices not yet
    // visited stay valid; an id queued twice removes its plug-in once.
    std::vector<bool> marked(Items.size(), false);
    for (const TPluginId id : removals)
        if (const int index = IndexOf(id); index >= 0) marked[static_cast<std::size_t>(index)] = true;
    for (int index = Count() - 1; index >= 0; --index) {
        if (!marked[static_cast<std::size_t>(index)]) continue;
        const std::string linkFile = GetLinkFile(index);
        if (!RemoveAt(index)) result.UndeletedLinkFiles.push_back(linkFile);
    }
    // Then the additions in list order, each moved into the catalogue as it is added; a link
    // file that cannot be written stops the commit at that entry, which stays in additions
    // with the ones after it.
    while (!additions.empty()) {
        if (!CreateLinkFile(additions.front(), result.Left)) break;
        const int index = AddItem(std::move(additions.front()));
        additions.erase(additions.begin());
        TPluginItem& added = Items[static_cast<std::size_t>(index)];
        if (added.Features.ClientWindow) InitLoaded(added);
    }
    Changed();
    return result;
}
