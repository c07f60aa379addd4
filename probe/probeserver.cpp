#include "probe/probeserver.h"

#include "base/handles.h"
#include "catalogue/moduleanswers.h"
#include "catalogue/pluginfaults.h"
#include "guard/pluginguard.h"
#include "catalogue/pluginloader.h"
#include "probe/probeanswer.h"
#include "probe/probepipe.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace pluginprobe {

namespace {

// How long the probe waits for its pipe while another client holds it.
constexpr DWORD OpenLimit = 30000;

// The pipe to the program; written from the fault handlers too.
HANDLE Pipe = INVALID_HANDLE_VALUE;
// The thread that loads the modules, and while it loads one, the last fault raised on it.
DWORD ServingThread = 0;
volatile LONG Loading = 0;
volatile LONG SeenFault = 0;

// The pipe's name after the probe switch on the command line; empty when there is none.
std::string PipeNameOnCommandLine() {
    const char* text = GetCommandLineA();
    if (text == nullptr) return {};
    // Past the program's name, quoted or not.
    if (*text == '"') {
        text = std::strchr(text + 1, '"');
        if (text == nullptr) return {};
        ++text;
    } else {
        while (*text != '\0' && *text != ' ' && *text != '\t') ++text;
    }
    while (*text == ' ' || *text == '\t') ++text;
    const std::size_t switchLength = std::strlen(ProbeSwitch);
    if (std::strncmp(text, ProbeSwitch, switchLength) != 0) return {};
    text += switchLength;
    if (*text != ' ' && *text != '\t') return {};
    while (*text == ' ' || *text == '\t') ++text;
    std::string name = text;
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    return name.rfind("\\\\.\\pipe\\", 0) == 0 ? name : std::string();
}

void Send(const char* message, std::size_t length) {
    DWORD written = 0;
    WriteFile(Pipe, message, static_cast<DWORD>(length), &written, nullptr);
}

// Tells the program of a fault and ends at once: no module's code runs again.
[[noreturn]] void EndAfterFault(DWORD code, const char* where) {
    char message[FaultMessageSize];
    Send(message, FaultMessage(code, where, message));
    FlushFileBuffers(Pipe);
    TerminateProcess(GetCurrentProcess(), code);
    for (;;) Sleep(INFINITE);
}

void OnFatalFault(const pluginguard::TFatalFault& fault) { EndAfterFault(fault.Code, fault.Where); }

LONG WINAPI OnUnhandledFault(EXCEPTION_POINTERS* pointers) {
    // The exports' own faults meet the guard first; one on the serving thread while it loads a
    // module comes from the module's start-up.
    const bool startup = Loading != 0 && GetCurrentThreadId() == ServingThread;
    EndAfterFault(pointers->ExceptionRecord->ExceptionCode, startup ? "DllMain" : ProbeFaultWhere);
}

// Notes each fault raised on the serving thread while it loads a module. The platform's loader
// may catch a fault of a module's DllMain itself and fail the load; the noted fault then tells
// that load from one that the module refused (catalogue: StartupFault). Faults that the module
// handles itself are noted too, but never blamed on their own.
LONG CALLBACK NoteFault(EXCEPTION_POINTERS* pointers) {
    if (Loading != 0 && GetCurrentThreadId() == ServingThread)
        InterlockedExchange(&SeenFault, static_cast<LONG>(pointers->ExceptionRecord->ExceptionCode));
    return EXCEPTION_CONTINUE_SEARCH;
}

// The fault that made the platform fail to load a library with systemError, when the
// loader caught it in the module's start-up: the last fault noted while it loaded, if the
// platform's error is the one that fault's code stands for. 0 when it was no fault.
DWORD StartupFault(DWORD systemError) {
    const DWORD code = static_cast<DWORD>(SeenFault);
    if (code == 0 || systemError == 0) return 0;
    using TToDosError = ULONG(WINAPI*)(LONG);
    static const auto toDosError = reinterpret_cast<TToDosError>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "RtlNtStatusToDosError")));
    if (toDosError == nullptr) return 0;
    return toDosError(static_cast<LONG>(code)) == systemError ? code : 0;
}

[[noreturn]] void Serve() {
    // No box of the system for a missing disk or file, nor for a fault.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    pluginguard::Install();
    pluginguard::SetFatalFaultHandler(&OnFatalFault);
    SetUnhandledExceptionFilter(&OnUnhandledFault);
    ServingThread = GetCurrentThreadId();
    AddVectoredExceptionHandler(1, &NoteFault);

    std::vector<char> buffer(64 * 1024);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(Pipe, buffer.data(), static_cast<DWORD>(buffer.size()), &read, nullptr) ||
            read == 0)
            break;
        TPluginItem item;
        item.FileName.assign(buffer.data(), read);
        // From here on, what happens to the probe is the module's doing.
        Send(TakenMessage, 1);
        InterlockedExchange(&SeenFault, 0);
        InterlockedExchange(&Loading, 1);
        const TLoadResult result = pluginloader::Load(item, nullptr);
        InterlockedExchange(&Loading, 0);
        if (result.Outcome == TLoadOutcome::Faulted)
            EndAfterFault(result.Fault.Code, result.FaultExport);
        if (!item.Handle) {
            if (const DWORD fault = StartupFault(result.SystemError)) EndAfterFault(fault, "DllMain");
        }
        // With the answers it gave, so that one that loads on demand need not be loaded by the
        // program to be catalogued.
        TModuleAnswers answers = TModuleAnswers::Of(item);
        // Read here, where the module is loaded, which costs a fraction of reading its file.
        if (result.Loaded()) answers.OnDemand = AsksForLoadOnDemand(item.FileName);
        const std::string answer =
            AnswerMessage(result.Outcome, result.SystemError, result.Loaded() ? &answers : nullptr);
        Send(answer.data(), answer.size());
        // Kept loaded for the probe's life, as the program keeps a catalogued module.
        (void)item.Handle.Release();
    }
    // The program has what it asked for: end without any module's code running again.
    TerminateProcess(GetCurrentProcess(), 0);
    for (;;) Sleep(INFINITE);
}

}  // namespace

bool ServeIfAsked() {
    const std::string name = PipeNameOnCommandLine();
    if (name.empty()) return false;
    // The program may be refusing a client that opened the pipe before this process did.
    Pipe = probepipe::Open(name, OpenLimit);
    if (Pipe == INVALID_HANDLE_VALUE) ExitProcess(1);
    DWORD mode = PIPE_READMODE_MESSAGE;
    SetNamedPipeHandleState(Pipe, &mode, nullptr, nullptr);
    Serve();
}

}  // namespace pluginprobe
