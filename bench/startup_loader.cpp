// The bare program of the start-up benchmark's baseline: loads every module "*.cvp" of a
// folder by its full path, looks up the six plug-in exports, keeps the modules loaded and
// reports to the pipe named by CORVANTA_START_TRACE when it started and when all are loaded,
// then waits, holding them, until the benchmark ends it.
// No window, no catalogue: what any host of these modules has to pay. The system libraries
// that the program has loaded before it reads its plug-ins are loaded first, with and without
// modules alike: the first module that needs one of them would otherwise charge the library's
// start-up (that of the window library most of all) to the modules.
//
//   bench_startup_loader.exe FOLDER
#include "sdk/CorvantaPlugin.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

long long Now() {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

void Report(HANDLE pipe, const char* name, long long ticks) {
    char line[96];
    const int length = std::snprintf(line, sizeof line, "mark %s %lld\n", name, ticks);
    DWORD written = 0;
    WriteFile(pipe, line, static_cast<DWORD>(length), &written, nullptr);
}

const char* const ExportNames[] = {CVP_NAME_GETCVPPLUGINTYPE, CVP_NAME_ISFEATURESUPPORTED,
                                   CVP_NAME_GETPLUGININFO,    CVP_NAME_INITPLUGIN,
                                   CVP_NAME_SHOWCHILDWINDOW,  CVP_NAME_SHOWINFODIALOG};

// The program's own imports besides the C runtime and kernel32, which every program has.
const char* const HostLibraries[] = {"advapi32.dll", "comctl32.dll", "comdlg32.dll", "gdi32.dll",
                                     "ole32.dll",    "shell32.dll",  "user32.dll",   "version.dll"};

}  // namespace

int main(int argc, char** argv) {
    const long long started = Now();
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_startup_loader FOLDER\n");
        return 1;
    }
    char pipeName[MAX_PATH];
    const DWORD n = GetEnvironmentVariableA("CORVANTA_START_TRACE", pipeName, sizeof pipeName);
    HANDLE pipe = n > 0 && n < sizeof pipeName
                      ? CreateFileA(pipeName, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)
                      : INVALID_HANDLE_VALUE;
    if (pipe == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "no pipe in CORVANTA_START_TRACE\n");
        return 1;
    }
    Report(pipe, "main", started);

    for (const char* library : HostLibraries) {
        if (LoadLibraryA(library) == nullptr) {
            std::fprintf(stderr, "cannot load %s\n", library);
            return 2;
        }
    }

    const std::string folder = argv[1];
    std::vector<HMODULE> modules;  // kept loaded until the process ends
    WIN32_FIND_DATAA found;
    const HANDLE search = FindFirstFileA((folder + "\\*.cvp").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::string path = folder + "\\" + found.cFileName;
            const HMODULE module = LoadLibraryA(path.c_str());
            if (module == nullptr) {
                std::fprintf(stderr, "cannot load %s\n", path.c_str());
                return 2;
            }
            for (const char* name : ExportNames)
                if (GetProcAddress(module, name) == nullptr) return 3;
            modules.push_back(module);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    Report(pipe, "loaded", Now());
    CloseHandle(pipe);
    // Holding the modules until the benchmark has read the processor time and ends this
    // process (or for a few minutes at most).
    Sleep(300000);
    return 0;
}
