// The plug-in catalogue: finds the plug-in modules of the plug-in folder (directly or through
// link files), loads and binds them, keeps their icons in the frame's image list, calls their
// exports on the user's commands and unloads them. The one owner of every catalogued library.
#pragma once

#include "catalogue/pluginbinding.h"
#include "catalogue/pluginfaults.h"
#include "catalogue/pluginlibrary.h"
#include "toolkit/component.h"
#include "toolkit/imagelist.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Feature numbers of the plug-in interface; they index TPluginFeatures.
namespace PluginFeature {
constexpr int ClientWindow = CVP_FEATURE_CLIENTWINDOW;
constexpr int InfoDialog = CVP_FEATURE_INFODIALOG;
constexpr int Standalone = CVP_FEATURE_STANDALONE;
}  // namespace PluginFeature

// Info numbers of the plug-in interface; they index TPluginInfo.
namespace PluginInfo {
constexpr int PluginName = CVP_INFO_PLUGINNAME;
constexpr int ShortPluginName = CVP_INFO_SHORTPLUGINNAME;
}  // namespace PluginInfo

// The two names of a plug-in, as "GetPluginInfo" delivered them.
struct TPluginInfo {
    std::string PluginName;
    std::string ShortPluginName;

    // By info number (PluginInfo); the number must be 0 or 1.
    std::string& operator[](int info) {
        return info == PluginInfo::PluginName ? PluginName : ShortPluginName;
    }
    const std::string& operator[](int info) const {
        return info == PluginInfo::PluginName ? PluginName : ShortPluginName;
    }
};

// The three feature flags of a plug-in; nonzero means set.
struct TPluginFeatures {
    std::uint8_t ClientWindow = 0;
    std::uint8_t InfoDialog = 0;
    std::uint8_t Standalone = 0;

    // By feature number (PluginFeature); the number must be 0, 1 or 2.
    std::uint8_t& operator[](int feature) {
        return feature == PluginFeature::ClientWindow ? ClientWindow
               : feature == PluginFeature::InfoDialog ? InfoDialog
                                                      : Standalone;
    }
    std::uint8_t operator[](int feature) const {
        return const_cast<TPluginFeatures&>(*this)[feature];
    }
};

// One catalogued module. Move-only: the list that holds it (the catalogue, or the add/remove
// dialog's pending additions) owns its library, and handing it on moves it.
struct TPluginItem {
    std::string FileName;  // full path of the module
    std::string LinkFile;  // full path of the link file it came through; empty when none
    TPluginLibrary Handle;
    TPluginInfo Info;
    CvpInitPluginProc InitPlugin = nullptr;            // set only with ClientWindow
    CvpShowChildWindowProc ShowChildWindow = nullptr;  // set only with ClientWindow
    CvpShowInfoDialogProc ShowInfoDialog = nullptr;    // set only with InfoDialog
    std::int32_t PluginType = 0;
    std::int32_t ImageIndex = 0;  // in the frame's image list; -1: no icon
    TPluginFeatures Features;
    // It faulted in this session: it stays in the views, but nothing of it is called again.
    bool Faulted = false;
};

// A file of the plug-in folder that the last scan did not catalogue, and why.
struct TSkippedModule {
    std::string Found;   // the module or link file as found in the folder
    std::string Module;  // the module path it leads to; empty when there is none
    TLoadResult Result;
};

// A fault in a plug-in's export, after the plug-in has been disabled.
struct TPluginFaultReport {
    std::string ShortName;  // the plug-in's short name, or its file's name when it has none
    std::string FileName;   // full path of the module
    const char* Export = "";
    pluginguard::TFault Fault;
};

class TMenuItem;
class TTreeView;

using TPluginList = std::vector<TPluginItem>;
using TIntArray = std::vector<std::int32_t>;

// Operations taking a catalogue index expect 0 <= index < Count(); they do not check it.
class TPluginManager {
public:
    // folder: the plug-in folder (a trailing backslash is dropped); images: the frame's image
    // list, whose present images stay the fixed ones; iconInstance: instance argument of the
    // icon-count query; application and screen: the host objects handed to "InitPlugin",
    // which must outlive the catalogue; userFolder: the user's own plug-in folder, read after
    // the plug-in folder and taking the link files that the plug-in folder cannot
    // (catalogue/pluginfolders.h); empty for none. Does not scan.
    TPluginManager(const std::string& folder, TImageList& images, HINSTANCE iconInstance,
                   const CvpApplication* application, const CvpScreen* screen,
                   const std::string& userFolder = "");
    // Frees every library (its windows closed first, see ReleaseClosedLibraries).
    ~TPluginManager();
    TPluginManager(const TPluginManager&) = delete;
    TPluginManager& operator=(const TPluginManager&) = delete;

    // Catalogues every module of the plug-in folder, then every module named by a link file
    // there, then the same of the user's plug-in folder; appends to the catalogue. Whatever
    // cannot be loaded is skipped silently. False: refused, since another change is running
    // (see Changing).
    bool ScanFolder();
    // Reads item's link file when only LinkFile is set, loads the library by its full path and
    // binds it. Loaded(): item holds the loaded library. Otherwise nothing is loaded, and the
    // outcome says why.
    TLoadResult LoadModule(TPluginItem& item);
    // Binds the exports of item's loaded library. False when it is not a plug-in.
    bool BindExports(TPluginItem& item);
    // Adds the small image of the module's first icon to the image list and sets ImageIndex
    // to it, or to -1 when the module has none. The icon comes from the loaded library when
    // item holds one, else from the file.
    void AddIcon(TPluginItem& item);
    // Appends item, which brings its library along; returns its index.
    int AddItem(TPluginItem&& item);

    // "InitPlugin" of every plug-in with ClientWindow, in catalogue order.
    void InitAll();
    // "InitPlugin" of the plug-in; only for plug-ins with ClientWindow.
    void InitItem(int index);
    // "ShowChildWindow", if the plug-in has ClientWindow.
    void OpenPlugin(int index);
    // "ShowInfoDialog", if the plug-in has InfoDialog.
    void ShowPluginInfo(int index);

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
    int GetImageIndex(int index) const;

    // Deletes the plug-in's link file, if any, frees its library, deletes its icon (later
    // icons move down) and takes it out. A link file that cannot be deleted would bring the
    // plug-in back at the next start: the plug-in is removed all the same, then
    // ELinkFileError is raised. False: refused, since another change is running.
    bool RemovePlugin(int index);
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
    // Unloads everything, deletes every plug-in icon and empties the catalogue. No link file
    // is deleted.
    // False: refused, since another change is running.
    bool Clear();

    // Views

    // Appends one child of the tree's first node per plug-in, in catalogue order: its short
    // name; its icon as image and selected image, or the generic plug-in picture when it has
    // none; the no-window overlay when it cannot open a window. Only appends.
    void FillTree(TTreeView& tree) const;
    // Appends to parent one entry per plug-in with the feature (ClientWindow or InfoDialog):
    // its short name, its icon (or no picture), its catalogue index as tag and onClick as
    // click handler. An empty catalogue gets one disabled "(Leer)" entry instead. The entries
    // belong to parent, which frees them when they are deleted. Only appends.
    void FillMenu(TMenuItem& parent, const TNotifyEvent& onClick, int feature) const;
    // The highest image index that is not a plug-in icon: FixedImageCount - 1.
    int LastFixedImage() const;

    // Link files and the add/remove commit (catalogue/pluginlinks.cpp)

    // Writes a link file naming item's FileName into the plug-in folder, or into the user's
    // plug-in folder when the plug-in folder cannot be written (pluginfolders::LinkFileFolder),
    // under the first name that nothing there has yet (catalogue/pluginlinks.h), and sets
    // item's LinkFile to it. A module of either folder itself gets none: LinkFile stays empty.
    // Raises EIniFileException when the file cannot be written.
    void CreateLinkFile(TPluginItem& item);
    // Commits the add/remove dialog: removes the plug-ins at the catalogue indices of
    // removals (positions before the commit), then appends each entry of additions (loaded
    // and bound) with a link file where needed, its icon in the image list and its
    // "InitPlugin" called when it has ClientWindow. Each entry moves from additions into the
    // catalogue as it is added, so additions holds exactly what was not committed. When a
    // link file cannot be written the error is raised: that entry and the ones after it stay
    // in additions with their libraries.
    // The plug-in folder is created when a link file has to be written into it. Link files
    // that cannot be deleted do not stop the commit: ELinkFileError names them at its end.
    // False: refused, since another change is running; nothing was changed.
    bool ApplyChanges(TPluginList& additions, const TIntArray& removals);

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

    // Faults (catalogue/pluginguard.h, catalogue/pluginfaults.h)

    // Where faults are recorded and load markers set; without (the default) nothing is
    // remembered across sessions. The store must outlive the catalogue.
    void SetFaults(TPluginFaults* faults) { faults_ = faults; }
    TPluginFaults* Faults() const { return faults_; }
    // Told of each fault in an export, after the plug-in has been disabled and the fault
    // recorded (the frame shows its message). Called last: the handler may run a message loop.
    std::function<void(const TPluginFaultReport&)> OnPluginFault;
    // What the last ScanFolder did not catalogue, in the order it met the files.
    const std::vector<TSkippedModule>& Skipped() const { return skipped_; }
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

    // RemovePlugin without the change guard; false when the link file stayed.
    bool RemoveAt(int index);
    // Frees holder's library reference; when no other catalogue item holds the module, its
    // windows are closed first, or the reference is kept while one refuses.
    void ReleaseLibrary(TPluginItem& holder);
    HWND MdiClient() const;
    // Catalogues every file of folder matching mask, the item's path field set to it.
    void CatalogueFiles(const std::string& folder, const char* mask,
                        std::string TPluginItem::*path);
    // Loads and binds item's module once its path is known, checked before it is loaded.
    TLoadResult LoadCheckedModule(TPluginItem& item);
    // Disables item after a fault in exportName, records it and tells OnPluginFault.
    void ReportFault(TPluginItem& item, const char* exportName, const pluginguard::TFault& fault);
    // BindExports' answer after a fault in exportName.
    bool BindingFault(TPluginItem& item, const char* exportName, const pluginguard::TFault& fault);

    TPluginList Items;
    std::string Folder;
    std::string UserFolder;  // the user's plug-in folder; empty for none
    TImageList& Images;
    int FixedImageCount;
    HINSTANCE IconInstance;
    const CvpApplication* Application;
    const CvpScreen* Screen;
    std::vector<TPluginLibrary> deferred_;
    bool changing_ = false;
    // Libraries of plug-ins that faulted: never freed, since freeing runs their code again.
    std::vector<TPluginLibrary> abandoned_;
    std::vector<TSkippedModule> skipped_;
    TPluginFaults* faults_ = nullptr;

    // The fault marker around loading and binding a module (when fault records are kept).
    void BeginLoadMarker(const std::string& module);
    void EndLoadMarker();
};
