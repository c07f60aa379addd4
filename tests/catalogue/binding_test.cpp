// Binding of a freshly loaded module: which exports are called, in which order, and what the
// item holds afterwards, for each kind of module the plug-in interface describes.
#include "tests/catalogue/catalogue_env.h"
#include "tests/catalogue/fixturelog.h"
#include "tests/common/testenv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using catalogueenv::Fixture;

namespace {

using Calls = std::vector<std::string>;

const Calls BindCalls = {"GetCvpPluginType",     "IsFeatureSupported(0)", "IsFeatureSupported(1)",
                         "IsFeatureSupported(2)", "GetPluginInfo(0)",      "GetPluginInfo(1)"};
const Calls BindCallsNoFeature = {"GetCvpPluginType", "GetPluginInfo(0)", "GetPluginInfo(1)"};
const Calls BindCallsNoInfo = {"GetCvpPluginType", "IsFeatureSupported(0)",
                               "IsFeatureSupported(1)", "IsFeatureSupported(2)"};

struct BindCase {
    const char* fixture;
    std::int32_t type;
    bool clientWindow, infoDialog, standalone;
    std::string name, shortName;
    Calls calls;
};

void PrintTo(const BindCase& c, std::ostream* os) { *os << c.fixture; }

const std::string FullName = "Testmodul \xC4 ";

const BindCase BindCases[] = {
    {"full", 0, true, true, true, FullName + "full", "full", BindCalls},
    {"onlytype", 0, false, false, false, "", "", {"GetCvpPluginType"}},
    {"type7", 7, false, false, false, "", "", {"GetCvpPluginType"}},
    {"noinit", 0, false, true, true, FullName + "noinit", "noinit", BindCalls},
    {"noshow", 0, false, true, true, FullName + "noshow", "noshow", BindCalls},
    {"noinfodlg", 0, true, false, true, FullName + "noinfodlg", "noinfodlg", BindCalls},
    {"nofeature", 0, false, false, false, FullName + "nofeature", "nofeature", BindCallsNoFeature},
    {"noinfo", 0, true, true, true, "", "", BindCallsNoInfo},
    // 0x100 and 0x200 have a zero low byte (no), 0x101 has 1 (yes).
    {"answer100", 0, false, true, false, FullName + "answer100", "answer100", BindCalls},
    {"infolen0", 0, true, true, true, "", "", BindCalls},
    // Nothing written for the short name: the long name is still in the buffer.
    {"info1nothing", 0, true, true, true, "Nur der lange Name", "Nur der lange Name", BindCalls},
    {"longname", 0, true, true, true, std::string(255, 'L'), std::string(255, 'S'), BindCalls},
};

class Binding : public ::testing::TestWithParam<BindCase> {
protected:
    void SetUp() override { fixturelog::Clear(); }
};

TEST_P(Binding, CallsExactlyTheContractAndFillsTheItem) {
    const BindCase& c = GetParam();
    {
        TPluginManager manager("C:\\nowhere",
                               catalogueenv::TestApplication(), catalogueenv::TestScreen());
        TPluginItem item;
        item.FileName = Fixture(std::string(c.fixture) + ".cvp");
        ASSERT_TRUE(manager.LoadModule(item));
        EXPECT_NE(item.Handle.Get(), nullptr);
        EXPECT_EQ(item.PluginType, c.type);
        EXPECT_EQ(item.Features.ClientWindow != 0, c.clientWindow);
        EXPECT_EQ(item.Features.InfoDialog != 0, c.infoDialog);
        EXPECT_EQ(item.Features.Standalone != 0, c.standalone);
        EXPECT_EQ(item.Info.PluginName, c.name);
        EXPECT_EQ(item.Info.ShortPluginName, c.shortName);
        // An entry point is kept exactly when its feature stays on.
        EXPECT_EQ(item.InitPlugin != nullptr, c.clientWindow);
        EXPECT_EQ(item.ShowChildWindow != nullptr, c.clientWindow);
        EXPECT_EQ(item.ShowInfoDialog != nullptr, c.infoDialog);
        EXPECT_EQ(fixturelog::ExportCalls(c.fixture), c.calls);
        EXPECT_TRUE(item.LinkFile.empty());

        // From now on the catalogue holds the library.
        manager.AddItem(std::move(item));
        fixturelog::Clear();
    }
    // Destroying the catalogue frees the library and calls no export on the way.
    EXPECT_TRUE(fixturelog::ExportCalls(c.fixture).empty());
    EXPECT_TRUE(fixturelog::Detached(c.fixture));
    EXPECT_FALSE(catalogueenv::IsLoaded(Fixture(std::string(c.fixture) + ".cvp")));
}

INSTANTIATE_TEST_SUITE_P(Modules, Binding, ::testing::ValuesIn(BindCases),
                         [](const auto& info) { return std::string(info.param.fixture); });

}  // namespace

namespace {

// A module without "GetCvpPluginType" is freed at once, and nothing of it is called.
TEST(BindingRejects, ModuleWithoutTypeExport) {
    fixturelog::Clear();
    TPluginManager manager("C:\\nowhere",
                           catalogueenv::TestApplication(), catalogueenv::TestScreen());
    TPluginItem item;
    item.FileName = Fixture("notype.cvp");
    EXPECT_FALSE(manager.LoadModule(item));
    EXPECT_EQ(item.Handle.Get(), nullptr);
    // Its headers show no "GetCvpPluginType": it is never loaded, so not even its DllMain runs.
    EXPECT_TRUE(fixturelog::Calls("notype").empty());
    EXPECT_FALSE(catalogueenv::IsLoaded(item.FileName));
    EXPECT_EQ(manager.Count(), 0);
}

// Binding takes the item's fields from the module alone, whatever the item held before.
TEST(BindingRejects, StaleFieldsOfAReusedItemAreReplaced) {
    TPluginManager manager("C:\\nowhere",
                           catalogueenv::TestApplication(), catalogueenv::TestScreen());
    TPluginItem item;
    item.FileName = Fixture("full.cvp");
    ASSERT_TRUE(manager.LoadModule(item));
    // Loading into the item again replaces (and frees) the library it held.
    item.FileName = Fixture("noinfo.cvp");
    item.Features.ClientWindow = 0;
    ASSERT_TRUE(manager.LoadModule(item));
    EXPECT_EQ(item.Info.PluginName, "");
    EXPECT_EQ(item.Info.ShortPluginName, "");
    EXPECT_NE(item.Features.ClientWindow, 0);
    EXPECT_FALSE(catalogueenv::IsLoaded(Fixture("full.cvp")));
    manager.AddItem(std::move(item));
}

}  // namespace
