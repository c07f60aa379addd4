// The watch over the program's UI thread. A thread of its own asks the frame every second
// whether it answers (an empty message, sent without waiting); when it has not answered for
// 10 seconds, the UI thread's stack tells whose code runs there (guard/hangsite.h). A
// plug-in's is named in a box (shell/hangbox.h); the program's own names nobody. "Programm
// beenden" records the plug-in as hung, so that the next start skips it as a faulted one,
// saves the frame's layout and ends the program; the box goes by itself when the frame
// answers again; after "Warten" it comes again when the thread still hangs 10 seconds later.
//
// A thread that pumps messages answers: a modal dialog of the program or of a plug-in, a
// plug-in's own message loop, a cross-thread SendMessage. Between its questions the watch
// waits without waking.
//
// In the program the watch has a watcher, a process of its own (shell/hangwatcher.h), for
// where the watch cannot work: a plug-in that holds the process heap's lock stops the
// system's window code that the watch and its box need. The watch beats on the page it shares
// with the watcher, and leaves there whom it found at a hang, before its box.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

// The watch, for as long as it lives; the frame owns it.
class THangWatch {
public:
    // Starts the watch over frame, whose thread must be the caller's.
    explicit THangWatch(HWND frame);
    // Stops the watch and waits for its thread; before the frame and the catalogue go.
    ~THangWatch();
    THangWatch(const THangWatch&) = delete;
    THangWatch& operator=(const THangWatch&) = delete;

private:
    class TWatch;
    std::unique_ptr<TWatch> watch_;
};

namespace hangwatcher {
class THangWatcher;
}

// The program's watcher, a second process that names a plug-in which holds the frame's thread
// and the process heap's or the loader's lock (shell/hangwatcher.h), for the watches made from
// now on; the program's start owns it, and hands it over before the frame is made. Null: none.
void UseHangWatcher(hangwatcher::THangWatcher* watcher);
