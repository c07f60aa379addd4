// Why the program does not load a module, as the diagnosis says it: a plug-in with libraries
// of its own (chain.cvp needs chainfirst.dll, which needs chainsecond.dll), each folder with one
// thing wrong, scanned for real; the reason comes from the import tables, the system's error
// only where they say nothing.
#include "dialogs/plugindiag.h"
#include "dialogs/refusaltext.h"
#include "tests/catalogue/catalogue_env.h"
#include "tests/common/testenv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

#if defined(_WIN64)
#define CVT_OTHER "x86, 32 Bit"
#else
#define CVT_OTHER "x64, 64 Bit"
#endif

struct TRefusal {
    const char* Folder;
    std::vector<const char*> Files;
    const char* Module;
    std::string State;  // "" for a module that loads
};

void PrintTo(const TRefusal& c, std::ostream* out) { *out << c.Folder; }

class Refusal : public testing::TestWithParam<TRefusal> {
  protected:
    testenv::UserRegistryScope registry_;
    testenv::TempDir plugins_{"plugins"};
    catalogueenv::MdiFrame frame_;
};

TEST_P(Refusal, TheDiagnosisSaysWhyFromTheImportTables) {
    const TRefusal& c = GetParam();
    for (const char* file : c.Files) {
        const std::string from = std::string(CVT_CHAIN_DIR "/") + c.Folder + "/" + file;
        ASSERT_TRUE(CopyFileA(from.c_str(), plugins_.file(file).c_str(), FALSE)) << from;
    }
    TPluginManager catalogue(plugins_.path(), frame_.Application(), frame_.Screen());
    catalogue.ScanFolder();
    EXPECT_EQ(catalogue.Count(), c.State.empty() ? 1 : 0);
    const std::vector<TDiagnosisRow> rows = DiagnosisRows(catalogue);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].File, plugins_.file(c.Module));
    if (c.State.empty()) {
        EXPECT_EQ(rows[0].State, "geladen");
    } else {
        EXPECT_EQ(rows[0].State, "\xFC" "bersprungen: " + c.State);
    }
}

INSTANTIATE_TEST_SUITE_P(
    OwnLibraries, Refusal,
    testing::Values(
        TRefusal{"whole", {"chain.cvp", "chainfirst.dll", "chainsecond.dll"}, "chain.cvp", ""},
        TRefusal{"nosecond", {"chain.cvp", "chainfirst.dll"}, "chain.cvp",
                 "ben\xF6tigte Bibliothek fehlt: chainsecond.dll, ben\xF6tigt von chainfirst.dll, "
                 "ben\xF6tigt von chain.cvp"},
        TRefusal{"nofunction", {"chain.cvp", "chainfirst.dll", "chainsecond.dll"}, "chain.cvp",
                 "Funktion fehlt: ChainFirstValue in chainfirst.dll, ben\xF6tigt von chain.cvp"},
        TRefusal{"otherfirst", {"chain.cvp", "chainfirst.dll", "chainsecond.dll"}, "chain.cvp",
                 "Bibliothek f\xFCr einen anderen Prozessor: chainfirst.dll (" CVT_OTHER
                 "), ben\xF6tigt von chain.cvp"},
        TRefusal{"refuses", {"refuses.cvp"}, "refuses.cvp", "DllMain hat den Start abgelehnt (Fehler 1114)"}),
    [](const testing::TestParamInfo<TRefusal>& info) { return std::string(info.param.Folder); });

}  // namespace
