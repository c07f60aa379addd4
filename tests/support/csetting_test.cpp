// The settings store against the real registry and real windows.
#include "support/csetting.h"

#include "base/exception.h"
#include "tests/common/testenv.h"
#include "tests/support/testform.h"
#include "tests/support/testregistry.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using testform::ExpectBounds;
using testform::Pump;
// A form as designed: left 100, top 120, width 400, height 300, normal state.
using DesignedForm = testform::PlacedForm;

// Each test has an application name of its own, and so its own key.
class SettingsTest : public ::testing::Test {
protected:
    const std::string app_ = testenv::UniqueName("Corvanta Settings");
    testreg::ScopedKey appKey_{HKEY_CURRENT_USER, "Software\\Brosvik Software\\" + app_};
    const std::string section_ = appKey_.path() + "\\FormSettings";

    std::optional<int32_t> Stored(const std::string& name) const {
        const auto raw = testreg::GetRaw(HKEY_CURRENT_USER, section_, name);
        if (!raw) return std::nullopt;
        return raw->Dword();
    }
    void Store(const std::map<std::string, int32_t>& values) {
        for (const auto& [name, value] : values)
            testreg::SetDword(HKEY_CURRENT_USER, section_, name, value);
    }
    // Runs LoadFormSettings and answers the message of the registry error it raises.
    std::string Load(TForm& form, bool includeSize, std::unique_ptr<TRegistry>& reg) {
        try {
            LoadFormSettings(reg, form, app_, includeSize);
        } catch (const ERegistryException& e) {
            return e.what();
        }
        return "";
    }
};

TEST_F(SettingsTest, OpenUserKeyCreatesOnlyWhenAllowed) {
    TRegistry reg;
    EXPECT_FALSE(OpenUserKey(reg, app_, "FormSettings", false));
    EXPECT_FALSE(testreg::KeyExists(HKEY_CURRENT_USER, appKey_.path()));
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(OpenUserKey(reg, app_, "FormSettings", true));
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    EXPECT_EQ(reg.CurrentPath(), section_);
    reg.WriteInteger("PluginListWidth", 152);
    EXPECT_EQ(Stored("PluginListWidth"), 152);

    ASSERT_TRUE(OpenUserKey(reg, app_, "", false));
    EXPECT_EQ(reg.CurrentPath(), appKey_.path());
}

TEST_F(SettingsTest, KeysOpenedWithoutCreationAreForReading) {
    Store({{"PluginListVisible", 1}});
    TRegistry reg;
    ASSERT_TRUE(OpenUserKey(reg, app_, "FormSettings", false));
    EXPECT_TRUE(reg.ReadBool("PluginListVisible"));
    EXPECT_THROW(reg.WriteBool("PluginListVisible", false), ERegistryException);
    EXPECT_EQ(Stored("PluginListVisible"), 1);
}

TEST_F(SettingsTest, MachineKeyThatMayOnlyBeReadOpens) {
    // This process's machine root, redirected to a key of the test's own.
    const std::string machine = appKey_.path() + "\\machine";
    testreg::SetString(HKEY_CURRENT_USER, machine + "\\Software\\Brosvik Software\\Paths",
                       "BVCommonFiles", "D:\\Brosvik");
    ASSERT_TRUE(testreg::MakeReadOnly(HKEY_CURRENT_USER,
                                      machine + "\\Software\\Brosvik Software\\Paths"));
    HKEY root = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, machine.c_str(), 0, KEY_READ, &root),
              ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, root), ERROR_SUCCESS);
    TRegistry reg;
    const bool writable = OpenMachineKey(reg, "Paths", "", true);
    const bool readable = OpenMachineKey(reg, "Paths", "", false);
    const std::string value = reg.ReadString("BVCommonFiles");
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(root);
    EXPECT_FALSE(writable);
    EXPECT_TRUE(readable);
    EXPECT_EQ(reg.RootKey(), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(value, "D:\\Brosvik");
}

TEST_F(SettingsTest, FirstStartRestoresNothingAndSavingCreatesAllFiveValues) {
    DesignedForm form;
    std::unique_ptr<TRegistry> reg;
    EXPECT_EQ(Load(form, true, reg), "");
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->RootKey(), HKEY_CURRENT_USER);
    EXPECT_EQ(reg->CurrentKey(), nullptr);
    EXPECT_FALSE(testreg::KeyExists(HKEY_CURRENT_USER, appKey_.path()));
    ExpectBounds(form, 100, 120, 400, 300);
    EXPECT_EQ(form.WindowState(), wsNormal);

    form.Show();
    TRegistry saver;
    SaveFormSettings(saver, form, app_, true);
    EXPECT_EQ(saver.CurrentPath(), section_);
    EXPECT_EQ(Stored("Windowstate"), 2);
    EXPECT_EQ(Stored("Width"), 400);
    EXPECT_EQ(Stored("Height"), 300);
    EXPECT_EQ(Stored("Left"), 100);
    EXPECT_EQ(Stored("Top"), 120);
}

TEST_F(SettingsTest, MinimizedAndMaximizedWindowsStoreTheirNormalBounds) {
    const struct {
        TWindowState state;
        int32_t stored;
    } cases[] = {{wsMaximized, 0}, {wsMinimized, 1}};
    for (const auto& c : cases) {
        DesignedForm form;
        form.Show();
        form.SetWindowState(c.state);
        Pump();
        ASSERT_EQ(form.WindowState(), c.state);
        TRegistry reg;
        SaveFormSettings(reg, form, app_, true);
        Pump();
        EXPECT_EQ(Stored("Windowstate"), c.stored);
        EXPECT_EQ(Stored("Width"), 400);
        EXPECT_EQ(Stored("Height"), 300);
        EXPECT_EQ(Stored("Left"), 100);
        EXPECT_EQ(Stored("Top"), 120);
        // The form is left in the normal state, at those bounds.
        EXPECT_EQ(form.WindowState(), wsNormal);
        const RECT r = testform::ScreenRect(form);
        EXPECT_EQ(r.left, 100);
        EXPECT_EQ(r.right - r.left, 400);
    }
}

TEST_F(SettingsTest, RestoringAppliesBoundsThenTheStoredState) {
    const struct {
        int32_t stored;
        TWindowState state;
    } cases[] = {{0, wsMaximized}, {1, wsMinimized}, {2, wsNormal}, {3, wsNormal}, {-1, wsNormal}};
    for (const auto& c : cases) {
        Store({{"Left", 30}, {"Top", 40}, {"Width", 500}, {"Height", 350},
               {"Windowstate", c.stored}});
        DesignedForm form;
        std::unique_ptr<TRegistry> reg;
        EXPECT_EQ(Load(form, true, reg), "");
        form.Show();
        Pump();
        EXPECT_EQ(form.WindowState(), c.state) << "stored " << c.stored;
        ExpectBounds(form, 30, 40, 500, 350);
        // The object is handed over open on the section, for the caller's own values.
        ASSERT_NE(reg, nullptr);
        EXPECT_EQ(reg->CurrentPath(), section_);
        // Back from the restored state, the window has the stored bounds.
        form.SetWindowState(wsNormal);
        Pump();
        const RECT r = testform::ScreenRect(form);
        EXPECT_EQ(r.left, 30);
        EXPECT_EQ(r.bottom - r.top, 350);
    }
}

TEST_F(SettingsTest, StoredStateThreeLeavesTheDesignedState) {
    Store({{"Left", 30}, {"Top", 40}, {"Width", 500}, {"Height", 350}, {"Windowstate", 3}});
    DesignedForm form;
    form.SetWindowState(wsMaximized);  // as designed
    std::unique_ptr<TRegistry> reg;
    EXPECT_EQ(Load(form, true, reg), "");
    EXPECT_EQ(form.WindowState(), wsMaximized);
    ExpectBounds(form, 30, 40, 500, 350);
}

TEST_F(SettingsTest, MissingWindowStateLeavesTheState) {
    Store({{"Left", -50}, {"Top", -20}, {"Width", 500}, {"Height", 350}});
    DesignedForm form;
    form.SetWindowState(wsMinimized);
    std::unique_ptr<TRegistry> reg;
    EXPECT_EQ(Load(form, true, reg), "");
    EXPECT_EQ(form.WindowState(), wsMinimized);
    // Negative coordinates are applied as stored.
    ExpectBounds(form, -50, -20, 500, 350);
}

TEST_F(SettingsTest, WithoutSizeOnlyLeftAndTopAreWrittenAndRead) {
    DesignedForm form;
    form.Show();
    form.SetWindowState(wsMaximized);
    Pump();
    TRegistry saver;
    SaveFormSettings(saver, form, app_, false);
    EXPECT_EQ(Stored("Left"), 100);
    EXPECT_EQ(Stored("Top"), 120);
    EXPECT_FALSE(testreg::GetRaw(HKEY_CURRENT_USER, section_, "Width"));
    EXPECT_FALSE(testreg::GetRaw(HKEY_CURRENT_USER, section_, "Height"));
    EXPECT_FALSE(testreg::GetRaw(HKEY_CURRENT_USER, section_, "Windowstate"));
    EXPECT_EQ(form.WindowState(), wsMaximized);

    // Restoring reads nothing but left and top: a mistyped "Width" and a "Windowstate" are
    // never looked at.
    testreg::SetString(HKEY_CURRENT_USER, section_, "Width", "wide");
    Store({{"Left", 10}, {"Top", 20}, {"Windowstate", 1}});
    DesignedForm other;
    std::unique_ptr<TRegistry> reg;
    EXPECT_EQ(Load(other, false, reg), "");
    ExpectBounds(other, 10, 20, 400, 300);
    EXPECT_EQ(other.WindowState(), wsNormal);
}

TEST_F(SettingsTest, RestoringStopsAtAMissingValue) {
    Store({{"Left", 30}, {"Top", 40}, {"Height", 350}, {"Windowstate", 0}});
    DesignedForm form;
    std::unique_ptr<TRegistry> reg;
    EXPECT_EQ(Load(form, true, reg), "Failed to get data for 'Width'");
    // Left, top and height were applied before; width and state were not.
    ExpectBounds(form, 30, 40, 400, 350);
    EXPECT_EQ(form.WindowState(), wsNormal);
    // The caller holds the object all the same.
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->CurrentPath(), section_);
}

TEST_F(SettingsTest, RestoringStopsAtAMistypedValue) {
    Store({{"Top", 40}, {"Width", 500}, {"Height", 350}});
    testreg::SetString(HKEY_CURRENT_USER, section_, "Left", "30");
    DesignedForm form;
    std::unique_ptr<TRegistry> reg;
    EXPECT_EQ(Load(form, true, reg), "Invalid data type for 'Left'");
    ExpectBounds(form, 100, 120, 400, 300);
    EXPECT_NE(reg, nullptr);
}

TEST_F(SettingsTest, SavingToAKeyThatCannotBeOpenedWritesNothing) {
    testreg::CreateKey(HKEY_CURRENT_USER, section_);
    ASSERT_TRUE(testreg::MakeReadOnly(HKEY_CURRENT_USER, section_));
    DesignedForm form;
    TRegistry reg;
    SaveFormSettings(reg, form, app_, true);
    EXPECT_EQ(reg.CurrentKey(), nullptr);
    EXPECT_FALSE(testreg::GetRaw(HKEY_CURRENT_USER, section_, "Left"));
}

}  // namespace
