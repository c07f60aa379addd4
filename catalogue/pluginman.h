// The plug-in catalogue: the list of catalogued plug-ins, in order and by id, and the one owner
// of every catalogued library. It scans the plug-in folders (the loader, catalogue/
// pluginloader.h, turns each file into an item; link files, catalogue/pluginlinks.h), calls the
// plug-ins' exports on the user's commands, commits the add/remove dialog and unloads. It knows
// nothing of the views: the frame builds its tree and menus from the list, and rebuilds them
// when OnChange tells it the list changed.
#pragma once

#include "catalogue/pluginfaults.h"
#include "catalogue/moduleanswers.h"
#include "catalogue/moduletrial.h"
#include "catalogue/pluginitem.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What a commit of the add/remove dialog did (TPluginManager::ApplyChanges).
struct TCommitResult {
    // False: refused, since another change was running; nothing was changed.
    bool Done = false;
    // Why the additions stopped at the first one still in the list: the text of the failure
    // ("Unable to write to <file>"). Empty when every addition was committed.
    std::string Left;
    // The link files of removed plug-ins that could not be deleted: those plug-ins come back
    // at the next start.
    std::vector<std::string> UndeletedLinkFiles;
};

// What removing a plug-in did (TPluginManager::RemovePlugin).
enum class TRemoveResult {
    Refused,       // another change was running, or no plug-in has the id; nothing was changed
    Done,          // unloaded and taken out, its link file (if it had one) deleted
    LinkFileKept,  // unloaded and taken out, but its link file could not be deleted: it would
                   // bring the plug-in back at the next start
};

// What switching a plug-in off did (TPluginManager::SwitchOffPlugin).
enum class TSwitchOffResult {
    Refused,     // another change was running, or no plug-in has the id; nothing was changed
    WindowKept,  // one of its windows refused to close: it stays loaded and switched on
    Done,        // unloaded, taken out and switched off
};

// The catalogue is addressed by id (TPluginId): an operation on an id that no catalogued plug-in
// has (any more) does nothing. Positions are for going through the list in order: operations
// taking a catalogue index expect 0 <= index < Count(); they do not check it.
class TPluginManager {
public:
    // folder: the plug-in folder (a trailing backslash is dropped); application and screen:
    // the host objects handed to "InitPlugin",
    // which must outlive the catalogue; userFolder: the user's own plug-in folder, read after
    // the plug-in folder and taking the link files that the plug-in folder cannot
    // (catalogue/pluginfolders.h); empty for none. Does not scan.
    TPluginManager(const std::string& folder, const CvpApplication* application,
                   const CvpScreen* screen, const std::string& userFolder = "");
    // Frees every library (its windows closed first, see ReleaseClosedLibraries).
    ~TPluginManager();
    TPluginManager(const TPluginManager&) = delete;
    TPluginManager& operator=(const TPluginManager&) = delete;

    // Catalogues every module of the plug-in folder, then every module named by a link file
    // there, then the same of the user's plug-in folder; appends to the catalogue. Whatever
    // cannot be loaded is skipped silently. A module that loads on demand (LoadsOnDemand)
    // and is unchanged since its answers were remembered (SetAnswerMemory) is catalogued from
    // them and not loaded (NotLoaded). False: refused, since another change is running
    // (see Changing).
    bool ScanFolder();
    // Reads item's link file when only LinkFile is set, checks the module, tries it in a probe
    // when it is new or changed (SetProbe), loads the library by its full path and binds it
    // (pluginloader::Load). Loaded(): item holds the loaded library. Otherwise nothing is
    // loaded, and the outcome says why; a fault while binding is reported (OnPluginFault), one
    // in the probe recorded (TPluginFaults).
    TLoadResult LoadModule(TPluginItem& item);
    // Binds the exports of item's loaded library. False when it is not a plug-in, or it
    // faulted (reported).
    bool BindExports(TPluginItem& item);
    // Appends item, which brings its library along; returns its index.
    int AddItem(TPluginItem&& item);

    // "InitPlugin" of every loaded plug-in with ClientWindow, in catalogue order.
    void InitAll();
    // "InitPlugin" of the plug-in; only for loaded plug-ins with ClientWindow.
    void InitItem(TPluginId id);
    // "ShowChildWindow", if the plug-in has ClientWindow. One catalogued without loading
    // (NotLoaded) is loaded first (EnsureLoaded).
    void OpenPlugin(TPluginId id);
    // "ShowInfoDialog", if the plug-in has InfoDialog; loaded first as OpenPlugin.
    void ShowPluginInfo(TPluginId id);
    // The first use of a plug-in catalogued without loading: its module is checked, tried in
    // the probe when it changed, loaded and bound as at a scan (LoadModule: the fault record,
    // the marker and the guard as there); its answers are compared with the remembered ones
    // (when they differ, they are remembered anew and OnChange is told, after which the item
    // shows the new ones); then "InitPlugin" when it has ClientWindow. Its start cost becomes
    // that of this first use. True when the plug-in is loaded (also when it was already);
    // false when it could not be loaded (it leaves the catalogue for Skipped(), and OnChange
    // and OnLoadRefused are told; one that faulted stays, reported and off, and OnChange is
    // told), it is gone, or a change of the catalogue runs.
    // It counts as a change while it runs (Changing).
    bool EnsureLoaded(TPluginId id);
    // The image of the icon of a plug-in catalogued without loading, as the views read it from
    // its file for their size: kept in the item and remembered with its answers, so that
    // later scans give it along (TPluginItem::Icon). Nothing for a loaded plug-in, or an image
    // larger than TModuleIcon::MaxImage.
    void RememberIcon(TPluginId id, TModuleIcon icon);
    // Whether module loads on demand: the user's choice (TPluginFaults::LoadChoice), else
    // what the module asks for, as remembered or read from its version resource.
    bool LoadsOnDemand(const std::string& module) const;

    // The catalogued plug-in with that id; null when none has it (any more). Valid until the
    // catalogue next changes.
    TPluginItem* Find(TPluginId id);
    const TPluginItem* Find(TPluginId id) const;

    // Feature 0: ClientWindow, 1: InfoDialog; false for any other number.
    bool Supports(int index, int feature) const;
    TPluginFeatures GetFeatures(int index) const;
    int Count() const;
    // Valid until the catalogue next changes.
    TPluginItem& GetItem(int index);
    const TPluginItem& GetItem(int index) const;
    std::string GetFileName(int index) const;
    std::string GetLinkFile(int index) const;
    std::string GetPluginName(int index) const;
    // The catalogue index of the plug-in with that id; -1 when none has it (any more).
    int IndexOf(TPluginId id) const;

    // Deletes the plug-in's link file, if any, frees its library and takes it out; OnChange is
    // told. A link file that cannot be deleted would bring the plug-in back at the next start:
    // the plug-in is removed all the same, and the answer says so.
    TRemoveResult RemovePlugin(TPluginId id);
    // Switches the plug-in off for this user (TPluginFaults::SetDisabled) and takes it out
    // by the rules of a removal, but leaves its module and link file as they are: its windows
    // are asked to close first, and when one refuses nothing changes. Once taken out it is
    // listed in Skipped() as switched off, and OnChange is told. Needs the fault store
    // (SetFaults); without it the plug-in is taken out for this session only.
    TSwitchOffResult SwitchOffPlugin(TPluginId id);
    // Deletes item's link file, if it has one. False when it has one that could not be
    // deleted.
    bool DeleteLinkFile(const TPluginItem& item);
    // Frees item's library by the window rule (see ReleaseClosedLibraries); the item keeps its
    // names and paths, but nothing of it can be called any more.
    void UnloadItem(TPluginItem& item);
    // Takes the item out of the list; later items move down by one.
    void DeleteItem(int index);
    // Frees the library of every item, in catalogue order.
    void UnloadAll();
    // Unloads everything and empties the catalogue. No link file
    // is deleted.
    // False: refused, since another change is running.
    bool Clear();

    // Told at the end of every change of the list (scan, removal, clear, commit), also of
    // one that stopped part-way; the views are built anew from the list.
    std::function<void()> OnChange;

    // Link files and the add/remove commit

    // Writes a link file naming item's FileName into the plug-in folder, or into the user's
    // plug-in folder when the plug-in folder cannot be written (pluginfolders::LinkFileFolder),
    // under the first name that nothing there has yet (catalogue/pluginlinks.h), and sets
    // item's LinkFile to it. A module of either folder itself gets none: LinkFile stays empty.
    // False when the file cannot be written; failure then says why ("Unable to write to
    // <file>") and LinkFile stays empty.
    bool CreateLinkFile(TPluginItem& item, std::string& failure);
    // Commits the add/remove dialog: removes the plug-ins with the ids of removals (those no
    // longer catalogued are passed over), then appends each entry of additions (loaded
    // and bound) with a link file where needed and its "InitPlugin" called when it has
    // ClientWindow. Each entry moves from additions into the catalogue as it is added, so
    // additions holds exactly what was not committed: when a link file cannot be written,
    // that entry and the ones after it stay there with their libraries, and the result says
    // why. The plug-in folder is created when a link file has to be written into it. Link
    // files that cannot be deleted do not stop the commit; the result names them.
    TCommitResult ApplyChanges(TPluginList& additions, const std::vector<TPluginId>& removals);

    // True while a change of the catalogue (scan, removal, clear, commit) runs. Closing a
    // plug-in's windows lets the plug-in run a message loop (a "save changes?" box) in the
    // middle of one; a change begun from there is refused, so that no library is freed
    // while its code is on the stack.
    bool Changing() const { return changing_; }

    // A plug-in library is freed only after its MDI child windows are gone: before the last
    // catalogue reference to a library is freed, each of its windows is sent WM_CLOSE. A
    // library with a window that refused stays loaded; this frees those whose windows have
    // gone since. The catalogue calls it itself before it scans, removes or clears.
    void ReleaseClosedLibraries();
    // Number of library references kept for windows that refused to close.
    int DeferredLibraryCount() const { return static_cast<int>(deferred_.size()); }

    // Faults (guard/pluginguard.h, catalogue/pluginfaults.h)

    // The probe that new and changed modules are tried in before they are loaded
    // (probe/pluginprobe.h); without one (the default) every module is loaded directly.
    // It must outlive the catalogue.
    void SetProbe(TModuleTrial* probe) { probe_ = probe; }
    TModuleTrial* Probe() const { return probe_; }
    // Where the answers of loaded modules are remembered between sessions, from which a scan
    // catalogues the modules that load on demand without loading them
    // (catalogue/moduleanswers.h); without one (the default) every module is loaded at the
    // scan. It must outlive the catalogue.
    void SetAnswerMemory(TAnswerMemory* memory) { answers_ = memory; }

    // Where faults are recorded and load markers set; without (the default) nothing is
    // remembered across sessions. The store must outlive the catalogue.
    void SetFaults(TPluginFaults* faults) { faults_ = faults; }
    TPluginFaults* Faults() const { return faults_; }
    // Told of each fault in an export, after the plug-in has been disabled and the fault
    // recorded (the frame shows its message). Called last: the handler may run a message loop.
    std::function<void(const TPluginFaultReport&)> OnPluginFault;
    // The modules that failed in their probe (crashed, hung or ended there: recorded so and
    // not loaded) since the last call, in the order of the answers; TFaultRecord's Module,
    // Where, Code and Probe are set. A module meets its probe only when it is new or changed,
    // so each failure comes once; the frame names them to the user.
    std::vector<TFaultRecord> TakeProbeFailures();
    // What the last ScanFolder did not catalogue, in the order it met the files, then the
    // plug-ins refused at their first use since.
    const std::vector<TSkippedModule>& Skipped() const { return skipped_; }
    // Told when a plug-in catalogued without loading cannot be loaded at its first use (its
    // file, or a library it needs, changed since it was catalogued): it has left the catalogue
    // and is listed in Skipped(); shortName is the one it had there (empty when none). Called
    // last: the handler may run a message loop (the frame shows why).
    std::function<void(const std::string& shortName, const TSkippedModule&)> OnLoadRefused;
    // The catalogue index of the plug-in whose library is module; -1 when none.
    int IndexOfModule(HMODULE module) const;

private:
    // Marks a change as running for as long as it lives; Begin() is false when one already
    // runs.
    class TChangeScope {
    public:
        explicit TChangeScope(TPluginManager& owner) : owner_(owner) {}
        ~TChangeScope() {
            if (begun_) owner_.changing_ = false;
        }
        TChangeScope(const TChangeScope&) = delete;
        TChangeScope& operator=(const TChangeScope&) = delete;
        bool Begin() {
            if (owner_.changing_) return false;
            owner_.changing_ = begun_ = true;
            return true;
        }

    private:
        TPluginManager& owner_;
        bool begun_ = false;
    };

    class TModuleLoad;

    // RemovePlugin without the change guard; false when the link file stayed.
    bool RemoveAt(int index);
    // "InitPlugin" of item, under its marker and start clock; nothing for one not loaded.
    void InitLoaded(TPluginItem& item);
    // Fills a checked item from the remembered answers when it loads on demand and its file
    // is unchanged since they were given; false otherwise (it is to be loaded).
    bool CatalogueFromMemory(TPluginItem& item, TLoadResult& result) const;
    // Whether module loads on demand, its own value given.
    bool LoadsOnDemand(const std::string& module, bool asks) const;
    // After item was loaded and bound: remembers its answers when they are not remembered as
    // they are, and sets its OnDemand.
    void KeepAnswers(TPluginItem& item);
    // A module that passed its probe with answers (probed), at a scan: when it loads on demand,
    // remembers them, catalogues item from them without loading it (NotLoaded) and answers
    // true; false when it is to be loaded.
    bool CatalogueFromProbe(TPluginItem& item, const TModuleAnswers& probed, TLoadResult& result);
    // The first use (EnsureLoaded) of item.
    bool LoadAtFirstUse(TPluginItem& item);
    // After item could not be loaded at its first use: takes it out of the catalogue into
    // Skipped() and tells OnChange and OnLoadRefused.
    void RefuseAtFirstUse(TPluginItem& item, const TLoadResult& result,
                          std::int64_t startMicroseconds);
    // Calls the export of a feature (ClientWindow or InfoDialog) through call, under its
    // marker, when the plug-in offers it: loaded first when it is not yet (EnsureLoaded); a
    // fault is reported.
    using TExportCall = std::function<bool(const TPluginItem&, pluginguard::TFault&)>;
    void CallFeature(TPluginId id, int feature, const char* exportName, const TExportCall& call);
    // Frees holder's library reference; when no other catalogue item holds the module, its
    // windows are closed first, or the reference is kept while one refuses.
    void ReleaseLibrary(TPluginItem& holder);
    HWND MdiClient() const;
    // Appends an item for every file of folder matching mask, its path field set to the file.
    static void FindModules(const std::string& folder, const char* mask,
                            std::string TPluginItem::*path, TPluginList& found);
    // LoadModule of each item (TModuleLoad): all are checked first; the new and changed
    // modules among them are tried in probes together, and loaded each as soon as it passed,
    // while the others are loaded in their order between the probes' answers. A library's
    // place in the catalogue does not depend on the order of loading: the caller appends in
    // the items' order. fromMemory: those that load on demand are catalogued from the
    // remembered answers where they can be, and not loaded.
    std::vector<TLoadResult> LoadModules(TPluginList& items, bool fromMemory = false);
    // Records a module whose probe crashed, hung or ended (TFaultRecord::Probe) and keeps it
    // for TakeProbeFailures.
    void RecordProbeFailure(const std::string& module, const pluginprobe::TProbeAnswer& answer);
    // Disables item after a fault in exportName, records it and tells OnPluginFault.
    void ReportFault(TPluginItem& item, const char* exportName, const pluginguard::TFault& fault);
    // Tells OnChange, if set.
    void Changed();

    TPluginList Items;
    std::string Folder;
    std::string UserFolder;  // the user's plug-in folder; empty for none
    const CvpApplication* Application;
    const CvpScreen* Screen;
    std::vector<TPluginLibrary> deferred_;
    bool changing_ = false;
    // Libraries of plug-ins that faulted: never freed, since freeing runs their code again.
    std::vector<TPluginLibrary> abandoned_;
    std::vector<TSkippedModule> skipped_;
    TPluginFaults* faults_ = nullptr;
    TModuleTrial* probe_ = nullptr;
    TAnswerMemory* answers_ = nullptr;
    std::vector<TFaultRecord> probeFailures_;  // see TakeProbeFailures
};
