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
using catalogueenv::WriteLinkFile;
using Calls = std::vector<std::string>;

namespace {

// Gives each test an empty log and a folder of its own. A test that needs a link file writes it
// into dir_ before calling Scan, which builds the manager and reads the folder once.
class Manager : public ::testing::Test {
protected:
    void SetUp() override { fixturelog::Clear(); }

    // Catalogues the given fixtures, each as a module named by its position ("m0.cvp", ...)
    // so that the directory listing keeps their order.
    TPluginManager& Scan(const std::vector<std::string>& fixtures) {
        for (size_t i = 0; i < fixtures.size(); ++i)
            CopyFixture(fixtures[i], dir_.path(), "m" + std::to_string(i) + ".cvp");
        manager_ = std::make_unique<TPluginManager>(dir_.path(),
                                                    catalogueenv::TestApplication(),
                                                    catalogueenv::TestScreen());
        manager_->ScanFolder();
        // Drops what the scan itself caused to be recorded, so that tests see only the calls made
        // by the operation they examine.
        fixturelog::Clear();
        return *manager_;
    }

    // Declared before manager_ and so destroyed after it: the manager gives up its libraries while
    // the folder object still exists.
    testenv::TempDir dir_{"manager"};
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
    // Eight requests leave three lines: "windowonly" answers only the open, "infoonly" and
    // "noinit" only the information, and "type7" neither, although it is catalogued.
    for (int i = 0; i < m.Count(); ++i) {
        m.OpenPlugin(m.GetItem(i).Id);
        m.ShowPluginInfo(m.GetItem(i).Id);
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
    // The raw answer for Standalone is set, so the false from Supports above does not come from
    // the plug-in lacking the feature.
    EXPECT_NE(features[PluginFeature::Standalone], 0);
}

TEST_F(Manager, RemovePluginUnloadsItAndTheLaterPluginsMoveUp) {
    TPluginManager& m = Scan({"full", "fullnoicon", "type7", "infoonly"});
    // Taken before the removal, because the id stays with the plug-in while its index changes from
    // 3 to 2.
    const TPluginId last = m.GetItem(3).Id;
    m.RemovePlugin(m.GetItem(2).Id);
    ASSERT_EQ(m.Count(), 3);
    EXPECT_EQ(m.GetFileName(2), dir_.file("m3.cvp"));
    EXPECT_EQ(m.IndexOf(last), 2);
    EXPECT_TRUE(fixturelog::Detached("type7"));
    EXPECT_TRUE(fixturelog::ExportCalls("type7").empty());
    // A module file is never deleted.
    EXPECT_TRUE(testenv::FileExists(dir_.file("m2.cvp")));
}

TEST_F(Manager, ARemovedFolderModuleComesBackAtTheNextScan) {
    TPluginManager& m = Scan({"full", "infoonly"});
    ASSERT_EQ(m.Count(), 2);
    m.RemovePlugin(m.GetItem(0).Id);
    ASSERT_EQ(m.Count(), 1);
    // Emptying the catalogue first makes the count of 2 come from the new scan alone.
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
    // One module copied into the folder and one reached through the link file.
    ASSERT_EQ(m.Count(), 2);
    m.RemovePlugin(m.GetItem(1).Id);
    EXPECT_FALSE(testenv::FileExists(dir_.file("info.cvl")));
    EXPECT_TRUE(testenv::FileExists(elsewhere.file("infoonly.cvp")));
    m.Clear();
    m.ScanFolder();
    // Only "full" is left: the linked module still exists elsewhere, but nothing in the folder
    // leads to it any more.
    EXPECT_EQ(m.Count(), 1);
}

TEST_F(Manager, RemovingAPluginWhoseLinkFileCannotBeDeletedStillRemovesIt) {
    testenv::TempDir elsewhere("elsewhere");
    CopyFixture("infoonly", elsewhere.path());
    WriteLinkFile(dir_.file("info.cvl"), elsewhere.file("infoonly.cvp"));
    // No fixture is copied, so the link file written above is the only source of an entry, at
    // index 0.
    TPluginManager& m = Scan({});
    ASSERT_EQ(m.Count(), 1);
    // Held open without sharing for deletion: DeleteFile fails.
    HANDLE h = CreateFileA(dir_.file("info.cvl").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Removed all the same; the link file that stayed is reported, since it would bring the
    // plug-in back at the next start.
    EXPECT_EQ(m.RemovePlugin(m.GetItem(0).Id), TRemoveResult::LinkFileKept);
    // Closed before the next scan, so that the open handle plays no part in how the link file is
    // read.
    CloseHandle(h);
    EXPECT_EQ(m.Count(), 0);
    EXPECT_TRUE(fixturelog::Detached("infoonly"));
    // The catalogue is already empty here, so the entry that returns can only come from the link
    // file that was kept.
    m.ScanFolder();
    EXPECT_EQ(m.Count(), 1);
}

TEST_F(Manager, ClearDeletesNoLinkFile) {
    testenv::TempDir elsewhere("elsewhere");
    CopyFixture("infoonly", elsewhere.path());
    WriteLinkFile(dir_.file("info.cvl"), elsewhere.file("infoonly.cvp"));
    TPluginManager& m = Scan({"full", "type7"});
    ASSERT_EQ(m.Count(), 3);
    m.Clear();
    EXPECT_EQ(m.Count(), 0);
    EXPECT_TRUE(testenv::FileExists(dir_.file("info.cvl")));
    // Clearing unloads the two folder modules and the linked one alike, and calls none of their
    // exports on the way.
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
    // Noted before the move, since item gives up its handle and the later checks need the value to
    // compare with.
    const HMODULE library = item.Handle.Get();
    const std::string fileName = item.FileName;
    EXPECT_EQ(m.AddItem(std::move(item)), 1);
    EXPECT_EQ(m.GetItem(1).Handle.Get(), library);
    // Ownership has passed to the catalogue; a handle left in item as well would give the library
    // two owners.
    EXPECT_EQ(item.Handle.Get(), nullptr);
    // Removing "full" moves the added item from index 1 to 0, which the file name then confirms.
    m.DeleteItem(0);
    EXPECT_EQ(m.Count(), 1);
    EXPECT_EQ(m.GetFileName(0), fileName);
    // Destroys the manager while item is still in scope, so the detach shows that the manager held
    // the library. The reference m must not be used after this.
    manager_.reset();
    EXPECT_TRUE(fixturelog::Detached("infoonly"));
}

}  // namespace
