#include "shell/programend.h"

#include "base/pathparts.h"
#include "catalogue/pluginfaults.h"
#include "shell/CallerUnit1.h"
#include "shell/hangbox.h"
#include "shell/pluginfaultui.h"
#include "support/csetting.h"
#include "toolkit/form.h"

#include <atomic>
#include <cstdio>
#include <exception>

namespace programend {

namespace {

// How long the end waits for its box before it ends the process without one.
constexpr DWORD BoxWithin = 20000;

// What the failing thread hands to the end's thread.
struct TRequest {
    bool Hang = false;
    HMODULE Plugin = nullptr;
    HMODULE Library = nullptr;
    const char* Where = "";
    DWORD Code = 0;
    char Loading[MAX_PATH] = {};
};

// Made at the start (Prepare); the request is written once, by the thread that took the end.
struct TEnd {
    LONG Taken = 0;
    TRequest Request;
    HANDLE Wake = nullptr;   // set when the request is there
    HANDLE Shown = nullptr;  // set when the box is up, or when there is none to wait for
    std::string Caption;
};
TEnd end;
std::atomic<bool> layoutInPlace{false};

UINT ExitCodeOf(const TRequest& request) {
    return request.Hang ? PluginHangExitCode : PluginFaultExitCode;
}

[[noreturn]] void Finish(UINT code) {
    TerminateProcess(GetCurrentProcess(), code);
    ExitProcess(code);  // not reached: TerminateProcess does not return for the own process
}

// The frame's layout as the frame's close stores it, captured without a message to any window
// (the frame's thread is the broken or hanging one).
void WriteLayoutFromValues() {
    if (!layoutInPlace.load() || MainForm == nullptr || !MainForm->HandleAllocated()) return;
    try {
        SaveFrameLayout(MainForm->CaptureLayout(), ApplicationTitle());
    } catch (const std::exception&) {
        // The program ends either way; the layout of the last clean end stays.
    }
}

void Describe(const TRequest& request, std::string& fileName, std::string& shortName) {
    if (request.Plugin != nullptr) {
        DescribePluginModule(request.Plugin, fileName, shortName);
    } else {
        fileName = request.Loading;
        shortName = FileNamePart(fileName);
    }
}

std::string LibraryName(HMODULE library) {
    char path[MAX_PATH] = {};
    const DWORD length = library != nullptr ? GetModuleFileNameA(library, path, MAX_PATH) : 0;
    return length > 0 && length < MAX_PATH ? FileNamePart(path) : std::string();
}

DWORD WINAPI EndMain(void*) {
    WaitForSingleObject(end.Wake, INFINITE);
    const TRequest& request = end.Request;
    std::string fileName;
    std::string shortName;
    Describe(request, fileName, shortName);
    if (TPluginFaults* faults = ProgramFaults()) {
        if (!fileName.empty())
            faults->Record(fileName, request.Where, request.Hang ? PluginHangCode : request.Code);
        // The record says why the program ended; the marker of the call that was running
        // would be taken over at the next start as the module's own end.
        faults->DropMarker();
    }
    WriteLayoutFromValues();
    if (!request.Hang) {
        THangBox box;
        box.Final = true;
        box.Caption = end.Caption;
        box.Text = FatalFaultText(shortName, fileName, request.Where, request.Code,
                                  LibraryName(request.Library));
        box.Frame = MainForm != nullptr && MainForm->HandleAllocated() ? MainForm->Handle() : nullptr;
        box.Shown = end.Shown;
        ShowHangBox(box);
    }
    Finish(ExitCodeOf(request));
}

// Ends the process when the box did not come up in time.
DWORD WINAPI SafetyMain(void*) {
    WaitForSingleObject(end.Wake, INFINITE);
    if (WaitForSingleObject(end.Shown, BoxWithin) == WAIT_TIMEOUT) Finish(ExitCodeOf(end.Request));
    return 0;
}

[[noreturn]] void WaitForTheEnd() {
    for (;;) Sleep(INFINITE);
}

// Takes the end for the calling thread; false when another thread took it first.
bool Take() { return InterlockedExchange(&end.Taken, 1) == 0; }

[[noreturn]] void Begin() {
    if (end.Wake == nullptr) {
        // Not prepared (no thread could be made): the end runs here, as well as it can.
        EndMain(nullptr);
    }
    if (end.Request.Hang) SetEvent(end.Shown);
    SetEvent(end.Wake);
    WaitForTheEnd();
}

}  // namespace

void Prepare() {
    static const bool prepared = [] {
        end.Caption = ApplicationTitle();
        end.Wake = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        end.Shown = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (end.Wake == nullptr || end.Shown == nullptr) return false;
        constexpr SIZE_T Stack = 256 * 1024;
        HANDLE threads[2] = {
            CreateThread(nullptr, Stack, &EndMain, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr),
            CreateThread(nullptr, Stack, &SafetyMain, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)};
        // The threads live as long as the process; their handles are not needed.
        for (HANDLE thread : threads)
            if (thread != nullptr) CloseHandle(thread);
        if (threads[0] == nullptr) {
            CloseHandle(end.Wake);
            end.Wake = nullptr;
        }
        return true;
    }();
    (void)prepared;
}

void LayoutInPlace() { layoutInPlace = true; }

void AfterFault(const pluginguard::TFatalFault& fault) {
    if (!Take()) WaitForTheEnd();
    end.Request.Plugin = fault.Module;
    end.Request.Library = fault.Library;
    end.Request.Where = fault.Where;
    end.Request.Code = fault.Code;
    Begin();
}

void AfterHang(HMODULE plugin, const char* loading, const char* where) {
    if (!Take()) WaitForTheEnd();
    end.Request.Hang = true;
    end.Request.Plugin = plugin;
    end.Request.Where = where;
    if (loading != nullptr) lstrcpynA(end.Request.Loading, loading, MAX_PATH);
    Begin();
}

}  // namespace programend

std::string FaultKindText(DWORD code) {
    const char* kind = "Ausnahme";
    switch (code) {
    case EXCEPTION_ACCESS_VIOLATION: kind = "Zugriffsverletzung"; break;
    case EXCEPTION_STACK_OVERFLOW: kind = "Stapel\xFC" "berlauf"; break;
    case pluginguard::CppExceptionCode:
    case 0xE06D7363u:  // the C++ exception of Microsoft's compilers
        kind = "C++-Ausnahme";
        break;
    case 0x0EEDFADEu: kind = "Delphi-Ausnahme"; break;
    case 0xE0465043u: kind = "Pascal-Ausnahme (Free Pascal)"; break;
    case pluginguard::AbortCode: kind = "Abbruch durch die Laufzeitbibliothek (abort)"; break;
    case EXCEPTION_INT_DIVIDE_BY_ZERO: kind = "Division durch null"; break;
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_PRIV_INSTRUCTION: kind = "ung\xFCltiger Befehl"; break;
    case EXCEPTION_FLT_DIVIDE_BY_ZERO:
    case EXCEPTION_FLT_INVALID_OPERATION:
    case EXCEPTION_FLT_OVERFLOW:
    case EXCEPTION_FLT_UNDERFLOW:
    case EXCEPTION_FLT_INEXACT_RESULT:
    case EXCEPTION_FLT_DENORMAL_OPERAND:
    case EXCEPTION_FLT_STACK_CHECK:
    case 0xC00002B4u:  // STATUS_FLOAT_MULTIPLE_FAULTS
    case 0xC00002B5u:  // STATUS_FLOAT_MULTIPLE_TRAPS
        kind = "Gleitkommafehler";
        break;
    case 0xC0000374u: kind = "besch\xE4" "digter Heap"; break;
    case 0xC0000409u: kind = "\xDC" "berlauf eines Puffers auf dem Stapel"; break;
    default: break;
    }
    char text[128];
    std::snprintf(text, sizeof text, "%s (Code 0x%08lX)", kind, static_cast<unsigned long>(code));
    return text;
}

std::string FatalFaultText(const std::string& shortName, const std::string& fileName,
                           const std::string& where, DWORD code, const std::string& library) {
    std::string place;
    if (where == pluginguard::WindowFaultWhere)
        place = "in seinem Fenster";
    else if (where == pluginguard::ThreadFaultWhere)
        place = "in einem seiner Threads";
    else
        place = "in \x84" + where + "\x93";
    if (!library.empty()) place += " (in " + library + ")";
    return "Das Plugin \x84" + shortName + "\x93 (" + FileNamePart(fileName) + ") hat " + place +
           " einen schweren Fehler verursacht: " + FaultKindText(code) +
           ".\r\n\r\nDas Programm wird jetzt beendet; die Fensteranordnung ist gespeichert. "
           "Beim n\xE4" "chsten Start bleibt das Plugin ausgeschaltet; in \x84?\x93 > "
           "\x84Plugin-Diagnose...\x93 l\xE4sst es sich mit \x84Wieder zulassen\x93 wieder "
           "einschalten.";
}
