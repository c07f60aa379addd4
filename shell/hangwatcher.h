// The watcher: a second process that backs up the hang watch (shell/hangwatch.h) where that
// cannot work, in a program whose process heap a plug-in holds locked (a plug-in that broke
// the heap, or holds its lock and spins). The system's window and dialog code takes that lock,
// so the watch's question to the frame, its box and the end's box all stop in the program.
//
// The program itself, started with "/watch <page>", is the watcher: no window until it has to
// show one, no task-bar button, its current folder the system's, the only handles it inherits
// its own. It reads a page that both processes map (an unnamed file mapping that the program
// hands down): the frame's thread's progress count and its innermost guarded call
// (pluginguard::TCallBoard), the beats of the watch's thread, and what the watch found when it
// last looked at a hang. It shows its own hang box ("Warten", "Programm beenden"; owned by
// nobody, over the frame, naming the module), only when all of these hold, the same rules by
// which the watch avoids false alarms:
//   - the frame's thread is inside a guarded call or the loading of a module, and has spent the
//     watch's time plus a margin in it;
//   - the watch's thread has stopped beating for the margin (it waits for the heap's lock);
//     while it runs, it decides, and the watcher stays out;
//   - the watch did not find the program's own code there;
//   - the frame does not answer a question of the watcher's (a modal loop answers);
//   - no debugger is attached to the program and its thread is not held suspended;
//   - the watcher saw the time pass a second at a time (a machine that slept starts again).
// "Programm beenden" ends the program with TerminateProcess and exit code 4, then writes the
// hang's record (the same one the watch writes, so the next start names and skips the module)
// and drops the marker of the call that hung. The watcher ends when the program ends or stops
// the watch. The frame's layout is not written: the watcher cannot read it without the frame.
#pragma once

#include "guard/pluginguard.h"
#include "base/childprocess.h"
#include "base/handles.h"

#include <windows.h>

#include <atomic>
#include <string>

namespace hangwatcher {

// The shared page's layout; the same in both processes, which are the same program.
struct TPage;

// The program's side: the page and the watcher process. Made by the program's start on the
// frame's thread (the program's first), whose calls it shows on the page from then on.
class THangWatcher {
public:
    explicit THangWatcher(const std::string& appName);
    // Stops the watcher, and stops showing the calls.
    ~THangWatcher();
    THangWatcher(const THangWatcher&) = delete;
    THangWatcher& operator=(const THangWatcher&) = delete;

    // Starts the watcher process (program: the program's own file) from a thread of its own,
    // while the program makes its frame.
    void StartLaunch(const std::string& program);
    // The frame is there: from now on the watcher watches it. Waits for the launch first, so
    // that no plug-in runs (and may end the process) while the watcher is being started: a
    // process that ends meanwhile can leave it half made (Wine).
    void SetFrame(HWND frame);
    // Tells the watcher to end and waits a moment for it: the watch is over.
    void Stop();
    // The watch's thread is alive: once at least every second while it runs.
    void Beat();
    // The beat count, for a box of the watch to beat while it is shown; null without a page.
    std::atomic<unsigned long>* Beats();
    // What the watch found at the frame's thread's progress count progress: the plug-in
    // fileName (shortName) hangs in where; an empty fileName for the program's own code.
    void Found(unsigned long progress, const std::string& fileName, const std::string& shortName,
               const char* where);

private:
    static DWORD WINAPI LaunchMain(void* self);
    bool Launch(const std::string& program);
    void WaitForLaunch();

    DWORD thread_;  // the frame's
    TKernelHandle mapping_;
    TPage* page_ = nullptr;
    TKernelHandle stop_;       // set when the watcher is to end
    std::string program_;
    TKernelHandle launching_;  // the thread that starts the watcher, until it has
    TChildProcess process_;    // the watcher, once launched
};

// When this process was started as the watcher ("/watch <page>" after the program's name),
// watches the program that started it until it ends and answers true; false at once for any
// other command line. To be called first in the program, before anything else is set up.
bool ServeIfAsked();

// What the command line of the watcher says after the program's name: "/watch <page>", the
// page's handle value in hexadecimal. ParsePage answers 0 for any other line.
std::string WatchArguments(HANDLE page);
HANDLE ParsePage(const char* commandLine);

}  // namespace hangwatcher
