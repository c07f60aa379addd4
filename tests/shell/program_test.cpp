// The real program: started with a "plugins" folder of fixtures beside it, it shows its frame
// with the plug-ins in tree, tool bar and menus, and ends when its window is sent WM_CLOSE. The
// second case starts it with the sample plug-ins and reports the start-up time.
#include "catalogue/pluginfaults.h"
#include "shell/res/resource.h"
#include "support/cfile.h"
#include "tests/catalogue/fixturelog.h"
#include "tests/common/testenv.h"
#include "tests/shell/frameenv.h"
#include "tests/shell/testprogram.h"
#include "tests/support/testregistry.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// The program built beside the tests.
std::string Program() { return frameenv::WindowsPath(CVT_PROGRAM_DIR) + "\\Corvanta.exe"; }

std::string Fixture(const std::string& name) {
    return frameenv::WindowsPath(CVT_FIXTURE_DIR) + "\\" + name + ".cvp";
}

TEST(Program, ShowsItsPluginsAndEndsOnWmClose) {
    TProgram program(Program(), {Fixture("full"), Fixture("window"), Fixture("infoonly")});
    std::chrono::milliseconds took{};
    const HWND frame = program.Start(took);
    ASSERT_NE(frame, nullptr);
    char caption[64] = {};
    GetWindowTextA(frame, caption, sizeof caption);
    EXPECT_STREQ(caption, "BV Corvanta");

    // The tree: the root and one node per plug-in. The tool bar: its eight items.
    const HWND tree = FindChild(frame, WC_TREEVIEWA);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(SendMessageA(tree, TVM_GETCOUNT, 0, 0), 4);
    const HWND bar = FindChild(frame, TOOLBARCLASSNAMEA);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(SendMessageA(bar, TB_BUTTONCOUNT, 0, 0), 8);
    // The nodes' texts, read through the program's own memory: catalogued in the order of
    // the module files' names (full.cvp, infoonly.cvp, window.cvp).
    EXPECT_EQ(program.TreeTexts(tree),
              (std::vector<std::string>{"BV Corvanta", "full", "infoonly", "Fenster"}));

    PostMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
}

TEST(Program, StartsWithTheSamplePlugins) {
    const std::string samples = frameenv::WindowsPath(CVT_PROGRAM_DIR) + "\\plugins";
    std::vector<std::string> plugins;
    WIN32_FIND_DATAA fd;
    const HANDLE h = FindFirstFileA((samples + "\\*.cvp").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do plugins.push_back(samples + "\\" + fd.cFileName);
        while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    ASSERT_FALSE(plugins.empty()) << "no sample plug-ins in " << samples;

    TProgram program(Program(), plugins);
    std::chrono::milliseconds took{};
    const HWND frame = program.Start(took);
    ASSERT_NE(frame, nullptr);
    const HWND tree = FindChild(frame, WC_TREEVIEWA);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(SendMessageA(tree, TVM_GETCOUNT, 0, 0), static_cast<LRESULT>(plugins.size() + 1));
    std::printf("start-up with %zu sample plug-ins: %lld ms\n", plugins.size(),
                static_cast<long long>(took.count()));
    RecordProperty("startup_ms", static_cast<int>(took.count()));
    PostMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
}

TEST(Program, RestoresItsLayoutAfterARestart) {
    // The program keeps its layout in the user's registry under its title.
    testreg::ScopedKey settings(HKEY_CURRENT_USER, "Software\\Brosvik Software\\BV Corvanta");
    const std::string key = settings.path() + "\\FormSettings";
    {
        TProgram program(Program(), {});
        std::chrono::milliseconds took{};
        const HWND frame = program.Start(took);
        ASSERT_NE(frame, nullptr);
        SetWindowPos(frame, nullptr, 33, 44, 700, 500, SWP_NOZORDER | SWP_NOACTIVATE);
        ShowWindow(frame, SW_MAXIMIZE);
        PostMessageA(frame, WM_CLOSE, 0, 0);
        ASSERT_EQ(program.WaitForExit(), 0);
    }
    const auto stored = [&](const char* name) {
        const auto raw = testreg::GetRaw(HKEY_CURRENT_USER, key, name);
        return raw ? raw->Dword() : std::nullopt;
    };
    EXPECT_EQ(stored("Windowstate"), 0);
    EXPECT_EQ(stored("Left"), 33);
    EXPECT_EQ(stored("Top"), 44);
    EXPECT_EQ(stored("Width"), 700);
    EXPECT_EQ(stored("Height"), 500);
    EXPECT_EQ(stored("PluginListVisible"), 1);

    TProgram program(Program(), {});
    std::chrono::milliseconds took{};
    const HWND frame = program.Start(took);
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(IsZoomed(frame));
    // Restored, it takes the stored normal bounds. (The placement of another process's window
    // is not reported by Wine, so the window is restored and measured.)
    ShowWindow(frame, SW_RESTORE);
    RECT normal{};
    ASSERT_TRUE(GetWindowRect(frame, &normal));
    EXPECT_EQ(normal.left, 33);
    EXPECT_EQ(normal.top, 44);
    EXPECT_EQ(normal.right - normal.left, 700);
    EXPECT_EQ(normal.bottom - normal.top, 500);
    PostMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
}

TEST(Program, CarriesIconManifestImagesAndAGermanVersion) {
    const std::string exe = frameenv::WindowsPath(CVT_PROGRAM_DIR) + "\\Corvanta.exe";
    const HMODULE module = LoadLibraryExA(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    EXPECT_NE(FindResourceA(module, "MAINICON", MAKEINTRESOURCEA(14)), nullptr);  // RT_GROUP_ICON
    EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(IDB_FIXEDIMAGES), MAKEINTRESOURCEA(2)),
              nullptr);  // RT_BITMAP
    const HRSRC manifest = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
    ASSERT_NE(manifest, nullptr);
    const std::string text(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                           SizeofResource(module, manifest));
    EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(text.find("version=\"6.0.0.0\""), std::string::npos);
    EXPECT_NE(text.find("<dpiAware>true</dpiAware>"), std::string::npos);
    FreeLibrary(module);

    DWORD handle = 0;
    std::vector<char> data(GetFileVersionInfoSizeA(exe.c_str(), &handle));
    ASSERT_FALSE(data.empty());
    ASSERT_TRUE(GetFileVersionInfoA(exe.c_str(), 0, static_cast<DWORD>(data.size()), data.data()));
    WORD* translation = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    ASSERT_GE(length, 4u);
    EXPECT_EQ(translation[0], 0x0407);
    EXPECT_EQ(translation[1], 1252);
    const std::string version = GetVersionInfoString(exe, "FileVersion");
    EXPECT_EQ(version.rfind("1.2.", 0), 0u) << version;
    EXPECT_EQ(std::count(version.begin(), version.end(), '.'), 3) << version;
    EXPECT_EQ(GetVersionInfoString(exe, "LegalCopyright"), "Copyright \xA9 Brosvik Software");
}

// Stored bounds from a screen that is no longer attached: the window keeps its stored size and
// comes back onto the screen's work area.
// The names of the libraries a program file imports at load time, in lower case, read from its
// import table.
std::vector<std::string> ImportedLibraries(const std::string& file) {
    std::vector<std::string> names;
    const HANDLE handle = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return names;
    std::vector<unsigned char> image(GetFileSize(handle, nullptr));
    DWORD read = 0;
    ReadFile(handle, image.data(), static_cast<DWORD>(image.size()), &read, nullptr);
    CloseHandle(handle);
    const auto at = [&](std::size_t offset, std::size_t size) {
        return offset + size <= image.size() ? image.data() + offset : nullptr;
    };
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(at(0, sizeof(IMAGE_DOS_HEADER)));
    if (dos == nullptr) return names;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
        at(static_cast<std::size_t>(dos->e_lfanew), sizeof(IMAGE_NT_HEADERS)));
    if (nt == nullptr) return names;
    const IMAGE_DATA_DIRECTORY& directory =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    const IMAGE_SECTION_HEADER* sections = IMAGE_FIRST_SECTION(nt);
    const auto fileOffset = [&](DWORD rva) -> std::size_t {
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i)
            if (rva >= sections[i].VirtualAddress &&
                rva < sections[i].VirtualAddress + sections[i].SizeOfRawData)
                return rva - sections[i].VirtualAddress + sections[i].PointerToRawData;
        return image.size();
    };
    for (std::size_t entry = fileOffset(directory.VirtualAddress);; entry += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto* import = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(
            at(entry, sizeof(IMAGE_IMPORT_DESCRIPTOR)));
        if (import == nullptr || import->Name == 0) break;
        const std::size_t name = fileOffset(import->Name);
        if (at(name, 1) == nullptr) break;
        std::string text(reinterpret_cast<const char*>(image.data() + name),
                         strnlen(reinterpret_cast<const char*>(image.data() + name), image.size() - name));
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        names.push_back(text);
    }
    return names;
}

// Windows takes a library named without a path from the program's own folder before the system
// folder, unless it is a known system library (the system's list "KnownDLLs" below
// HKLM\System\CurrentControlSet\Control\Session Manager, the same from Windows 7 on for these
// names). comctl32 is none, but the manifest of each program names version 6 of the common
// controls, which the system takes from its side-by-side store, never from the program's folder.
const char* const KnownSystemLibraries[] = {
    "kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "comdlg32.dll", "shell32.dll",
    "ole32.dll", "oleaut32.dll", "msvcrt.dll", "shlwapi.dll", "imm32.dll", "psapi.dll",
};

TEST(Program, EachShippedExecutableImportsOnlyKnownSystemLibraries) {
    for (const char* name : {"Corvanta.exe", "cvpcheck.exe"}) {
        SCOPED_TRACE(name);
        const std::string file = frameenv::WindowsPath(CVT_PROGRAM_DIR) + "\\" + name;
        const std::vector<std::string> imports = ImportedLibraries(file);
        ASSERT_FALSE(imports.empty()) << "no import table read from " << file;
        const HMODULE module = LoadLibraryExA(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr);
        const HRSRC manifest = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
        const std::string text =
            manifest == nullptr ? std::string()
                                : std::string(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                                              SizeofResource(module, manifest));
        FreeLibrary(module);
        const bool sideBySide = text.find("Microsoft.Windows.Common-Controls") != std::string::npos;
        for (const std::string& import : imports) {
            const bool known = std::find(std::begin(KnownSystemLibraries), std::end(KnownSystemLibraries),
                                         import) != std::end(KnownSystemLibraries);
            EXPECT_TRUE(known || (sideBySide && import == "comctl32.dll")) << import;
        }
    }
}

// The names of system libraries that are no known ones, laid beside the program. Under Wine,
// version.dll and uxtheme.dll are left out: Wine's own system libraries take those by name from
// the program's folder while the process starts, before any code of the program runs, where
// Windows' known libraries take theirs from the system folder.
const char* const PlantedNames[] = {"oleacc.dll", "dwmapi.dll", "dbghelp.dll", "winmm.dll"};

TEST(Program, LoadsNoLibraryLaidBesideItNorDoItsProbes) {
    const std::string samples = frameenv::WindowsPath(CVT_PROGRAM_DIR) + "\\plugins";
    TProgram program(Program(), {samples + "\\Uhr.cvp", samples + "\\Systeminfo.cvp",
                                 Fixture("full")});
    const std::string planted = frameenv::WindowsPath(CVT_FIXTURE_DIR) + "\\planted.dll";
    for (const char* name : PlantedNames) testenv::CopyFileTo(planted, program.Folder().file(name));
    // Wine prefers its own copies of system libraries; told to prefer files (for this program
    // only, and only while it runs here), it looks for them where Windows does. Without Wine
    // the key means nothing.
    const char* const overrides = "Software\\Wine\\AppDefaults\\Corvanta.exe\\DllOverrides";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, overrides, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    for (const char* name : PlantedNames) {
        const std::string library = std::string(name).substr(0, std::strlen(name) - 4);
        RegSetValueExA(key, library.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>("native,builtin"), 15);
    }
    RegCloseKey(key);
    std::chrono::milliseconds took{};
    const HWND frame = program.Start(took);
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\Corvanta.exe");
    ASSERT_NE(frame, nullptr);
    // The new modules were tried in probes, which are the program too.
    const HWND tree = FindChild(frame, WC_TREEVIEWA);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(SendMessageA(tree, TVM_GETCOUNT, 0, 0), 4);
    PostMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
    for (const char* name : PlantedNames)
        EXPECT_EQ(GetFileAttributesA((program.Folder().file(name) + ".loaded").c_str()),
                  INVALID_FILE_ATTRIBUTES)
            << name << " was loaded";
}

TEST(Program, BoundsFromAScreenThatIsGoneComeBackOnScreen) {
    testreg::ScopedKey settings(HKEY_CURRENT_USER, "Software\\Brosvik Software\\BV Corvanta");
    const std::string key = settings.path() + "\\FormSettings";
    testreg::CreateKey(HKEY_CURRENT_USER, key);
    for (const auto& [name, value] : {std::pair{"Windowstate", 2}, std::pair{"Left", 5000},
                                      std::pair{"Top", 4000}, std::pair{"Width", 640},
                                      std::pair{"Height", 480}})
        testreg::SetDword(HKEY_CURRENT_USER, key, name, static_cast<DWORD>(value));
    TProgram program(Program(), {});
    std::chrono::milliseconds took{};
    const HWND frame = program.Start(took);
    ASSERT_NE(frame, nullptr);
    RECT bounds{};
    ASSERT_TRUE(GetWindowRect(frame, &bounds));
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(bounds.right - bounds.left, 640);
    EXPECT_EQ(bounds.bottom - bounds.top, 480);
    EXPECT_GE(bounds.left, work.left);
    EXPECT_GE(bounds.top, work.top);
    EXPECT_LE(bounds.right, work.right);
    EXPECT_LE(bounds.bottom, work.bottom);
    PostMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
}

// The box a start shows of plug-ins that failed on their own, waited for up to within: its
// text, closed with OK; empty when none came. The frame owns it. It comes as soon as the frame
// is drawn: a start that is to show none is asked last, after the other checks, and briefly.
constexpr std::chrono::seconds NoticeWithin(10);
constexpr std::chrono::milliseconds NoNoticeWithin(500);

std::string NoticeShown(const TProgram& program, HWND frame, std::chrono::milliseconds within) {
    const HWND box = WaitForBox(program.ProcessId(), "", within);
    if (box == nullptr) return {};
    EXPECT_EQ(GetWindow(box, GW_OWNER), frame);
    const std::string text = testenv::MessageText(box);
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    return text;
}

// A plug-in that ends the process inside one of its calls does it once: the marker left
// behind becomes a record of that call at the next start, which skips the plug-in and says so
// in one box; the start after that skips it without a word. A known module (one its probe
// passed before) that ends the process while it is bound is named by the export that ran.
struct TEndingCase {
    const char* name;
    const char* setting;
    const char* where;
    long exitCode;
    bool known;  // started once without the setting first, so that its probe passed
    // What is asked of the plug-in: nothing (it ends the start), its window, its information
    // dialog.
    enum class TAsk { Nothing, Window, Info } ask;
};

void PrintTo(const TEndingCase& c, std::ostream* os) { *os << c.name; }

class EndingPlugin : public ::testing::TestWithParam<TEndingCase> {};

TEST_P(EndingPlugin, IsRecordedWithItsExportSkippedAndNamedOnce) {
    const TEndingCase& c = GetParam();
    testreg::ScopedKey settings(HKEY_CURRENT_USER, "Software\\Brosvik Software\\BV Corvanta");
    TProgram program(Program(), {Fixture("fault"), Fixture("window")});
    std::chrono::milliseconds took{};
    if (c.known) {
        const HWND frame = program.Start(took);
        ASSERT_NE(frame, nullptr);
        PostMessageA(frame, WM_CLOSE, 0, 0);
        ASSERT_EQ(program.WaitForExit(), 0);
    }
    {
        const fixturelog::TFaultSetting fault(c.setting);
        const HWND frame = program.Start(took);
        if (c.ask == TEndingCase::TAsk::Window) {
            ASSERT_NE(frame, nullptr);
            ASSERT_TRUE(program.DoubleClickNode(FindChild(frame, WC_TREEVIEWA), "Fehler", false));
        } else if (c.ask == TEndingCase::TAsk::Info) {
            ASSERT_NE(frame, nullptr);
            // "?" > "Module" > its one entry, the plug-in with an information dialog.
            ASSERT_TRUE(program.ChooseFromMenu(frame, '?', {VK_RIGHT, VK_RETURN}));
        }
        EXPECT_EQ(program.WaitForExit(), c.exitCode);
    }
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "next start" : "the start after");
        const HWND frame = program.Start(took);
        ASSERT_NE(frame, nullptr);
        if (start == 0) {
            const std::string notice = NoticeShown(program, frame, NoticeWithin);
            EXPECT_EQ(notice.substr(0, notice.find("\r\n")),
                      "Das Plugin \x84" "fault.cvp\x93 hat das Programm zuletzt in " +
                          std::string(c.where) + " beendet und wird nicht mehr geladen.");
            EXPECT_NE(notice.find("\x84Plugin-Diagnose...\x93"), std::string::npos);
            EXPECT_NE(notice.find("\x84Wieder zulassen\x93"), std::string::npos);
            EXPECT_EQ(notice.find("window.cvp"), std::string::npos);
        }
        EXPECT_EQ(program.TreeTexts(FindChild(frame, WC_TREEVIEWA)),
                  (std::vector<std::string>{"BV Corvanta", "Fenster"}));
        EXPECT_EQ(RecordedValue(settings.path() + "\\PluginFaults", "Where"), c.where);
        EXPECT_EQ(RecordedNumber(settings.path() + "\\PluginFaults", "Code"), 0u);
        EXPECT_EQ(RecordedNumber(settings.path() + "\\PluginFaults", "Probe"), 0u);
        if (start == 1) {
            EXPECT_EQ(NoticeShown(program, frame, NoNoticeWithin), "");
        }
        PostMessageA(frame, WM_CLOSE, 0, 0);
        EXPECT_EQ(program.WaitForExit(), 0);
    }
}

const TEndingCase EndingCases[] = {
    {"ExitInInitPlugin", "InitPlugin:exit", "InitPlugin", 7, false, TEndingCase::TAsk::Nothing},
    {"ExitInShowChildWindow", "ShowChildWindow:exit", "ShowChildWindow", 7, false,
     TEndingCase::TAsk::Window},
    {"ExitInShowInfoDialog", "ShowInfoDialog:exit", "ShowInfoDialog", 7, false,
     TEndingCase::TAsk::Info},
    {"TerminateWhileBoundAtTheStart", "GetPluginInfo:kill", "GetPluginInfo", 8, true,
     TEndingCase::TAsk::Nothing},
};

INSTANTIATE_TEST_SUITE_P(Table, EndingPlugin, ::testing::ValuesIn(EndingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A plug-in that faults, hangs or ends the process while it is loaded or bound does so in the
// program's probe, never in the program: the program starts each time with the sound plug-in,
// and the bad one is recorded with what its probe met.
struct TDeadlyCase {
    const char* name;
    const char* setting;
    DWORD code;  // recorded: the fault's code, the hang's, or 0 for an end
    const char* failure;  // how the start's box words it
};

void PrintTo(const TDeadlyCase& c, std::ostream* os) { *os << c.name; }

class DeadlyWhileLoaded : public ::testing::TestWithParam<TDeadlyCase> {};

TEST_P(DeadlyWhileLoaded, IsStoppedByTheProbeAndTheProgramStartsEachTime) {
    testreg::ScopedKey settings(HKEY_CURRENT_USER, "Software\\Brosvik Software\\BV Corvanta");
    TProgram program(Program(), {Fixture("fault"), Fixture("window")});
    const fixturelog::TFaultSetting fault(GetParam().setting);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "second start");
        std::chrono::milliseconds took{};
        const HWND frame = program.Start(took);
        ASSERT_NE(frame, nullptr);
        // Named once, at the start where its probe failed, with where it failed; the sound
        // plug-in beside it is not named.
        if (start == 0) {
            const std::string notice = NoticeShown(program, frame, NoticeWithin);
            const std::string folder = program.Folder().path() + "\\plugins";
            EXPECT_EQ(notice.substr(0, notice.find("\r\n\r\n")),
                      "Ein Plugin wird nicht geladen, da es beim Probeladen gescheitert ist:\r\n"
                      "\x84" "fault.cvp\x93 (" + folder + "): " + GetParam().failure);
            EXPECT_NE(notice.find("\x84Plugin-Diagnose...\x93"), std::string::npos);
            EXPECT_EQ(notice.find("window.cvp"), std::string::npos);
        }
        const HWND tree = FindChild(frame, WC_TREEVIEWA);
        EXPECT_EQ(program.TreeTexts(tree), (std::vector<std::string>{"BV Corvanta", "Fenster"}));
        EXPECT_NE(RecordedValue(settings.path() + "\\PluginFaults", "Module").find("fault.cvp"),
                  std::string::npos);
        EXPECT_EQ(RecordedNumber(settings.path() + "\\PluginFaults", "Probe"), 1u);
        EXPECT_EQ(RecordedNumber(settings.path() + "\\PluginFaults", "Code"), GetParam().code);
        if (start == 1) {
            EXPECT_EQ(NoticeShown(program, frame, NoNoticeWithin), "");
        }
        PostMessageA(frame, WM_CLOSE, 0, 0);
        EXPECT_EQ(program.WaitForExit(), 0);
    }
}

const TDeadlyCase DeadlyCases[] = {
    {"ExitInDllMain", "DllMain:exit", 0, "beim Probeladen, beendet sich"},
    {"FaultInTheNames", "GetPluginInfo:av", EXCEPTION_ACCESS_VIOLATION,
     "GetPluginInfo beim Probeladen, abgest\xFCrzt (Code 0xC0000005)"},
    {"SpinInDllMain", "DllMain:spin", PluginHangCode, "beim Probeladen, reagiert nicht"},
};

INSTANTIATE_TEST_SUITE_P(Table, DeadlyWhileLoaded, ::testing::ValuesIn(DeadlyCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A program folder whose name the ANSI code page cannot spell (Cyrillic on a German system):
// the program starts, and the plug-ins beside it are read through the folder's short name.
TEST(Program, StartsFromAFolderTheAnsiCodePageCannotSpell) {
    testreg::ScopedKey settings(HKEY_CURRENT_USER, "Software\\Brosvik Software\\BV Corvanta");
    testenv::TempDir parent("cyrillic");
    const std::wstring folder = std::wstring(parent.path().begin(), parent.path().end()) +
                                L"\\\x041F\x0440\x043E\x0433\x0440\x0430\x043C\x043C\x0430";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((folder + L"\\plugins").c_str(), nullptr));
    const auto wide = [](const std::string& path) { return std::wstring(path.begin(), path.end()); };
    const std::wstring exe = folder + L"\\Corvanta.exe";
    ASSERT_TRUE(CopyFileW(wide(frameenv::WindowsPath(CVT_PROGRAM_DIR) + "\\Corvanta.exe").c_str(),
                          exe.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(wide(Fixture("full")).c_str(), (folder + L"\\plugins\\full.cvp").c_str(),
                          FALSE));

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(CreateProcessW(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                               folder.c_str(), &startup, &info));
    HWND frame = nullptr;
    for (int i = 0; i < 3000 && frame == nullptr; ++i) {
        if (WaitForSingleObject(info.hProcess, 0) != WAIT_TIMEOUT) break;
        frame = FindTopWindow(info.dwProcessId, "CorvantaMDIForm");
        if (frame == nullptr) Sleep(5);
    }
    EXPECT_NE(frame, nullptr) << "the program did not show its frame";
    if (frame != nullptr) {
        WaitForInputIdle(info.hProcess, 10000);
        const HWND tree = FindChild(frame, WC_TREEVIEWA);
        EXPECT_NE(tree, nullptr);
        if (tree != nullptr) {
            EXPECT_EQ(SendMessageA(tree, TVM_GETCOUNT, 0, 0), 2) << "the plug-in was not read";
        }
        PostMessageA(frame, WM_CLOSE, 0, 0);
    }
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 20000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(info.hProcess, &code);
    EXPECT_EQ(code, 0u);
    if (WaitForSingleObject(info.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info.hProcess, 99);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
    DeleteFileW((folder + L"\\plugins\\full.cvp").c_str());
    RemoveDirectoryW((folder + L"\\plugins").c_str());
    DeleteFileW(exe.c_str());
    RemoveDirectoryW(folder.c_str());
}

// The box after an access violation in a plug-in's window, which ends the program.
std::string FatalWindowFaultText(const std::string& name, const std::string& file) {
    return "Das Plugin \x84" + name + "\x93 (" + file +
           ") hat in seinem Fenster einen schweren Fehler verursacht: Zugriffsverletzung (Code "
           "0xC0000005).\r\n\r\nDas Programm wird jetzt beendet; die Fensteranordnung ist "
           "gespeichert. Beim n\xE4" "chsten Start bleibt das Plugin ausgeschaltet; in \x84?\x93 > "
           "\x84Plugin-Diagnose...\x93 l\xE4sst es sich mit \x84Wieder zulassen\x93 wieder "
           "einschalten.";
}

// A plug-in whose window faults ends the program after its fault is recorded, named to the
// user and the frame's layout saved; exit code 3.
TEST(Program, AFaultInAPluginWindowIsRecordedNamedAndEndsTheProgramWithItsLayoutSaved) {
    testreg::ScopedKey settings(HKEY_CURRENT_USER, "Software\\Brosvik Software\\BV Corvanta");
    const fixturelog::TFaultSetting fault("Fenster:av");
    TProgram program(Program(), {Fixture("fault"), Fixture("window")});
    std::chrono::milliseconds took{};
    const HWND frame = program.Start(took);
    ASSERT_NE(frame, nullptr);
    // A double click on "Fehler" (fault.cvp) opens the plug-in's window.
    const HWND tree = FindChild(frame, WC_TREEVIEWA);
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(program.DoubleClickNode(tree, "Fehler"));
    HWND window = nullptr;
    for (int i = 0; i < 400 && window == nullptr; ++i) {
        window = FindChild(frame, "CvtFaultWindow");
        if (window == nullptr) Sleep(10);
    }
    ASSERT_NE(window, nullptr);
    PostMessageA(window, WM_APP + 0x4C, 0, 0);  // the fixture's window faults on it

    HWND box = nullptr;
    for (int i = 0; i < 1000 && box == nullptr; ++i) {
        box = FindTopWindow(program.ProcessId(), "#32770");
        if (box == nullptr) Sleep(10);
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(testenv::MessageText(box), FatalWindowFaultText("Fehler", "fault.cvp"));
    // The box belongs to the end's own thread: no window of the frame's thread is its owner,
    // whose thread waits for the end. It stands over the frame.
    EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
    EXPECT_NE(GetWindowThreadProcessId(box, nullptr), GetWindowThreadProcessId(frame, nullptr));
    RECT boxRect{};
    RECT frameRect{};
    GetWindowRect(box, &boxRect);
    GetWindowRect(frame, &frameRect);
    EXPECT_TRUE(boxRect.left >= frameRect.left && boxRect.right <= frameRect.right);
    // Recorded before the box, and the layout saved.
    EXPECT_EQ(RecordedValue(settings.path() + "\\PluginFaults", "Where"), "Fenster");
    EXPECT_TRUE(testreg::KeyExists(HKEY_CURRENT_USER, settings.path() + "\\FormSettings"));
    PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(program.WaitForExit(), 3);
}

constexpr std::chrono::seconds BoxWithin(10);

// A plug-in's window that faults while another plug-in shows a modal box inside its export:
// the window's plug-in is named, recorded and skipped at the next start; the plug-in whose
// call was running is not.
TEST(Program, AWindowFaultUnderAnotherPluginsModalBoxIsLaidAtTheWindowsPlugin) {
    testreg::ScopedKey settings(HKEY_CURRENT_USER, "Software\\Brosvik Software\\BV Corvanta");
    TProgram program(Program(), {Fixture("fault"), Fixture("fault2"), Fixture("window")});
    {
        const fixturelog::TFaultSetting fault("fault2|Fenster:av;fault|ShowChildWindow:box");
        std::chrono::milliseconds took{};
        const HWND frame = program.Start(took);
        ASSERT_NE(frame, nullptr);
        const HWND tree = FindChild(frame, WC_TREEVIEWA);
        ASSERT_NE(tree, nullptr);
        ASSERT_TRUE(program.DoubleClickNode(tree, "Fehler 2"));
        const HWND window = FindChild(frame, "CvtFaultWindow");
        ASSERT_NE(window, nullptr);
        ASSERT_TRUE(program.DoubleClickNode(tree, "Fehler", false));
        ASSERT_NE(WaitForBox(program.ProcessId(), "Fehler-Testmodul", BoxWithin), nullptr);
        PostMessageA(window, WM_APP + 0x4C, 0, 0);  // the fixture's window faults on it

        const HWND box = WaitForBox(program.ProcessId(), "Das Plugin", BoxWithin);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(testenv::MessageText(box), FatalWindowFaultText("Fehler 2", "fault2.cvp"));
        EXPECT_NE(RecordedValue(settings.path() + "\\PluginFaults", "Module").find("fault2.cvp"),
                  std::string::npos);
        EXPECT_EQ(RecordedValue(settings.path() + "\\PluginFaults", "Where"), "Fenster");
        PostMessageA(box, WM_COMMAND, IDOK, 0);
        EXPECT_EQ(program.WaitForExit(), 3);
    }
    std::chrono::milliseconds took{};
    const HWND frame = program.Start(took);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(program.TreeTexts(FindChild(frame, WC_TREEVIEWA)),
              (std::vector<std::string>{"BV Corvanta", "Fehler", "Fenster"}));
    PostMessageA(frame, WM_CLOSE, 0, 0);
    EXPECT_EQ(program.WaitForExit(), 0);
}

}  // namespace
