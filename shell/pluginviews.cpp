#include "shell/pluginviews.h"

#include "shell/pluginresources.h"
#include "support/fixedimages.h"

#include <memory>
#include <vector>

namespace pluginviews {

void SyncImages(TKeyedImages& images, const TPluginManager& catalogue, HINSTANCE iconInstance) {
    std::vector<std::uint32_t> present;
    present.reserve(static_cast<std::size_t>(catalogue.Count()));
    for (int i = 0; i < catalogue.Count(); ++i) present.push_back(catalogue.GetItem(i).Id.Value());
    images.KeepOnly(present);
    for (int i = 0; i < catalogue.Count(); ++i) {
        const TPluginItem& item = catalogue.GetItem(i);
        const std::uint32_t key = item.Id.Value();
        if (images.Knows(key)) continue;
        if (item.Handle)
            images.AddModuleIcon(key, item.Handle.Get(), ReadPluginResources);
        else
            images.AddFileIcon(key, item.FileName, iconInstance);
    }
}

int ImageOf(const TKeyedImages& images, TPluginId plugin) { return images.Find(plugin.Value()); }

void FillTree(TTreeView& tree, const TPluginManager& catalogue, const TKeyedImages& images) {
    const TTreeNode root = tree.Items(0);
    for (int i = 0; i < catalogue.Count(); ++i) {
        const TPluginItem& item = catalogue.GetItem(i);
        const int own = ImageOf(images, item.Id);
        const int image = own >= 0 ? own : FixedImage::Plugin;
        // A plug-in switched off after a fault is marked as one without a window.
        const int overlay = catalogue.Supports(i, PluginFeature::ClientWindow) && !item.Faulted
                                ? -1
                                : FixedImage::NoWindowOverlay;
        tree.AddChild(root, item.Info.ShortPluginName, {image, image, overlay}, item.Id.Value());
    }
}

void FillMenu(TMenuItem& parent, const TPluginManager& catalogue, const TKeyedImages& images,
              const TNotifyEvent& onClick, int feature) {
    const TMenuUpdate update(parent);
    if (catalogue.Count() == 0) {
        auto empty = std::make_unique<TMenuItem>();
        empty->SetCaption("(Leer)");
        empty->SetEnabled(false);
        parent.Add(std::move(empty));
        return;
    }
    for (int i = 0; i < catalogue.Count(); ++i) {
        if (!catalogue.Supports(i, feature)) continue;
        const TPluginItem& item = catalogue.GetItem(i);
        auto entry = std::make_unique<TMenuItem>();
        entry->SetCaption(item.Info.ShortPluginName);
        entry->SetTag(static_cast<int>(item.Id.Value()));
        entry->OnClick = onClick;
        entry->SetImageIndex(ImageOf(images, item.Id));
        entry->SetEnabled(!item.Faulted);
        parent.Add(std::move(entry));
    }
}

TPluginId PluginOf(const TTreeNode& node) {
    return node ? TPluginId::FromValue(static_cast<std::uint32_t>(node.Data())) : TPluginId();
}

TPluginId PluginOf(const TComponent& entry) {
    return TPluginId::FromValue(static_cast<std::uint32_t>(entry.Tag()));
}

}  // namespace pluginviews
