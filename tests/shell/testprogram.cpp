#include "tests/shell/testprogram.h"

#include <commctrl.h>

#include <gtest/gtest.h>

namespace {

struct TFound {
    DWORD process = 0;
    const char* className = nullptr;
    HWND window = nullptr;
};

BOOL CALLBACK FindVisible(HWND wnd, LPARAM data) {
    auto& found = *reinterpret_cast<TFound*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(wnd, &process);
    char cls[64] = {};
    GetClassNameA(wnd, cls, sizeof cls);
    if (process == found.process && std::string(cls) == found.className && IsWindowVisible(wnd)) {
        found.window = wnd;
        return FALSE;
    }
    return TRUE;
}

HTREEITEM NextNode(HWND tree, HTREEITEM node, WPARAM how) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageA(tree, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(node)));
}

// A block of the program's memory, where its controls can read and write.
class TRemoteBlock {
public:
    TRemoteBlock(HANDLE process, SIZE_T size)
        : process_(process),
          address_(VirtualAllocEx(process, nullptr, size, MEM_COMMIT, PAGE_READWRITE)) {
        if (address_ == nullptr) ADD_FAILURE() << "no memory in the program: error " << GetLastError();
    }
    ~TRemoteBlock() {
        if (address_ != nullptr) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    }
    TRemoteBlock(const TRemoteBlock&) = delete;
    TRemoteBlock& operator=(const TRemoteBlock&) = delete;

    void* get() const { return address_; }
    void Write(const void* data, SIZE_T size) const {
        WriteProcessMemory(process_, address_, data, size, nullptr);
    }
    void Read(void* data, SIZE_T size) const {
        ReadProcessMemory(process_, address_, data, size, nullptr);
    }

private:
    HANDLE process_;
    void* address_;
};

struct TBoxSearch {
    DWORD process;
    const std::string* start;
    HWND found;
};

BOOL CALLBACK MatchBox(HWND window, LPARAM data) {
    auto& search = *reinterpret_cast<TBoxSearch*>(data);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char cls[16] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (owner != search.process || std::string(cls) != "#32770" || !IsWindowVisible(window) ||
        testenv::MessageText(window).compare(0, search.start->size(), *search.start) != 0)
        return TRUE;
    search.found = window;
    return FALSE;
}

}  // namespace

HWND FindTopWindow(DWORD process, const char* className) {
    TFound found{process, className, nullptr};
    EnumWindows(&FindVisible, reinterpret_cast<LPARAM>(&found));
    return found.window;
}

HWND FindChild(HWND parent, const char* className) {
    if (HWND direct = FindWindowExA(parent, nullptr, className, nullptr)) return direct;
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT))
        if (HWND found = FindChild(child, className)) return found;
    return nullptr;
}

HWND WaitForBox(DWORD process, const std::string& start, std::chrono::milliseconds time) {
    const auto until = std::chrono::steady_clock::now() + time;
    for (;;) {
        TBoxSearch search{process, &start, nullptr};
        EnumWindows(&MatchBox, reinterpret_cast<LPARAM>(&search));
        if (search.found != nullptr || std::chrono::steady_clock::now() >= until)
            return search.found;
        Sleep(20);
    }
}

TProgram::TProgram(const std::string& program, const std::vector<std::string>& plugins) {
    testenv::CopyFileTo(program, folder_.file("Corvanta.exe"));
    EXPECT_TRUE(CreateDirectoryA(folder_.file("plugins").c_str(), nullptr));
    for (const std::string& plugin : plugins) {
        const std::string name = plugin.substr(plugin.find_last_of('\\') + 1);
        testenv::CopyFileTo(plugin, folder_.file("plugins") + "\\" + name);
    }
}

TProgram::~TProgram() { Forget(); }

void TProgram::Forget() {
    if (info_.hProcess != nullptr) {
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(info_.hProcess, 99);
        WaitForSingleObject(info_.hProcess, 10000);
        CloseHandle(info_.hProcess);
        CloseHandle(info_.hThread);
        info_ = {};
    }
}

bool TProgram::Launch() {
    Forget();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    std::string exe = folder_.file("Corvanta.exe");
    if (!CreateProcessA(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr,
                        folder_.path().c_str(), &startup, &info_)) {
        ADD_FAILURE() << "cannot start " << exe << ": error " << GetLastError();
        return false;
    }
    return true;
}

HWND TProgram::Start(std::chrono::milliseconds& took) {
    const auto begin = std::chrono::steady_clock::now();
    if (!Launch()) return nullptr;
    HWND frame = nullptr;
    for (int i = 0; i < 3000 && frame == nullptr; ++i) {
        if (WaitForSingleObject(info_.hProcess, 0) != WAIT_TIMEOUT) break;
        frame = FindTopWindow(info_.dwProcessId, "CorvantaMDIForm");
        if (frame == nullptr) Sleep(5);
    }
    WaitForInputIdle(info_.hProcess, 10000);
    took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begin);
    return frame;
}

std::string TProgram::NodeText(HWND tree, HTREEITEM node) const {
    struct TRemote {
        TVITEMA item;
        char text[256];
    };
    TRemoteBlock block(info_.hProcess, sizeof(TRemote));
    if (block.get() == nullptr) return {};
    auto* remote = static_cast<TRemote*>(block.get());
    TRemote local{};
    local.item.mask = TVIF_TEXT | TVIF_HANDLE;
    local.item.hItem = node;
    local.item.pszText = remote->text;
    local.item.cchTextMax = sizeof local.text;
    block.Write(&local, sizeof local);
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&remote->item));
    block.Read(&local, sizeof local);
    local.text[sizeof local.text - 1] = '\0';
    return local.text;
}

std::vector<HTREEITEM> TProgram::RootChildren(HWND tree) const {
    std::vector<HTREEITEM> nodes;
    if (const HTREEITEM root = NextNode(tree, nullptr, TVGN_ROOT))
        for (HTREEITEM child = NextNode(tree, root, TVGN_CHILD); child != nullptr;
             child = NextNode(tree, child, TVGN_NEXT))
            nodes.push_back(child);
    return nodes;
}

std::vector<std::string> TProgram::TreeTexts(HWND tree) const {
    std::vector<std::string> texts;
    if (const HTREEITEM root = NextNode(tree, nullptr, TVGN_ROOT)) texts.push_back(NodeText(tree, root));
    for (const HTREEITEM node : RootChildren(tree)) texts.push_back(NodeText(tree, node));
    return texts;
}

bool TProgram::DoubleClickNode(HWND tree, const std::string& text, bool wait) const {
    for (const HTREEITEM node : RootChildren(tree)) {
        if (NodeText(tree, node) != text) continue;
        SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(node));
        // TVM_GETITEMRECT takes the node in the rectangle it fills.
        TRemoteBlock block(info_.hProcess, sizeof(RECT));
        if (block.get() == nullptr) return false;
        static_assert(sizeof(RECT) >= sizeof(HTREEITEM));
        block.Write(&node, sizeof node);
        if (!SendMessageA(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(block.get())))
            return false;
        RECT rect{};
        block.Read(&rect, sizeof rect);
        const LPARAM at = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
        if (wait) {
            SendMessageA(tree, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
            SendMessageA(tree, WM_LBUTTONUP, 0, at);
        } else {
            PostMessageA(tree, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
            PostMessageA(tree, WM_LBUTTONUP, 0, at);
        }
        return true;
    }
    return false;
}

bool TProgram::ChooseFromMenu(HWND frame, char accessKey, const std::vector<WPARAM>& keys) const {
    PostMessageA(frame, WM_SYSCOMMAND, SC_KEYMENU, static_cast<unsigned char>(accessKey));
    // The pop-up menu's window, of the system's class for them.
    HWND menu = nullptr;
    for (int i = 0; i < 1000 && menu == nullptr; ++i) {
        menu = FindTopWindow(info_.dwProcessId, "#32768");
        if (menu == nullptr) Sleep(10);
    }
    if (menu == nullptr) return false;
    for (const WPARAM key : keys) {
        PostMessageA(frame, WM_KEYDOWN, key, 0);
        PostMessageA(frame, WM_KEYUP, key, 0);
    }
    return true;
}

long TProgram::WaitForExit() {
    if (WaitForSingleObject(info_.hProcess, 20000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return static_cast<long>(code);
}

std::vector<std::string> MdiChildTitles(HWND frame) {
    std::vector<std::string> titles;
    const HWND client = FindChild(frame, "MDICLIENT");
    if (client == nullptr) return titles;
    for (HWND w = GetWindow(client, GW_CHILD); w != nullptr; w = GetWindow(w, GW_HWNDNEXT)) {
        if (GetWindow(w, GW_OWNER) != nullptr) continue;  // an icon title
        char title[128] = {};
        GetWindowTextA(w, title, sizeof title);
        titles.emplace_back(title);
    }
    return titles;
}

namespace {

// The only subkey of key, opened for reading; null when there is none.
HKEY OnlyRecord(const std::string& key) {
    HKEY faults = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &faults) != ERROR_SUCCESS)
        return nullptr;
    char sub[64] = {};
    DWORD length = sizeof sub;
    HKEY record = nullptr;
    if (RegEnumKeyExA(faults, 0, sub, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
        RegOpenKeyExA(faults, sub, 0, KEY_READ, &record);
    RegCloseKey(faults);
    return record;
}

}  // namespace

std::string RecordedValue(const std::string& key, const char* name) {
    const HKEY record = OnlyRecord(key);
    if (record == nullptr) return "(no record)";
    std::string value = "(no record)";
    char data[512] = {};
    DWORD size = sizeof data;
    DWORD number = 0;
    DWORD numberSize = sizeof number;
    if (RegGetValueA(record, nullptr, name, RRF_RT_REG_SZ, nullptr, data, &size) == ERROR_SUCCESS)
        value = data;
    else if (RegGetValueA(record, nullptr, name, RRF_RT_REG_DWORD, nullptr, &number, &numberSize) ==
             ERROR_SUCCESS)
        value = std::to_string(number);
    RegCloseKey(record);
    return value;
}

DWORD RecordedNumber(const std::string& key, const char* name) {
    const HKEY record = OnlyRecord(key);
    DWORD value = 0xFFFFFFFF;
    if (record == nullptr) return value;
    DWORD size = sizeof value;
    if (RegGetValueA(record, nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
        value = 0xFFFFFFFF;
    RegCloseKey(record);
    return value;
}
