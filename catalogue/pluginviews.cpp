// The catalogue shown in the frame's tree and in its plug-in menus.
#include "catalogue/fixedimages.h"
#include "catalogue/pluginman.h"
#include "toolkit/menus.h"
#include "toolkit/treeview.h"

#include <memory>

void TPluginManager::FillTree(TTreeView& tree) const {
    const TTreeNode root = tree.Items(0);
    for (int i = 0; i < Count(); ++i) {
        const TPluginItem& item = Items[i];
        const TTreeNode node = tree.AddChild(root, item.Info.ShortPluginName);
        if (!Supports(i, PluginFeature::ClientWindow))
            node.SetOverlayIndex(FixedImage::NoWindowOverlay);
        const int image = item.ImageIndex >= 0 ? item.ImageIndex : FixedImage::Plugin;
        node.SetImageIndex(image);
        node.SetSelectedIndex(image);
    }
}

void TPluginManager::FillMenu(TMenuItem& parent, const TNotifyEvent& onClick,
                              int feature) const {
    if (Count() == 0) {
        auto empty = std::make_unique<TMenuItem>();
        empty->SetCaption("(Leer)");
        empty->SetEnabled(false);
        parent.Add(std::move(empty));
        return;
    }
    for (int i = 0; i < Count(); ++i) {
        if (!Supports(i, feature)) continue;
        const TPluginItem& item = Items[i];
        auto entry = std::make_unique<TMenuItem>();
        entry->SetCaption(item.Info.ShortPluginName);
        entry->SetTag(i);
        entry->OnClick = onClick;
        entry->SetImageIndex(item.ImageIndex);
        parent.Add(std::move(entry));
    }
}

int TPluginManager::LastFixedImage() const { return FixedImageCount - 1; }
