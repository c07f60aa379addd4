// The plug-in catalogue: finds the plug-in modules of the plug-in folder (directly or through
// link files), loads and binds them, keeps their icons in the frame's image list, calls their
// exports on the user's commands and unloads them. The one owner of every catalogued library.
#pragma once

#include "catalogue/pluginbinding.h"
#include "catalogue/pluginlibrary.h"
#include "toolkit/component.h"
#include "toolkit/imagelist.h"

#include <windows.h>

#include <cstdint>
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
    // which must outlive the catalogue. Does not scan.
    TPluginManager(const std::string& folder, TImageList& images, HINSTANCE iconInstance,
                   const CvpApplication* application, const CvpScreen* screen);
    // Frees every library (its windows closed first, see ReleaseClosedLibraries).
    ~TPluginManager();
    TPluginManager(const TPluginManager&) = delete;
    TPluginManager& operator=(const TPluginManager&) = delete;

    // Catalogues every module of the plug-in folder, then every module named by a link file
    // there; appends to the catalogue. Whatever cannot be loaded is skipped silently.
    void ScanFolder();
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

    // Deletes the plug-in's link file, if any (a failure is ignored), frees its library,
    // deletes its icon (later icons move down) and takes it out.
    void RemovePlugin(int index);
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
    void Clear();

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

    // Writes a link file naming item's FileName into the plug-in folder, under the first
    // name that nothing there has yet (catalogue/pluginlinks.h), and sets item's LinkFile to
    // it. A module of the plug-in folder itself gets none: LinkFile stays empty. Raises
    // EIniFileException when the file cannot be written.
    void CreateLinkFile(TPluginItem& item);
    // Commits the add/remove dialog: removes the plug-ins at the catalogue indices of
    // removals (positions before the commit), then appends each entry of additions (loaded
    // and bound) with a link file where needed, its icon in the image list and its
    // "InitPlugin" called when it has ClientWindow. Each entry moves from additions into the
    // catalogue as it is added, so additions holds exactly what was not committed. When a
    // link file cannot be written the error is raised: that entry and the ones after it stay
    // in additions with their libraries.
    void ApplyChanges(TPluginList& additions, const TIntArray& removals);

    // A plug-in library is freed only after its MDI child windows are gone: before the last
    // catalogue reference to a library is freed, each of its windows is sent WM_CLOSE. A
    // library with a window that refused stays loaded; this frees those whose windows have
    // gone since. The catalogue calls it itself before it scans, removes or clears.
    void ReleaseClosedLibraries();
    // Number of library references kept for windows that refused to close.
    int DeferredLibraryCount() const { return static_cast<int>(deferred_.size()); }

private:
    // Frees holder's library reference; when no other catalogue item holds the module, its
    // windows are closed first, or the reference is kept while one refuses.
    void ReleaseLibrary(TPluginItem& holder);
    HWND MdiClient() const;
    // Catalogues every file of the folder matching mask, the item's path field set to it.
    void CatalogueFiles(const char* mask, std::string TPluginItem::*path);
    // The small image of the first icon of a module file (the platform's icon extraction).
    HICON ExtractFirstSmallIcon(const std::string& fileName) const;

    TPluginList Items;
    std::string Folder;
    TImageList& Images;
    int FixedImageCount;
    HINSTANCE IconInstance;
    const CvpApplication* Application;
    const CvpScreen* Screen;
    std::vector<TPluginLibrary> deferred_;
};
