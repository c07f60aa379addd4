// The frame's views carry their plug-ins' ids: after plug-ins are removed from the middle of the
// list, every node, menu entry and picture still belongs to its plug-in.
#include "shell/pluginviews.h"
#include "support/fixedimages.h"
#include "tests/catalogue/fixturelog.h"
#include "tests/shell/frameenv.h"
#include "toolkit/moduleicons.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using frameenv::TFrame;
using Strings = std::vector<std::string>;

// The fixtures share one icon; the samples have icons of their own, told apart by their pixels.
// Catalogued in the order of the folder's listing: Uhr, full, Systeminfo, fullnoicon,
// Zeichentabelle, infoonly.
void UseFixturesAndSamples() {
    frameenv::UsePlugins({"full", "fullnoicon", "infoonly"});
    const std::string samples = frameenv::WindowsPath(CVT_PROGRAM_DIR) + "\\plugins\\";
    const std::string folder = frameenv::PluginFolder() + "\\";
    testenv::CopyFileTo(samples + "Uhr.cvp", folder + "1a_Uhr.cvp");
    testenv::CopyFileTo(samples + "Systeminfo.cvp", folder + "2a_Systeminfo.cvp");
    testenv::CopyFileTo(samples + "Zeichentabelle.cvp", folder + "3a_Zeichentabelle.cvp");
}

std::vector<COLORREF> Pixels(HIMAGELIST list, int image) {
    return testenv::ImagePixels(list, image, RGB(255, 255, 255));
}

// image of the frame's list shows the icon of item's module; none: what is shown for a module
// without an icon.
void ExpectPictureOf(TMainForm& f, int image, const TPluginItem& item, int none) {
    TImageList reference(f.imagelist1.Size());
    if (AddFirstSmallIcon(reference, item.Handle.Get()) < 0) {
        EXPECT_EQ(image, none);
        return;
    }
    ASSERT_GE(image, FixedImage::Count);
    EXPECT_EQ(Pixels(f.imagelist1.Handle(), image), Pixels(reference.Handle(), 0));
}

// The plug-in a view's element carries, as its catalogue item; fails when it has none.
const TPluginItem* Carried(TPluginId plugin) {
    const int index = PluginManager->IndexOf(plugin);
    EXPECT_GE(index, 0) << "an element of a view names a plug-in that is not catalogued";
    return index >= 0 ? &PluginManager->GetItem(index) : nullptr;
}

void ExpectViewsBelongToTheirPlugins(TMainForm& f) {
    const TTreeNode root = f.TreeView1.Items(0);
    ASSERT_EQ(root.ChildCount(), PluginManager->Count());
    int position = 0;
    for (TTreeNode node = root.FirstChild(); node; node = node.NextSibling(), ++position) {
        const TPluginItem* item = Carried(pluginviews::PluginOf(node));
        ASSERT_NE(item, nullptr);
        SCOPED_TRACE("node " + node.Text());
        EXPECT_EQ(PluginManager->IndexOf(item->Id), position);  // in catalogue order
        EXPECT_EQ(node.Text(), item->Info.ShortPluginName);
        ExpectPictureOf(f, node.ImageIndex(), *item, FixedImage::Plugin);
    }
    for (TMenuItem* menu : {&f.module, &f.help, &f.ModulMenu, &f.MHelpMenu}) {
        for (int k = 0; k < menu->Count(); ++k) {
            const TMenuItem& entry = menu->Items(k);
            SCOPED_TRACE(menu->Name() + ": " + entry.Caption());
            const TPluginItem* item = Carried(pluginviews::PluginOf(entry));
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(entry.Caption(), item->Info.ShortPluginName);
            ExpectPictureOf(f, entry.ImageIndex(), *item, -1);
        }
    }
}

Strings TreeTexts(TMainForm& f) {
    Strings texts;
    const TTreeNode root = f.TreeView1.Items(0);
    for (TTreeNode node = root.FirstChild(); node; node = node.NextSibling())
        texts.push_back(node.Text());
    return texts;
}

// Removes the plug-in of the tree's node with that text as "Plugin entfernen" of its pop-up
// menu does.
void RemoveNode(TMainForm& f, const std::string& text) {
    const TTreeNode root = f.TreeView1.Items(0);
    TTreeNode node = root.FirstChild();
    while (node && node.Text() != text) node = node.NextSibling();
    ASSERT_TRUE(node) << text;
    f.TreeView1.SetSelected(node);
    f.pluginpopupPopup(f.pluginpopup);
    f.PunloadClick(f.Punload);
}

TEST(Views, RemovingPluginsFromTheMiddleKeepsEveryNodeEntryAndPictureWithItsPlugin) {
    UseFixturesAndSamples();
    TFrame frame;
    frame.Show();
    TMainForm& f = *frame;
    ASSERT_EQ(TreeTexts(f), (Strings{"Uhr", "full", "Systeminfo", "fullnoicon",
                                     "Zeichentabelle", "infoonly"}));
    ExpectViewsBelongToTheirPlugins(f);
    const TPluginId systeminfo = PluginManager->GetItem(2).Id;
    const TPluginId zeichentabelle = PluginManager->GetItem(4).Id;
    const int lastImage = pluginviews::ImageOf(f.PluginImages(), zeichentabelle);

    RemoveNode(f, "Systeminfo");  // its icon lies before Zeichentabelle's and infoonly's
    EXPECT_EQ(PluginManager->IndexOf(systeminfo), -1);
    EXPECT_EQ(pluginviews::ImageOf(f.PluginImages(), systeminfo), -1);
    EXPECT_EQ(TreeTexts(f), (Strings{"Uhr", "full", "fullnoicon", "Zeichentabelle", "infoonly"}));
    // The later pictures moved down in the list, and still show their own plug-ins.
    EXPECT_EQ(pluginviews::ImageOf(f.PluginImages(), zeichentabelle), lastImage - 1);
    ExpectViewsBelongToTheirPlugins(f);

    RemoveNode(f, "full");
    RemoveNode(f, "fullnoicon");  // which has no picture
    EXPECT_EQ(TreeTexts(f), (Strings{"Uhr", "Zeichentabelle", "infoonly"}));
    ExpectViewsBelongToTheirPlugins(f);
    EXPECT_EQ(f.imagelist1.Count(), FixedImage::Count + 3);

    // The pop-up opened on a plug-in that is gone since does nothing.
    f.TreeView1.SetSelected(f.TreeView1.Items(1));
    f.pluginpopupPopup(f.pluginpopup);
    PopupPlugin = systeminfo;
    f.PunloadClick(f.Punload);
    EXPECT_EQ(PluginManager->Count(), 3);
}

// A plug-in that loads on demand, met again at the next start: its node, menu entries and
// picture are those of a loaded one, though none of its code ran; a double click on its node
// loads it and opens it, and the views stay as they were.
TEST(Views, APluginOnDemandIsShownAsIfLoadedAndLoadedWhenItsNodeIsOpened) {
    const testenv::UserRegistryScope registry;  // the memory of its answers outlives a frame
    frameenv::UsePlugins({"full", "ondemand"});
    const std::string module = frameenv::PluginFolder() + "\\2_ondemand.cvp";
    { TFrame first; first.Show(); }  // met new: tried, loaded, its answers remembered
    fixturelog::Clear();
    TFrame frame;
    frame.Show();
    TMainForm& f = *frame;
    EXPECT_TRUE(fixturelog::Calls("ondemand").empty());
    EXPECT_EQ(GetModuleHandleA(module.c_str()), nullptr);
    ASSERT_EQ(TreeTexts(f), (Strings{"full", "ondemand"}));
    const TPluginItem& full = PluginManager->GetItem(0);
    const TPluginId plugin = PluginManager->GetItem(1).Id;
    ASSERT_TRUE(PluginManager->GetItem(1).NotLoaded);
    for (TMenuItem* menu : {&f.module, &f.help, &f.ModulMenu, &f.MHelpMenu})
        EXPECT_EQ(frameenv::Captions(menu->MenuHandle()), (Strings{"full", "ondemand"}))
            << menu->Name();
    // The fixtures share one icon: its picture is the loaded one's, read from its file.
    const TTreeNode node = f.TreeView1.Items(0).FirstChild().NextSibling();
    ASSERT_GE(node.ImageIndex(), FixedImage::Count);
    EXPECT_EQ(node.OverlayIndex(), -1);
    EXPECT_EQ(Pixels(f.imagelist1.Handle(), node.ImageIndex()),
              Pixels(f.imagelist1.Handle(), pluginviews::ImageOf(f.PluginImages(), full.Id)));
    const int image = node.ImageIndex();

    frameenv::DoubleClick(f.TreeView1, node);
    frame.Pump();
    EXPECT_NE(GetModuleHandleA(module.c_str()), nullptr);
    const Strings calls = fixturelog::ExportCalls("ondemand");
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].rfind("InitPlugin(", 0), 0u);
    EXPECT_EQ(calls.back(), "ShowChildWindow");
    EXPECT_FALSE(PluginManager->GetItem(1).NotLoaded);
    EXPECT_EQ(PluginManager->GetItem(1).Id, plugin);
    EXPECT_EQ(TreeTexts(f), (Strings{"full", "ondemand"}));
    EXPECT_EQ(f.TreeView1.Items(0).FirstChild().NextSibling().ImageIndex(), image);
}

}  // namespace
