// The file and path helpers against real files, real libraries and the real registry.
#include "support/cfile.h"

#include "base/exception.h"
#include "tests/common/testenv.h"
#include "tests/support/testregistry.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(CFile, SetTrailingBackslash) {
    const struct {
        std::string path;
        bool add;
        std::string expected;
    } cases[] = {
        {"C:", true, "C:\\"},
        {"C:\\", true, "C:\\"},
        {"C:\\", false, "C:"},
        {"C:", false, "C:"},
        {"C:\\Plugins\\\\", false, "C:\\Plugins\\"},
        {"", true, ""},
        {"", false, ""},
        {"\\", false, ""},
        {"plugins", true, "plugins\\"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SetTrailingBackslash(c.path, c.add), c.expected)
            << '"' << c.path << "\" add=" << c.add;
}

TEST(CFile, IsFullPath) {
    for (const char* path :
         {"C:\\Common", "c:\\", "D:/x.cvp", "\\\\server\\share", "//server/share"})
        EXPECT_TRUE(IsFullPath(path)) << path;
    for (const char* path :
         {"BVS Shared", "x.cvp", "..\\x.cvp", "C:Common", "\\Common", "", "C:"})
        EXPECT_FALSE(IsFullPath(path)) << path;
}

// A plug-in folder with files of every kind:
//   a.cvp, hidden.cvp (hidden), locked.cvp (read-only, system), notes.txt,
//   dir.cvp\inner.cvp (a folder named like a match), sub\s1.cvp, sub\deeper\d.cvp,
//   .svn\x.cvp (a folder whose name begins with a dot)
class FindFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* folder : {"dir.cvp", "sub", "sub\\deeper", ".svn"})
            ASSERT_TRUE(CreateDirectoryA(dir_.file(folder).c_str(), nullptr)) << folder;
        for (const char* file : {"a.cvp", "hidden.cvp", "locked.cvp", "notes.txt",
                                 "dir.cvp\\inner.cvp", "sub\\s1.cvp", "sub\\deeper\\d.cvp",
                                 ".svn\\x.cvp"})
            testenv::WriteFile(dir_.file(file), "MZ");
        ASSERT_TRUE(SetFileAttributesA(dir_.file("hidden.cvp").c_str(), FILE_ATTRIBUTE_HIDDEN));
        ASSERT_TRUE(SetFileAttributesA(dir_.file("locked.cvp").c_str(),
                                       FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM));
    }

    std::vector<std::string> Find(const std::string& mask, bool relative, bool recursive) {
        std::vector<std::string> list;
        FindFiles(dir_.path(), mask, list, relative, recursive);
        return list;
    }

    static std::vector<std::string> Sorted(std::vector<std::string> list) {
        std::sort(list.begin(), list.end());
        return list;
    }

    testenv::TempDir dir_{"find"};
};

TEST_F(FindFilesTest, FolderOnlyFindsHiddenAndSystemFilesButNoFolders) {
    EXPECT_EQ(Sorted(Find("*.cvp", true, false)),
              (std::vector<std::string>{"a.cvp", "hidden.cvp", "locked.cvp"}));
    EXPECT_EQ(Sorted(Find("*.CVP", false, false)),
              (std::vector<std::string>{dir_.file("a.cvp"), dir_.file("hidden.cvp"),
                                        dir_.file("locked.cvp")}));
}

TEST_F(FindFilesTest, RecursionPutsSubfoldersFirstAndSkipsDotFolders) {
    const auto list = Find("*.cvp", true, true);
    EXPECT_EQ(Sorted(list),
              (std::vector<std::string>{"a.cvp", "dir.cvp\\inner.cvp", "hidden.cvp",
                                        "locked.cvp", "sub\\deeper\\d.cvp", "sub\\s1.cvp"}));
    // Every match of a subfolder comes before the matches of the folder that holds it.
    const auto position = [&](const std::string& name) {
        return std::find(list.begin(), list.end(), name) - list.begin();
    };
    EXPECT_LT(position("sub\\deeper\\d.cvp"), position("sub\\s1.cvp"));
    for (const char* top : {"a.cvp", "hidden.cvp", "locked.cvp"}) {
        EXPECT_LT(position("sub\\s1.cvp"), position(top));
        EXPECT_LT(position("dir.cvp\\inner.cvp"), position(top));
    }
}

TEST_F(FindFilesTest, FullNamesAndMasksWithASubPath) {
    EXPECT_EQ(Sorted(Find("*.cvp", false, true)),
              (std::vector<std::string>{dir_.file("a.cvp"), dir_.file("dir.cvp\\inner.cvp"),
                                        dir_.file("hidden.cvp"), dir_.file("locked.cvp"),
                                        dir_.file("sub\\deeper\\d.cvp"),
                                        dir_.file("sub\\s1.cvp")}));
    EXPECT_EQ(Find("sub\\*.cvp", true, false), (std::vector<std::string>{"sub\\s1.cvp"}));
    EXPECT_EQ(Find("sub\\*.cvp", true, true),
              (std::vector<std::string>{"sub\\deeper\\d.cvp", "sub\\s1.cvp"}));
    EXPECT_EQ(Find("?.cvp", true, false), (std::vector<std::string>{"a.cvp"}));
}

TEST_F(FindFilesTest, AFolderWithATrailingBackslashGivesTheSameNames) {
    std::vector<std::string> list;
    FindFiles(dir_.path() + "\\", "a.cvp", list, false, false);
    EXPECT_EQ(list, (std::vector<std::string>{dir_.file("a.cvp")}));
}

TEST_F(FindFilesTest, AppendsAndAMissingFolderAddsNothing) {
    std::vector<std::string> list{"kept"};
    FindFiles(dir_.file("missing"), "*.cvp", list, true, true);
    EXPECT_EQ(list, (std::vector<std::string>{"kept"}));
    FindFiles(dir_.path(), "a.cvp", list, true, true);
    EXPECT_EQ(list, (std::vector<std::string>{"kept", "a.cvp"}));
    FindFiles(dir_.path(), "*.nothing", list, true, true);
    EXPECT_EQ(list.size(), 2u);
}

std::string Fixture(const std::string& name) {
    return testenv::ExeFolder() + "\\support\\" + name;
}

TEST(CFile, GetVersionInfoString) {
    const struct {
        std::string file;
        std::string value;
        std::string expected;
    } cases[] = {
        {"versionless.dll", "FileVersion", ""},
        // Only the first translation counts, whatever the order of the blocks.
        {"translations.dll", "FileVersion", "1.0 English"},
        {"translations.dll", "LegalCopyright", "Copyright Brosvik Software"},
        {"translations.dll", "Comments", ""},
        {"longname.dll", "FileVersion", "1.2.0.0"},
        {"longname.dll", "AnUnusuallyLongVersionValueName", "long name read"},
        {"longname.dll",
         "AValueNameOfTheBuildThatIsMuchLongerThanAnyQueryBufferOfFortyNineCharacters",
         "very long name read"},
        {"longname.dll", std::string(300, 'N'), ""},
        {"longname.dll", "Missing", ""},
        {"notranslation.dll", "FileVersion", ""},
        {"no-such-file.dll", "FileVersion", ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.file == "no-such-file.dll" || testenv::FileExists(Fixture(c.file)))
            << Fixture(c.file);
        EXPECT_EQ(GetVersionInfoString(Fixture(c.file), c.value), c.expected)
            << c.file << ": " << c.value.substr(0, 40);
    }
}

TEST(CFile, GetLongFileNameOfShortAndLongPaths) {
    testenv::TempDir dir("long");
    char longBase[MAX_PATH];
    ASSERT_NE(GetLongPathNameA(dir.path().c_str(), longBase, MAX_PATH), 0u);
    const std::string folder = std::string(longBase) + "\\Plugin Folder With Long Name";
    ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
    const std::string file = folder + "\\Corvanta Host Executable.exe";
    testenv::WriteFile(file, "MZ");

    char shortPath[MAX_PATH];
    ASSERT_NE(GetShortPathNameA(file.c_str(), shortPath, MAX_PATH), 0u);
    ASSERT_NE(std::string(shortPath), file) << "the file system gives no short names";

    EXPECT_EQ(GetLongFileName(shortPath), file);
    EXPECT_EQ(GetLongFileName(file), file);
    EXPECT_EQ(GetLongFileName(folder), folder);
}

TEST(CFile, GetLongFileNameOfAMissingPathRaisesTheShellError) {
    testenv::TempDir dir("long");
    try {
        GetLongFileName(dir.file("not there\\nothing.exe"));
        FAIL() << "no error raised";
    } catch (const EOleSysError& e) {
        EXPECT_LT(e.ErrorCode(), 0);
        EXPECT_STRNE(e.what(), "");
    }
}

// HKEY_LOCAL_MACHINE of this process redirected to a key of the test's own, so that the
// machine-wide settings can be set up without touching those of other tests.
class CommonFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        testreg::CreateKey(HKEY_CURRENT_USER, machine_.path());
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, machine_.path().c_str(), 0, KEY_ALL_ACCESS,
                                &override_),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, override_), ERROR_SUCCESS);
    }
    void TearDown() override {
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        if (override_ != nullptr) RegCloseKey(override_);
    }
    void SetMachineString(const std::string& path, const std::string& name,
                          const std::string& value) {
        testreg::SetString(HKEY_CURRENT_USER, machine_.path() + "\\" + path, name, value);
    }

    static constexpr char kPaths[] = "Software\\Brosvik Software\\Paths";
    static constexpr char kWindows[] = "Software\\Microsoft\\Windows\\CurrentVersion";
    testreg::ScopedKey machine_{HKEY_CURRENT_USER,
                                "Software\\Corvanta Tests\\" + testenv::UniqueName("machine")};
    HKEY override_ = nullptr;
};

TEST_F(CommonFilesTest, NothingReadableGivesTheBareSharedName) {
    EXPECT_EQ(GetCommonFilesDir(), "");
    EXPECT_EQ(GetSharedFolder(), "BVS Shared");
    testreg::CreateKey(HKEY_CURRENT_USER, machine_.path() + "\\" + kPaths);
    testreg::CreateKey(HKEY_CURRENT_USER, machine_.path() + "\\" + kWindows);
    EXPECT_EQ(GetSharedFolder(), "BVS Shared");
}

TEST_F(CommonFilesTest, SystemCommonFilesFolderIsTheFallback) {
    SetMachineString(kWindows, "CommonFilesDir", "C:\\Program Files\\Common Files");
    EXPECT_EQ(GetCommonFilesDir(), "C:\\Program Files\\Common Files");
    EXPECT_EQ(GetSharedFolder(), "C:\\Program Files\\Common Files\\BVS Shared");
    // A maker key without the value falls back too.
    testreg::CreateKey(HKEY_CURRENT_USER, machine_.path() + "\\" + kPaths);
    EXPECT_EQ(GetCommonFilesDir(), "C:\\Program Files\\Common Files");
}

TEST_F(CommonFilesTest, MakerSettingComesFirst) {
    SetMachineString(kWindows, "CommonFilesDir", "C:\\Program Files\\Common Files");
    SetMachineString(kPaths, "BVCommonFiles", "D:\\Brosvik\\");
    EXPECT_EQ(GetCommonFilesDir(), "D:\\Brosvik\\");
    EXPECT_EQ(GetSharedFolder(), "D:\\Brosvik\\BVS Shared");
}

TEST_F(CommonFilesTest, MakerSettingOfAnotherTypeIsAnError) {
    testreg::SetDword(HKEY_CURRENT_USER, machine_.path() + "\\" + kPaths, "BVCommonFiles", 1);
    try {
        GetSharedFolder();
        FAIL() << "no error raised";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'BVCommonFiles'");
    }
}

// A standard user may read the machine-wide keys but not change them.
TEST_F(CommonFilesTest, ReadOnlyMachineKeysAreStillRead) {
    SetMachineString(kWindows, "CommonFilesDir", "C:\\Program Files\\Common Files");
    SetMachineString(kPaths, "BVCommonFiles", "D:\\Brosvik");
    ASSERT_TRUE(testreg::MakeReadOnly(HKEY_CURRENT_USER, machine_.path() + "\\" + kPaths));
    ASSERT_TRUE(testreg::MakeReadOnly(HKEY_CURRENT_USER, machine_.path() + "\\" + kWindows));
    EXPECT_EQ(GetSharedFolder(), "D:\\Brosvik\\BVS Shared");
}

}  // namespace
