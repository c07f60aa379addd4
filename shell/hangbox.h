// The box that names a plug-in which keeps the program from answering: "Warten" and
// "Programm beenden". It is shown by the watch's own thread while the program's UI thread is
// stuck, and closes by itself when that thread answers again.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>

// How the box ended.
enum class THangBoxEnd { Wait, EndProgram, Answered, Stopped };

// What the box shows, and what closes it from outside.
struct THangBox {
    std::string Caption;
    std::string Text;
    HWND Frame = nullptr;   // the box is placed over it
    HANDLE Stop = nullptr;  // an event: once set, the box closes as Stopped
    bool Answered = false;  // set before the box is shown: it closes at once
    HWND Window = nullptr;  // the box while it is shown
    // The box after which the program ends (shell/programend.h): an error icon and "OK" alone,
    // which ends it as EndProgram; Stop and Answered are not looked at.
    bool Final = false;
    // Set (an event) once the box is on the screen; may be null.
    HANDLE Shown = nullptr;
    // The hung thread's progress (pluginguard::TCallProgress) and its count when the box
    // came: once it counts on, the thread has left the call, and the box closes as Answered.
    const std::atomic<unsigned long>* Progress = nullptr;
    unsigned long ProgressAtShow = 0;
    // Counted on while the box is shown, a few times a second (the watcher sees the watch's
    // thread alive); may be null.
    std::atomic<unsigned long>* Beats = nullptr;
};

// Shows the box in the calling thread until the user chooses, it is closed as answered
// (CloseAnsweredBox, from the same thread) or stopped.
THangBoxEnd ShowHangBox(THangBox& box);
// The UI thread answered: a box that is shown closes as Answered.
void CloseAnsweredBox(THangBox& box);

// "„<short name>“ (<file name>) reagiert seit 10 Sekunden nicht."
std::string PluginHangText(const std::string& shortName, const std::string& fileName);
