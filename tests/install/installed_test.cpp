// The program as a user gets it: installed by the installer or unpacked from the portable
// package, started in place from its folder. Not part of the build's own suites: the install
// test (scripts/guest/install-test.sh) runs the cases it needs with
//   CORVANTA_PROGRAM_FOLDER  the folder that holds Corvanta.exe and its "plugins"
//   CORVANTA_EXTRA_PLUGIN    a plug-in outside that folder, for the add/remove dialog
#include "tests/common/testenv.h"

#include <windows.h>
#include <commctrl.h>
#include <commdlg.h>
#include <dlgs.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using testenv::ClassOf;
using testenv::WindowText;

const char kProduct[] = "BV Corvanta";
const char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\BV Corvanta";
const char kArmanCaption[] = "Plugin hinzuf\xFCgen/entfernen";

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string ProgramFolder() { return Env("CORVANTA_PROGRAM_FOLDER"); }

bool FileExists(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::vector<std::string> FilesIn(const std::string& folder, const char* mask) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA fd;
    const HANDLE h = FindFirstFileA((folder + "\\" + mask).c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.emplace_back(fd.cFileName);
    } while (FindNextFileA(h, &fd));
    FindClose(h);
    return names;
}

struct TSearch {
    DWORD process;  // 0 for a search of child windows
    const std::function<bool(HWND)>* test;
    HWND found;
};

BOOL CALLBACK TestWindow(HWND wnd, LPARAM data) {
    auto& s = *reinterpret_cast<TSearch*>(data);
    if (s.process != 0) {
        DWORD owner = 0;
        GetWindowThreadProcessId(wnd, &owner);
        if (owner != s.process || !IsWindowVisible(wnd)) return TRUE;
    }
    if (!(*s.test)(wnd)) return TRUE;
    s.found = wnd;
    return FALSE;
}

// The first visible top-level window of a process that satisfies the test.
HWND FindTopWindow(DWORD process, const std::function<bool(HWND)>& test) {
    TSearch search{process, &test, nullptr};
    EnumWindows(TestWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The first descendant window that satisfies the test.
HWND FindDescendant(HWND parent, const std::function<bool(HWND)>& test) {
    TSearch search{0, &test, nullptr};
    EnumChildWindows(parent, TestWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindButton(HWND dialog, const std::string& caption) {
    return FindDescendant(dialog, [&](HWND wnd) {
        return ClassOf(wnd) == "Button" && WindowText(wnd) == caption;
    });
}

// Polls until the probe answers a window, for at most the given time: generous, since the
// emulated machine of the install test is slow.
HWND WaitFor(const std::function<HWND()>& probe, int ms = 120000) {
    for (int waited = 0; waited < ms; waited += 50) {
        if (const HWND wnd = probe()) return wnd;
        Sleep(50);
    }
    return nullptr;
}

// The program started from its folder, as the start-menu entry starts it.
class TRunningProgram {
public:
    explicit TRunningProgram(const std::string& folder) {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        const std::string exe = folder + "\\Corvanta.exe";
        const auto begin = std::chrono::steady_clock::now();
        if (!CreateProcessA(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                            folder.c_str(), &startup, &info_)) {
            ADD_FAILURE() << "cannot start " << exe << ": error " << GetLastError();
            return;
        }
        frame_ = WaitFor([&]() -> HWND {
            if (WaitForSingleObject(info_.hProcess, 0) != WAIT_TIMEOUT) return HWND(-1);
            return FindTopWindow(info_.dwProcessId,
                                 [](HWND wnd) { return ClassOf(wnd) == "CorvantaMDIForm"; });
        });
        if (frame_ == HWND(-1)) frame_ = nullptr;
        WaitForInputIdle(info_.hProcess, 60000);
        startup_ = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - begin);
    }
    ~TRunningProgram() {
        if (info_.hProcess == nullptr) return;
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 99);
        WaitForSingleObject(info_.hProcess, 10000);
        CloseHandle(info_.hProcess);
        CloseHandle(info_.hThread);
    }
    TRunningProgram(const TRunningProgram&) = delete;
    TRunningProgram& operator=(const TRunningProgram&) = delete;

    HWND Frame() const { return frame_; }
    DWORD Process() const { return info_.dwProcessId; }
    std::chrono::milliseconds Startup() const { return startup_; }

    LRESULT TreeCount() const {
        const HWND tree = FindDescendant(frame_, [](HWND w) { return ClassOf(w) == WC_TREEVIEWA; });
        return tree != nullptr ? SendMessageA(tree, TVM_GETCOUNT, 0, 0) : -1;
    }

    // Closes the frame as the user does; answers the exit code, -1 when it did not end.
    long Close() {
        PostMessageA(frame_, WM_CLOSE, 0, 0);
        if (WaitForSingleObject(info_.hProcess, 60000) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        GetExitCodeProcess(info_.hProcess, &code);
        return static_cast<long>(code);
    }

    // Works the add/remove dialog as a user does: "Programm", "Plugin hinzufügen/entfernen...",
    // "Hinzufügen...", the module chosen in the file-open dialog, "OK". Answers false (and
    // says why) when a step did not come about.
    bool AddPlugin(const std::string& module) {
        SetForegroundWindow(frame_);
        // The menu through the keyboard: Alt+P opens "&Programm", whose first item is the
        // add/remove command.
        PostMessageA(frame_, WM_SYSCOMMAND, SC_KEYMENU, 'p');
        if (WaitFor([&] {
                return FindTopWindow(Process(), [](HWND w) { return ClassOf(w) == "#32768"; });
            }) == nullptr)
            return Fail("the menu \"Programm\" did not open");
        PostMessageA(frame_, WM_KEYDOWN, VK_RETURN, 0);
        PostMessageA(frame_, WM_KEYUP, VK_RETURN, 0);
        const HWND dialog = WaitFor([&] {
            return FindTopWindow(Process(), [](HWND w) { return WindowText(w) == kArmanCaption; });
        });
        if (dialog == nullptr) return Fail("the add/remove dialog did not open");
        const HWND add = FindButton(dialog, "Hinzuf\xFCgen...");
        const HWND ok = FindButton(dialog, "OK");
        const HWND list = FindDescendant(dialog, [](HWND w) { return ClassOf(w) == "ListBox"; });
        if (add == nullptr || ok == nullptr || list == nullptr)
            return Fail("the add/remove dialog lacks its buttons or list");
        const LRESULT rows = SendMessageA(list, LB_GETCOUNT, 0, 0);
        PostMessageA(add, BM_CLICK, 0, 0);
        const HWND files = WaitFor([&] {
            return FindTopWindow(Process(), [](HWND w) { return ClassOf(w) == "#32770"; });
        });
        if (files == nullptr) return Fail("the file-open dialog did not open");
        HWND field = GetDlgItem(files, edt1);
        if (field == nullptr) {
            if (const HWND combo = GetDlgItem(files, cmb13))
                field = FindDescendant(combo, [](HWND w) { return ClassOf(w) == "Edit"; });
        }
        if (field == nullptr) return Fail("the file-open dialog has no name field");
        SendMessageA(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(module.c_str()));
        PostMessageA(files, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(files, IDOK)));
        const bool added = WaitFor([&]() -> HWND {
            return SendMessageA(list, LB_GETCOUNT, 0, 0) == rows + 1 ? list : nullptr;
        }) != nullptr;
        if (!added) return Fail("the chosen module did not become a row");
        PostMessageA(ok, BM_CLICK, 0, 0);
        const bool closed = WaitFor([&]() -> HWND { return IsWindow(dialog) ? nullptr : frame_; });
        return closed || Fail("the add/remove dialog did not close after OK");
    }

private:
    static bool Fail(const std::string& why) {
        ADD_FAILURE() << why;
        return false;
    }

    PROCESS_INFORMATION info_{};
    HWND frame_ = nullptr;
    std::chrono::milliseconds startup_{};
};

std::optional<std::string> RegString(HKEY key, const char* name) {
    char value[1024] = {};
    DWORD size = sizeof value - 1, type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return std::nullopt;
    return std::string(value);
}

std::optional<DWORD> RegDword(HKEY key, const char* name) {
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD)
        return std::nullopt;
    return value;
}

std::string FileVersion(const std::string& file) {
    DWORD handle = 0;
    std::vector<char> data(GetFileVersionInfoSizeA(file.c_str(), &handle));
    if (data.empty() ||
        !GetFileVersionInfoA(file.c_str(), 0, static_cast<DWORD>(data.size()), data.data()))
        return "";
    char* text = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(data.data(), "\\StringFileInfo\\040704E4\\FileVersion",
                        reinterpret_cast<void**>(&text), &length))
        return "";
    return std::string(text);
}

// The per-user plug-in folder: below the user's local application data.
std::string UserPluginFolder() {
    char local[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, 0, local))) return "";
    return std::string(local) + "\\Brosvik Software\\BV Corvanta\\plugins";
}

std::string ReadLinkTarget(const std::string& linkFile) {
    char value[2048] = {};
    GetPrivateProfileStringA("Plugin", "Filename", "", value, sizeof value, linkFile.c_str());
    return value;
}

TEST(Installed, StartsWithItsSamples) {
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty()) << "CORVANTA_PROGRAM_FOLDER is not set";
    const auto samples = FilesIn(folder + "\\plugins", "*.cvp");
    ASSERT_FALSE(samples.empty()) << "no sample plug-ins in " << folder << "\\plugins";

    TRunningProgram program(folder);
    ASSERT_NE(program.Frame(), nullptr);
    EXPECT_EQ(WindowText(program.Frame()), kProduct);
    EXPECT_EQ(program.TreeCount(), static_cast<LRESULT>(samples.size() + 1));
    std::printf("%s started with %zu sample plug-ins in %lld ms\n", folder.c_str(), samples.size(),
                static_cast<long long>(program.Startup().count()));
    EXPECT_EQ(program.Close(), 0);
}

TEST(Installed, IsListedAmongWindowsPrograms) {
    const std::string folder = ProgramFolder();
    ASSERT_FALSE(folder.empty()) << "CORVANTA_PROGRAM_FOLDER is not set";
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kUninstallKey, 0, KEY_READ | KEY_WOW64_32KEY, &key),
              ERROR_SUCCESS);
    const std::string uninstaller = folder + "\\Uninstall.exe";
    EXPECT_EQ(RegString(key, "DisplayName"), kProduct);
    EXPECT_EQ(RegString(key, "DisplayVersion"), FileVersion(folder + "\\Corvanta.exe"));
    EXPECT_EQ(RegString(key, "Publisher"), "Brosvik Software");
    EXPECT_EQ(RegString(key, "DisplayIcon"), folder + "\\Corvanta.exe,0");
    EXPECT_EQ(RegString(key, "InstallLocation"), folder);
    EXPECT_EQ(RegString(key, "UninstallString"), "\"" + uninstaller + "\"");
    EXPECT_EQ(RegString(key, "QuietUninstallString"), "\"" + uninstaller + "\" /S");
    // The size in KiB: at least the program itself, and not wildly more than what was installed.
    WIN32_FILE_ATTRIBUTE_DATA exe{};
    ASSERT_TRUE(GetFileAttributesExA((folder + "\\Corvanta.exe").c_str(), GetFileExInfoStandard, &exe));
    const auto size = RegDword(key, "EstimatedSize");
    ASSERT_TRUE(size.has_value());
    EXPECT_GE(*size, exe.nFileSizeLow / 1024);
    EXPECT_LT(*size, 64u * 1024u);
    RegCloseKey(key);
    EXPECT_TRUE(FileExists(uninstaller));
    EXPECT_FALSE(FileVersion(folder + "\\Corvanta.exe").empty());
}

// The program folder is made unwritable by the caller, as the program files folder is for a
// standard user: the add/remove dialog writes the link file into the per-user folder, and the
// next start finds the plug-in there.
TEST(Installed, AddsAPluginForTheUserWhenItsFolderIsReadOnly) {
    const std::string folder = ProgramFolder();
    const std::string module = Env("CORVANTA_EXTRA_PLUGIN");
    ASSERT_FALSE(folder.empty() || module.empty())
        << "CORVANTA_PROGRAM_FOLDER and CORVANTA_EXTRA_PLUGIN must be set";
    ASSERT_TRUE(FileExists(module)) << module;
    // The test is worth something only when writing there really fails.
    const std::string probe = folder + "\\plugins\\probe.tmp";
    const HANDLE file = CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        DeleteFileA(probe.c_str());
        FAIL() << "the plug-in folder " << folder << "\\plugins is writable";
    }
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
    const auto before = FilesIn(folder + "\\plugins", "*");
    const auto samples = FilesIn(folder + "\\plugins", "*.cvp");

    std::string base = module.substr(module.find_last_of('\\') + 1);
    base = base.substr(0, base.find_last_of('.'));
    const std::string link = UserPluginFolder() + "\\" + base + ".cvl";
    ASSERT_FALSE(FileExists(link)) << link << " is there before the test";
    {
        TRunningProgram program(folder);
        ASSERT_NE(program.Frame(), nullptr);
        const LRESULT nodes = program.TreeCount();
        ASSERT_TRUE(program.AddPlugin(module));
        EXPECT_EQ(program.TreeCount(), nodes + 1);
        EXPECT_EQ(program.Close(), 0);
    }
    EXPECT_TRUE(FileExists(link)) << link;
    EXPECT_EQ(ReadLinkTarget(link), module);
    EXPECT_EQ(FilesIn(folder + "\\plugins", "*"), before);

    // The next start catalogues it from the per-user folder, after the program's own.
    TRunningProgram again(folder);
    ASSERT_NE(again.Frame(), nullptr);
    EXPECT_EQ(again.TreeCount(), static_cast<LRESULT>(samples.size() + 2));
    EXPECT_EQ(again.Close(), 0);
}

}  // namespace
