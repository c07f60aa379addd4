// What the frame tests share: the plug-in folder beside the test program filled with fixture
// plug-ins, the main window made as the program makes it, and reading back native menus.
#pragma once

#include "shell/CallerUnit1.h"
#include "tests/common/testenv.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace frameenv {

// A Windows path for a path CMake gave in its own form.
std::string WindowsPath(std::string path);
// The "plugins" folder beside the test program.
std::string PluginFolder();
// Fills the plug-in folder with the fixtures in this order (they are catalogued in it).
void UsePlugins(const std::vector<std::string>& fixtures);
// Removes the plug-in folder.
void NoPluginFolder();

// The main window as the program block creates it: title "BV Corvanta", MainForm set before
// the window is created. Show() shows it as the message loop's start does.
class TFrame {
public:
    TFrame();
    ~TFrame();
    TFrame(const TFrame&) = delete;
    TFrame& operator=(const TFrame&) = delete;

    TMainForm& operator*() const { return *form_; }
    TMainForm* operator->() const { return form_.get(); }
    void Show();
    // Handles the messages waiting for this thread.
    static void Pump();

private:
    // A user registry of the frame's own, unless the test keeps one across several frames.
    std::optional<testenv::UserRegistryScope> registry_;
    std::unique_ptr<TMainForm> form_;
};

// One entry of a native menu as the system holds it, with the tag of its item.
struct TEntry {
    std::string caption;
    bool enabled = true;
    bool checked = false;
    bool isDefault = false;
    int tag = 0;
    int image = -1;  // the picture its item draws; -1 none
};
std::vector<TEntry> Entries(HMENU menu);
std::vector<std::string> Captions(HMENU menu);

// Runs inMenu while the pop-up menu that open() shows is on screen, then closes it.
void WhileMenuOpen(const std::function<void()>& open, const std::function<void()>& inMenu);
// Right-clicks a node of the tree as the mouse does.
void RightClick(TTreeView& tree, const TTreeNode& node);
// Double-clicks a node of the tree as the mouse does.
void DoubleClick(TTreeView& tree, const TTreeNode& node);

}  // namespace frameenv
