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
        const int image = item.ImageIndex >= 0 ? item.ImageIndex : FixedImage::Plugin;
        const int overlay =
            Supports(i, PluginFeature::ClientWindow) ? -1 : FixedImage::NoWindowOverlay;
        tree.AddChild(root, item.Info.ShortPluginName, {image, image, overlay});
    }
}

void TPluginManager::FillMenu(TMenuItem& parent, const TNotifyEvent& onClick,
                              int feature) const {
    const TMenuUpdate update(parent);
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
