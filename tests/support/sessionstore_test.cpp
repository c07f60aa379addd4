// The windows of the last session in the user's registry: written, taken once, and what a
// broken entry leaves.
#include "support/sessionstore.h"

#include "tests/common/testenv.h"
#include "tests/support/testregistry.h"

#include <gtest/gtest.h>

namespace {

// Every test gets a key of its own through the unique name, so no session of another test can be
// found.
class SessionStoreTest : public ::testing::Test {
protected:
    const std::string app_ = testenv::UniqueName("Corvanta Session");
    testreg::ScopedKey appKey_{HKEY_CURRENT_USER, "Software\\Brosvik Software\\" + app_};
    const std::string section_ = appKey_.path() + "\\Session";
};

TEST_F(SessionStoreTest, TheChoiceIsOffUntilMadeAndThenKept) {
    EXPECT_FALSE(ReadRestoreWindows(app_));
    // This has to be checked before the first write below, which needs the key.
    EXPECT_FALSE(testreg::KeyExists(HKEY_CURRENT_USER, section_)) << "reading created the key";
    WriteRestoreWindows(app_, true);
    EXPECT_TRUE(ReadRestoreWindows(app_));
    WriteRestoreWindows(app_, false);
    EXPECT_FALSE(ReadRestoreWindows(app_));
}

TEST_F(SessionStoreTest, WindowsAreTakenOnceInTheirOrderWithTheActiveOne) {
    EXPECT_TRUE(TakeSession(app_).Windows.empty());
    EXPECT_FALSE(testreg::KeyExists(HKEY_CURRENT_USER, section_)) << "taking created the key";
    WriteRestoreWindows(app_, true);
    // Each entry is a module with its state, left, top, width and height; the final 1 is the index
    // of the active window. One module appears twice, and both of its windows must come back.
    SaveSession(app_, {{{"C:\\a.cvp", {wsNormal, 1, 2, 300, 200}},
                        {"C:\\b.cvp", {wsMaximized, 10, 20, 400, 250}},
                        {"C:\\a.cvp", {wsMinimized, -5, 0, 100, 90}}},
                       1});
    // The subkeys count from 1, so Window2 is the entry at index 1, the maximized one, stored as
    // 0.
    EXPECT_EQ(testreg::GetRaw(HKEY_CURRENT_USER, section_ + "\\Window2", "Windowstate")->Dword(), 0);

    const TSession taken = TakeSession(app_);
    ASSERT_EQ(taken.Windows.size(), 3u);
    EXPECT_EQ(taken.Windows[1].Module, "C:\\b.cvp");
    EXPECT_EQ(taken.Windows[1].Place.State, wsMaximized);
    EXPECT_EQ(taken.Windows[2].Place.State, wsMinimized);
    EXPECT_EQ(taken.Windows[2].Place.Left, -5);
    EXPECT_EQ(taken.Windows[0].Place.Width, 300);
    EXPECT_EQ(taken.Active, 1);
    // No resolution was given when saving, and 96 comes back.
    EXPECT_EQ(taken.Dpi, 96);
    // Forgotten once taken; the choice stays.
    EXPECT_TRUE(TakeSession(app_).Windows.empty());
    EXPECT_TRUE(ReadRestoreWindows(app_));

    // A shorter session leaves none of a longer one's windows behind.
    SaveSession(app_, {{{"C:\\a.cvp", {}}, {"C:\\b.cvp", {}}, {"C:\\c.cvp", {}}}, -1});
    // Saved without a take in between, so this save itself must get rid of the second and third
    // windows.
    SaveSession(app_, {{{"C:\\d.cvp", {}}}, 0, 144});
    const TSession shorter = TakeSession(app_);
    ASSERT_EQ(shorter.Windows.size(), 1u);
    EXPECT_EQ(shorter.Windows[0].Module, "C:\\d.cvp");
    EXPECT_EQ(shorter.Active, 0);
    EXPECT_EQ(shorter.Dpi, 144);
}

TEST_F(SessionStoreTest, ABrokenWindowIsLeftOutAndTheActiveOneStillFound) {
    SaveSession(app_, {{{"C:\\a.cvp", {}}, {"C:\\b.cvp", {}}, {"C:\\c.cvp", {}}}, 2});
    // Window1 is the first entry, a.cvp; a text where a number belongs makes it unreadable.
    testreg::SetString(HKEY_CURRENT_USER, section_ + "\\Window1", "Left", "links");
    const TSession taken = TakeSession(app_);
    ASSERT_EQ(taken.Windows.size(), 2u);
    EXPECT_EQ(taken.Windows[0].Module, "C:\\b.cvp");
    // Index 2 was c.cvp; with one entry before it dropped, the same window is now at 2 - 1 = 1.
    EXPECT_EQ(taken.Active, 1) << "the active window is the third one stored";
}

}  // namespace
