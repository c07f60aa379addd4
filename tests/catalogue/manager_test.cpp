// Operations on a scanned catalogue: initialising, opening, removing and clearing.
#include "catalogue/pluginlinks.h"
#include "tests/catalogue/catalogue_env.h"
#include "tests/catalogue/fixturelog.h"
#include "tests/common/testenv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using catalogueenv::CopyFixture;
using catalogueenv::FixedImages;
using catalogueenv::WriteLinkFile;
using Calls = std::vector<std::string>;

namespace {

class Manager : public ::testing::Test {
protected:
    void SetUp() override { fixturelog::Clear(); }

    // Catalogues the given fixtures, each as a module named by its position ("m0.cvp", ...)
    // so that the directory listing keeps their order.
    TPluginManager& Scan(const std::vector<std::string>& fixtures) {
        for (size_t i = 0; i < fixtures.size(); ++i)
            CopyFixture(fixtures[i], dir_.path(), "m" + std::to_string(i) + ".cvp");
        manager_ = std::make_unique<TPluginManager>(dir_.path(), images_, GetModuleHandleA(nullptr),
                                                    catalogueenv::TestApplication(),
                                                    catalogueenv::TestScreen());
        manager_->ScanFolder();
        fixturelog::Clear();
        return *manager_;
    }
    std::vector<int> ImageIndices() const {
        std::vector<int> indices;
        for (int i = 0; i < manager_->Count(); ++i) indices.push_back(manager_->GetImageIndex(i));
        return indices;
    }

    testenv::TempDir dir_{"manager"};
    TImageList images_ = catalogueenv::FixedImageList();
    std::unique_ptr<TPluginManager> manager_;
};

TEST_F(Manager, InitAllCallsInitPluginOfWindowPluginsInOrderWithTheHostObjects) {
    TPluginManager& m = Scan({"windowonly", "infoonly", "full", "noinit"});
    ASSERT_EQ(m.Count(), 4);
    m.InitAll();
    // The fixtures report the application title and the screen's dots per inch they received.
    EXPECT_EQ(fixturelog::Lines(),
              (Calls{"windowonly:InitPlugin(Testhost,120)", "full:InitPlugin(Testhost,120)"}));
}

TEST_F(Manager, OpenAndInfoCallOnlyWhatTheFeatureAllows) {
    TPluginManager& m = Scan({"windowonly", "infoonly", "noinit", "type7"});
    ASSERT_EQ(m.Count(), 4);
    for (int i = 0; i < m.Count(); ++i) {
        m.OpenPlugin(i);
        m.ShowPluginInfo(i);
    }
    EXPECT_EQ(fixturelog::Lines(),
              (Calls{"windowonly:ShowChildWindow", "infoonly:ShowInfoDialog", "noinit:ShowInfoDialog"}));
}

TEST_F(Manager, SupportsAnswersForWindowAndInfoOnly) {
    TPluginManager& m = Scan({"full"});
    EXPECT_TRUE(m.Supports(0, PluginFeature::ClientWindow));
    EXPECT_TRUE(m.Supports(0, PluginFeature::InfoDialog));
    EXPECT_FALSE(m.Supports(0, PluginFeature::Standalone));
    EXPECT_FALSE(m.Supports(0, 7));
    const TPluginFeatures features = m.GetFeatures(0);
    EXPECT_NE(features[PluginFeature::Standalone], 0);
}

TEST_F(Manager, RemovePluginShiftsTheLaterIconIndices) {
    //                    icon        no icon        icon    icon
    TPluginManager& m = Scan({"full", "fullnoicon", "type7", "infoonly"});
    ASSERT_EQ(ImageIndices(), (std::vector<int>{FixedImages, -1, FixedImages + 1, FixedImages + 2}));
    m.RemovePlugin(2);
    EXPECT_EQ(ImageIndices(), (std::vector<int>{FixedImages, -1, FixedImages + 1}));
    EXPECT_EQ(images_.Count(), FixedImages + 2);
    EXPECT_EQ(m.GetFileName(2), dir_.file("m3.cvp"));
    EXPECT_TRUE(fixturelog::Detached("type7"));
    EXPECT_TRUE(fixturelog::ExportCalls("type7").empty());
    // A module file is never deleted.
    EXPECT_TRUE(testenv::FileExists(dir_.file("m2.cvp")));

    // Without an icon: the image list and the other indices stay.
    m.RemovePlugin(1);
    EXPECT_EQ(ImageIndices(), (std::vector<int>{FixedImages, FixedImages + 1}));
    EXPECT_EQ(images_.Count(), FixedImages + 2);
}

TEST_F(Manager, ARemovedFolderModuleComesBackAtTheNextScan) {
    TPluginManager& m = Scan({"full", "infoonly"});
    ASSERT_EQ(m.Count(), 2);
    m.RemovePlugin(0);
    ASSERT_EQ(m.Count(), 1);
    m.Clear();
    m.ScanFolder();
    EXPECT_EQ(m.Count(), 2);
    EXPECT_EQ(m.GetFileName(0), dir_.file("m0.cvp"));
}

TEST_F(Manager, RemovingALinkedPluginDeletesItsLinkFileForGood) {
    testenv::TempDir elsewhere("elsewhere");
    CopyFixture("infoonly", elsewhere.path());
    WriteLinkFile(dir_.file("info.cvl"), elsewhere.file("infoonly.cvp"));
    TPluginManager& m = Scan({"full"});
    ASSERT_EQ(m.Count(), 2);
    m.RemovePlugin(1);
    EXPECT_FALSE(testenv::FileExists(dir_.file("info.cvl")));
    EXPECT_TRUE(testenv::FileExists(elsewhere.file("infoonly.cvp")));
    m.Clear();
    m.ScanFolder();
    EXPECT_EQ(m.Count(), 1);
}

TEST_F(Manager, RemovingAPluginWhoseLinkFileCannotBeDeletedStillRemovesIt) {
    testenv::TempDir elsewhere("elsewhere");
    CopyFixture("infoonly", elsewhere.path());
    WriteLinkFile(dir_.file("info.cvl"), elsewhere.file("infoonly.cvp"));
    TPluginManager& m = Scan({});
    ASSERT_EQ(m.Count(), 1);
    // Held open without sharing for deletion: DeleteFile fails.
    HANDLE h = CreateFileA(dir_.file("info.cvl").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Removed all the same; the link file that stayed is reported, since it would bring the
    // plug-in back at the next start.
    EXPECT_THROW(m.RemovePlugin(0), ELinkFileError);
    CloseHandle(h);
    EXPECT_EQ(m.Count(), 0);
    EXPECT_TRUE(fixturelog::Detached("infoonly"));
    m.ScanFolder();
    EXPECT_EQ(m.Count(), 1);
}

TEST_F(Manager, ClearDropsOnlyPluginIconsAndDeletesNoLinkFile) {
    testenv::TempDir elsewhere("elsewhere");
    CopyFixture("infoonly", elsewhere.path());
    WriteLinkFile(dir_.file("info.cvl"), elsewhere.file("infoonly.cvp"));
    TPluginManager& m = Scan({"full", "type7"});
    ASSERT_EQ(m.Count(), 3);
    EXPECT_EQ(images_.Count(), FixedImages + 3);
    m.Clear();
    EXPECT_EQ(m.Count(), 0);
    EXPECT_EQ(images_.Count(), FixedImages);
    EXPECT_TRUE(testenv::FileExists(dir_.file("info.cvl")));
    for (const char* fixture : {"full", "type7", "infoonly"}) {
        EXPECT_TRUE(fixturelog::Detached(fixture)) << fixture;
        EXPECT_TRUE(fixturelog::ExportCalls(fixture).empty()) << fixture;
    }
}

TEST_F(Manager, AddItemTakesOverTheLibrary) {
    TPluginManager& m = Scan({"full"});
    ASSERT_EQ(m.Count(), 1);
    TPluginItem item;
    item.FileName = catalogueenv::Fixture("infoonly.cvp");
    ASSERT_TRUE(m.LoadModule(item));
    m.AddIcon(item);
    EXPECT_EQ(item.ImageIndex, FixedImages + 1);
    const HMODULE library = item.Handle.Get();
    const std::string fileName = item.FileName;
    EXPECT_EQ(m.AddItem(std::move(item)), 1);
    EXPECT_EQ(m.GetItem(1).Handle.Get(), library);
    EXPECT_EQ(item.Handle.Get(), nullptr);
    m.DeleteItem(0);
    EXPECT_EQ(m.Count(), 1);
    EXPECT_EQ(m.GetFileName(0), fileName);
    manager_.reset();
    EXPECT_TRUE(fixturelog::Detached("infoonly"));
}

}  // namespace

namespace {

// The pixels of one image of an image list, drawn on white.
std::vector<COLORREF> Pixels(const TImageList& images, int index) {
    return testenv::ImagePixels(images.Handle(), index, RGB(255, 255, 255));
}

// The icon of a loaded library and the icon extracted from its file are the same picture.
TEST(AddIcon, LoadedLibraryAndFileGiveTheSameImage) {
    TImageList images = catalogueenv::FixedImageList();
    TPluginManager manager("C:\\nowhere", images, GetModuleHandleA(nullptr),
                           catalogueenv::TestApplication(), catalogueenv::TestScreen());
    TPluginItem loaded;
    loaded.FileName = catalogueenv::Fixture("full.cvp");
    ASSERT_TRUE(manager.LoadModule(loaded));
    manager.AddIcon(loaded);
    TPluginItem file;
    file.FileName = loaded.FileName;
    manager.AddIcon(file);
    ASSERT_EQ(loaded.ImageIndex, FixedImages);
    ASSERT_EQ(file.ImageIndex, FixedImages + 1);
    const std::vector<COLORREF> pixels = Pixels(images, loaded.ImageIndex);
    EXPECT_EQ(pixels, Pixels(images, file.ImageIndex));
    // Not blank: the fixture's orange square.
    EXPECT_NE(std::count(pixels.begin(), pixels.end(), RGB(255, 255, 255)), static_cast<long>(pixels.size()));

    TPluginItem none;
    none.FileName = catalogueenv::Fixture("fullnoicon.cvp");
    manager.AddIcon(none);
    EXPECT_EQ(none.ImageIndex, -1);
    ASSERT_TRUE(manager.LoadModule(none));
    manager.AddIcon(none);
    EXPECT_EQ(none.ImageIndex, -1);
    EXPECT_EQ(images.Count(), FixedImages + 2);
    manager.AddItem(std::move(loaded));
    manager.AddItem(std::move(none));
}

}  // namespace
