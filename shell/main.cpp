// The program block: the application object, its title, the main window and the message
// loop.
#include "shell/CallerUnit1.h"
#include "toolkit/application.h"

#include <exception>

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, LPSTR /*commandLine*/,
                   int /*show*/) {
    TApplication application;
    try {
        application.Initialize();
        application.SetTitle("BV Corvanta");
        application.CreateForm(MainForm);
        application.Run();
    } catch (const std::exception& e) {
        application.ShowException(e);
        return 1;
    }
    return 0;
}
