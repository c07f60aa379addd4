// Scanning the plug-in folder: what is found, in which order, and what is passed over.
#include "tests/catalogue/catalogue_env.h"
#include "tests/catalogue/fixturelog.h"
#include "tests/common/testenv.h"
#include "toolkit/moduleicons.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using catalogueenv::CopyFixture;
using catalogueenv::Fixture;
using catalogueenv::WriteLinkFile;

namespace {

class Scan : public ::testing::Test {
protected:
    void SetUp() override { fixturelog::Clear(); }

    TPluginManager& Manager(const std::string& folder, const std::string& userFolder = "") {
        manager_ = std::make_unique<TPluginManager>(folder,
                                                    catalogueenv::TestApplication(),
                                                    catalogueenv::TestScreen(), userFolder);
        return *manager_;
    }
    std::vector<std::string> ShortNames() const {
        std::vector<std::string> names;
        for (int i = 0; i < manager_->Count(); ++i)
            names.push_back(manager_->GetItem(i).Info.ShortPluginName);
        return names;
    }

    testenv::TempDir dir_{"scan"};
    std::unique_ptr<TPluginManager> manager_;
};

TEST_F(Scan, MissingOrEmptyFolderGivesAnEmptyCatalogue) {
    Manager(dir_.file("fehlt")).ScanFolder();
    EXPECT_EQ(manager_->Count(), 0);
    Manager(dir_.path()).ScanFolder();
    EXPECT_EQ(manager_->Count(), 0);
}

TEST_F(Scan, TrailingBackslashOfTheFolderIsDropped) {
    CopyFixture("full", dir_.path());
    Manager(dir_.path() + "\\").ScanFolder();
    ASSERT_EQ(manager_->Count(), 1);
    EXPECT_EQ(manager_->GetFileName(0), dir_.file("full.cvp"));
}

TEST_F(Scan, ModulesComeBeforeLinkedModulesAndFieldsAreFilled) {
    testenv::TempDir elsewhere("elsewhere");
    CopyFixture("infoonly", elsewhere.path());
    // The link file's name sorts before every module's name.
    WriteLinkFile(dir_.file("aaa.cvl"), elsewhere.file("infoonly.cvp"));
    CopyFixture("full", dir_.path(), "zzz.cvp");
    Manager(dir_.path()).ScanFolder();
    ASSERT_EQ(manager_->Count(), 2);
    EXPECT_EQ(manager_->GetFileName(0), dir_.file("zzz.cvp"));
    EXPECT_EQ(manager_->GetLinkFile(0), "");
    EXPECT_EQ(manager_->GetFileName(1), elsewhere.file("infoonly.cvp"));
    EXPECT_EQ(manager_->GetLinkFile(1), dir_.file("aaa.cvl"));
    EXPECT_EQ(manager_->GetPluginName(1), "Testmodul \xC4 infoonly");
    EXPECT_TRUE(manager_->Supports(0, PluginFeature::ClientWindow));
    EXPECT_FALSE(manager_->Supports(1, PluginFeature::ClientWindow));
    EXPECT_TRUE(manager_->Supports(1, PluginFeature::InfoDialog));
    EXPECT_FALSE(manager_->Supports(0, PluginFeature::Standalone));
    EXPECT_NE(manager_->GetFeatures(0).Standalone, 0);
    // Scanning loads and binds: no "InitPlugin" yet.
    for (const char* fixture : {"full", "infoonly"}) {
        for (const std::string& call : fixturelog::ExportCalls(fixture))
            EXPECT_EQ(call.find("InitPlugin"), std::string::npos) << fixture;
    }
}

TEST_F(Scan, TheUsersFolderIsReadAfterThePluginFolderByTheSameRules) {
    testenv::TempDir user("user");
    testenv::TempDir elsewhere("elsewhere");
    CopyFixture("infoonly", elsewhere.path());
    CopyFixture("noinfodlg", elsewhere.path());
    // Names that sort against the order of the folders and of modules and links.
    CopyFixture("full", user.path(), "aaa.cvp");
    WriteLinkFile(user.file("aab.cvl"), elsewhere.file("noinfodlg.cvp"));
    WriteLinkFile(dir_.file("bbb.cvl"), elsewhere.file("infoonly.cvp"));
    CopyFixture("fullnoicon", dir_.path(), "zzz.cvp");
    Manager(dir_.path(), user.path() + "\\").ScanFolder();
    EXPECT_EQ(ShortNames(),
              (std::vector<std::string>{"fullnoicon", "infoonly", "full", "noinfodlg"}));
    EXPECT_EQ(manager_->GetFileName(2), user.file("aaa.cvp"));
    EXPECT_EQ(manager_->GetLinkFile(2), "");
    EXPECT_EQ(manager_->GetLinkFile(3), user.file("aab.cvl"));

    // The same folder given twice is read once; a missing user folder adds nothing.
    Manager(dir_.path(), dir_.path()).ScanFolder();
    EXPECT_EQ(ShortNames(), (std::vector<std::string>{"fullnoicon", "infoonly"}));
    Manager(dir_.path(), user.file("fehlt")).ScanFolder();
    EXPECT_EQ(ShortNames(), (std::vector<std::string>{"fullnoicon", "infoonly"}));
}

TEST_F(Scan, SubfolderModulesAndDirectoriesAreNotTakenHiddenModulesAre) {
    CreateDirectoryA(dir_.file("sub").c_str(), nullptr);
    CopyFixture("full", dir_.file("sub"));
    WriteLinkFile(dir_.file("sub\\link.cvl"), dir_.file("sub\\full.cvp"));
    CreateDirectoryA(dir_.file("ordner.cvp").c_str(), nullptr);
    CopyFixture("infoonly", dir_.path(), "versteckt.cvp");
    SetFileAttributesA(dir_.file("versteckt.cvp").c_str(), FILE_ATTRIBUTE_HIDDEN);
    Manager(dir_.path()).ScanFolder();
    ASSERT_EQ(manager_->Count(), 1);
    EXPECT_EQ(manager_->GetFileName(0), dir_.file("versteckt.cvp"));
    manager_.reset();
    SetFileAttributesA(dir_.file("versteckt.cvp").c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Scan, AModuleInTheFolderAndLinkedIsCataloguedTwice) {
    CopyFixture("full", dir_.path());
    WriteLinkFile(dir_.file("full.cvl"), dir_.file("full.cvp"));
    Manager(dir_.path()).ScanFolder();
    ASSERT_EQ(manager_->Count(), 2);
    EXPECT_EQ(manager_->GetItem(0).Handle.Get(), manager_->GetItem(1).Handle.Get());
    EXPECT_EQ(manager_->GetLinkFile(1), dir_.file("full.cvl"));

    // Removing the linked one deletes its link file, keeps the library for the other item.
    fixturelog::Clear();
    manager_->RemovePlugin(manager_->GetItem(1).Id);
    EXPECT_FALSE(testenv::FileExists(dir_.file("full.cvl")));
    EXPECT_TRUE(testenv::FileExists(dir_.file("full.cvp")));
    EXPECT_FALSE(fixturelog::Detached("full"));
    manager_->OpenPlugin(manager_->GetItem(0).Id);
    EXPECT_EQ(fixturelog::ExportCalls("full"), std::vector<std::string>{"ShowChildWindow"});
    manager_->RemovePlugin(manager_->GetItem(0).Id);
    EXPECT_TRUE(fixturelog::Detached("full"));
}

TEST_F(Scan, LinkToAMissingModuleIsSkippedAndTheLinkFileStays) {
    WriteLinkFile(dir_.file("weg.cvl"), dir_.file("gibtesnicht.cvp"));
    Manager(dir_.path()).ScanFolder();
    EXPECT_EQ(manager_->Count(), 0);
    EXPECT_TRUE(testenv::FileExists(dir_.file("weg.cvl")));
}

TEST_F(Scan, ModuleNeedingALibraryBesideItIsLoadedWithoutTheCurrentFolder) {
    // The library lies only beside the plug-in; neither the current folder nor the program's
    // folder holds it.
    testenv::TempDir elsewhere("dep");
    CopyFixture("needsdep", elsewhere.path());
    testenv::CopyFileTo(Fixture("dep\\cvtdep.dll"), elsewhere.file("cvtdep.dll"));
    WriteLinkFile(dir_.file("needsdep.cvl"), elsewhere.file("needsdep.cvp"));
    Manager(dir_.path()).ScanFolder();
    ASSERT_EQ(manager_->Count(), 1);
    EXPECT_EQ(manager_->GetItem(0).PluginType, 0);
}

TEST_F(Scan, ClearThenScanGivesTheSameCatalogue) {
    CopyFixture("fullnoicon", dir_.path(), "a.cvp");
    CopyFixture("full", dir_.path(), "b.cvp");
    CopyFixture("type7", dir_.path(), "c.cvp");
    testenv::TempDir elsewhere("elsewhere");
    CopyFixture("infoonly", elsewhere.path());
    WriteLinkFile(dir_.file("info.cvl"), elsewhere.file("infoonly.cvp"));
    TPluginManager& manager = Manager(dir_.path());
    manager.ScanFolder();
    const auto snapshot = [&] {
        std::vector<std::string> rows;
        for (int i = 0; i < manager.Count(); ++i) {
            const TPluginItem& item = manager.GetItem(i);
            rows.push_back(item.FileName + "|" + item.LinkFile + "|" + item.Info.PluginName + "|" +
                           std::to_string(item.PluginType));
        }
        return rows;
    };
    const auto first = snapshot();
    ASSERT_EQ(first.size(), 4u);
    manager.Clear();
    EXPECT_EQ(manager.Count(), 0);
    EXPECT_TRUE(testenv::FileExists(dir_.file("info.cvl")));
    manager.ScanFolder();
    EXPECT_EQ(snapshot(), first);
}

TEST_F(Scan, NamesAndFlagsComeFromEachModuleAlone) {
    // Loaded right after a module with names: a module without "GetPluginInfo" has none.
    CopyFixture("full", dir_.path(), "a.cvp");
    CopyFixture("noinfo", dir_.path(), "b.cvp");
    CopyFixture("onlytype", dir_.path(), "c.cvp");
    Manager(dir_.path()).ScanFolder();
    ASSERT_EQ(manager_->Count(), 3);
    for (int i = 0; i < 3; ++i) {
        const TPluginItem& item = manager_->GetItem(i);
        const bool isFull = item.FileName == dir_.file("a.cvp");
        EXPECT_EQ(item.Info.PluginName.empty(), !isFull) << item.FileName;
        if (item.FileName == dir_.file("c.cvp")) {
            EXPECT_EQ(item.Features.ClientWindow + item.Features.InfoDialog + item.Features.Standalone, 0);
            EXPECT_EQ(item.ShowChildWindow, nullptr);
        }
    }
}

// Input that is not a usable module: nothing is catalogued, nothing is shown, link files stay;
// loading the file says why. file: what the case makes for LoadModule to load (a .cvl as a
// link file, anything else as a module).
struct BadModule {
    const char* name;
    const char* file;
    TLoadOutcome outcome;
    std::function<void(const testenv::TempDir&)> make;
};

void PrintTo(const BadModule& c, std::ostream* os) { *os << c.name; }

std::string Truncated() {
    HANDLE h = CreateFileA(Fixture("full.cvp").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    std::string bytes(GetFileSize(h, nullptr) / 2, '\0');
    DWORD read = 0;
    ReadFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
    CloseHandle(h);
    bytes.resize(read);
    return bytes;
}

using enum TLoadOutcome;

const BadModule BadModules[] = {
    {"TextFile", "text.cvp", NotALibrary, [](const testenv::TempDir& d) { testenv::WriteFile(d.file("text.cvp"), "kein Modul\r\n"); }},
    {"EmptyFile", "leer.cvp", NotALibrary, [](const testenv::TempDir& d) { testenv::WriteFile(d.file("leer.cvp"), ""); }},
    {"TruncatedLibrary", "halb.cvp", NotALibrary, [](const testenv::TempDir& d) { testenv::WriteFile(d.file("halb.cvp"), Truncated()); }},
    {"OtherBitness", "otherbitness.cvp", OtherProcessor, [](const testenv::TempDir& d) { CopyFixture("otherbitness", d.path()); }},
    {"NoTypeExport", "notype.cvp", NoTypeExport, [](const testenv::TempDir& d) { CopyFixture("notype", d.path()); }},
    {"MissingLibrary", "needsdep.cvp", MissingLibrary, [](const testenv::TempDir& d) { CopyFixture("needsdep", d.path()); }},
    {"EmptyLinkFile", "leer.cvl", LinkNamesNoFile, [](const testenv::TempDir& d) { testenv::WriteFile(d.file("leer.cvl"), ""); }},
    {"BinaryLinkFile", "binaer.cvl", LinkNamesNoFile,
     [](const testenv::TempDir& d) {
         std::string bytes;
         for (int i = 0; i < 512; ++i) bytes.push_back(static_cast<char>((i * 37) & 0xFF));
         testenv::WriteFile(d.file("binaer.cvl"), bytes);
     }},
    {"LinkFileWithoutKey", "ohne.cvl", LinkNamesNoFile,
     [](const testenv::TempDir& d) {
         testenv::WriteFile(d.file("ohne.cvl"), "[Plugin]\r\nDateiname=" + Fixture("full.cvp") + "\r\n[Andere]\r\nFilename=" + Fixture("full.cvp") + "\r\n");
     }},
    {"LinkValueLongerThan2047", "lang.cvl", MissingFile,
     [](const testenv::TempDir& d) {
         WriteLinkFile(d.file("lang.cvl"), Fixture("full.cvp") + std::string(2100, 'x'));
     }},
    {"LinkToADirectory", "ordner.cvl", NamesFolder,
     [](const testenv::TempDir& d) {
         CreateDirectoryA(d.file("sub.cvp").c_str(), nullptr);
         WriteLinkFile(d.file("ordner.cvl"), d.file("sub.cvp"));
     }},
    {"LinkToAMissingFile", "fehlt.cvl", MissingFile,
     [](const testenv::TempDir& d) { WriteLinkFile(d.file("fehlt.cvl"), d.file("fehlt.cvp")); }},
    {"LinkToItself", "selbst.cvl", NotALibrary, [](const testenv::TempDir& d) { WriteLinkFile(d.file("selbst.cvl"), d.file("selbst.cvl")); }},
    {"LinkToANonLibrary", "text.cvl", NotALibrary,
     [](const testenv::TempDir& d) {
         CreateDirectoryA(d.file("sub").c_str(), nullptr);
         testenv::WriteFile(d.file("sub\\text.cvp"), "kein Modul");
         WriteLinkFile(d.file("text.cvl"), d.file("sub\\text.cvp"));
     }},
    {"LinkWithARelativePath", "relativ.cvl", RelativePath,
     [](const testenv::TempDir& d) {
         // A name relative to the current folder would load whatever lies there.
         WriteLinkFile(d.file("relativ.cvl"), "fixtures\\full.cvp");
     }},
};

class BadInput : public ::testing::TestWithParam<BadModule> {};

TEST_P(BadInput, IsSkippedSilentlyAndLinkFilesStay) {
    // Made only where the other MinGW compiler is installed.
    if (std::string(GetParam().name) == "OtherBitness" && !testenv::FileExists(Fixture("otherbitness.cvp")))
        GTEST_SKIP() << "no library of the other bitness was built";
    testenv::TempDir dir("bad");
    GetParam().make(dir);
    std::vector<std::string> before;
    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA(dir.file("*").c_str(), &fd);
    do before.push_back(fd.cFileName); while (FindNextFileA(h, &fd));
    FindClose(h);
    TPluginManager manager(dir.path(),
                           catalogueenv::TestApplication(), catalogueenv::TestScreen());
    manager.ScanFolder();
    EXPECT_EQ(manager.Count(), 0);
    std::vector<std::string> after;
    h = FindFirstFileA(dir.file("*").c_str(), &fd);
    do after.push_back(fd.cFileName); while (FindNextFileA(h, &fd));
    FindClose(h);
    EXPECT_EQ(after, before);
}

TEST_P(BadInput, LoadingSaysWhyNothingIsLoaded) {
    const BadModule& c = GetParam();
    if (std::string(c.name) == "OtherBitness" && !testenv::FileExists(Fixture("otherbitness.cvp")))
        GTEST_SKIP() << "no library of the other bitness was built";
    testenv::TempDir dir("bad");
    c.make(dir);
    TPluginManager manager(dir.path(),
                           catalogueenv::TestApplication(), catalogueenv::TestScreen());
    TPluginItem item;
    const std::string file = dir.file(c.file);
    (file.ends_with(".cvl") ? item.LinkFile : item.FileName) = file;
    const TLoadResult result = manager.LoadModule(item);
    EXPECT_EQ(LoadOutcomeName(result.Outcome), std::string(LoadOutcomeName(c.outcome)));
    EXPECT_FALSE(result);
    EXPECT_FALSE(item.Handle);
}

// A link file that cannot be opened (another program holds it without sharing) is told apart
// from one that names nothing.
TEST(LoadOutcome, LockedLinkFileIsUnreadable) {
    testenv::TempDir dir("locked");
    WriteLinkFile(dir.file("gesperrt.cvl"), Fixture("full.cvp"));
    TPluginManager manager(dir.path(),
                           catalogueenv::TestApplication(), catalogueenv::TestScreen());
    const HANDLE lock = CreateFileA(dir.file("gesperrt.cvl").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    TPluginItem item;
    item.LinkFile = dir.file("gesperrt.cvl");
    EXPECT_EQ(manager.LoadModule(item).Outcome, TLoadOutcome::LinkUnreadable);
    CloseHandle(lock);
    TPluginItem again;
    again.LinkFile = dir.file("gesperrt.cvl");
    EXPECT_EQ(manager.LoadModule(again).Outcome, TLoadOutcome::Catalogued);
}

// A file named like a link file but larger than any link file is skipped without being read,
// however sound its first lines; one just within the limit is read.
TEST(LoadOutcome, LinkFileOverTheLimitIsSkippedUnread) {
    testenv::TempDir dir("biglink");
    TPluginManager manager(dir.path(),
                           catalogueenv::TestApplication(), catalogueenv::TestScreen());
    for (const auto& [size, outcome] : {std::pair{64 * 1024 + 1, TLoadOutcome::LinkTooLarge},
                                        std::pair{64 * 1024, TLoadOutcome::Catalogued}}) {
        const std::string file = dir.file("gross" + std::to_string(size) + ".cvl");
        std::string text = "[Plugin]\r\nFilename=" + Fixture("full.cvp") + "\r\n;";
        text.resize(static_cast<std::size_t>(size), 'x');
        const HANDLE handle = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        CloseHandle(handle);
        TPluginItem item;
        item.LinkFile = file;
        EXPECT_EQ(LoadOutcomeName(manager.LoadModule(item).Outcome), std::string(LoadOutcomeName(outcome)))
            << size;
    }
}

// Plug-ins of this host's kind and of another kind are both kept; the outcome tells them apart.
TEST(LoadOutcome, TypeDecidesBetweenTheTwoCataloguedOutcomes) {
    TPluginManager manager("C:\\nowhere",
                           catalogueenv::TestApplication(), catalogueenv::TestScreen());
    for (const auto& [fixture, outcome] : {std::pair{"full", TLoadOutcome::Catalogued},
                                           std::pair{"type7", TLoadOutcome::CataloguedOtherType}}) {
        TPluginItem item;
        item.FileName = Fixture(std::string(fixture) + ".cvp");
        const TLoadResult result = manager.LoadModule(item);
        EXPECT_EQ(result.Outcome, outcome) << fixture;
        EXPECT_TRUE(result) << fixture;
        EXPECT_TRUE(item.Handle) << fixture;
    }
}

INSTANTIATE_TEST_SUITE_P(Scan, BadInput, ::testing::ValuesIn(BadModules),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
