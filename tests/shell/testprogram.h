// The real program started as a process of its own: a copy in a fresh folder with the given
// plug-ins in its "plugins" folder, and what a test reads from outside (its frame, the tree's
// texts, the MDI child windows) or does to it (double-click a node).
#pragma once

#include "tests/common/testenv.h"

#include <windows.h>
#include <commctrl.h>

#include <chrono>
#include <string>
#include <vector>

// A visible top-level window of the given class that belongs to the given process.
HWND FindTopWindow(DWORD process, const char* className);
// The first window of the given class below parent, searched through all descendants.
HWND FindChild(HWND parent, const char* className);
// The visible box (dialog class "#32770") of the process whose text begins with start, waited
// for up to time; null when none came.
HWND WaitForBox(DWORD process, const std::string& start, std::chrono::milliseconds time);

class TProgram {
public:
    // program: full path of Corvanta.exe; plugins: full paths of the modules to put beside it.
    TProgram(const std::string& program, const std::vector<std::string>& plugins);
    ~TProgram();
    TProgram(const TProgram&) = delete;
    TProgram& operator=(const TProgram&) = delete;

    // Starts the program and waits until its frame is on screen and it waits for input;
    // answers the frame, and the time that took.
    HWND Start(std::chrono::milliseconds& took);
    // Starts the program without waiting for anything; false when it could not be started.
    bool Launch();
    // The texts of the tree's nodes in a walk over the root and its children.
    std::vector<std::string> TreeTexts(HWND tree) const;
    // Double-clicks the root's child with this text as the mouse does; false when there is
    // none. wait: until the program has handled the click; else the click is only posted (for
    // a command that opens a modal window).
    bool DoubleClickNode(HWND tree, const std::string& text, bool wait = true) const;
    // Chooses a command of the menu bar by the keyboard, as a user does: Alt with the menu's
    // access key, then keys (arrows, Enter) in its pop-up menu. False when the menu did not
    // open. The keys are posted: the command may not have run when it answers.
    bool ChooseFromMenu(HWND frame, char accessKey, const std::vector<WPARAM>& keys) const;
    // Waits for the program to end; answers its exit code, or -1 when it did not end.
    long WaitForExit();
    // Ends the program if it still runs and lets go of it, so that it can be started again.
    void Forget();
    DWORD ProcessId() const { return info_.dwProcessId; }
    // The folder the copy of the program lies in, with its "plugins" folder.
    const testenv::TempDir& Folder() const { return folder_; }

private:
    // The root's children, and the text of a node read through the program's memory.
    std::vector<HTREEITEM> RootChildren(HWND tree) const;
    std::string NodeText(HWND tree, HTREEITEM node) const;

    testenv::TempDir folder_{"program"};
    PROCESS_INFORMATION info_{};
};

// A value of the fault record of the only module recorded below key (below
// HKEY_CURRENT_USER): a text, or a number in decimal; "(no record)" when there is none.
std::string RecordedValue(const std::string& key, const char* name);
// The same value as a number; 0xFFFFFFFF when there is none or it is no number.
DWORD RecordedNumber(const std::string& key, const char* name);

// The captions of the MDI child windows inside the frame, in the client's z-order.
std::vector<std::string> MdiChildTitles(HWND frame);
