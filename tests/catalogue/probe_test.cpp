// New and changed modules are tried in a probe process before the catalogue loads them: one
// that faults, hangs or ends the process while it is loaded or bound never reaches the test
// program (which stands in for the program as its own probe), is recorded with its reason and
// not tried again until it changes or its record is cleared. Sound modules pass, also those
// that handle faults of their own or take their time, and are then loaded without a probe
// while unchanged; a damaged memory of them is not trusted.
#include "catalogue/modulehold.h"
#include "catalogue/pluginfaults.h"
#include "catalogue/pluginman.h"
#include "probe/pluginprobe.h"
#include "probe/probeanswer.h"
#include "probe/probememory.h"
#include "catalogue/storeprune.h"
#include "base/registry.h"
#include "base/text.h"
#include "tests/catalogue/catalogue_env.h"
#include "tests/catalogue/fixturelog.h"
#include "tests/common/testenv.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

using catalogueenv::CopyFixture;

// Another process of the same user at the probe's pipe. With CVT_INTRUDER set, this program,
// started as the probe, first starts itself as the intruder ("/intrude <kind> <event> <pipe>"),
// which opens the pipe before the probe can, and waits until it has; then it serves as the
// probe. Kinds: "read" opens the pipe for reading and holds it; "answer" answers every module
// with "A 0 0" (loaded and bound); "quit": the probe ends at once, before it serves.
void Intrude(const std::string& kind, HANDLE connected, const std::string& pipe) {
    const DWORD access = kind == "read" ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    const HANDLE handle = CreateFileA(pipe.c_str(), access, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    SetEvent(connected);
    if (handle == INVALID_HANDLE_VALUE) ExitProcess(2);
    DWORD mode = PIPE_READMODE_MESSAGE;
    if (kind == "answer") SetNamedPipeHandleState(handle, &mode, nullptr, nullptr);
    char buffer[4096];
    DWORD read = 0;
    // Until the program lets go of it.
    while (ReadFile(handle, buffer, sizeof buffer, &read, nullptr)) {
        DWORD written = 0;
        if (kind == "answer") WriteFile(handle, "A 0 0", 5, &written, nullptr);
    }
    ExitProcess(0);
}

const bool IntruderHook = [] {
    const std::string line = GetCommandLineA();
    const std::size_t intrude = line.find(" /intrude ");
    if (intrude != std::string::npos) {
        const std::string rest = line.substr(intrude + 10);
        const std::size_t first = rest.find(' ');
        const std::size_t second = rest.find(' ', first + 1);
        Intrude(rest.substr(0, first),
                reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(
                    std::stoull(rest.substr(first + 1, second - first - 1)))),
                rest.substr(second + 1));
    }
    char kind[16] = {};
    const std::size_t probe = line.find(" /probe ");
    if (probe == std::string::npos || GetEnvironmentVariableA("CVT_INTRUDER", kind, sizeof kind) == 0)
        return false;
    if (std::string(kind) == "quit") ExitProcess(1);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE connected = CreateEventA(&inherit, TRUE, FALSE, nullptr);
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = "\"" + std::string(self) + "\" /intrude " + kind + " " +
                          std::to_string(reinterpret_cast<std::uintptr_t>(connected)) + " " +
                          line.substr(probe + 8);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (CreateProcessA(self, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                       &startup, &info)) {
        const HANDLE waits[] = {connected, info.hProcess};
        WaitForMultipleObjects(2, waits, FALSE, 30000);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
    }
    return true;
}();

// An environment variable of this process (and so of the probes it starts) while it lives.
class TVariable {
public:
    TVariable(const char* name, const std::string& value) : name_(name) {
        SetEnvironmentVariableA(name, value.c_str());
    }
    ~TVariable() { SetEnvironmentVariableA(name_, nullptr); }
    TVariable(const TVariable&) = delete;
    TVariable& operator=(const TVariable&) = delete;

private:
    const char* name_;
};

// Long enough for a sound fixture in the emulated 32-bit guest, short enough for a test.
constexpr DWORD TestTimeLimit = 4000;

std::string ThisProgram() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return path;
}

int IndexOf(const TPluginManager& manager, const std::string& file) {
    for (int i = 0; i < manager.Count(); ++i)
        if (manager.GetFileName(i) == file) return i;
    return -1;
}

const TSkippedModule* SkippedOf(const TPluginManager& manager, const std::string& module) {
    for (const TSkippedModule& skipped : manager.Skipped())
        if (skipped.Module == module) return &skipped;
    return nullptr;
}

// A catalogue with a fault store and a probe of its own, over a folder.
class Session {
public:
    Session(const std::string& folder, const std::string& app)
        : faults(app), probe(ThisProgram(), app),
          manager(folder, catalogueenv::TestApplication(), catalogueenv::TestScreen()) {
        probe.SetTimeLimit(TestTimeLimit);
        manager.SetFaults(&faults);
        manager.SetProbe(&probe);
        manager.OnPluginFault = [this](const TPluginFaultReport& r) { reports.push_back(r); };
    }

    TPluginFaults faults;
    TPluginProbe probe;
    TPluginManager manager;
    std::vector<TPluginFaultReport> reports;
};

// The fault fixture beside two sound plug-ins in a fresh folder, with a registry of its own.
struct TProbeFolder {
    TProbeFolder() {
        CopyFixture("fault", dir.path());
        CopyFixture("full", dir.path());
        CopyFixture("window", dir.path());
    }
    std::string Fault() const { return dir.file("fault.cvp"); }

    testenv::UserRegistryScope registry;
    testenv::TempDir dir{"probe"};
    const std::string app = testenv::UniqueName("CvtProbe");
};

void ExpectSoundOnesCatalogued(const TProbeFolder& folder, const TPluginManager& manager) {
    EXPECT_GE(IndexOf(manager, folder.dir.file("full.cvp")), 0);
    EXPECT_GE(IndexOf(manager, folder.dir.file("window.cvp")), 0);
}

struct TProbeFailureCase {
    const char* name;
    const char* where;  // where the fault fixture misbehaves
    const char* kind;   // how (tests/catalogue/fixtures/fixture_fault.cpp)
    DWORD code;         // the record's code: the fault's, PluginHangCode, or 0 for an end
    const char* recordedWhere;
};

void PrintTo(const TProbeFailureCase& c, std::ostream* os) { *os << c.name; }

const TProbeFailureCase ProbeFailureCases[] = {
    {"FaultInDllMain", "DllMain", "av", EXCEPTION_ACCESS_VIOLATION, "DllMain"},
    {"SpinInDllMain", "DllMain", "spin", PluginHangCode, ProbeFaultWhere},
    {"ExitInDllMain", "DllMain", "exit", 0, ProbeFaultWhere},
    {"FaultInTypeQuery", "GetCvpPluginType", "av", EXCEPTION_ACCESS_VIOLATION, "GetCvpPluginType"},
    {"SpinInFeatureQuery", "IsFeatureSupported", "spin", PluginHangCode, ProbeFaultWhere},
    {"ExitInNames", "GetPluginInfo", "exit", 0, ProbeFaultWhere},
    {"DivisionInNames", "GetPluginInfo", "div", EXCEPTION_INT_DIVIDE_BY_ZERO, "GetPluginInfo"},
};

class ProbeFailure : public ::testing::TestWithParam<TProbeFailureCase> {};

TEST_P(ProbeFailure, KeepsTheModuleOutOfTheProgramUntilItsRecordIsCleared) {
    const TProbeFailureCase& c = GetParam();
    TProbeFolder folder;
    fixturelog::Clear();
    {
        const fixturelog::TFaultSetting fault(std::string(c.where) + ":" + c.kind);
        Session s(folder.dir.path(), folder.app);
        ASSERT_TRUE(s.manager.ScanFolder());
        ExpectSoundOnesCatalogued(folder, s.manager);
        EXPECT_EQ(IndexOf(s.manager, folder.Fault()), -1);
        const TSkippedModule* skipped = SkippedOf(s.manager, folder.Fault());
        ASSERT_NE(skipped, nullptr);
        EXPECT_EQ(skipped->Result.Outcome, TLoadOutcome::ProbeFailed);
        EXPECT_EQ(skipped->Result.Fault.Code, c.code);
        // None of its code ran here: it was never loaded into this process, and no export
        // of it reported a call to it.
        EXPECT_FALSE(catalogueenv::IsLoaded(folder.Fault()));
        EXPECT_TRUE(fixturelog::Calls("fault").empty());
        EXPECT_TRUE(s.reports.empty());

        const auto record = s.faults.Find(folder.Fault());
        ASSERT_TRUE(record.has_value());
        EXPECT_TRUE(record->Probe);
        EXPECT_EQ(record->Code, c.code);
        EXPECT_EQ(record->Where, c.recordedWhere);
        // The sound ones passed and are remembered; the faulty one is not.
        EXPECT_TRUE(s.probe.Passed(folder.dir.file("full.cvp")));
        EXPECT_FALSE(s.probe.Passed(folder.Fault()));
    }
    {
        // The next start: the record holds for the unchanged module, which is not tried
        // again, and the sound ones are loaded without a probe.
        Session s(folder.dir.path(), folder.app);
        ASSERT_TRUE(s.manager.ScanFolder());
        ExpectSoundOnesCatalogued(folder, s.manager);
        const TSkippedModule* skipped = SkippedOf(s.manager, folder.Fault());
        ASSERT_NE(skipped, nullptr);
        EXPECT_EQ(skipped->Result.Outcome, TLoadOutcome::Deactivated);
        EXPECT_EQ(s.probe.ProbesStarted(), 0);

        // "Wieder zulassen": the module is tried again, and now that it behaves, it passes.
        EXPECT_TRUE(s.faults.Clear(folder.Fault()));
        s.manager.Clear();
        ASSERT_TRUE(s.manager.ScanFolder());
        EXPECT_EQ(s.probe.ModulesSent(), 1);
        EXPECT_GE(IndexOf(s.manager, folder.Fault()), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ProbeFailure, ::testing::ValuesIn(ProbeFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Probe, PassesModulesThatHandleTheirOwnFaultsOrTakeTheirTime) {
    TProbeFolder folder;
    CopyFixture("fault2", folder.dir.path());
    const std::string setting =
        "fault|DllMain:cppcaught;fault|GetPluginInfo:isbad;fault2|DllMain:veh;"
        "fault2|GetCvpPluginType:sleep:" + std::to_string(TestTimeLimit / 2);
    const fixturelog::TFaultSetting fault(setting);
    Session s(folder.dir.path(), folder.app);
    ASSERT_TRUE(s.manager.ScanFolder());
    EXPECT_EQ(s.manager.Count(), 4);
    for (const TSkippedModule& skipped : s.manager.Skipped())
        ADD_FAILURE() << skipped.Module << ": " << LoadOutcomeName(skipped.Result.Outcome);
    EXPECT_TRUE(s.faults.All().empty());
    EXPECT_TRUE(s.reports.empty());
    EXPECT_TRUE(s.probe.Passed(folder.dir.file("fault2.cvp")));
}

std::vector<std::string> Catalogued(const TPluginManager& manager) {
    std::vector<std::string> files;
    for (int i = 0; i < manager.Count(); ++i) files.push_back(manager.GetFileName(i));
    return files;
}

TEST(Probe, TriesEachNewModuleOnceAndAChangedOneAgainAndKeepsTheScanOrder) {
    TProbeFolder folder;
    // A link file naming a module of the folder: the module is still tried once.
    catalogueenv::WriteLinkFile(folder.dir.file("full.cvl"), folder.dir.file("full.cvp"));
    // The order of a scan: the modules of the folder, then those of its link files.
    const std::vector<std::string> order{folder.Fault(), folder.dir.file("full.cvp"),
                                         folder.dir.file("window.cvp"), folder.dir.file("full.cvp")};
    {
        Session s(folder.dir.path(), folder.app);
        ASSERT_TRUE(s.manager.ScanFolder());
        EXPECT_EQ(s.probe.ModulesSent(), 3);
        EXPECT_EQ(Catalogued(s.manager), order);
    }
    {
        Session s(folder.dir.path(), folder.app);
        ASSERT_TRUE(s.manager.ScanFolder());
        EXPECT_EQ(s.probe.ProbesStarted(), 0);
        EXPECT_EQ(Catalogued(s.manager), order);
    }
    // The module rewritten: another file, tried again, while the others load meanwhile.
    testenv::CopyFileTo(catalogueenv::Fixture("fullnoicon.cvp"), folder.dir.file("full.cvp"));
    {
        Session s(folder.dir.path(), folder.app);
        ASSERT_TRUE(s.manager.ScanFolder());
        EXPECT_EQ(s.probe.ModulesSent(), 1);
        EXPECT_EQ(Catalogued(s.manager), order);
    }
}

// Damage done to the remembered answer of a module.
struct TDamageCase {
    const char* name;
    void (*damage)(HKEY key, const std::string& value);
};

void PrintTo(const TDamageCase& c, std::ostream* os) { *os << c.name; }

std::vector<BYTE> ValueBytes(HKEY key, const std::string& value) {
    DWORD size = 0;
    RegQueryValueExA(key, value.c_str(), nullptr, nullptr, nullptr, &size);
    std::vector<BYTE> data(size);
    RegQueryValueExA(key, value.c_str(), nullptr, nullptr, data.data(), &size);
    return data;
}

void SetBytes(HKEY key, const std::string& value, DWORD type, const std::vector<BYTE>& data) {
    RegSetValueExA(key, value.c_str(), 0, type, data.data(), static_cast<DWORD>(data.size()));
}

const TDamageCase DamageCases[] = {
    {"AnotherType",
     [](HKEY key, const std::string& value) { SetBytes(key, value, REG_SZ, {'j', 'a', 0}); }},
    {"Truncated",
     [](HKEY key, const std::string& value) {
         std::vector<BYTE> data = ValueBytes(key, value);
         data.resize(data.size() / 2);
         SetBytes(key, value, REG_BINARY, data);
     }},
    {"AnotherFileStamp",
     [](HKEY key, const std::string& value) {
         std::vector<BYTE> data = ValueBytes(key, value);
         data.at(9) ^= 0x01;  // the size, as if it had been the file's
         SetBytes(key, value, REG_BINARY, data);
     }},
    {"AnotherProcessor",
     [](HKEY key, const std::string& value) {
         std::vector<BYTE> data = ValueBytes(key, value);
         data.at(6) ^= 0x20;
         SetBytes(key, value, REG_BINARY, data);
     }},
    {"AnotherVersion",
     [](HKEY key, const std::string& value) {
         std::vector<BYTE> data = ValueBytes(key, value);
         data.at(4) = 9;
         SetBytes(key, value, REG_BINARY, data);
     }},
};

class DamagedMemory : public ::testing::TestWithParam<TDamageCase> {};

TEST_P(DamagedMemory, IsNotTrustedAndIsWrittenAnew) {
    TProbeFolder folder;
    const std::string module = folder.dir.file("full.cvp");
    {
        Session s(folder.dir.path(), folder.app);
        ASSERT_TRUE(s.manager.ScanFolder());
        ASSERT_TRUE(s.probe.Passed(module));
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER,
                            ("Software\\Brosvik Software\\" + folder.app + "\\PluginProbe").c_str(),
                            0, KEY_ALL_ACCESS, &key),
              ERROR_SUCCESS);
    std::string value = module;
    for (char& ch : value)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    ASSERT_FALSE(ValueBytes(key, value).empty());
    GetParam().damage(key, value);
    RegCloseKey(key);

    EXPECT_FALSE(TProbeMemory(folder.app).Passed(module));
    {
        Session s(folder.dir.path(), folder.app);
        ASSERT_TRUE(s.manager.ScanFolder());
        EXPECT_EQ(s.probe.ModulesSent(), 1);
        EXPECT_EQ(s.manager.Count(), 3);
    }
    EXPECT_TRUE(TProbeMemory(folder.app).Passed(module));
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedMemory, ::testing::ValuesIn(DamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TIntruderCase {
    const char* name;
    const char* kind;
};

void PrintTo(const TIntruderCase& c, std::ostream* os) { *os << c.name; }

const TIntruderCase IntruderCases[] = {
    {"ConnectsFirstToRead", "read"},
    {"ConnectsFirstAndAnswers", "answer"},
};

class Intruder : public ::testing::TestWithParam<TIntruderCase> {};

// Whoever opens the probe's pipe first is refused: the probe itself tries every module, the
// sound ones load, the faulty one is kept out for its own fault, and nothing of the intruder's
// is believed or recorded.
TEST_P(Intruder, AtTheProbesPipeChangesNothing) {
    TProbeFolder folder;
    const fixturelog::TFaultSetting fault("DllMain:av");
    const TVariable intruder("CVT_INTRUDER", GetParam().kind);
    Session s(folder.dir.path(), folder.app);
    ASSERT_TRUE(s.manager.ScanFolder());
    ExpectSoundOnesCatalogued(folder, s.manager);
    const TSkippedModule* skipped = SkippedOf(s.manager, folder.Fault());
    ASSERT_NE(skipped, nullptr);
    EXPECT_EQ(skipped->Result.Outcome, TLoadOutcome::ProbeFailed);
    EXPECT_EQ(skipped->Result.Fault.Code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
    EXPECT_FALSE(catalogueenv::IsLoaded(folder.Fault()));
    EXPECT_FALSE(s.probe.Passed(folder.Fault()));
    EXPECT_FALSE(s.faults.Find(folder.dir.file("full.cvp")).has_value());
    EXPECT_FALSE(s.faults.Find(folder.dir.file("window.cvp")).has_value());
}

INSTANTIATE_TEST_SUITE_P(Table, Intruder, ::testing::ValuesIn(IntruderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A probe that ends before it took its module blames nothing: it is started once more, and
// after the second such end the modules are loaded as without a probe, nothing recorded or
// remembered.
TEST(Probe, ThatEndsBeforeItTookAModuleBlamesNone) {
    TProbeFolder folder;
    const TVariable quit("CVT_INTRUDER", "quit");
    Session s(folder.dir.path(), folder.app);
    s.probe.SetParallel(1);
    ASSERT_TRUE(s.manager.ScanFolder());
    EXPECT_EQ(s.manager.Count(), 3);
    EXPECT_EQ(s.probe.ProbesStarted(), 2);
    EXPECT_TRUE(s.faults.All().empty());
    EXPECT_FALSE(s.probe.Passed(folder.dir.file("full.cvp")));
}

// A module that prints while it is tried passes, also when whoever started the program gave it
// an output that nobody reads: the probe's output goes nowhere.
TEST(Probe, PassesAModuleThatPrintsWhileTheProgramsOutputIsNotRead) {
    TProbeFolder folder;
    const fixturelog::TFaultSetting fault("DllMain:print");
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, &inherit, 1));
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, write);
    SetStdHandle(STD_ERROR_HANDLE, write);
    {
        Session s(folder.dir.path(), folder.app);
        s.manager.ScanFolder();
        SetStdHandle(STD_OUTPUT_HANDLE, output);
        SetStdHandle(STD_ERROR_HANDLE, error);
        EXPECT_GE(IndexOf(s.manager, folder.Fault()), 0);
        EXPECT_TRUE(s.faults.All().empty());
        EXPECT_TRUE(s.probe.Passed(folder.Fault()));
    }
    CloseHandle(read);
    CloseHandle(write);
}

// A module whose file is replaced while the probe tries it: either the file could not be
// replaced (it is held), and the module tried is the one loaded, or it was, and the new file is
// tried too before it is loaded; never is the new file loaded untried.
// The probe's answer carries the module's answers for the program to catalogue it by: they come
// through whole (empty names, bytes of any value), an answer without them is still read, and a
// message that is off in any part is no answer.
TEST(ProbeAnswer, CarriesTheModulesAnswersOrIsNoAnswer) {
    using namespace pluginprobe;
    TModuleAnswers sent;
    sent.PluginType = CVP_TYPE_PLUGIN;
    sent.Features.ClientWindow = 1;
    sent.Features.Standalone = 1;
    sent.OnDemand = true;
    sent.Info.PluginName = "Uhr \xC4\xFF mit Leerzeichen";
    sent.Info.ShortPluginName = "";
    const std::string message = AnswerMessage(TLoadOutcome::Catalogued, 0, &sent);
    TProbeAnswer read;
    ASSERT_TRUE(ReadAnswer(message.data(), message.size(), read)) << message;
    EXPECT_TRUE(read.Passed());
    ASSERT_TRUE(read.HasAnswers);
    EXPECT_TRUE(read.Answers == sent);

    const std::string plain = AnswerMessage(TLoadOutcome::MissingLibrary, 126);
    ASSERT_TRUE(ReadAnswer(plain.data(), plain.size(), read));
    EXPECT_FALSE(read.HasAnswers);
    EXPECT_EQ(read.Outcome, TLoadOutcome::MissingLibrary);
    EXPECT_EQ(read.SystemError, 126u);

    for (const char* bad : {"A 0 0 0 1 6162", "A 0 0 0 16 61 62", "A 0 0 0 1 616 62", "A 0 0 0 1 6g 62",
                            "A 0 0 0 1 61 62 x", "A 2 0 0 1 61 62", "A 0 0 0 1 61  62", "A 0 0 x 1 61 62"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ReadAnswer(bad, std::strlen(bad), read));
    }
}

// The hold that keeps a module's file as it was tried: while it is held nobody can write or
// delete it; where it cannot be held (open for writing elsewhere), a change is still seen, and
// so is a file put in its place with the same size and write time.
TEST(ModuleHold, KeepsTheFileOrSeesThatItChanged) {
    testenv::TempDir dir("hold");
    const std::string path = dir.file("held.cvp");
    testenv::WriteFile(path, "MZ first");
    {
        TModuleHold hold;
        ASSERT_TRUE(hold.Take(path));
        EXPECT_TRUE(hold.Held());
        const HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
        if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);
        EXPECT_FALSE(DeleteFileA(path.c_str()));
        EXPECT_TRUE(hold.Unchanged());
        hold.Release();
        testenv::WriteFile(path, "MZ second, longer");
        EXPECT_FALSE(hold.Unchanged());
    }
    {
        // Open for writing elsewhere: noted, not held.
        const HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                          nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(writer, INVALID_HANDLE_VALUE);
        TModuleHold hold;
        ASSERT_TRUE(hold.Take(path));
        EXPECT_FALSE(hold.Held());
        EXPECT_TRUE(hold.Unchanged());
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(writer, "ZZ", 2, &written, nullptr));
        FILETIME later;
        GetSystemTimeAsFileTime(&later);
        later.dwHighDateTime += 1;  // some minutes on, whatever the file system's resolution
        SetFileTime(writer, nullptr, nullptr, &later);
        CloseHandle(writer);
        EXPECT_FALSE(hold.Unchanged());
    }
    {
        // Another file put in its place, with the same size and write time.
        TModuleHold hold;
        ASSERT_TRUE(hold.Take(path));
        hold.Release();
        const std::string other = dir.file("other.cvp");
        ASSERT_TRUE(CopyFileA(path.c_str(), other.c_str(), FALSE));
        ASSERT_TRUE(MoveFileExA(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
        EXPECT_FALSE(hold.Unchanged());
    }
}

TEST(Probe, AModuleReplacedWhileItIsTriedIsNeverLoadedUntried) {
    testenv::UserRegistryScope registry;
    testenv::TempDir dir("swap");
    const std::string app = testenv::UniqueName("CvtSwap");
    CopyFixture("fault", dir.path(), "swapper.cvp");
    const fixturelog::TFaultSetting fault("DllMain:swap");
    const TVariable from("CVT_SWAP_FROM", catalogueenv::Fixture("fullnoicon.cvp"));
    Session s(dir.path(), app);
    ASSERT_TRUE(s.manager.ScanFolder());
    const bool replaced = GetFileAttributesA(dir.file("swapper.cvp.before").c_str()) != INVALID_FILE_ATTRIBUTES;
    std::printf("the module's file was %s while it was tried\n", replaced ? "replaced" : "held");
    const int index = IndexOf(s.manager, dir.file("swapper.cvp"));
    ASSERT_GE(index, 0);
    EXPECT_EQ(s.probe.ModulesSent(), replaced ? 2 : 1);
    const std::string name = s.manager.GetPluginName(index);
    EXPECT_EQ(name.find("fullnoicon") != std::string::npos, replaced) << name;
}

// A scan drops what the stores keep of modules that are gone, and keeps what they keep of
// modules that are there or on a drive that cannot be reached now.
TEST(Probe, AScanDropsWhatTheStoresKeepOfModulesThatAreGone) {
    TProbeFolder folder;
    const std::string gone = folder.dir.file("weg.cvp");
    const std::string away = "R:\\Wechseldatentraeger\\Plugin.cvp";
    const std::string here = folder.dir.file("full.cvp");
    {
        TPluginFaults faults(folder.app);
        TProbeMemory memory(folder.app);
        for (const std::string& module : {gone, away, here}) {
            faults.Record(module, "DllMain", EXCEPTION_ACCESS_VIOLATION);
            faults.SetDisabled(module, true);
            memory.Remember(module, 1, 2);
        }
    }
    Session s(folder.dir.path(), folder.app);
    ASSERT_TRUE(s.manager.ScanFolder());
    TPluginFaults faults(folder.app);
    TProbeMemory memory(folder.app);
    for (const auto& [module, kept] : {std::pair{gone, false}, std::pair{away, true}, std::pair{here, true}}) {
        SCOPED_TRACE(module);
        EXPECT_EQ(faults.Find(module).has_value(), kept);
        EXPECT_EQ(faults.Disabled(module), kept);
    }
    EXPECT_EQ(faults.All().size(), 2u);
    // The memory of the module that is gone went too (asked of the file, which is not there, it
    // could only say "not passed"): its value is no longer in the key.
    TRegistry key;
    ASSERT_TRUE(key.OpenKeyReadOnly("\\Software\\Brosvik Software\\" + folder.app + "\\PluginProbe"));
    std::vector<std::uint8_t> data;
    EXPECT_FALSE(key.ReadBinary(FoldAZ(gone), data));
    EXPECT_TRUE(key.ReadBinary(FoldAZ(away), data));
}

// A scan looks at a bounded part of a large store, from where the last one stopped: the entries
// of modules that are gone go over two scans, and the live ones stay.
TEST(Probe, ALargeStoreIsClearedOverScansFromWhereTheLastOneStopped) {
    TProbeFolder folder;
    const unsigned long extra = 10;
    {
        TProbeMemory memory(folder.app);
        memory.Remember(folder.dir.file("full.cvp"), 1, 2);
        for (unsigned long i = 0; i < storeprune::Budget + extra; ++i)
            memory.Remember(folder.dir.file("weg" + std::to_string(i) + ".cvp"), 1, 2);
    }
    // The values of modules that are gone, and whether the live one is still there.
    const auto count = [&](bool& live) {
        std::size_t gone = 0;
        live = false;
        TRegistry key;
        if (!key.OpenKeyReadOnly("\\Software\\Brosvik Software\\" + folder.app + "\\PluginProbe"))
            return gone;
        for (const auto& [name, data] : key.GetBinaryValues()) {
            if (name.find("\\weg") != std::string::npos) ++gone;
            if (name == FoldAZ(folder.dir.file("full.cvp"))) live = true;
        }
        return gone;
    };
    bool live = false;
    {
        Session s(folder.dir.path(), folder.app);
        ASSERT_TRUE(s.manager.ScanFolder());
        // The first thousand values looked at: some of them the live modules' own.
        const std::size_t gone = count(live);
        EXPECT_GE(gone, extra);
        EXPECT_LE(gone, extra + 3);
        EXPECT_TRUE(live);
    }
    {
        Session s(folder.dir.path(), folder.app);
        ASSERT_TRUE(s.manager.ScanFolder());
        EXPECT_EQ(count(live), 0u);
        EXPECT_TRUE(live);
    }
}

TEST(Probe, WithoutAProgramToStartTheModulesAreLoadedAsWithoutAProbe) {
    TProbeFolder folder;
    TPluginFaults faults(folder.app);
    TPluginProbe probe(folder.dir.file("no-such-program.exe"), folder.app);
    TPluginManager manager(folder.dir.path(), catalogueenv::TestApplication(),
                           catalogueenv::TestScreen());
    manager.SetFaults(&faults);
    manager.SetProbe(&probe);
    ASSERT_TRUE(manager.ScanFolder());
    EXPECT_EQ(manager.Count(), 3);
    EXPECT_EQ(probe.ModulesSent(), 0);
    EXPECT_FALSE(probe.Passed(folder.Fault()));
}

TEST(Probe, LoadModuleOfTheAddDialogTriesANewModuleToo) {
    TProbeFolder folder;
    const fixturelog::TFaultSetting fault("DllMain:exit");
    Session s(folder.dir.path(), folder.app);
    TPluginItem item;
    item.FileName = folder.Fault();
    const TLoadResult result = s.manager.LoadModule(item);
    EXPECT_EQ(result.Outcome, TLoadOutcome::ProbeFailed);
    EXPECT_FALSE(item.Handle);
    EXPECT_FALSE(catalogueenv::IsLoaded(folder.Fault()));
    ASSERT_TRUE(s.faults.Find(folder.Fault()).has_value());
    EXPECT_TRUE(s.faults.Find(folder.Fault())->Probe);
}

}  // namespace
