#include "tests/shell/frameenv.h"

#include "tests/common/testenv.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace frameenv {

std::string WindowsPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    // A path below the Unix root is the Z: drive under Wine.
    if (!path.empty() && path[0] == '\\') path = "Z:" + path;
    return path;
}

std::string PluginFolder() { return testenv::ExeFolder() + "\\plugins"; }

void NoPluginFolder() { testenv::RemoveTree(PluginFolder()); }

void UsePlugins(const std::vector<std::string>& fixtures) {
    NoPluginFolder();
    ASSERT_TRUE(CreateDirectoryA(PluginFolder().c_str(), nullptr));
    const std::string from = WindowsPath(CVT_FIXTURE_DIR);
    for (std::size_t i = 0; i < fixtures.size(); ++i)
        testenv::CopyFileTo(from + "\\" + fixtures[i] + ".cvp",
                            PluginFolder() + "\\" + std::to_string(i + 1) + "_" + fixtures[i] +
                                ".cvp");
}

TFrame::TFrame() {
    if (!testenv::UserRegistryScope::Active()) registry_.emplace();
    SetApplicationTitle("BV Corvanta");
    form_ = std::make_unique<TMainForm>();
    MainForm = form_.get();
    form_->Create();
}

TFrame::~TFrame() {
    form_.reset();
    Pump();
}

void TFrame::Show() {
    form_->Show();
    Pump();
}

void TFrame::Pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

namespace {

// The entry of one of the frame's menus (menu bar, the tree's pop-up menu, the tool bar's
// drop-down lists) with that command identifier whose item is data, or nullptr.
const TMenuItem* ShownItem(WORD command, ULONG_PTR data) {
    if (MainForm == nullptr) return nullptr;
    for (const TMenuItem* menu : std::initializer_list<const TMenuItem*>{
             &MainForm->TBToolbar2, &MainForm->pluginpopup, &MainForm->module, &MainForm->help}) {
        const TMenuItem* item = menu->FindCommand(command);
        if (item != nullptr && reinterpret_cast<ULONG_PTR>(item) == data) return item;
    }
    return nullptr;
}

}  // namespace

std::vector<TEntry> Entries(HMENU menu) {
    std::vector<TEntry> entries;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        char text[256] = {};
        MENUITEMINFOA mii{};
        mii.cbSize = sizeof mii;
        mii.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_DATA | MIIM_STRING | MIIM_BITMAP | MIIM_ID;
        mii.dwTypeData = text;
        mii.cch = sizeof text;
        EXPECT_TRUE(GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &mii));
        TEntry e;
        e.caption = (mii.fType & MFT_SEPARATOR) ? "-" : text;
        e.enabled = (mii.fState & MFS_DISABLED) == 0;
        e.checked = (mii.fState & MFS_CHECKED) != 0;
        e.isDefault = (mii.fState & MFS_DEFAULT) != 0;
        // The item behind the entry, as the window that draws its picture finds it: in the
        // menu it shows.
        if (const TMenuItem* item = ShownItem(static_cast<WORD>(mii.wID), mii.dwItemData)) {
            e.tag = item->Tag();
            if (mii.hbmpItem == HBMMENU_CALLBACK) e.image = item->ImageIndex();
        }
        entries.push_back(e);
    }
    return entries;
}

std::vector<std::string> Captions(HMENU menu) {
    std::vector<std::string> captions;
    for (const TEntry& e : Entries(menu)) captions.push_back(e.caption);
    return captions;
}

namespace {

std::function<void()> menuCheck;
bool menuSeen = false;

void CALLBACK MenuTick(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    menuSeen = true;
    if (menuCheck) menuCheck();
    EndMenu();
}

POINT NodePoint(TTreeView& tree, const TTreeNode& node) {
    const RECT r = tree.NodeRect(node);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

}  // namespace

void WhileMenuOpen(const std::function<void()>& open, const std::function<void()>& inMenu) {
    menuCheck = inMenu;
    menuSeen = false;
    const UINT_PTR timer = SetTimer(nullptr, 0, 150, &MenuTick);
    open();
    MSG msg;
    while (!menuSeen && GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    KillTimer(nullptr, timer);
    menuCheck = nullptr;
}

void RightClick(TTreeView& tree, const TTreeNode& node) {
    const POINT p = NodePoint(tree, node);
    POINT screen = p;
    ClientToScreen(tree.Handle(), &screen);
    SetCursorPos(screen.x, screen.y);
    PostMessageA(tree.Handle(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(p.x, p.y));
    PostMessageA(tree.Handle(), WM_RBUTTONUP, 0, MAKELPARAM(p.x, p.y));
}

void DoubleClick(TTreeView& tree, const TTreeNode& node) {
    tree.SetSelected(node);
    const POINT p = NodePoint(tree, node);
    SendMessageA(tree.Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(p.x, p.y));
}

}  // namespace frameenv
