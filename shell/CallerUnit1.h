// The main window: the MDI frame "BV Corvanta" with its menu bar, tool bar and the plug-in
// tree at its left. It owns the plug-in catalogue and the shared image list, fills the views
// from the catalogue and answers the user's commands.
#pragma once

#include "catalogue/pluginman.h"
#include "support/csetting.h"
#include "support/sessionstore.h"
#include "shell/hangwatch.h"
#include "shell/hostobjects.h"
#include "shell/pluginfaultui.h"
#include "toolkit/imagelist.h"
#include "toolkit/keyedimages.h"
#include "toolkit/mdiform.h"
#include "toolkit/menus.h"
#include "toolkit/panel.h"
#include "toolkit/speedbutton.h"
#include "toolkit/splitter.h"
#include "toolkit/toolbar.h"
#include "toolkit/treeview.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// One entry of a menu or bar as the form designs it (CallerUnit1.cpp).
struct TEntryDesign;

class TMainForm : public TMDIForm {
public:
    TMainForm();
    ~TMainForm() override;

    // Components, under their names in the form's design.
    TImageList imagelist1;
    TDock TBDock1{"TBDock1"};
    TMenuBar TBToolbar2{"TBToolbar2"};  // the menu bar
    TToolBar TBToolbar1{"TBToolbar1"};  // the tool bar
    TPanel Panel1{"Panel1"};
    TPanel Panel2{"Panel2"};  // the plug-in list
    TPanel Panel3{"Panel3"};
    TPanel Panel4{"Panel4"};
    TSpeedButton SpeedButton1{"SpeedButton1"};
    TTreeView TreeView1{"TreeView1"};
    TSplitter Splitter1{"Splitter1"};

    TMenuItem File1{"File1", TMenuItemKind::Submenu};
    TMenuItem TBItem6{"TBItem6"};
    TMenuItem Pluginschliessen1{"Pluginschliessen1"};
    TMenuItem mmpropbtn{"mmpropbtn"};
    TMenuItem TBSeparatorItem3{"TBSeparatorItem3", TMenuItemKind::Separator};
    TMenuItem TBItem3{"TBItem3"};
    TMenuItem TBSubmenuItem1{"TBSubmenuItem1", TMenuItemKind::Submenu};
    TMenuItem anspluginitem{"anspluginitem"};
    TMenuItem TBItem5{"TBItem5"};
    TMenuItem TBSeparatorItem8{"TBSeparatorItem8", TMenuItemKind::Separator};
    TMenuItem Fensterwiederherstellen1{"Fensterwiederherstellen1"};
    TMenuItem ModulMenu{"ModulMenu", TMenuItemKind::Submenu};
    TMenuItem Window1{"Window1", TMenuItemKind::Submenu};
    TMenuItem Ordnen1{"Ordnen1"};
    TMenuItem Ordnen2{"Ordnen2"};
    TMenuItem Ordnen3{"Ordnen3"};
    TMenuItem TBSeparatorItem7{"TBSeparatorItem7", TMenuItemKind::Separator};
    TMenuItem TBMDIWindowItem1{"TBMDIWindowItem1", TMenuItemKind::MDIWindowList};
    TMenuItem TBSubmenuItem5{"TBSubmenuItem5", TMenuItemKind::Submenu};
    TMenuItem MHelpMenu{"MHelpMenu", TMenuItemKind::Submenu};
    TMenuItem TBSeparatorItem4{"TBSeparatorItem4", TMenuItemKind::Separator};
    TMenuItem TBItem4{"TBItem4"};
    TMenuItem TBSeparatorItem6{"TBSeparatorItem6", TMenuItemKind::Separator};
    TMenuItem Info1{"Info1"};
    TMenuItem Diagnose1{"Diagnose1"};

    TMenuItem TBItem1{"TBItem1"};
    TMenuItem pluginlistbtn{"pluginlistbtn"};
    TMenuItem TBSeparatorItem1{"TBSeparatorItem1", TMenuItemKind::Separator};
    TMenuItem module{"module", TMenuItemKind::Submenu};
    TMenuItem TBSeparatorItem5{"TBSeparatorItem5", TMenuItemKind::Separator};
    TMenuItem TBItem2{"TBItem2"};
    TMenuItem TBSeparatorItem2{"TBSeparatorItem2", TMenuItemKind::Separator};
    TMenuItem help{"help", TMenuItemKind::Submenu};

    TPopupMenu pluginpopup{"pluginpopup"};
    TMenuItem oeffnen1{"oeffnen1"};
    TMenuItem Info2{"Info2"};
    TMenuItem N1{"N1", TMenuItemKind::Separator};
    TMenuItem Pluginsneueinlesen1{"Pluginsneueinlesen1"};
    TMenuItem N2{"N2", TMenuItemKind::Separator};
    TMenuItem Punload{"Punload"};
    TMenuItem N3{"N3", TMenuItemKind::Separator};
    TMenuItem pmpropbtn{"pmpropbtn"};

    // The control identifiers of the form's controls (GetDlgItem of their parent window).
    enum TControlIds : WORD {
        idTBDock1 = TControl::FirstId,
        idTBToolbar1,
        idPanel1,
        idPanel2,
        idPanel3,
        idPanel4,
        idSpeedButton1,
        idTreeView1,
        idSplitter1,
    };

    // The component with that name, or nullptr.
    TComponent* FindComponent(const std::string& name) const { return components_.Find(name); }

    // Handlers of the form's events.
    void FormCreate(TComponent& sender);
    void FormShow(TComponent& sender);
    // Asks the child windows to close and saves the layout; canClose becomes false when a
    // child window refused, and then nothing is saved.
    void FormClose(TComponent& sender, bool& canClose);
    void FormDestroy(TComponent& sender);
    // Asks every MDI child window to close.
    void CloseChildren();

    // Handlers of the commands.
    void AppendClick(TComponent& sender);
    void TBItem6Click(TComponent& sender);
    void Pluginschliessen1Click(TComponent& sender);
    void Showproperty(TComponent& sender);
    void pluginlistbtnClick(TComponent& sender);
    void SpeedButton1Click(TComponent& sender);
    void reload(TComponent& sender);
    void Ordnen1Click(TComponent& sender);
    void ordnen2Click(TComponent& sender);
    void ordnen3Click(TComponent& sender);
    void ovc(TComponent& sender);
    void Info1Click(TComponent& sender);
    void PlugInClick(TComponent& sender);
    void PlugInInfoClick(TComponent& sender);
    void oeffnen1Click(TComponent& sender);
    void Info2Click(TComponent& sender);
    void PunloadClick(TComponent& sender);
    void TreeView1DblClick(TComponent& sender);
    void File1Click(TComponent& sender);
    void Window1Click(TComponent& sender);
    void pluginpopupPopup(TComponent& sender);
    void Diagnose1Click(TComponent& sender);
    // "Fenster beim Start wiederherstellen": switches the user's choice.
    void Fensterwiederherstellen1Click(TComponent& sender);

    // Fills the tree and the four plug-in menus from the catalogue, the plug-ins' icons first
    // brought in line with it.
    void refresh();
    // Removes from the tree and the four plug-in menus everything refresh put there.
    void Delete();

    // F6 and Shift+F6 move the focus between the plug-in list and the active plug-in window.
    bool IsShortCut(const MSG& msg) override;
    // The remembered layout as the frame shows it, captured without a message to any window
    // (also from another thread, before the program ends after a plug-in's fault or hang).
    TFrameLayout CaptureLayout() const;
    // Writes the remembered layout when the frame closes.
    void WriteLayout();

    // The plug-in windows open now, for the next start: each with its plug-in's module file,
    // its state and normal bounds, bottom of the frame's windows first, and the active one.
    // Windows of no catalogued plug-in are left out.
    TSession CaptureSession() const;
    // Opens the remembered windows again, once per window of a plug-in that is still
    // catalogued with its window and has not faulted, in their order, through the command
    // the user opens a plug-in by, and puts each new window where it was; the active one is
    // activated last. A plug-in that opens no window is passed over.
    void RestoreSession(const TSession& session);
    HWND NewWindowOf(TPluginId plugin, const std::vector<HWND>& before) const;
    // True from the frame's showing until what the start does once the frame is on screen
    // (the remembered windows, the notice of failed plug-ins) has run.
    bool StartPending() const { return startPending_; }
    // Runs what the start does once the frame is on screen.
    void StartOnScreen();

    // A plug-in faulted and was switched off for the session: after the command that met the
    // fault has ended, its windows are asked to close and the views show it off (posted, so
    // that no menu or tree the command came from is rebuilt under it).
    void ShowFaultedPluginsOff();

    // The host objects handed to the plug-ins.
    const THostObjects& HostObjects() const { return hostObjects_; }
    // The plug-ins' icons in imagelist1, behind the fixed images, by plug-in id.
    TKeyedImages& PluginImages() { return *pluginImages_; }
    // The fault store and the probe of the catalogue.
    const TPluginFaultHandling& FaultHandling() const { return faultHandling_; }

protected:
    LRESULT WndProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void CreateParams(TCreateParams& params) override;
    void OnCreate() override;
    void OnShow() override;
    bool OnClose() override;
    void OnDestroy() override;
    void OnDpiChanged(int dpi, const RECT& suggested) override;

private:
    void DesignComponents();
    void DesignMenuBar();
    void DesignToolBar();
    void DesignTreePopup();
    void DesignPluginList();
    void DesignTree();
    void SizeToResolution();
    template <class TAdd>
    void DesignEntries(const std::vector<TEntryDesign>& entries, TAdd add);
    void CreateControls();
    TNotifyEvent Handler(void (TMainForm::*handler)(TComponent&));
    // The plug-in of the selected tree node; none for the root or no selection.
    TPluginId SelectedPlugin() const;
    // Plug-in list shown or hidden, the two "Plugins" items in step.
    void ShowPluginList(bool shown);
    // The remembered layout: read when the window is first shown, written when it closes.
    void ReadLayout();
    void ApplyLayout(const TStoredLayout& stored);

    TComponentList components_;
    THostObjects hostObjects_;
    // The windows to open again once the frame is on screen; taken from the store at start.
    TSession session_;
    bool startPending_ = false;
    std::unique_ptr<TKeyedImages> pluginImages_;
    TPluginFaultHandling faultHandling_;  // outlives the catalogue, which FormDestroy frees
    // From the first call into a plug-in until the frame goes.
    std::unique_ptr<THangWatch> hangWatch_;
};

// The one main window, set before its creation handlers run.
extern TMainForm* MainForm;
// The one plug-in catalogue, created when the main window is created and released when it
// is destroyed.
extern std::unique_ptr<TPluginManager> PluginManager;
// The plug-in the tree's pop-up menu was last opened on; none for the root or no selection.
extern TPluginId PopupPlugin;
