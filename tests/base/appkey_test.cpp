// The application's keys below the maker's key, against the real registry.
#include "base/appkey.h"

#include "base/exception.h"
#include "tests/common/testenv.h"
#include "tests/support/testregistry.h"

#include <gtest/gtest.h>

namespace {

// Each test has an application name of its own, and so its own key.
class AppKeyTest : public ::testing::Test {
protected:
    const std::string app_ = testenv::UniqueName("Corvanta Settings");
    // Members are initialized in the order of their declaration: this path needs app_, and
    // section_ below needs this path. Reordering them would use a string before it is built.
    testreg::ScopedKey appKey_{HKEY_CURRENT_USER, "Software\\Brosvik Software\\" + app_};
    const std::string section_ = appKey_.path() + "\\FormSettings";
};

TEST_F(AppKeyTest, PathsLieBelowTheMakersKey) {
    EXPECT_EQ(ApplicationKeyPath(app_), appKey_.path());
    EXPECT_EQ(ApplicationKeyPath(app_, "FormSettings"), section_);
}

TEST_F(AppKeyTest, OpenUserKeyCreatesOnlyWhenAllowed) {
    TRegistry reg;
    EXPECT_FALSE(OpenUserKey(reg, app_, "FormSettings", false));
    // The failed open must leave no trace, not even the application's key above the section.
    EXPECT_FALSE(testreg::KeyExists(HKEY_CURRENT_USER, appKey_.path()));
    // Another root on purpose: OpenUserKey has to switch back to the user's root itself, which the
    // RootKey check below proves.
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(OpenUserKey(reg, app_, "FormSettings", true));
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    EXPECT_EQ(reg.CurrentPath(), section_);
    reg.WriteInteger("PluginListWidth", 152);
    // Read past reg by the test helper, so an error that writing and reading have in common would
    // still show.
    const auto raw = testreg::GetRaw(HKEY_CURRENT_USER, section_, "PluginListWidth");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->Dword(), 152);

    ASSERT_TRUE(OpenUserKey(reg, app_, "", false));
    EXPECT_EQ(reg.CurrentPath(), appKey_.path());
}

TEST_F(AppKeyTest, KeysOpenedWithoutCreationAreForReading) {
    testreg::SetDword(HKEY_CURRENT_USER, section_, "PluginListVisible", 1);
    TRegistry reg;
    ASSERT_TRUE(OpenUserKey(reg, app_, "FormSettings", false));
    EXPECT_TRUE(reg.ReadBool("PluginListVisible"));
    // The value exists and can be read, so the refusal comes from how the key was opened. The raw
    // read below confirms that the 1 was not touched.
    EXPECT_THROW(reg.WriteBool("PluginListVisible", false), ERegistryException);
    const auto raw = testreg::GetRaw(HKEY_CURRENT_USER, section_, "PluginListVisible");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->Dword(), 1);
}

TEST_F(AppKeyTest, MachineKeyThatMayOnlyBeReadOpens) {
    // This process's machine root, redirected to a key of the test's own.
    const std::string machine = appKey_.path() + "\\machine";
    testreg::SetString(HKEY_CURRENT_USER, machine + "\\Software\\Brosvik Software\\Paths",
                       "BVCommonFiles", "D:\\Brosvik");
    ASSERT_TRUE(testreg::MakeReadOnly(HKEY_CURRENT_USER,
                                      machine + "\\Software\\Brosvik Software\\Paths"));
    HKEY root = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, machine.c_str(), 0, KEY_READ, &root),
              ERROR_SUCCESS);
    // From here until the reset below, HKEY_LOCAL_MACHINE means root in this process, so the real
    // machine key is not involved. The results are only collected in between: a failing ASSERT
    // would leave the test and skip the reset.
    ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, root), ERROR_SUCCESS);
    TRegistry reg;
    const bool writable = OpenMachineKey(reg, "Paths", "", true);
    const bool readable = OpenMachineKey(reg, "Paths", "", false);
    const std::string value = reg.ReadString("BVCommonFiles");
    // A null key gives the predefined root its normal meaning again. It comes before the checks,
    // so they run with the override already gone.
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(root);
    EXPECT_FALSE(writable);
    EXPECT_TRUE(readable);
    EXPECT_EQ(reg.RootKey(), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(value, "D:\\Brosvik");
}

}  // namespace
