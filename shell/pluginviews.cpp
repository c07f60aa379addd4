#include "shell/pluginviews.h"

#include "base/handles.h"
#include "catalogue/peimage.h"
#include "shell/pluginresources.h"
#include "toolkit/moduleicons.h"
#include "support/fixedimages.h"

#include <memory>
#include <vector>

namespace pluginviews {

namespace {

// Gives key the image of an icon entry (the bytes of an RT_ICON resource) in the list's size:
// the usual one, a 32-bit image of that size, goes in straight as its bitmaps. False when the
// list did not take it.
bool AddIconImage(TKeyedImages& images, std::uint32_t key, const std::vector<std::uint8_t>& image) {
    const int size = images.List().Size();
    if (const TIconBitmaps bitmaps = IconImageBitmaps(image.data(), image.size(), size))
        return images.AddBitmaps(key, bitmaps.Color.Get(), bitmaps.Mask.Get()) >= 0;
    const TIconHandle icon(CreateIconFromResourceEx(
        const_cast<PBYTE>(image.data()), static_cast<DWORD>(image.size()), TRUE, 0x00030000, size,
        size, LR_DEFAULTCOLOR));
    return icon && images.Add(key, icon.Get()) >= 0;
}

// Gives a plug-in not loaded yet the image of its module file's first icon in the list's size:
// the one remembered with its answers for that size, or else the one read from the resources
// in its file, which the catalogue then remembers. None of its code runs, and nothing of it is
// mapped, which under Wine costs several times as much; the entry is the one the platform
// chooses for that size. False when the file has no icon that way.
bool AddFileResourceIcon(TKeyedImages& images, TPluginManager& catalogue, const TPluginItem& item) {
    const int size = images.List().Size();
    const std::uint32_t key = item.Id.Value();
    if (item.Icon.Size == size && AddIconImage(images, key, item.Icon.Image)) return true;
    std::vector<std::uint8_t> image;
    const auto choose = [size](const std::vector<std::uint8_t>& group) {
        return LookupIconIdFromDirectoryEx(const_cast<PBYTE>(group.data()), TRUE, size, size,
                                           LR_DEFAULTCOLOR);
    };
    if (!peimage::ReadFirstIcon(item.FileName, choose, image) || !AddIconImage(images, key, image))
        return false;
    catalogue.RememberIcon(item.Id, TModuleIcon{size, std::move(image)});
    return true;
}

}  // namespace

void SyncImages(TKeyedImages& images, TPluginManager& catalogue, HINSTANCE iconInstance) {
    std::vector<std::uint32_t> present;
    present.reserve(static_cast<std::size_t>(catalogue.Count()));
    for (int i = 0; i < catalogue.Count(); ++i) present.push_back(catalogue.GetItem(i).Id.Value());
    images.KeepOnly(present);
    for (int i = 0; i < catalogue.Count(); ++i) {
        const TPluginItem& item = catalogue.GetItem(i);
        const std::uint32_t key = item.Id.Value();
        if (images.Knows(key)) continue;
        if (item.Handle) {
            images.AddModuleIcon(key, item.Handle.Get(), ReadPluginResources);
        } else if (!item.NotLoaded || !AddFileResourceIcon(images, catalogue, item)) {
            images.AddFileIcon(key, item.FileName, iconInstance);
        }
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
