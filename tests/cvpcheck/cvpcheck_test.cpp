// cvpcheck run as an author runs it: a process of its own on a real module, its report file
// and exit code read back. The samples and the template pass every check; each fixture with
// one fault fails exactly the check for it, with a reason that names what to mend.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

struct TRun {
    DWORD ExitCode = 0xFFFFFFFF;
    std::string Report;  // the report file
    std::string Output;  // what it printed
    std::map<std::string, std::string> States;  // check -> PASS, FAIL or SKIP
    std::map<std::string, std::string> Texts;   // check -> its line and findings
};

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string TempFile(const char* name) {
    char folder[MAX_PATH] = "";
    GetTempPathA(MAX_PATH, folder);
    // Of this process: the cases run side by side, each in a process of its own.
    return std::string(folder) + "cvpcheck_test_" + std::to_string(GetCurrentProcessId()) + "_" + name;
}

TRun RunCvpcheck(const std::string& arguments) {
    TRun run;
    const std::string report = TempFile("report.txt");
    const std::string output = TempFile("output.txt");
    DeleteFileA(report.c_str());
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE out = CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(out, INVALID_HANDLE_VALUE);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION info{};
    std::string command = "\"" CVT_CVPCHECK "\" --report \"" + report + "\" " + arguments;
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                        nullptr, nullptr, &startup, &info);
    CloseHandle(out);
    EXPECT_TRUE(started) << command;
    if (!started) return run;
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 120000), WAIT_OBJECT_0) << command;
    GetExitCodeProcess(info.hProcess, &run.ExitCode);
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    run.Report = ReadFile(report);
    run.Output = ReadFile(output);
    // "PASS  file.icons        ..." and the findings under it, "      - ...".
    std::istringstream lines(run.Report);
    std::string line;
    std::string current;
    while (std::getline(lines, line)) {
        if (line.size() > 6 && (line.rfind("PASS  ", 0) == 0 || line.rfind("FAIL  ", 0) == 0 ||
                                line.rfind("SKIP  ", 0) == 0)) {
            const std::size_t end = line.find(' ', 6);
            current = line.substr(6, end - 6);
            run.States[current] = line.substr(0, 4);
            run.Texts[current] = line;
        } else if (!current.empty() && line.rfind("      - ", 0) == 0) {
            run.Texts[current] += "\n" + line;
        }
    }
    return run;
}

std::string Failed(const TRun& run) {
    std::string failed;
    for (const auto& [id, state] : run.States) {
        if (state == "FAIL") failed += (failed.empty() ? "" : " ") + id;
    }
    return failed;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

constexpr int AllChecks = 18;

// ---- Sound plug-ins ---------------------------------------------------------------------

class SoundPlugin : public testing::TestWithParam<const char*> {};

TEST_P(SoundPlugin, PassesEveryCheck) {
    const TRun run = RunCvpcheck(Quoted(GetParam()));
    EXPECT_EQ(run.ExitCode, 0u) << run.Report << run.Output;
    EXPECT_EQ(Failed(run), "") << run.Report;
    EXPECT_EQ(static_cast<int>(run.States.size()), AllChecks) << run.Report;
    // What it does not offer is skipped with the reason, never passed unseen.
    for (const auto& [id, state] : run.States) {
        if (state == "SKIP") {
            EXPECT_NE(run.Texts.at(id).find("not run: no "), std::string::npos) << run.Texts.at(id);
        }
    }
    EXPECT_EQ(run.States.at("unload"), "PASS") << run.Report;
}

INSTANTIATE_TEST_SUITE_P(SamplesAndTemplate, SoundPlugin,
                         testing::Values(CVT_PLUGIN_DIR "/Uhr.cvp", CVT_PLUGIN_DIR "/Systeminfo.cvp",
                                         CVT_PLUGIN_DIR "/Zeichentabelle.cvp", CVT_SDK_PLUGIN_DIR "/Notizen.cvp",
                                         CVT_CHECK_FIXTURE_DIR "/sound.cvp"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // The file's name without its folder and extension.
                             std::string name = info.param;
                             name = name.substr(name.find_last_of('/') + 1);
                             return name.substr(0, name.find('.'));
                         });

// ---- One fault each -----------------------------------------------------------------------

struct TFaultCase {
    const char* Fixture;
    const char* Check;   // the one check that fails
    const char* Reason;  // a part of its findings
};

void PrintTo(const TFaultCase& c, std::ostream* out) { *out << c.Fixture; }

class FaultyPlugin : public testing::TestWithParam<TFaultCase> {};

TEST_P(FaultyPlugin, FailsExactlyItsCheck) {
    const TFaultCase& c = GetParam();
    const TRun run = RunCvpcheck("--timeout 3 " + Quoted(std::string(CVT_CHECK_FIXTURE_DIR "/") + c.Fixture + ".cvp"));
    EXPECT_EQ(run.ExitCode, 1u) << run.Report << run.Output;
    EXPECT_EQ(Failed(run), c.Check) << run.Report;
    ASSERT_EQ(run.Texts.count(c.Check), 1u) << run.Report;
    EXPECT_NE(run.Texts.at(c.Check).find(c.Reason), std::string::npos) << run.Texts.at(c.Check);
    EXPECT_EQ(static_cast<int>(run.States.size()), AllChecks) << run.Report;
}

INSTANTIATE_TEST_SUITE_P(
    OneFaultEach, FaultyPlugin,
    testing::Values(
        TFaultCase{"hostclass", "window.open", "registered with the host's instance"},
        TFaultCase{"nodefmdi", "window.mdi", "DefMDIChildProc"},
        TFaultCase{"gdileak", "cycles", "GDI objects grew"},
        TFaultCase{"windowleft", "unload", "a window is left (class \"CvpCheckFixtureHelper\""},
        TFaultCase{"timerleft", "unload", "a timer (SetTimer with a TIMERPROC of the plug-in) still runs"},
        TFaultCase{"featureupper", "answers.features", "leaves 0x00000100 in EAX"},
        TFaultCase{"nameutf8", "answers.names", "it is UTF-8 (\"\xCE\xA9-Rechner\")"},
        TFaultCase{"noversion", "file.version", "no version resource"},
        TFaultCase{"hanginfo", "infodialog", "ShowInfoDialog did not return within 3 s"},
        TFaultCase{"fpcontrol", "fpcontrol", "GetPluginInfo returned with x87 0x0360, MXCSR 0x0000 (unmasked: invalid"}),
    [](const testing::TestParamInfo<TFaultCase>& info) { return std::string(info.param.Fixture); });

// ---- Options and modules that cannot be loaded ---------------------------------------------

TEST(CvpcheckOptions, OneCheckQuietlyWithItsExitCode) {
    const std::string fixture = Quoted(CVT_CHECK_FIXTURE_DIR "/nameutf8.cvp");
    const TRun single = RunCvpcheck("--check answers.names " + fixture);
    EXPECT_EQ(single.ExitCode, 1u);
    ASSERT_EQ(single.States.size(), 1u) << single.Report;
    EXPECT_EQ(single.States.begin()->first, "answers.names");

    const TRun passing = RunCvpcheck("--check file.icons --check answers.type " + fixture);
    EXPECT_EQ(passing.ExitCode, 0u) << passing.Report;
    EXPECT_EQ(passing.States.size(), 2u) << passing.Report;

    // Quiet: the failure and the summary on the console, the whole report in the file.
    const TRun quiet = RunCvpcheck("--quiet " + fixture);
    EXPECT_EQ(quiet.ExitCode, 1u);
    EXPECT_NE(quiet.Output.find("FAIL  answers.names"), std::string::npos) << quiet.Output;
    EXPECT_EQ(quiet.Output.find("PASS"), std::string::npos) << quiet.Output;
    EXPECT_NE(quiet.Output.find("1 failed"), std::string::npos) << quiet.Output;
    EXPECT_NE(quiet.Report.find("PASS  file.icons"), std::string::npos) << quiet.Report;
}

TEST(CvpcheckOptions, ModuleThatCannotBeLoadedEndsWithTwo) {
    const std::string text = TempFile("text.cvp");
    std::ofstream(text) << "no library";
    const TRun notLibrary = RunCvpcheck(Quoted(text));
    EXPECT_EQ(notLibrary.ExitCode, 2u) << notLibrary.Output;
    EXPECT_NE(notLibrary.Report.find("could not be loaded: not a library"), std::string::npos) << notLibrary.Report;
    EXPECT_EQ(notLibrary.States.at("file.processor"), "FAIL");

    const TRun missing = RunCvpcheck(Quoted(TempFile("missing.cvp")));
    EXPECT_EQ(missing.ExitCode, 2u) << missing.Output;
    EXPECT_NE(missing.Report.find("could not be loaded: no file"), std::string::npos) << missing.Report;

    EXPECT_EQ(RunCvpcheck("--check no.such.check " + Quoted(text)).ExitCode, 2u);
}

}  // namespace
