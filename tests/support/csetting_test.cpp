// The settings store against the real registry: a layout written as a value and read back.
#include "support/csetting.h"

#include "base/exception.h"
#include "tests/common/testenv.h"
#include "tests/support/testregistry.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// A form's layout as designed: left 100, top 120, width 400, height 300.
TFormLayout Designed(TWindowState state = wsNormal) { return {state, 100, 120, 400, 300}; }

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
    std::string Load(TStoredLayout& stored, bool includeSize, std::unique_ptr<TRegistry>& reg) {
        try {
            LoadFormSettings(reg, stored, app_, includeSize);
        } catch (const ERegistryException& e) {
            return e.what();
        }
        return "";
    }
};

void ExpectBounds(const TStoredLayout& stored, int left, int top, int width, int height) {
    EXPECT_EQ(stored.Left, left);
    EXPECT_EQ(stored.Top, top);
    EXPECT_EQ(stored.Width, width);
    EXPECT_EQ(stored.Height, height);
}

TEST_F(SettingsTest, FirstStartReadsNothingAndSavingCreatesAllFiveValues) {
    TStoredLayout stored;
    std::unique_ptr<TRegistry> reg;
    EXPECT_EQ(Load(stored, true, reg), "");
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->RootKey(), HKEY_CURRENT_USER);
    EXPECT_EQ(reg->CurrentKey(), nullptr);
    EXPECT_FALSE(testreg::KeyExists(HKEY_CURRENT_USER, appKey_.path()));
    EXPECT_FALSE(stored.Found);
    EXPECT_FALSE(stored.Left || stored.Top || stored.Width || stored.Height || stored.State);

    TRegistry saver;
    SaveFormSettings(saver, Designed(), app_, true);
    EXPECT_EQ(saver.CurrentPath(), section_);
    EXPECT_EQ(Stored("Windowstate"), 2);
    EXPECT_EQ(Stored("Width"), 400);
    EXPECT_EQ(Stored("Height"), 300);
    EXPECT_EQ(Stored("Left"), 100);
    EXPECT_EQ(Stored("Top"), 120);
}

TEST_F(SettingsTest, EachStateIsStoredByItsNumberWithTheNormalBounds) {
    const struct {
        TWindowState state;
        int32_t stored;
    } cases[] = {{wsMaximized, 0}, {wsMinimized, 1}, {wsNormal, 2}};
    for (const auto& c : cases) {
        TRegistry reg;
        SaveFormSettings(reg, Designed(c.state), app_, true);
        EXPECT_EQ(Stored("Windowstate"), c.stored);
        EXPECT_EQ(Stored("Width"), 400);
        EXPECT_EQ(Stored("Left"), 100);
    }
}

TEST_F(SettingsTest, ReadingGivesTheBoundsAndTheStoredState) {
    const struct {
        int32_t stored;
        std::optional<TWindowState> state;
    } cases[] = {{0, wsMaximized}, {1, wsMinimized}, {2, wsNormal}, {3, {}}, {-1, {}}};
    for (const auto& c : cases) {
        Store({{"Left", 30}, {"Top", 40}, {"Width", 500}, {"Height", 350},
               {"Windowstate", c.stored}});
        TStoredLayout stored;
        std::unique_ptr<TRegistry> reg;
        EXPECT_EQ(Load(stored, true, reg), "");
        EXPECT_TRUE(stored.Found);
        // A number that names no state leaves the state to the form.
        EXPECT_EQ(stored.State, c.state) << "stored " << c.stored;
        ExpectBounds(stored, 30, 40, 500, 350);
        // The object is handed over open on the section, for the caller's own values.
        ASSERT_NE(reg, nullptr);
        EXPECT_EQ(reg->CurrentPath(), section_);
    }
}

TEST_F(SettingsTest, MissingWindowStateAndNegativeCoordinates) {
    Store({{"Left", -50}, {"Top", -20}, {"Width", 500}, {"Height", 350}});
    TStoredLayout stored;
    std::unique_ptr<TRegistry> reg;
    EXPECT_EQ(Load(stored, true, reg), "");
    EXPECT_FALSE(stored.State);
    // Negative coordinates are read as stored.
    ExpectBounds(stored, -50, -20, 500, 350);
}

TEST_F(SettingsTest, WithoutSizeOnlyLeftAndTopAreWrittenAndRead) {
    TRegistry saver;
    SaveFormSettings(saver, Designed(wsMaximized), app_, false);
    EXPECT_EQ(Stored("Left"), 100);
    EXPECT_EQ(Stored("Top"), 120);
    EXPECT_FALSE(testreg::GetRaw(HKEY_CURRENT_USER, section_, "Width"));
    EXPECT_FALSE(testreg::GetRaw(HKEY_CURRENT_USER, section_, "Height"));
    EXPECT_FALSE(testreg::GetRaw(HKEY_CURRENT_USER, section_, "Windowstate"));

    // Reading looks at nothing but left and top: a mistyped "Width" and a "Windowstate" are
    // never looked at.
    testreg::SetString(HKEY_CURRENT_USER, section_, "Width", "wide");
    Store({{"Left", 10}, {"Top", 20}, {"Windowstate", 1}});
    TStoredLayout stored;
    std::unique_ptr<TRegistry> reg;
    EXPECT_EQ(Load(stored, false, reg), "");
    EXPECT_EQ(stored.Left, 10);
    EXPECT_EQ(stored.Top, 20);
    EXPECT_FALSE(stored.Width || stored.Height || stored.State);
}

TEST_F(SettingsTest, ReadingStopsAtAMissingValue) {
    Store({{"Left", 30}, {"Top", 40}, {"Height", 350}, {"Windowstate", 0}});
    TStoredLayout stored;
    std::unique_ptr<TRegistry> reg;
    EXPECT_EQ(Load(stored, true, reg), "Failed to get data for 'Width'");
    // Left, top and height were read before; width and state were not.
    EXPECT_EQ(stored.Left, 30);
    EXPECT_EQ(stored.Top, 40);
    EXPECT_EQ(stored.Height, 350);
    EXPECT_FALSE(stored.Width || stored.State);
    // The caller holds the object all the same.
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ(reg->CurrentPath(), section_);
}

TEST_F(SettingsTest, ReadingStopsAtAMistypedValue) {
    Store({{"Top", 40}, {"Width", 500}, {"Height", 350}});
    testreg::SetString(HKEY_CURRENT_USER, section_, "Left", "30");
    TStoredLayout stored;
    std::unique_ptr<TRegistry> reg;
    EXPECT_EQ(Load(stored, true, reg), "Invalid data type for 'Left'");
    EXPECT_FALSE(stored.Left || stored.Top || stored.Width || stored.Height);
    EXPECT_NE(reg, nullptr);
}

TEST_F(SettingsTest, SavingToAKeyThatCannotBeOpenedWritesNothing) {
    testreg::CreateKey(HKEY_CURRENT_USER, section_);
    ASSERT_TRUE(testreg::MakeReadOnly(HKEY_CURRENT_USER, section_));
    TRegistry reg;
    SaveFormSettings(reg, Designed(), app_, true);
    EXPECT_EQ(reg.CurrentKey(), nullptr);
    EXPECT_FALSE(testreg::GetRaw(HKEY_CURRENT_USER, section_, "Left"));
    EXPECT_NO_THROW(SaveFrameLayout({Designed(), 152, true}, app_));
    EXPECT_FALSE(testreg::GetRaw(HKEY_CURRENT_USER, section_, "PluginListWidth"));
}

TEST_F(SettingsTest, TheFramesLayoutRoundTripsWithItsList) {
    SaveFrameLayout({Designed(wsMaximized), 230, false, 144}, app_);
    EXPECT_EQ(Stored("Windowstate"), 0);
    EXPECT_EQ(Stored("PluginListWidth"), 230);
    EXPECT_EQ(Stored("PluginListVisible"), 0);
    EXPECT_EQ(Stored("Dpi"), 144);

    TStoredLayout stored;
    LoadFrameLayout(stored, app_);
    ExpectBounds(stored, 100, 120, 400, 300);
    EXPECT_EQ(stored.State, wsMaximized);
    EXPECT_EQ(stored.PluginListWidth, 230);
    EXPECT_EQ(stored.PluginListVisible, false);
    EXPECT_EQ(stored.Dpi, 144);

    // Any non-zero number counts as shown; a list value that is missing stays absent.
    Store({{"PluginListVisible", 5}});
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, section_.c_str(), 0, KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    RegDeleteValueA(key, "PluginListWidth");
    RegCloseKey(key);
    TStoredLayout again;
    LoadFrameLayout(again, app_);
    EXPECT_EQ(again.PluginListVisible, true);
    EXPECT_FALSE(again.PluginListWidth);
}

TEST_F(SettingsTest, TheResolutionIsReadFirstAndMayBeAbsent) {
    Store({{"Left", 30}, {"Top", 40}, {"Width", 500}, {"Height", 350}});
    TStoredLayout without;
    LoadFrameLayout(without, app_);
    EXPECT_FALSE(without.Dpi) << "a layout of a version before the resolution was stored";
    EXPECT_EQ(without.Width, 500);

    // A mistyped resolution is reported like any other value, and nothing is read after it.
    testreg::SetString(HKEY_CURRENT_USER, section_, "Dpi", "144");
    TStoredLayout mistyped;
    std::string error;
    try {
        LoadFrameLayout(mistyped, app_);
    } catch (const ERegistryException& e) {
        error = e.what();
    }
    EXPECT_EQ(error, "Invalid data type for 'Dpi'");
    EXPECT_FALSE(mistyped.Left || mistyped.Width);
}

}  // namespace
