// The commands of the main window: its menus, tool bar, tree and the plug-in list's close
// button, the opening rules of its menus, and the views of the catalogue (refresh, Delete).
#include "shell/CallerUnit1.h"

#include "dialogs/armanpage.h"
#include "dialogs/plugindiag.h"
#include "dialogs/pluginnotices.h"
#include "dialogs/propertypage.h"
#include "catalogue/pluginlinks.h"
#include "catalogue/pluginwindows.h"
#include "shell/pluginviews.h"
#include "support/cdialog.h"
#include "support/fixedimages.h"
#include "base/starttrace.h"

#include <utility>

namespace {

// The four plug-in menus with the feature each lists.
struct TPluginMenu {
    TMenuItem TMainForm::*menu;
    int feature;
    void (TMainForm::*click)(TComponent&);
};

constexpr TPluginMenu kPluginMenus[] = {
    {&TMainForm::module, PluginFeature::ClientWindow, &TMainForm::PlugInClick},
    {&TMainForm::help, PluginFeature::InfoDialog, &TMainForm::PlugInInfoClick},
    {&TMainForm::ModulMenu, PluginFeature::ClientWindow, &TMainForm::PlugInClick},
    {&TMainForm::MHelpMenu, PluginFeature::InfoDialog, &TMainForm::PlugInInfoClick},
};

// Holds back the catalogue's notices of change while it lives: a command that changes the
// catalogue in several steps builds the views once, at its end.
class TChangeNoticesHeld {
public:
    explicit TChangeNoticesHeld(TPluginManager& catalogue)
        : catalogue_(catalogue), held_(std::exchange(catalogue.OnChange, nullptr)) {}
    ~TChangeNoticesHeld() { catalogue_.OnChange = std::move(held_); }
    TChangeNoticesHeld(const TChangeNoticesHeld&) = delete;
    TChangeNoticesHeld& operator=(const TChangeNoticesHeld&) = delete;

private:
    TPluginManager& catalogue_;
    std::function<void()> held_;
};

// Opens a plug-in or shows its information (open: the catalogue's command); a plug-in met for
// the first time at that, whose file changed since it was remembered, may fail in its probe:
// named then, over the frame.
void UsePlugin(HWND frame, void (TPluginManager::*open)(TPluginId), TPluginId plugin) {
    const TPluginItem* item = PluginManager->Find(plugin);
    const bool firstUse = item != nullptr && item->NotLoaded;
    // For the start-up benchmark: from the command to the program idle with its window.
    starttrace::Mark("open");
    starttrace::AwaitIdle();
    ((*PluginManager).*open)(plugin);
    if (firstUse) ShowPluginNotice(frame, std::nullopt, PluginManager->TakeProbeFailures());
}

}  // namespace

TPluginId TMainForm::SelectedPlugin() const {
    return pluginviews::PluginOf(TreeView1.Selected());
}

namespace {

// Posted by ShowFaultedPluginsOff.
constexpr UINT FaultedPluginsOffMessage = WM_APP + 0x31;

}  // namespace

void TMainForm::ShowFaultedPluginsOff() {
    if (HandleAllocated()) PostMessageA(Handle(), FaultedPluginsOffMessage, 0, 0);
}

LRESULT TMainForm::WndProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg != FaultedPluginsOffMessage) return TMDIForm::WndProc(msg, wParam, lParam);
    if (!PluginManager || PluginManager->Changing()) return 0;
    for (int i = 0; i < PluginManager->Count(); ++i) {
        const TPluginItem& item = PluginManager->GetItem(i);
        // Its library stays loaded for the session, so a window that refuses may stay.
        if (item.Faulted && item.Handle)
            pluginwindows::CloseModuleWindows(ClientHandle(), item.Handle.Get());
    }
    Delete();
    refresh();
    return 0;
}

void TMainForm::refresh() {
    {
        starttrace::TPhase phase("icons");
        pluginviews::SyncImages(*pluginImages_, *PluginManager, GetModuleHandleA(nullptr));
    }
    {
        starttrace::TPhase phase("tree");
        const TTreeUpdate update(TreeView1);
        pluginviews::FillTree(TreeView1, *PluginManager, *pluginImages_);
        TreeView1.Items(0).Expand(false);
    }
    for (const TPluginMenu& m : kPluginMenus) {
        TMenuItem& menu = this->*m.menu;
        starttrace::TPhase phase(menu.Name().c_str());
        pluginviews::FillMenu(menu, *PluginManager, *pluginImages_, Handler(m.click), m.feature);
    }
    // For the start-up benchmark: the command of the menu bar's entry that opens the first
    // plug-in with a window.
    if (starttrace::Enabled() && ModulMenu.Count() > 0 && ModulMenu.Items(0).Enabled())
        starttrace::Note("open", static_cast<std::int64_t>(ModulMenu.Items(0).Command()));
}

void TMainForm::Delete() {
    {
        // The plug-in nodes, from the highest absolute index down to 1: the root's children.
        const TTreeUpdate update(TreeView1);
        TreeView1.Items(0).DeleteChildren();
    }
    for (const TPluginMenu& m : kPluginMenus) {
        TMenuItem& menu = this->*m.menu;
        const TMenuUpdate update(menu);
        for (int i = menu.Count() - 1; i >= 0; --i) menu.Delete(i);
    }
}

void TMainForm::AppendClick(TComponent& /*sender*/) { Close(); }

void TMainForm::TBItem6Click(TComponent& /*sender*/) {
    if (PluginManager->Changing()) return;
    // Its commit changes the catalogue, which has the views rebuilt.
    ShowAddRemoveDialog(TArmanFrame{*PluginManager, *pluginImages_});
}

void TMainForm::Pluginschliessen1Click(TComponent& /*sender*/) {
    if (MDIChildCount() == 0) return;
    if (const HWND active = ActiveMDIChild()) SendMessageA(active, WM_CLOSE, 0, 0);
}

void TMainForm::Showproperty(TComponent& sender) {
    const TPluginId plugin = &sender == &pmpropbtn ? PopupPlugin : SelectedPlugin();
    if (const TPluginItem* item = PluginManager->Find(plugin))
        ShowPluginProperties(*item, imagelist1);
}

void TMainForm::ShowPluginList(bool shown) {
    pluginlistbtn.SetChecked(shown);
    Splitter1.SetVisible(shown);
    Panel2.SetVisible(shown);
    anspluginitem.SetChecked(shown);
}

void TMainForm::pluginlistbtnClick(TComponent& /*sender*/) {
    ShowPluginList(!pluginlistbtn.Checked());
}

void TMainForm::SpeedButton1Click(TComponent& /*sender*/) {
    Panel2.SetVisible(false);
    Splitter1.SetVisible(false);
    anspluginitem.SetChecked(false);
    pluginlistbtn.SetChecked(false);
}

void TMainForm::reload(TComponent& /*sender*/) {
    // Commands that change the catalogue are inert while another change runs.
    if (PluginManager->Changing()) return;
    starttrace::Mark("reload");
    starttrace::AwaitIdle();
    const TChangeNoticesHeld held(*PluginManager);
    {
        starttrace::TPhase phase("delete");
        Delete();
    }
    SetCaption(ApplicationTitle());  // after a start without plug-ins
    {
        starttrace::TPhase phase("clear");
        PluginManager->Clear();
    }
    {
        starttrace::TPhase phase("scan");
        PluginManager->ScanFolder();
    }
    starttrace::Flush();
    hostObjects_.UpdateScreen();
    {
        starttrace::TPhase phase("InitPlugin");
        PluginManager->InitAll();
    }
    refresh();
    // The new modules that failed in their probe, named once.
    ShowPluginNotice(Handle(), std::nullopt, PluginManager->TakeProbeFailures());
}

void TMainForm::Ordnen1Click(TComponent& /*sender*/) { Cascade(); }

void TMainForm::ordnen2Click(TComponent& /*sender*/) { ArrangeIcons(); }

void TMainForm::ordnen3Click(TComponent& /*sender*/) {
    // The list is taken once: minimizing changes the order of the child windows.
    const std::vector<HWND> children = MDIChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (IsWindow(*it)) ShowWindow(*it, SW_MINIMIZE);
}

void TMainForm::ovc(TComponent& /*sender*/) {
    if (VersionCheckProc == nullptr) return;
    const TShortString empty;
    const TShortString product = TShortString::From(VersionCheckProductCode);
    VersionCheckProc(hostObjects_.Application(), &empty, &empty,
                     CV_MAKER_STACK2(&product, &empty));
}

void TMainForm::Info1Click(TComponent& /*sender*/) {
    const TShortString empty;
    ShowAboutBox(hostObjects_.Application(), TShortString::From(ApplicationTitle() + " 1.2"),
                 empty, empty, empty, 0);
}

void TMainForm::PlugInClick(TComponent& sender) {
    UsePlugin(Handle(), &TPluginManager::OpenPlugin, pluginviews::PluginOf(sender));
}

void TMainForm::PlugInInfoClick(TComponent& sender) {
    UsePlugin(Handle(), &TPluginManager::ShowPluginInfo, pluginviews::PluginOf(sender));
}

void TMainForm::oeffnen1Click(TComponent& /*sender*/) {
    UsePlugin(Handle(), &TPluginManager::OpenPlugin, PopupPlugin);
}

void TMainForm::Info2Click(TComponent& sender) {
    if (!PopupPlugin)
        Info1Click(sender);
    else
        UsePlugin(Handle(), &TPluginManager::ShowPluginInfo, PopupPlugin);
}

void TMainForm::PunloadClick(TComponent& /*sender*/) {
    const TPluginItem* item = PluginManager->Find(PopupPlugin);
    if (item == nullptr || PluginManager->Changing()) return;
    const std::string linkFile = item->LinkFile;
    // The views follow the removal; a link file that stayed is reported after that, since it
    // would bring the plug-in back at the next start.
    if (PluginManager->RemovePlugin(PopupPlugin) == TRemoveResult::LinkFileKept)
        ReportException(pluginlinks::UndeletedText({linkFile}));
}

void TMainForm::TreeView1DblClick(TComponent& /*sender*/) {
    UsePlugin(Handle(), &TPluginManager::OpenPlugin, SelectedPlugin());
}

void TMainForm::Diagnose1Click(TComponent& /*sender*/) { ShowPluginDiagnosis(*PluginManager); }

void TMainForm::File1Click(TComponent& /*sender*/) {
    Pluginschliessen1.SetEnabled(MDIChildCount() > 0);
    mmpropbtn.SetEnabled(PluginManager->Find(SelectedPlugin()) != nullptr);
}

void TMainForm::Window1Click(TComponent& /*sender*/) {
    const bool any = MDIChildCount() > 0;
    Ordnen1.SetEnabled(any);
    Ordnen2.SetEnabled(any);
    Ordnen3.SetEnabled(any);
}

void TMainForm::pluginpopupPopup(TComponent& /*sender*/) {
    PopupPlugin = SelectedPlugin();
    const TPluginItem* item = PluginManager->Find(PopupPlugin);
    const bool has = item != nullptr;
    Punload.SetEnabled(has);
    pmpropbtn.SetEnabled(has);
    pmpropbtn.SetImageIndex(pmpropbtn.Enabled() ? FixedImage::Properties : -1);
    const TPluginFeatures flags = has ? item->Features : TPluginFeatures{};
    const bool off = has && item->Faulted;
    Info2.SetEnabled(!has || (flags.InfoDialog && !off));
    oeffnen1.SetEnabled(has && flags.ClientWindow && !off);
    oeffnen1.SetImageIndex(has ? pluginviews::ImageOf(*pluginImages_, PopupPlugin) : -1);
}
