// The frame's views of the catalogue: the plug-ins' icons in the shared image list, the tree
// with one node per plug-in under its root, and the plug-in menus with one entry per plug-in
// that offers a feature. Every node and entry carries its plug-in's id, never a position: it
// still means its plug-in after others were removed, and means none once its own is gone.
#pragma once

#include "catalogue/pluginman.h"
#include "toolkit/component.h"
#include "toolkit/keyedimages.h"
#include "toolkit/menus.h"
#include "toolkit/treeview.h"

#include <windows.h>

namespace pluginviews {

// Gives each plug-in of the catalogue that has no image yet the small image of its module's
// first icon (from its loaded library; for one not loaded yet, the image remembered with its
// answers, or else read from its file's resources and remembered there; else from its file,
// iconInstance handed to the shell's icon query), and deletes the images of plug-ins that are
// gone.
void SyncImages(TKeyedImages& images, TPluginManager& catalogue, HINSTANCE iconInstance);

// The picture of a plug-in in the views: its own image, or -1 when it has none.
int ImageOf(const TKeyedImages& images, TPluginId plugin);

// Appends one child of the tree's first node per plug-in, in catalogue order: its short name;
// its icon as image and selected image, or the generic plug-in picture when it has none; the
// no-window overlay when it cannot open a window; its id as the node's data. Only appends.
void FillTree(TTreeView& tree, const TPluginManager& catalogue, const TKeyedImages& images);

// Appends to parent one entry per plug-in with the feature (ClientWindow or InfoDialog): its
// short name, its icon (or no picture), its id as tag and onClick as click handler. An empty
// catalogue gets one disabled "(Leer)" entry instead. The entries belong to parent, which
// frees them when they are deleted. Only appends.
void FillMenu(TMenuItem& parent, const TPluginManager& catalogue, const TKeyedImages& images,
              const TNotifyEvent& onClick, int feature);

// The plug-in a tree node or a menu entry shows; no plug-in for the root or anything else.
TPluginId PluginOf(const TTreeNode& node);
TPluginId PluginOf(const TComponent& entry);

}  // namespace pluginviews
