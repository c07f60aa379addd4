// A plug-in that allows it ("CorvantaLoad" = "OnDemand" in its version resource), or that its
// user switched so, is catalogued from the answers it gave in the probe, then from what the
// program remembers of them: none of its code runs in the program at a scan, and its first use
// loads it with the checks of a scan, "InitPlugin" then the export. A re-read leaves it
// unloaded again; a rebuilt file is tried in the probe again; answers that changed since they
// were remembered are taken, remembered and told to the views.
#include "catalogue/pluginfaults.h"
#include "catalogue/pluginman.h"
#include "probe/pluginprobe.h"
#include "probe/probememory.h"
#include "tests/catalogue/catalogue_env.h"
#include "tests/catalogue/fixturelog.h"
#include "tests/common/testenv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

using catalogueenv::CopyFixture;
using Strings = std::vector<std::string>;

std::string ThisProgram() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

// A catalogue with the stores the program gives it: faults and switches, the probe (this test
// program serves as one) and the memory of the modules' answers, over a folder of its own.
class OnDemand : public ::testing::Test {
protected:
    OnDemand() {
        probe_.SetTimeLimit(4000);
        manager_.SetFaults(&faults_);
        manager_.SetProbe(&probe_);
        manager_.SetAnswerMemory(&answers_);
        manager_.OnChange = [this] { ++changes_; };
        fixturelog::Clear();
    }

    // A scan that starts a session: the catalogue cleared first, as "Plugins neu einlesen".
    void Reread() {
        ASSERT_TRUE(manager_.Clear());
        ASSERT_TRUE(manager_.ScanFolder());
    }
    const TPluginItem* Item(const std::string& file) const {
        for (int i = 0; i < manager_.Count(); ++i)
            if (manager_.GetFileName(i) == dir_.file(file)) return &manager_.GetItem(i);
        return nullptr;
    }
    TPluginId Id(const std::string& file) const {
        const TPluginItem* item = Item(file);
        return item != nullptr ? item->Id : TPluginId();
    }
    // A first scan that meets the module new: tried in the probe, its answers kept.
    void Remembered(const std::string& fixture) {
        CopyFixture(fixture, dir_.path());
        ASSERT_TRUE(manager_.ScanFolder());
        ASSERT_NE(Item(fixture + ".cvp"), nullptr);
        Reread();
        fixturelog::Clear();
        changes_ = 0;
    }

    testenv::UserRegistryScope registry_;
    testenv::TempDir dir_{"ondemand"};
    const std::string app_ = testenv::UniqueName("CvtOnDemand");
    TPluginFaults faults_{app_};
    TPluginProbe probe_{ThisProgram(), app_};
    TProbeAnswerMemory answers_{app_};
    TPluginManager manager_{dir_.path(), catalogueenv::TestApplication(),
                            catalogueenv::TestScreen()};
    int changes_ = 0;
};

const Strings Binding = {"GetCvpPluginType", "IsFeatureSupported(0)", "IsFeatureSupported(1)",
                         "IsFeatureSupported(2)", "GetPluginInfo(0)", "GetPluginInfo(1)"};
const std::string Init = "InitPlugin(Testhost,120)";

Strings Then(Strings calls, const Strings& more) {
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

TEST_F(OnDemand, IsCataloguedWithoutLoadingAndLoadedOnceAtItsFirstOpen) {
    Remembered("ondemand");
    const TPluginItem* item = Item("ondemand.cvp");
    ASSERT_NE(item, nullptr);
    // Listed with the names and features it gave, as if loaded; none of its code ran.
    EXPECT_TRUE(item->NotLoaded);
    EXPECT_FALSE(item->Handle);
    EXPECT_EQ(item->Info.PluginName, "Testmodul \xC4 ondemand");
    EXPECT_EQ(item->Info.ShortPluginName, "ondemand");
    EXPECT_TRUE(item->Features.ClientWindow && item->Features.InfoDialog &&
                item->Features.Standalone);
    EXPECT_EQ(item->PluginType, CVP_TYPE_PLUGIN);
    EXPECT_FALSE(catalogueenv::IsLoaded(dir_.file("ondemand.cvp")));
    EXPECT_TRUE(fixturelog::Calls("ondemand").empty());
    EXPECT_EQ(probe_.ModulesSent(), 1);  // at the first scan only

    manager_.InitAll();  // the start's "InitPlugin" passes it by
    manager_.OpenPlugin(Id("ondemand.cvp"));
    EXPECT_EQ(fixturelog::Calls("ondemand"),
              Then(Then({"attach"}, Binding), {Init, "ShowChildWindow"}));
    item = Item("ondemand.cvp");
    EXPECT_FALSE(item->NotLoaded);
    EXPECT_TRUE(item->Handle);
    EXPECT_GT(item->StartMicroseconds, 0);
    EXPECT_EQ(changes_, 0);  // the same answers: the views stay as they are

    fixturelog::Clear();
    manager_.OpenPlugin(Id("ondemand.cvp"));
    EXPECT_EQ(fixturelog::Calls("ondemand"), (Strings{"ShowChildWindow"}));

    // A re-read unloads it, and catalogues it again without loading it.
    fixturelog::Clear();
    Reread();
    EXPECT_EQ(fixturelog::Calls("ondemand"), (Strings{"detach"}));
    ASSERT_NE(Item("ondemand.cvp"), nullptr);
    EXPECT_TRUE(Item("ondemand.cvp")->NotLoaded);
    EXPECT_FALSE(catalogueenv::IsLoaded(dir_.file("ondemand.cvp")));
    EXPECT_EQ(probe_.ModulesSent(), 1);
}

TEST_F(OnDemand, ItsInformationFirstLoadsItThenItsWindowOnlyOpens) {
    Remembered("ondemand");
    manager_.ShowPluginInfo(Id("ondemand.cvp"));
    EXPECT_EQ(fixturelog::Calls("ondemand"),
              Then(Then({"attach"}, Binding), {Init, "ShowInfoDialog"}));
    fixturelog::Clear();
    manager_.OpenPlugin(Id("ondemand.cvp"));
    EXPECT_EQ(fixturelog::Calls("ondemand"), (Strings{"ShowChildWindow"}));
}

// A module new to the program, or rebuilt, is tried in the probe, and catalogued from the
// answers it gave there: none of its code runs in the program before its first use.
TEST_F(OnDemand, ANewOrRebuiltFileIsTriedInTheProbeAndCataloguedFromItsAnswersThere) {
    CopyFixture("ondemand", dir_.path());
    ASSERT_TRUE(manager_.ScanFolder());
    ASSERT_NE(Item("ondemand.cvp"), nullptr);
    EXPECT_TRUE(Item("ondemand.cvp")->NotLoaded);
    EXPECT_EQ(Item("ondemand.cvp")->Info.ShortPluginName, "ondemand");
    EXPECT_FALSE(catalogueenv::IsLoaded(dir_.file("ondemand.cvp")));
    EXPECT_EQ(probe_.ModulesSent(), 1);
    // Another build under the same name: other names, no information dialog.
    CopyFixture("ondemand2", dir_.path(), "ondemand.cvp");
    Reread();
    const TPluginItem* item = Item("ondemand.cvp");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(probe_.ModulesSent(), 2);
    EXPECT_TRUE(item->NotLoaded);
    EXPECT_FALSE(catalogueenv::IsLoaded(dir_.file("ondemand.cvp")));
    EXPECT_EQ(item->Info.ShortPluginName, "Nur der lange Name");
    EXPECT_FALSE(item->Features.InfoDialog);
    EXPECT_TRUE(item->Features.ClientWindow);
    // From then on it is remembered as it is now; its first use loads it.
    Reread();
    item = Item("ondemand.cvp");
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->NotLoaded);
    EXPECT_EQ(item->Info.ShortPluginName, "Nur der lange Name");
    EXPECT_EQ(probe_.ModulesSent(), 2);
    manager_.OpenPlugin(item->Id);
    EXPECT_FALSE(Item("ondemand.cvp")->NotLoaded);
    EXPECT_TRUE(catalogueenv::IsLoaded(dir_.file("ondemand.cvp")));
}

TEST_F(OnDemand, AnswersThatChangedSinceTheyWereRememberedAreTakenAtTheFirstUse) {
    Remembered("ondemand");
    // The memory holds other answers for the file as it is: a window only, other names.
    TModuleAnswers stale;
    stale.PluginType = CVP_TYPE_PLUGIN;
    stale.Features.ClientWindow = 1;
    stale.Info = {"Alter Name", "alt"};
    stale.OnDemand = true;
    answers_.Keep(dir_.file("ondemand.cvp"), stale);
    Reread();
    changes_ = 0;
    ASSERT_NE(Item("ondemand.cvp"), nullptr);
    EXPECT_EQ(Item("ondemand.cvp")->Info.ShortPluginName, "alt");
    EXPECT_FALSE(Item("ondemand.cvp")->Features.InfoDialog);

    manager_.OpenPlugin(Id("ondemand.cvp"));
    const TPluginItem* item = Item("ondemand.cvp");
    EXPECT_EQ(item->Info.ShortPluginName, "ondemand");
    EXPECT_TRUE(item->Features.InfoDialog);
    EXPECT_EQ(changes_, 1);
    EXPECT_EQ(fixturelog::ExportCalls("ondemand"), Then(Binding, {Init, "ShowChildWindow"}));
    TModuleAnswers now;
    ASSERT_TRUE(answers_.Recall(dir_.file("ondemand.cvp"), now));
    EXPECT_EQ(now.Info.ShortPluginName, "ondemand");
    EXPECT_TRUE(now.OnDemand);

}

TEST_F(OnDemand, TheUsersChoiceGoesBothWays) {
    CopyFixture("full", dir_.path());
    CopyFixture("ondemand", dir_.path());
    ASSERT_TRUE(manager_.ScanFolder());
    Reread();
    // As each asks: the one without the value loaded at the start, as ever.
    ASSERT_NE(Item("full.cvp"), nullptr);
    ASSERT_NE(Item("ondemand.cvp"), nullptr);
    EXPECT_FALSE(Item("full.cvp")->NotLoaded);
    EXPECT_TRUE(Item("ondemand.cvp")->NotLoaded);
    EXPECT_FALSE(manager_.LoadsOnDemand(dir_.file("full.cvp")));
    EXPECT_TRUE(manager_.LoadsOnDemand(dir_.file("ondemand.cvp")));

    faults_.SetLoadChoice(dir_.file("full.cvp"), TLoadChoice::OnDemand);
    faults_.SetLoadChoice(dir_.file("ondemand.cvp"), TLoadChoice::AtStart);
    fixturelog::Clear();
    Reread();
    EXPECT_TRUE(Item("full.cvp")->NotLoaded);
    EXPECT_FALSE(Item("ondemand.cvp")->NotLoaded);
    EXPECT_EQ(fixturelog::Calls("full"), (Strings{"detach"}));
    EXPECT_EQ(fixturelog::Calls("ondemand"), Then({"attach"}, Binding));

    // Remembered per user: another store of the same user reads the same choice.
    const TPluginFaults again(app_);
    EXPECT_EQ(again.LoadChoice(dir_.file("full.cvp")), TLoadChoice::OnDemand);
    EXPECT_EQ(again.LoadChoice(dir_.file("ondemand.cvp")), TLoadChoice::AtStart);
    faults_.SetLoadChoice(dir_.file("full.cvp"), TLoadChoice::Module);
    Reread();
    EXPECT_FALSE(Item("full.cvp")->NotLoaded);
}

TEST_F(OnDemand, WithoutAMemoryEveryModuleIsLoadedAtTheScan) {
    manager_.SetAnswerMemory(nullptr);
    CopyFixture("ondemand", dir_.path());
    ASSERT_TRUE(manager_.ScanFolder());
    Reread();
    ASSERT_NE(Item("ondemand.cvp"), nullptr);
    EXPECT_FALSE(Item("ondemand.cvp")->NotLoaded);
    EXPECT_TRUE(catalogueenv::IsLoaded(dir_.file("ondemand.cvp")));
}

// The first use loads it under the guard as a scan does: a fault while it is bound switches
// it off, is recorded and reported once, and the views are told.
// A start does not read the files of a module it catalogues from memory: a library of its own
// that went missing since is met at its first use, which loads it with the checks of a scan and
// refuses it as a scan would: it leaves the catalogue for the skipped modules, and the frame is
// told why. With the library back, a re-read catalogues it again.
TEST_F(OnDemand, ALibraryOfItsOwnGoneSinceRefusesItAtItsFirstUseWithAWord) {
    const std::string library = dir_.file("cvtdep.dll");
    testenv::CopyFileTo(catalogueenv::Fixture("dep\\cvtdep.dll"), library);
    Remembered("ondemanddep");
    ASSERT_TRUE(Item("ondemanddep.cvp")->NotLoaded);
    ASSERT_TRUE(DeleteFileA(library.c_str()));
    Reread();
    ASSERT_NE(Item("ondemanddep.cvp"), nullptr);
    EXPECT_TRUE(Item("ondemanddep.cvp")->NotLoaded);
    std::vector<std::pair<std::string, TSkippedModule>> refusals;
    manager_.OnLoadRefused = [&](const std::string& shortName, const TSkippedModule& skipped) {
        refusals.emplace_back(shortName, skipped);
    };
    changes_ = 0;
    manager_.OpenPlugin(Id("ondemanddep.cvp"));
    EXPECT_TRUE(fixturelog::Calls("ondemanddep").empty());
    EXPECT_EQ(Item("ondemanddep.cvp"), nullptr);
    EXPECT_EQ(changes_, 1);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].first, "ondemanddep");
    EXPECT_EQ(refusals[0].second.Module, dir_.file("ondemanddep.cvp"));
    EXPECT_EQ(refusals[0].second.Result.Outcome, TLoadOutcome::MissingLibrary);
    ASSERT_FALSE(manager_.Skipped().empty());
    EXPECT_EQ(manager_.Skipped().back().Module, dir_.file("ondemanddep.cvp"));

    testenv::CopyFileTo(catalogueenv::Fixture("dep\\cvtdep.dll"), library);
    Reread();
    ASSERT_NE(Item("ondemanddep.cvp"), nullptr);
    EXPECT_TRUE(Item("ondemanddep.cvp")->NotLoaded);
    manager_.OpenPlugin(Id("ondemanddep.cvp"));
    EXPECT_FALSE(Item("ondemanddep.cvp")->NotLoaded);
    EXPECT_EQ(refusals.size(), 1u);
}

// The image of its icon, once the views have read it from its file, is remembered with its
// answers and given along by later scans while the file is unchanged, also after it was loaded;
// a rebuilt file comes without one until it is read again.
TEST_F(OnDemand, TheImageOfItsIconIsRememberedWhileItsFileIsUnchanged) {
    Remembered("ondemand");
    EXPECT_EQ(Item("ondemand.cvp")->Icon.Size, 0);
    const std::vector<std::uint8_t> image(1128, 0x5A);
    manager_.RememberIcon(Id("ondemand.cvp"), TModuleIcon{16, image});
    EXPECT_EQ(Item("ondemand.cvp")->Icon.Image, image);
    for (int pass = 0; pass < 2; ++pass) {
        Reread();
        const TPluginItem* item = Item("ondemand.cvp");
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->NotLoaded);
        EXPECT_EQ(item->Icon.Size, 16) << pass;
        EXPECT_EQ(item->Icon.Image, image) << pass;
        manager_.OpenPlugin(item->Id);  // loaded: the answers kept again, the image with them
    }
    // Too large an image is not taken.
    Reread();
    manager_.RememberIcon(Id("ondemand.cvp"), TModuleIcon{16, std::vector<std::uint8_t>(TModuleIcon::MaxImage + 1)});
    Reread();
    EXPECT_EQ(Item("ondemand.cvp")->Icon.Image, image);

    CopyFixture("ondemand2", dir_.path(), "ondemand.cvp");
    Reread();
    Reread();
    ASSERT_NE(Item("ondemand.cvp"), nullptr);
    EXPECT_TRUE(Item("ondemand.cvp")->NotLoaded);
    EXPECT_EQ(Item("ondemand.cvp")->Icon.Size, 0);
}

TEST_F(OnDemand, AFaultAtItsFirstUseIsContainedRecordedAndReported) {
    std::vector<TPluginFaultReport> reports;
    manager_.OnPluginFault = [&](const TPluginFaultReport& r) { reports.push_back(r); };
    CopyFixture("fault", dir_.path());
    faults_.SetLoadChoice(dir_.file("fault.cvp"), TLoadChoice::OnDemand);
    Remembered("fault");
    ASSERT_TRUE(Item("fault.cvp")->NotLoaded);
    {
        const fixturelog::TFaultSetting fault("GetPluginInfo:av");
        manager_.OpenPlugin(Id("fault.cvp"));
    }
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_STREQ(reports[0].Export, "GetPluginInfo");
    EXPECT_EQ(reports[0].Fault.Code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_TRUE(Item("fault.cvp")->Faulted);
    EXPECT_EQ(changes_, 1);
    EXPECT_TRUE(faults_.Blocking(dir_.file("fault.cvp")).has_value());
    manager_.OpenPlugin(Id("fault.cvp"));
    manager_.ShowPluginInfo(Id("fault.cvp"));
    EXPECT_EQ(reports.size(), 1u);
}

}  // namespace
