#include "catalogue/pluginloader.h"

#include "base/dllsearch.h"
#include "base/handles.h"
#include "catalogue/moduleneeds.h"
#include "catalogue/peimage.h"
#include "guard/pluginguard.h"
#include "catalogue/pluginlinks.h"
#include "base/programfiles.h"
#include "base/starttrace.h"
#include "support/cfile.h"

#include <utility>

namespace pluginloader {

namespace {

// Loads a library by its full path; the DLLs it needs are looked for in its own folder and the
// system folder, never in the current folder (base/dllsearch.h).
// A file that is no library of this process's kind fails quietly, without a system error box.
TPluginLibrary LoadPluginLibrary(const std::string& path, DWORD& error) {
    DWORD oldMode = 0;
    const BOOL modeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, dllsearch::ModuleLoadFlags());
    error = module == nullptr ? GetLastError() : 0;
    if (modeSet) SetThreadErrorMode(oldMode, nullptr);
    return TPluginLibrary(module);
}

// Why the platform refused to load a file whose headers showed a library of this processor.
TLoadOutcome LoadFailure(DWORD error) {
    if (error == ERROR_MOD_NOT_FOUND || error == ERROR_PROC_NOT_FOUND)
        return TLoadOutcome::MissingLibrary;
    // Sound headers, but a broken image (a truncated file, say).
    if (error == ERROR_BAD_EXE_FORMAT) return TLoadOutcome::NotALibrary;
    return TLoadOutcome::LoadRefused;
}

// Where a module path leads: nowhere usable (with the reason), or to a file.
bool CheckModulePath(const std::string& path, TLoadOutcome& outcome) {
    // Only a full path names one file whatever the current folder and search path are.
    if (!IsFullPath(path)) {
        outcome = TLoadOutcome::RelativePath;
        return false;
    }
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        outcome = TLoadOutcome::MissingFile;
        return false;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        outcome = TLoadOutcome::NamesFolder;
        return false;
    }
    return true;
}

// True when the file at path can be opened for reading.
bool IsReadable(const std::string& path) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const TKernelHandle opened(file);
    return true;
}

// What binding fills in, back to the state of a new item.
void ResetBinding(TPluginItem& item) {
    item.Faulted = false;
    item.Info = TPluginInfo{};
    item.InitPlugin = nullptr;
    item.ShowChildWindow = nullptr;
    item.ShowInfoDialog = nullptr;
    item.PluginType = 0;
    item.Features = TPluginFeatures{};
}

// Bind's answer after a fault in exportName.
bool Faulted(TPluginItem& item, const char* exportName, const char*& faultExport) {
    item.Faulted = true;
    faultExport = exportName;
    return false;
}

// The loading step the marker names while a library is loaded (binding names each export).
constexpr char LoadStep[] = "DllMain";

// The fault marker around loading and binding a module, when fault records are kept: it stays
// behind if the module ends the process meanwhile.
class TLoadMarker {
public:
    TLoadMarker(TPluginFaults* faults, const std::string& module) : faults_(faults) {
        if (faults_ == nullptr) return;
        const starttrace::TTally tally(starttrace::TKind::Markers);
        faults_->BeginStep(module, LoadStep);
    }
    ~TLoadMarker() {
        if (faults_ == nullptr) return;
        const starttrace::TTally tally(starttrace::TKind::Markers);
        faults_->EndStep();
    }
    TLoadMarker(const TLoadMarker&) = delete;
    TLoadMarker& operator=(const TLoadMarker&) = delete;

private:
    TPluginFaults* faults_;
};

// A module whose own library beside it lacks a function it takes of it is refused as the
// system's loader refuses it (Wine would load it with the function bound to nothing, to crash
// at the first call); the diagnosis reads the reason from the tables (dialogs/refusaltext.h).
bool OwnLibrariesSound(const std::string& path, TLoadResult& result,
                       moduleneeds::TFolderFiles* files) {
    const starttrace::TTally tally(starttrace::TKind::Check);
    for (const moduleneeds::TProblem& problem : moduleneeds::OwnLibraryProblems(path, files)) {
        if (problem.Kind != moduleneeds::TKind::MissingFunction) continue;
        result.Outcome = TLoadOutcome::MissingLibrary;
        result.SystemError = ERROR_PROC_NOT_FOUND;
        return false;
    }
    return true;
}

// The checks of a module whose path is known that look up the user's stores alone: the user's
// switch and the fault record.
bool CheckSwitches(const TPluginItem& item, TPluginFaults* faults, TLoadResult& result) {
    if (faults != nullptr && faults->Disabled(item.FileName)) {
        result.Outcome = TLoadOutcome::SwitchedOff;
        return false;
    }
    if (faults != nullptr && faults->Blocking(item.FileName)) {
        result.Outcome = TLoadOutcome::Deactivated;
        return false;
    }
    return true;
}

// The headers of a module, which must show a library of this processor that exports the type
// query, and its own libraries beside it.
bool CheckModuleHeaders(const TPluginItem& item, TLoadResult& result,
                        moduleneeds::TFolderFiles* files) {
    const peimage::TVerdict verdict = [&] {
        const starttrace::TTally tally(starttrace::TKind::Check);
        return peimage::CheckLibrary(item.FileName, CVP_NAME_GETCVPPLUGINTYPE);
    }();
    switch (verdict) {
    case peimage::TVerdict::Library: return OwnLibrariesSound(item.FileName, result, files);
    case peimage::TVerdict::Unreadable: result.Outcome = TLoadOutcome::LoadRefused; break;
    case peimage::TVerdict::NotALibrary: result.Outcome = TLoadOutcome::NotALibrary; break;
    case peimage::TVerdict::OtherProcessor: result.Outcome = TLoadOutcome::OtherProcessor; break;
    case peimage::TVerdict::MissingExport: result.Outcome = TLoadOutcome::NoTypeExport; break;
    }
    return false;
}

// CheckPlace, without the start clock.
bool CheckPaths(TPluginItem& item, TPluginFaults* faults, TLoadResult& result) {
    if (!item.LinkFile.empty() && item.FileName.empty()) {
        if (!IsReadable(item.LinkFile)) {
            result.Outcome = TLoadOutcome::LinkUnreadable;
            return false;
        }
        std::uint64_t size = 0;
        std::uint64_t writeTime = 0;
        if (ReadFileStamp(item.LinkFile, size, writeTime) && size > pluginlinks::MaxFileSize) {
            result.Outcome = TLoadOutcome::LinkTooLarge;
            return false;
        }
        item.FileName = pluginlinks::ReadModulePath(item.LinkFile);
        if (item.FileName.empty()) {
            result.Outcome = TLoadOutcome::LinkNamesNoFile;
            return false;
        }
        // A link whose module is not there leaves the item without a module path.
        if (!CheckModulePath(item.FileName, result.Outcome)) {
            item.FileName.clear();
            return false;
        }
    } else if (item.FileName.empty()) {
        result.Outcome = TLoadOutcome::MissingFile;
        return false;
    } else if (std::exchange(item.Listed, false) && IsFullPath(item.FileName)) {
        // The listing of its folder has just shown it as a file there (once: a later check
        // asks again).
    } else if (!CheckModulePath(item.FileName, result.Outcome)) {
        return false;
    }
    return CheckSwitches(item, faults, result);
}

// LoadChecked, without the start clock.
TLoadResult LoadAndBind(TPluginItem& item, TPluginFaults* faults) {
    TLoadResult result;
    bool bound = false;
    {
        const TLoadMarker marker(faults, item.FileName);
        {
            const starttrace::TTally tally(starttrace::TKind::Load);
            // The module's DllMain runs in there: seen by the hang watch by the file's name,
            // and the thread's control words are its own again afterwards.
            const pluginguard::TLoadingScope loading(item.FileName.c_str());
            item.Handle = LoadPluginLibrary(item.FileName, result.SystemError);
        }
        if (item.Handle) {
            const starttrace::TTally tally(starttrace::TKind::Bind);
            bound = Bind(item, result.FaultExport, result.Fault, faults);
        }
    }
    if (!item.Handle) {
        result.Outcome = LoadFailure(result.SystemError);
        return result;
    }
    if (!bound) {
        if (item.Faulted) {
            result.Outcome = TLoadOutcome::Faulted;
        } else {
            item.Handle.Reset();
            result.Outcome = TLoadOutcome::NoTypeExport;
        }
        return result;
    }
    result.Outcome = item.PluginType == CVP_TYPE_PLUGIN ? TLoadOutcome::Catalogued
                                                        : TLoadOutcome::CataloguedOtherType;
    return result;
}

// The marker names the export that runs, should the module end the process there.
void MarkStep(TPluginFaults* faults, const char* exportName) {
    if (faults == nullptr) return;
    const starttrace::TTally tally(starttrace::TKind::Markers);
    faults->SetStep(exportName);
}

// The three features, when the module answers for them; false after a fault.
bool AskFeatures(TPluginItem& item, pluginguard::TFault& fault, TPluginFaults* faults) {
    using namespace pluginbinding;
    const auto isSupported =
        LookUp<CvpIsFeatureSupportedProc>(item.Handle.Get(), CVP_NAME_ISFEATURESUPPORTED);
    if (isSupported == nullptr) return true;
    MarkStep(faults, CVP_NAME_ISFEATURESUPPORTED);
    for (const int feature :
         {PluginFeature::ClientWindow, PluginFeature::InfoDialog, PluginFeature::Standalone}) {
        bool supported = false;
        if (!CallIsFeatureSupported(isSupported, feature, supported, fault)) return false;
        item.Features[feature] = supported ? 1 : 0;
    }
    return true;
}

// The two names, when the module gives them; false after a fault.
bool AskNames(TPluginItem& item, pluginguard::TFault& fault, TPluginFaults* faults) {
    using namespace pluginbinding;
    const auto getInfo = LookUp<CvpGetPluginInfoProc>(item.Handle.Get(), CVP_NAME_GETPLUGININFO);
    if (getInfo == nullptr) return true;
    MarkStep(faults, CVP_NAME_GETPLUGININFO);
    // Cleared once so that nothing undefined is read; not between the two calls, so that a
    // module that writes nothing for the short name repeats its long name.
    CvpInfoBuffer buffer{};
    if (!CallGetPluginInfo(getInfo, PluginInfo::PluginName, buffer, fault)) return false;
    item.Info.PluginName = InfoText(buffer);
    if (!CallGetPluginInfo(getInfo, PluginInfo::ShortPluginName, buffer, fault)) return false;
    item.Info.ShortPluginName = InfoText(buffer);
    return true;
}

// The entry points of the features the module offers; a feature whose export is missing is
// switched off.
void LookUpEntryPoints(TPluginItem& item) {
    using namespace pluginbinding;
    const HMODULE module = item.Handle.Get();
    if (item.Features.InfoDialog) {
        item.ShowInfoDialog = LookUp<CvpShowInfoDialogProc>(module, CVP_NAME_SHOWINFODIALOG);
        if (item.ShowInfoDialog == nullptr) item.Features.InfoDialog = 0;
    }
    if (item.Features.ClientWindow) {
        item.ShowChildWindow = LookUp<CvpShowChildWindowProc>(module, CVP_NAME_SHOWCHILDWINDOW);
        item.InitPlugin = LookUp<CvpInitPluginProc>(module, CVP_NAME_INITPLUGIN);
        if (item.ShowChildWindow == nullptr || item.InitPlugin == nullptr) {
            item.Features.ClientWindow = 0;
            item.ShowChildWindow = nullptr;
            item.InitPlugin = nullptr;
        }
    }
}

}  // namespace

bool CheckPlace(TPluginItem& item, TPluginFaults* faults, TLoadResult& result) {
    const TStartClock clock(item.StartMicroseconds);
    return CheckPaths(item, faults, result);
}

bool CheckHeaders(TPluginItem& item, TLoadResult& result, moduleneeds::TFolderFiles* files) {
    const TStartClock clock(item.StartMicroseconds);
    return CheckModuleHeaders(item, result, files);
}

bool Check(TPluginItem& item, TPluginFaults* faults, TLoadResult& result) {
    return CheckPlace(item, faults, result) && CheckHeaders(item, result);
}

TLoadResult LoadChecked(TPluginItem& item, TPluginFaults* faults) {
    const TStartClock clock(item.StartMicroseconds);
    return LoadAndBind(item, faults);
}

TLoadResult Load(TPluginItem& item, TPluginFaults* faults) {
    TLoadResult result;
    if (!Check(item, faults, result)) return result;
    return LoadChecked(item, faults);
}

bool Bind(TPluginItem& item, const char*& faultExport, pluginguard::TFault& fault,
          TPluginFaults* faults) {
    using namespace pluginbinding;
    ResetBinding(item);
    const HMODULE module = item.Handle.Get();
    const auto getType = LookUp<CvpGetCvpPluginTypeProc>(module, CVP_NAME_GETCVPPLUGINTYPE);
    if (getType == nullptr) return false;
    MarkStep(faults, CVP_NAME_GETCVPPLUGINTYPE);
    if (!CallGetPluginType(getType, item.PluginType, fault))
        return Faulted(item, CVP_NAME_GETCVPPLUGINTYPE, faultExport);
    if (item.PluginType != CVP_TYPE_PLUGIN) return true;
    if (!AskFeatures(item, fault, faults))
        return Faulted(item, CVP_NAME_ISFEATURESUPPORTED, faultExport);
    if (!AskNames(item, fault, faults))
        return Faulted(item, CVP_NAME_GETPLUGININFO, faultExport);
    LookUpEntryPoints(item);
    return true;
}

}  // namespace pluginloader
