// Link files written by the catalogue and the commit of additions and removals: the names a
// link file gets, what it holds, and what the catalogue looks like after a commit.
#include "catalogue/pluginlinks.h"
#include "base/pathparts.h"
#include "support/cfile.h"
#include "tests/catalogue/catalogue_env.h"
#include "tests/catalogue/fixturelog.h"
#include "tests/common/testenv.h"
#include "base/exception.h"
#include "base/inifile.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using catalogueenv::CopyFixture;
using catalogueenv::WriteLinkFile;
using catalogueenv::Fixture;
using catalogueenv::IsLoaded;
using Calls = std::vector<std::string>;

namespace {

class Links : public ::testing::Test {
  protected:
    void SetUp() override {
        fixturelog::Clear();
        folder_ = plugins_.path();
        catalogue_ = std::make_unique<TPluginManager>(folder_,
                                                      catalogueenv::TestApplication(),
                                                      catalogueenv::TestScreen());
    }

    // A pending addition as the add/remove dialog makes it: the module loaded and bound.
    TPluginItem Loaded(const std::string& path) {
        TPluginItem item;
        item.FileName = path;
        EXPECT_TRUE(catalogue_->LoadModule(item)) << path;
        return item;
    }
    // A list of pending additions; each entry brings its library along.
    template <typename... Items>
    static TPluginList Additions(Items&&... items) {
        TPluginList list;
        (list.push_back(std::move(items)), ...);
        return list;
    }
    // Copies fixture into the outside folder under a name of its own; its full path.
    std::string Outside(const std::string& fixture, const std::string& as = "") {
        const std::string name = as.empty() ? fixture + ".cvp" : as;
        CopyFixture(fixture, outside_.path(), name);
        return outside_.file(name);
    }
    // Catalogues modules that lie in the plug-in folder, as the start-up scan does.
    void ScanWith(const std::vector<std::string>& fixtures) {
        for (std::size_t i = 0; i < fixtures.size(); ++i)
            CopyFixture(fixtures[i], folder_, "m" + std::to_string(i) + ".cvp");
        catalogue_->ScanFolder();
        fixturelog::Clear();
    }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (int i = 0; i < catalogue_->Count(); ++i)
            names.push_back(catalogue_->GetItem(i).Info.ShortPluginName);
        return names;
    }
    static std::string LinkTarget(const std::string& linkFile) {
        return TIniFile(linkFile).ReadString("Plugin", "Filename", "<none>");
    }

    testenv::TempDir plugins_{"plugins"};
    testenv::TempDir outside_{"outside"};
    std::string folder_;
    std::unique_ptr<TPluginManager> catalogue_;
};

struct NameCase {
    const char* label;
    std::vector<std::string> existing;  // names already in the plug-in folder ("dir:" a folder)
    std::string module;                // file name of the module, in the outside folder
    std::string expected;              // name of the link file written
};

const NameCase kNameCases[] = {
    {"plain", {}, "Chart.cvp", "Chart.cvl"},
    {"next free number", {"Chart.cvl", "Chart2.cvl"}, "Chart.cvp", "Chart3.cvl"},
    {"taken whatever it holds", {"chart.CVL"}, "Chart.cvp", "Chart2.cvl"},
    {"gap is used", {"Chart.cvl", "Chart3.cvl"}, "Chart.cvp", "Chart2.cvl"},
    {"last extension only", {}, "Tool.beta.cvp", "Tool.beta.cvl"},
    {"last extension, taken", {"Tool.beta.cvl"}, "Tool.beta.cvp", "Tool.beta2.cvl"},
    {"no extension", {}, "Modul", "Modul.cvl"},
    {"a folder of the name", {"dir:Chart.cvl"}, "Chart.cvp", "Chart2.cvl"},
};

TEST_F(Links, LinkFileGetsTheFirstFreeNameAndNeverOverwrites) {
    for (const NameCase& c : kNameCases) {
        SCOPED_TRACE(c.label);
        testenv::TempDir plugins("names");
        TPluginManager catalogue(plugins.path(), nullptr, nullptr);
        for (const std::string& name : c.existing) {
            if (name.rfind("dir:", 0) == 0)
                ASSERT_TRUE(CreateDirectoryA(plugins.file(name.substr(4)).c_str(), nullptr));
            else
                testenv::WriteFile(plugins.file(name), "[Plugin]\r\nFilename=C:\\alt.cvp\r\n");
        }
        TPluginItem item;
        item.FileName = outside_.file(c.module);
        item.LinkFile = "stale";
        std::string failure;
        EXPECT_TRUE(catalogue.CreateLinkFile(item, failure)) << failure;
        EXPECT_EQ(item.LinkFile, plugins.file(c.expected));
        EXPECT_EQ(LinkTarget(item.LinkFile), item.FileName);
        for (const std::string& name : c.existing) {
            if (name.rfind("dir:", 0) != 0) {
                EXPECT_EQ(LinkTarget(plugins.file(name)), "C:\\alt.cvp") << name;
            }
        }
    }
}

TEST_F(Links, LinkFileIsAnAnsiIniFileWithCrLf) {
    TPluginItem item;
    item.FileName = outside_.file("Gr\xF6\xDF"
                                  "e.cvp");
    std::string failure;
    EXPECT_TRUE(catalogue_->CreateLinkFile(item, failure)) << failure;
    HANDLE file = CreateFileA(item.LinkFile.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    char buffer[1024];
    DWORD read = 0;
    ReadFile(file, buffer, sizeof buffer, &read, nullptr);
    CloseHandle(file);
    EXPECT_EQ(std::string(buffer, read), "[Plugin]\r\nFilename=" + item.FileName + "\r\n");
    EXPECT_EQ(FileNamePart(item.LinkFile), "Gr\xF6\xDF"
                                                        "e.cvl");
}

TEST_F(Links, ModuleOfThePluginFolderGetsNoLinkFileOneInASubfolderDoes) {
    const struct {
        std::string module;
        bool linked;
    } cases[] = {
        {folder_ + "\\Chart.cvp", false},
        // Only the letters A to Z are compared without regard to case.
        {FolderPart(folder_) + "CVT-" + FileNamePart(folder_).substr(4) +
             "\\Chart.cvp",
         false},
        {folder_ + "\\sub\\Chart.cvp", true},
        {outside_.file("Chart.cvp"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.module);
        TPluginItem item;
        item.FileName = c.module;
        std::string failure;
        EXPECT_TRUE(catalogue_->CreateLinkFile(item, failure)) << failure;
        EXPECT_EQ(item.LinkFile.empty(), !c.linked);
        if (c.linked) DeleteFileA(item.LinkFile.c_str());
    }
    EXPECT_FALSE(testenv::FileExists(plugins_.file("Chart.cvl")));
}

TEST_F(Links, UmlautCaseMakesAnotherFolder) {
    // Folder names that differ only in the case of an umlaut are different folders here.
    testenv::TempDir parent("umlaut");
    const std::string lower = parent.file("pl\xFCgins");
    ASSERT_TRUE(CreateDirectoryA(lower.c_str(), nullptr));
    TPluginManager catalogue(lower, nullptr, nullptr);
    TPluginItem item;
    item.FileName = parent.file("PL\xDCGINS") + "\\Chart.cvp";
    std::string failure;
    EXPECT_TRUE(catalogue.CreateLinkFile(item, failure)) << failure;
    EXPECT_EQ(item.LinkFile, lower + "\\Chart.cvl");
}

TEST_F(Links, WrittenLinkFileIsReadBackByTheNextScan) {
    TPluginList additions = Additions(Loaded(Outside("full", "Weit weg.cvp")));
    catalogue_->ApplyChanges(additions, {});
    ASSERT_EQ(catalogue_->Count(), 1);
    EXPECT_EQ(catalogue_->GetLinkFile(0), folder_ + "\\Weit weg.cvl");

    TPluginManager again(folder_, nullptr, nullptr);
    again.ScanFolder();
    ASSERT_EQ(again.Count(), 1);
    EXPECT_EQ(again.GetFileName(0), outside_.file("Weit weg.cvp"));
    EXPECT_EQ(again.GetLinkFile(0), folder_ + "\\Weit weg.cvl");
}

TEST_F(Links, CommitRemovesMarkedItemsFromTheEndAndKeepsTheOrder) {
    for (const TIntArray& removals : {TIntArray{1, 3}, TIntArray{3, 1}, TIntArray{3, 1, 3}}) {
        SCOPED_TRACE(::testing::PrintToString(removals));
        catalogue_->Clear();
        testenv::RemoveTree(folder_);
        ASSERT_TRUE(CreateDirectoryA(folder_.c_str(), nullptr));
        ScanWith({"full", "fullnoicon", "noinit", "noshow", "noinfodlg"});
        ASSERT_EQ(catalogue_->Count(), 5);
        TPluginList none;
        std::vector<TPluginId> ids;
        for (const std::int32_t index : removals) ids.push_back(catalogue_->GetItem(index).Id);
        catalogue_->ApplyChanges(none, ids);
        EXPECT_EQ(Names(), (std::vector<std::string>{"full", "noinit", "noinfodlg"}));
    }
}

TEST_F(Links, CommitRemovesFirstThenAppendsLinksAndInitialises) {
    ScanWith({"fullnoicon", "noinfodlg"});
    CopyFixture("windowonly", folder_, "inside.cvp");
    TPluginList additions = Additions(Loaded(Outside("full")), Loaded(folder_ + "\\inside.cvp"),
                                      Loaded(Outside("infoonly")));
    const HMODULE fullLibrary = additions[0].Handle.Get();
    fixturelog::Clear();

    catalogue_->ApplyChanges(additions, {catalogue_->GetItem(0).Id});

    EXPECT_EQ(Names(), (std::vector<std::string>{"noinfodlg", "full", "windowonly", "infoonly"}));
    // InitPlugin once for each added plug-in with a window, right after it is catalogued.
    EXPECT_EQ(fixturelog::ExportCalls("full"), (Calls{"InitPlugin(Testhost,120)"}));
    EXPECT_EQ(fixturelog::ExportCalls("windowonly"), (Calls{"InitPlugin(Testhost,120)"}));
    EXPECT_EQ(fixturelog::ExportCalls("infoonly"), Calls{});
    EXPECT_EQ(fixturelog::ExportCalls("noinfodlg"), Calls{});
    // Link files where needed.
    EXPECT_EQ(catalogue_->GetLinkFile(1), folder_ + "\\full.cvl");
    EXPECT_EQ(catalogue_->GetLinkFile(2), "");
    EXPECT_EQ(catalogue_->GetLinkFile(3), folder_ + "\\infoonly.cvl");
    EXPECT_EQ(LinkTarget(catalogue_->GetLinkFile(1)), outside_.file("full.cvp"));
    // The entries moved into the catalogue, libraries and all: nothing is left behind.
    EXPECT_TRUE(additions.empty());
    EXPECT_EQ(catalogue_->GetItem(1).Handle.Get(), fullLibrary);
}

TEST_F(Links, RemovingAnAddedPluginAgainDeletesOnlyItsLinkFile) {
    TPluginList additions = Additions(Loaded(Outside("full")), Loaded(Outside("infoonly")));
    catalogue_->ApplyChanges(additions, {});
    ASSERT_EQ(catalogue_->Count(), 2);
    TPluginList none;
    catalogue_->ApplyChanges(none, {catalogue_->GetItem(0).Id});
    EXPECT_FALSE(testenv::FileExists(folder_ + "\\full.cvl"));
    EXPECT_TRUE(testenv::FileExists(folder_ + "\\infoonly.cvl"));
    EXPECT_TRUE(testenv::FileExists(outside_.file("full.cvp")));
    EXPECT_FALSE(IsLoaded(outside_.file("full.cvp")));
}

TEST_F(Links, UnwritableLinkFileStopsTheCommitAtThatEntry) {
    ScanWith({"fullnoicon", "noinfodlg"});
    // No file of this name can be created: the link file of that entry cannot be written.
    TPluginItem unwritable = Loaded(Outside("infoonly"));
    unwritable.FileName = outside_.file("kein<name>.cvp");
    TPluginList additions =
        Additions(Loaded(Outside("full")), std::move(unwritable), Loaded(Outside("noshow")));
    fixturelog::Clear();

    const TCommitResult result = catalogue_->ApplyChanges(additions, {catalogue_->GetItem(0).Id});
    EXPECT_TRUE(result.Done);
    EXPECT_EQ(result.Left, "Unable to write to " + folder_ + "\\kein<name>.cvl");
    EXPECT_TRUE(result.UndeletedLinkFiles.empty());
    // Removals done, the earlier addition catalogued and initialised, the rest not.
    EXPECT_EQ(Names(), (std::vector<std::string>{"noinfodlg", "full"}));
    EXPECT_EQ(fixturelog::ExportCalls("full"), (Calls{"InitPlugin(Testhost,120)"}));
    // Exactly the entries not catalogued are left, with their libraries.
    ASSERT_EQ(additions.size(), 2u);
    EXPECT_EQ(additions[0].LinkFile, "");
    EXPECT_EQ(additions[0].FileName, outside_.file("kein<name>.cvp"));
    EXPECT_TRUE(IsLoaded(outside_.file("infoonly.cvp")));
    EXPECT_TRUE(IsLoaded(outside_.file("noshow.cvp")));
    additions.clear();
    EXPECT_FALSE(IsLoaded(outside_.file("noshow.cvp")));
    EXPECT_FALSE(IsLoaded(outside_.file("infoonly.cvp")));
}

// A link file that could not be deleted and one that could not be written in the same commit:
// the result names both, so that neither goes unreported.
TEST_F(Links, ACommitReportsBothALeftAdditionAndAnUndeletedLinkFile) {
    testenv::TempDir elsewhere("elsewhere");
    CopyFixture("infoonly", elsewhere.path());
    WriteLinkFile(folder_ + "\\info.cvl", elsewhere.file("infoonly.cvp"));
    ScanWith({"full"});
    ASSERT_EQ(Names(), (std::vector<std::string>{"full", "infoonly"}));
    SetFileAttributesA((folder_ + "\\info.cvl").c_str(), FILE_ATTRIBUTE_READONLY);
    TPluginItem unwritable = Loaded(Outside("noshow"));
    unwritable.FileName = outside_.file("kein<name>.cvp");
    TPluginList additions = Additions(std::move(unwritable));

    const TCommitResult result = catalogue_->ApplyChanges(additions, {catalogue_->GetItem(1).Id});
    SetFileAttributesA((folder_ + "\\info.cvl").c_str(), FILE_ATTRIBUTE_NORMAL);

    EXPECT_TRUE(result.Done);
    EXPECT_EQ(result.Left, "Unable to write to " + folder_ + "\\kein<name>.cvl");
    EXPECT_EQ(result.UndeletedLinkFiles, (std::vector<std::string>{folder_ + "\\info.cvl"}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"full"}));
    EXPECT_EQ(additions.size(), 1u);
}

// The plug-in folder of a program under the program files folder cannot be written by a
// standard user. Here it cannot be made at all (its parent is a file); the read-only folder of
// an installed program is tested by the install test.
TEST_F(Links, LinkFilesGoToTheUsersFolderWhenThePluginFolderCannotBeWritten) {
    testenv::TempDir user("user");
    testenv::WriteFile(plugins_.file("datei"), "");
    const std::string unwritable = plugins_.file("datei") + "\\plugins";
    const std::string userFolder = user.file("Brosvik Software\\BV Corvanta\\plugins");
    catalogue_ = std::make_unique<TPluginManager>(unwritable,
                                                  catalogueenv::TestApplication(),
                                                  catalogueenv::TestScreen(), userFolder);
    TPluginList additions = Additions(Loaded(Outside("full")), Loaded(Outside("infoonly")));
    catalogue_->ApplyChanges(additions, {});
    // The user's folder is created on the way; the link files lie there and say so.
    EXPECT_EQ(catalogue_->GetLinkFile(0), userFolder + "\\full.cvl");
    EXPECT_EQ(catalogue_->GetLinkFile(1), userFolder + "\\infoonly.cvl");
    EXPECT_EQ(LinkTarget(userFolder + "\\full.cvl"), outside_.file("full.cvp"));
    EXPECT_FALSE(testenv::FileExists(unwritable + "\\full.cvl"));

    // A module lying in the user's folder itself is found by the scan and gets no link file.
    CopyFixture("noshow", userFolder);
    TPluginList own = Additions(Loaded(userFolder + "\\noshow.cvp"));
    catalogue_->ApplyChanges(own, {});
    EXPECT_EQ(catalogue_->GetLinkFile(2), "");

    // The next scan finds both, and removing a plug-in deletes its link file where it lies.
    catalogue_->Clear();
    catalogue_->ScanFolder();
    EXPECT_EQ(Names(), (std::vector<std::string>{"noshow", "full", "infoonly"}));
    TPluginList none;
    catalogue_->ApplyChanges(none, {catalogue_->GetItem(1).Id});
    EXPECT_FALSE(testenv::FileExists(userFolder + "\\full.cvl"));
    EXPECT_TRUE(testenv::FileExists(userFolder + "\\infoonly.cvl"));
    EXPECT_TRUE(testenv::FileExists(outside_.file("full.cvp")));
}

TEST_F(Links, AWritablePluginFolderKeepsItsLinkFilesAndTheUsersFolderIsNotMade) {
    testenv::TempDir user("user");
    const std::string userFolder = user.file("plugins");
    catalogue_ = std::make_unique<TPluginManager>(folder_,
                                                  catalogueenv::TestApplication(),
                                                  catalogueenv::TestScreen(), userFolder);
    TPluginList additions = Additions(Loaded(Outside("full")));
    catalogue_->ApplyChanges(additions, {});
    EXPECT_EQ(catalogue_->GetLinkFile(0), folder_ + "\\full.cvl");
    EXPECT_EQ(GetFileAttributesA(userFolder.c_str()), INVALID_FILE_ATTRIBUTES);
    // The writing test leaves nothing behind.
    std::vector<std::string> left;
    FindFiles(folder_, "*", left, true, false);
    EXPECT_EQ(left, (std::vector<std::string>{"full.cvl"}));
}

TEST_F(Links, CommitClosesARemovedPluginsWindowsBeforeFreeingIt) {
    catalogueenv::MdiFrame frame;
    TPluginManager catalogue(folder_, frame.Application(), frame.Screen());
    CopyFixture("window", folder_);
    catalogue.ScanFolder();
    ASSERT_EQ(catalogue.Count(), 1);
    catalogue.InitAll();
    catalogue.OpenPlugin(catalogue.GetItem(0).Id);
    ASSERT_EQ(frame.ChildCount(), 1);
    fixturelog::Clear();
    TPluginList none;
    catalogue.ApplyChanges(none, {catalogue.GetItem(0).Id});
    EXPECT_EQ(catalogue.Count(), 0);
    EXPECT_EQ(frame.ChildCount(), 0);
    EXPECT_EQ(fixturelog::Calls("window"), (Calls{"WM_CLOSE", "detach"}));
}

// Additions reach a catalogue whose plug-in folder does not exist yet: the folder is made for
// the link files instead of every one of them failing after the removals were carried out.
TEST_F(Links, CommitMakesAMissingPluginFolderForItsLinkFiles) {
    const std::string missing = plugins_.file("neu");
    TPluginManager catalogue(missing, nullptr, nullptr);
    TPluginList additions = Additions(Loaded(Outside("full")));
    EXPECT_TRUE(catalogue.ApplyChanges(additions, {}).Done);
    ASSERT_EQ(catalogue.Count(), 1);
    EXPECT_EQ(catalogue.GetLinkFile(0), missing + "\\full.cvl");
    EXPECT_EQ(LinkTarget(missing + "\\full.cvl"), outside_.file("full.cvp"));
}

}  // namespace
