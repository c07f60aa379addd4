// The program block: the application object, its title, the main window and the message
// loop.
#include "base/dllsearch.h"
#include "base/programfiles.h"
#include "base/starttrace.h"
#include "probe/probeserver.h"
#include "shell/CallerUnit1.h"
#include "shell/hangwatch.h"
#include "shell/hangwatcher.h"
#include "toolkit/application.h"

#include <cstdint>
#include <exception>

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*show*/) {
    // Before any library is loaded by name: none from the current folder or beside the program.
    dllsearch::RestrictLibrarySearch();
    // Started to try plug-in modules for the program: nothing of the program is set up.
    if (pluginprobe::ServeIfAsked()) return 0;
    // Started to watch the program for a hang its own watch cannot report: the same.
    if (hangwatcher::ServeIfAsked()) return 0;
    starttrace::Mark("main");
    TApplication application;
    try {
        {
            starttrace::TPhase phase("application");
            application.Initialize();
        }
        application.SetTitle("BV Corvanta");
        // Started while the frame is made, which waits for it before the first plug-in call.
        hangwatcher::THangWatcher watcher(ApplicationTitle());
        watcher.StartLaunch(ExecutablePath());
        UseHangWatcher(&watcher);
        {
            starttrace::TPhase phase("frame");
            application.CreateForm(MainForm);
        }
        if (starttrace::Enabled()) {
            // What the start-up benchmark needs to find the frame and to re-read the plug-ins
            // as "Plugins neu einlesen" in the menu does.
            starttrace::Note("frame", reinterpret_cast<std::intptr_t>(MainForm->Handle()));
            starttrace::Note("reload", MainForm->TBItem5.Command());
            application.OnIdle = starttrace::IdleReached;
            starttrace::Mark("run");
        }
        application.Run();
    } catch (const std::exception& e) {
        application.ShowException(e);
        return 1;
    }
    return 0;
}
