// The real program: started with a "plugins" folder of fixtures beside it, it shows its frame
// with the plug-ins in tree, tool bar and menus, and ends when its window is sent WM_CLOSE. The
// second case starts it with the sample plug-ins and reports the start-up time.
#include "shell/res/resource.h"
#include "support/cfile.h"
#include "tests/common/testenv.h"
#include "tests/shell/frameenv.h"
#include "tests/shell/testprogram.h"
#include "tests/support/testregistry.h"

#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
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

}  // namespace
