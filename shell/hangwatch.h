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
#pragma once

#include <windows.h>

#include <string>

// Starts the watch over frame, whose thread must be the caller's; once, later calls do
// nothing until it is stopped.
void StartHangWatch(HWND frame);
// Stops the watch and waits for its thread; before the frame and the catalogue go.
void StopHangWatch();
// The program (its own file) that a watch started later starts as its watcher, a second
// process that names a plug-in which holds the frame's thread and the process heap's lock
// (shell/hangwatcher.h); called once by the program's start, before the frame is made.
void WatchFromOutsideToo(const std::string& program);
