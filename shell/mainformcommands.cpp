// The commands of the main window: its menus, tool bar, tree and the plug-in list's close
// button, the opening rules of its menus, and the views of the catalogue (refresh, Delete).
#include "shell/CallerUnit1.h"

#include "catalogue/fixedimages.h"
#include "catalogue/pluginlinks.h"
#include "dialogs/armanpage.h"
#include "dialogs/plugindiag.h"
#include "dialogs/propertypage.h"
#include "support/cdialog.h"
#include "support/starttrace.h"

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

}  // namespace

int TMainForm::SelectedPluginIndex() const {
    const TTreeNode selected = TreeView1.Selected();
    return selected ? selected.AbsoluteIndex() - 1 : -1;
}

void TMainForm::refresh() {
    {
        starttrace::TPhase phase("tree");
        const TTreeUpdate update(TreeView1);
        PluginManager->FillTree(TreeView1);
        TreeView1.Items(0).Expand(false);
    }
    for (const TPluginMenu& m : kPluginMenus) {
        TMenuItem& menu = this->*m.menu;
        starttrace::TPhase phase(menu.Name().c_str());
        PluginManager->FillMenu(menu, Handler(m.click), m.feature);
    }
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
    // After its confirmation the dialog has the views rebuilt from the changed catalogue.
    ShowAddRemoveDialog(
        TArmanFrame{*PluginManager, imagelist1, [this] { Delete(); }, [this] { refresh(); }});
}

void TMainForm::Pluginschliessen1Click(TComponent& /*sender*/) {
    if (MDIChildCount() == 0) return;
    if (const HWND active = ActiveMDIChild()) SendMessageA(active, WM_CLOSE, 0, 0);
}

void TMainForm::Showproperty(TComponent& sender) {
    const int index = &sender == &pmpropbtn ? PopupIndex : SelectedPluginIndex();
    if (index < 0 || index >= PluginManager->Count()) return;
    ShowPluginProperties(PluginManager->GetItem(index), imagelist1);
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

void TMainForm::PlugInClick(TComponent& sender) { PluginManager->OpenPlugin(sender.Tag()); }

void TMainForm::PlugInInfoClick(TComponent& sender) {
    PluginManager->ShowPluginInfo(sender.Tag());
}

void TMainForm::oeffnen1Click(TComponent& /*sender*/) {
    if (PopupIndex >= 0) PluginManager->OpenPlugin(PopupIndex);
}

void TMainForm::Info2Click(TComponent& sender) {
    if (PopupIndex > -1)
        PluginManager->ShowPluginInfo(PopupIndex);
    else
        Info1Click(sender);
}

void TMainForm::PunloadClick(TComponent& /*sender*/) {
    if (PopupIndex < 0 || PluginManager->Changing()) return;
    try {
        PluginManager->RemovePlugin(PopupIndex);
    } catch (const ELinkFileError&) {
        // Removed all the same; the views follow before the error is shown.
        Delete();
        refresh();
        throw;
    }
    Delete();
    refresh();
}

void TMainForm::TreeView1DblClick(TComponent& /*sender*/) {
    const int index = SelectedPluginIndex();
    if (index < 0) return;
    if (PluginManager->GetFeatures(index).ClientWindow) PluginManager->OpenPlugin(index);
}

void TMainForm::Diagnose1Click(TComponent& /*sender*/) { ShowPluginDiagnosis(*PluginManager); }

void TMainForm::File1Click(TComponent& /*sender*/) {
    Pluginschliessen1.SetEnabled(MDIChildCount() > 0);
    mmpropbtn.SetEnabled(SelectedPluginIndex() >= 0);
}

void TMainForm::Window1Click(TComponent& /*sender*/) {
    const bool any = MDIChildCount() > 0;
    Ordnen1.SetEnabled(any);
    Ordnen2.SetEnabled(any);
    Ordnen3.SetEnabled(any);
}

void TMainForm::pluginpopupPopup(TComponent& /*sender*/) {
    const TTreeNode selected = TreeView1.Selected();
    const bool has = selected && selected.AbsoluteIndex() > 0;
    Punload.SetEnabled(has);
    pmpropbtn.SetEnabled(has);
    pmpropbtn.SetImageIndex(pmpropbtn.Enabled() ? FixedImage::Properties : -1);
    PopupIndex = selected ? selected.AbsoluteIndex() - 1 : -1;
    TPluginFeatures flags;
    if (has) flags = PluginManager->GetFeatures(PopupIndex);
    Info2.SetEnabled(!has || flags.InfoDialog);
    oeffnen1.SetEnabled(has && flags.ClientWindow);
    oeffnen1.SetImageIndex(selected && selected.ImageIndex() > PluginManager->LastFixedImage()
                               ? selected.ImageIndex()
                               : -1);
}
