#include "catalogue/pluginman.h"

#include "catalogue/peimage.h"
#include "catalogue/pluginlinks.h"
#include "catalogue/pluginwindows.h"
#include "support/cfile.h"
#include "toolkit/handles.h"
#include "support/starttrace.h"
#include "toolkit/inifile.h"
#include "toolkit/moduleicons.h"

#include <algorithm>

namespace {

const char* const ModuleMask = "*.cvp";
const char* const LinkFileMask = "*.cvl";

// Loads a library by its full path; the DLLs it needs are looked for in its own folder first.
// A file that is no library of this process's kind fails quietly, without a system error box.
TPluginLibrary LoadPluginLibrary(const std::string& path, DWORD& error) {
    DWORD oldMode = 0;
    const BOOL modeSet = SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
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

// After its library is given up, nothing of an item may be called any more.
void ForgetEntryPoints(TPluginItem& item) {
    item.InitPlugin = nullptr;
    item.ShowChildWindow = nullptr;
    item.ShowInfoDialog = nullptr;
    item.Features.ClientWindow = 0;
    item.Features.InfoDialog = 0;
}

// The name of a module file without its folder and extension.
std::string FileTitle(const std::string& path) { return BaseName(path); }

// The loading step the marker names while a library is loaded and bound.
constexpr char LoadStep[] = "DllMain";

}  // namespace

TPluginManager::TPluginManager(const std::string& folder, TImageList& images,
                               HINSTANCE iconInstance, const CvpApplication* application,
                               const CvpScreen* screen, const std::string& userFolder)
    : Folder(SetTrailingBackslash(folder, false)),
      UserFolder(SetTrailingBackslash(userFolder, false)),
      Images(images),
      FixedImageCount(images.Count()),
      IconInstance(iconInstance),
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
    CatalogueFiles(Folder, ModuleMask, &TPluginItem::FileName);
    CatalogueFiles(Folder, LinkFileMask, &TPluginItem::LinkFile);
    if (UserFolder.empty() || pluginlinks::SamePath(UserFolder, Folder)) return true;
    CatalogueFiles(UserFolder, ModuleMask, &TPluginItem::FileName);
    CatalogueFiles(UserFolder, LinkFileMask, &TPluginItem::LinkFile);
    return true;
}

void TPluginManager::CatalogueFiles(const std::string& folder, const char* mask,
                                    std::string TPluginItem::*path) {
    // No folder (the program's own path could not be spelled): nothing to find, and never
    // the current drive's root.
    if (folder.empty()) return;
    std::vector<std::string> names;
    FindFiles(folder, mask, names, true, false);
    const int first = Count();
    for (const std::string& name : names) {
        TPluginItem item;
        item.*path = folder + "\\" + name;
        const TLoadResult result = LoadModule(item);
        if (result)
            AddItem(std::move(item));
        else
            skipped_.push_back({folder + "\\" + name, item.FileName, result});
    }
    // The icons once all are loaded, in catalogue order: between the loads each icon cost
    // under Wine half as much again as in one run.
    for (int index = first; index < Count(); ++index) AddIcon(Items[static_cast<std::size_t>(index)]);
}

TLoadResult TPluginManager::LoadModule(TPluginItem& item) {
    TLoadResult result;
    if (!item.LinkFile.empty() && item.FileName.empty()) {
        if (!IsReadable(item.LinkFile)) {
            result.Outcome = TLoadOutcome::LinkUnreadable;
            return result;
        }
        item.FileName =
            TIniFile(item.LinkFile).ReadString(pluginlinks::Section, pluginlinks::Key, "");
        if (item.FileName.empty()) {
            result.Outcome = TLoadOutcome::LinkNamesNoFile;
            return result;
        }
        // A link whose module is not there leaves the item without a module path.
        if (!CheckModulePath(item.FileName, result.Outcome)) {
            item.FileName.clear();
            return result;
        }
    } else if (item.FileName.empty()) {
        result.Outcome = TLoadOutcome::MissingFile;
        return result;
    } else if (!CheckModulePath(item.FileName, result.Outcome)) {
        return result;
    }
    return LoadCheckedModule(item);
}

TLoadResult TPluginManager::LoadCheckedModule(TPluginItem& item) {
    TLoadResult result;
    if (faults_ != nullptr && faults_->Find(item.FileName)) {
        result.Outcome = TLoadOutcome::Deactivated;
        return result;
    }
    // Nothing of a file runs before its headers show a library of this processor that
    // exports the type query.
    const peimage::TVerdict verdict = [&] {
        const starttrace::TTally tally(starttrace::TKind::Check);
        return peimage::CheckLibrary(item.FileName, CVP_NAME_GETCVPPLUGINTYPE);
    }();
    switch (verdict) {
    case peimage::TVerdict::Library: break;
    case peimage::TVerdict::Unreadable: result.Outcome = TLoadOutcome::LoadRefused; return result;
    case peimage::TVerdict::NotALibrary: result.Outcome = TLoadOutcome::NotALibrary; return result;
    case peimage::TVerdict::OtherProcessor:
        result.Outcome = TLoadOutcome::OtherProcessor;
        return result;
    case peimage::TVerdict::MissingExport:
        result.Outcome = TLoadOutcome::NoTypeExport;
        return result;
    }
    // The marker stays behind if the module ends the process while it loads or is bound.
    BeginLoadMarker(item.FileName);
    {
        const starttrace::TTally tally(starttrace::TKind::Load);
        item.Handle = LoadPluginLibrary(item.FileName, result.SystemError);
    }
    const bool bound = item.Handle && [&] {
        const starttrace::TTally tally(starttrace::TKind::Bind);
        return BindExports(item);
    }();
    EndLoadMarker();
    if (!item.Handle) {
        result.Outcome = LoadFailure(result.SystemError);
        return result;
    }
    if (!bound) {
        if (item.Faulted) {
            abandoned_.push_back(std::move(item.Handle));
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

void TPluginManager::BeginLoadMarker(const std::string& module) {
    if (faults_ == nullptr) return;
    const starttrace::TTally tally(starttrace::TKind::Markers);
    faults_->BeginStep(module, LoadStep);
}

void TPluginManager::EndLoadMarker() {
    if (faults_ == nullptr) return;
    const starttrace::TTally tally(starttrace::TKind::Markers);
    faults_->EndStep();
}

bool TPluginManager::BindExports(TPluginItem& item) {
    using namespace pluginbinding;
    ResetBinding(item);
    const HMODULE module = item.Handle.Get();

    TFault fault;

    const auto getType = LookUp<CvpGetCvpPluginTypeProc>(module, CVP_NAME_GETCVPPLUGINTYPE);
    if (getType == nullptr) return false;
    if (!CallGetPluginType(getType, item.PluginType, fault))
        return BindingFault(item, CVP_NAME_GETCVPPLUGINTYPE, fault);
    if (item.PluginType != CVP_TYPE_PLUGIN) return true;

    if (const auto isSupported =
            LookUp<CvpIsFeatureSupportedProc>(module, CVP_NAME_ISFEATURESUPPORTED)) {
        for (const int feature : {PluginFeature::ClientWindow, PluginFeature::InfoDialog,
                                  PluginFeature::Standalone}) {
            bool supported = false;
            if (!CallIsFeatureSupported(isSupported, feature, supported, fault))
                return BindingFault(item, CVP_NAME_ISFEATURESUPPORTED, fault);
            item.Features[feature] = supported ? 1 : 0;
        }
    }

    if (const auto getInfo = LookUp<CvpGetPluginInfoProc>(module, CVP_NAME_GETPLUGININFO)) {
        // Cleared once so that nothing undefined is read; not between the two calls, so that
        // a module that writes nothing for the short name repeats its long name.
        CvpInfoBuffer buffer{};
        if (!CallGetPluginInfo(getInfo, PluginInfo::PluginName, buffer, fault))
            return BindingFault(item, CVP_NAME_GETPLUGININFO, fault);
        item.Info.PluginName = InfoText(buffer);
        if (!CallGetPluginInfo(getInfo, PluginInfo::ShortPluginName, buffer, fault))
            return BindingFault(item, CVP_NAME_GETPLUGININFO, fault);
        item.Info.ShortPluginName = InfoText(buffer);
    }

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
    return true;
}

void TPluginManager::AddIcon(TPluginItem& item) {
    const starttrace::TTally tally(starttrace::TKind::Icons);
    item.ImageIndex = -1;
    if (item.Handle) {
        item.ImageIndex = AddFirstSmallIcon(Images, item.Handle.Get());
    } else if (const TIconHandle small =
                   ExtractFirstIcon(item.FileName, Images.Size(), IconInstance)) {
        item.ImageIndex = Images.AddIcon(small.Get());
    }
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
    // The marker stays behind if "InitPlugin" ends the process.
    if (faults_ != nullptr) faults_->BeginStep(item.FileName, CVP_NAME_INITPLUGIN);
    const bool done = pluginbinding::CallInitPlugin(item.InitPlugin, Application, Screen, fault);
    if (faults_ != nullptr) faults_->EndStep();
    if (!done) ReportFault(item, CVP_NAME_INITPLUGIN, fault);
}

void TPluginManager::OpenPlugin(int index) {
    TPluginItem& item = Items[index];
    if (!item.Features.ClientWindow || item.Faulted) return;
    pluginguard::TFault fault;
    if (!pluginbinding::CallShowChildWindow(item.ShowChildWindow, fault))
        ReportFault(item, CVP_NAME_SHOWCHILDWINDOW, fault);
}

void TPluginManager::ShowPluginInfo(int index) {
    TPluginItem& item = Items[index];
    if (!item.Features.InfoDialog || item.Faulted) return;
    pluginguard::TFault fault;
    if (!pluginbinding::CallShowInfoDialog(item.ShowInfoDialog, fault))
        ReportFault(item, CVP_NAME_SHOWINFODIALOG, fault);
}

bool TPluginManager::BindingFault(TPluginItem& item, const char* exportName,
                                  const pluginguard::TFault& fault) {
    ReportFault(item, exportName, fault);
    return false;
}

void TPluginManager::ReportFault(TPluginItem& item, const char* exportName,
                                 const pluginguard::TFault& fault) {
    item.Faulted = true;
    if (faults_ != nullptr) faults_->Record(item.FileName, exportName, fault.Code);
    TPluginFaultReport report;
    report.ShortName =
        item.Info.ShortPluginName.empty() ? FileTitle(item.FileName) : item.Info.ShortPluginName;
    report.FileName = item.FileName;
    report.Export = exportName;
    report.Fault = fault;
    if (OnPluginFault) OnPluginFault(report);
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

int TPluginManager::GetImageIndex(int index) const { return Items[index].ImageIndex; }

bool TPluginManager::RemovePlugin(int index) {
    TChangeScope change(*this);
    if (!change.Begin()) return false;
    const std::string linkFile = GetLinkFile(index);
    if (!RemoveAt(index)) pluginlinks::ReportUndeletedLinkFiles({linkFile});
    return true;
}

bool TPluginManager::RemoveAt(int index) {
    ReleaseClosedLibraries();
    TPluginItem& item = Items[index];
    const bool linkDeleted = DeleteLinkFile(item);
    UnloadItem(item);
    const int removedImage = item.ImageIndex;
    if (removedImage >= 0) Images.Delete(removedImage);
    DeleteItem(index);
    if (removedImage >= 0) {
        for (TPluginItem& other : Items) {
            if (other.ImageIndex > removedImage) --other.ImageIndex;
        }
    }
    return linkDeleted;
}

bool TPluginManager::DeleteLinkFile(const TPluginItem& item) {
    return item.LinkFile.empty() || DeleteFileA(item.LinkFile.c_str()) != FALSE;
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
    // Every image from FixedImageCount on is a plug-in icon; the fixed ones stay.
    Images.Truncate(FixedImageCount);
    Items.clear();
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

HWND TPluginManager::MdiClient() const {
    return Application != nullptr ? Application->MdiClient : nullptr;
}
