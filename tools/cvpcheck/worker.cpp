#include "cvpcheck/worker.h"

#include "catalogue/pluginloader.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace cvpcheck {

namespace {

TWorker* Current = nullptr;

// A fault of the plug-in that the guard cannot end the call at (in a window procedure, under
// a dialog of the system): the program would end here, and so does the worker, after saying so.
void EndAfterFatalFault(const pluginguard::TFatalFault& fault) {
    if (Current != nullptr) {
        char line[160];
        std::snprintf(line, sizeof line, "X exception 0x%08lX in the plug-in (%s)",
                      static_cast<unsigned long>(fault.Code), fault.Where);
        Current->Send(line);
    }
    TerminateProcess(GetCurrentProcess(), 3);
}

std::string ModuleOffset(const void* address) {
    HMODULE module = nullptr;
    char text[MAX_PATH + 32] = "?";
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                               GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(address), &module)) {
        char path[MAX_PATH] = "";
        GetModuleFileNameA(module, path, MAX_PATH);
        const char* name = std::max(std::strrchr(path, '\\'), std::strrchr(path, '/'));
        std::snprintf(text, sizeof text, "%s+0x%llX", name != nullptr ? name + 1 : path,
                      static_cast<unsigned long long>(static_cast<const char*>(address) -
                                                      reinterpret_cast<const char*>(module)));
    } else if (address != nullptr) {
        std::snprintf(text, sizeof text, "%p", address);
    }
    return text;
}

}  // namespace

TStopwatch::TStopwatch() { QueryPerformanceCounter(&start_); }

double TStopwatch::Milliseconds() const {
    LARGE_INTEGER now{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(now.QuadPart - start_.QuadPart) * 1000.0 /
           static_cast<double>(frequency.QuadPart);
}

std::set<DWORD> ProcessThreads() {
    std::set<DWORD> threads;
    const HANDLE taken = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (taken == INVALID_HANDLE_VALUE) return threads;
    const TKernelHandle snapshot(taken);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot.Get(), &entry); more; more = Thread32Next(snapshot.Get(), &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) threads.insert(entry.th32ThreadID);
    }
    return threads;
}

TWorker::TWorker(TWorkerOptions options)
    : options_(std::move(options)), out_(GetStdHandle(STD_OUTPUT_HANDLE)) {
    passedAfter_ = options_.After.empty();
}

void TWorker::Send(const std::string& line) {
    const std::string text = OneLine(line) + "\n";
    DWORD written = 0;
    WriteFile(out_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

bool TWorker::Selected(const std::string& id) const {
    return options_.Only.empty() ||
           std::find(options_.Only.begin(), options_.Only.end(), id) != options_.Only.end();
}

bool TWorker::Avoided(const std::string& what) const {
    return std::find(options_.Avoid.begin(), options_.Avoid.end(), what) != options_.Avoid.end();
}

std::string TWorker::Fault(const char* exportName, const pluginguard::TFault& fault) {
    faulted_ = true;
    char text[96];
    std::snprintf(text, sizeof text, "%s faulted: exception 0x%08lX at ", exportName,
                  static_cast<unsigned long>(fault.Code));
    return text + ModuleOffset(fault.Address) +
           "; the host switches the plug-in off for the session";
}

void TWorker::RememberClass(HWND window) {
    char name[256] = "";
    if (window != nullptr && GetClassNameA(window, name, sizeof name) > 0) classes_.insert(name);
}

std::string TWorker::Blocked(const std::string& id) {
    if (faulted_ && id != "unload") return "not run: the plug-in faulted before";
    if (id.rfind("answers.", 0) == 0) return {};
    if (answers_.Type != CVP_TYPE_PLUGIN) {
        return "not run: a module of another type; the host calls nothing else of it";
    }
    const bool window = id.rfind("window.", 0) == 0 || id == "init";
    if (window && !item_.Features.ClientWindow) return "not run: no window (feature 0 is off)";
    if (id == "infodialog" && !item_.Features.InfoDialog) {
        return "not run: no information dialog (feature 1 is off)";
    }
    if (id == "infodialog" && Avoided(CVP_NAME_SHOWINFODIALOG)) {
        return "not run again: ShowInfoDialog did not come back";
    }
    if (id.rfind("window.", 0) == 0 && Avoided(CVP_NAME_SHOWCHILDWINDOW)) {
        return "not run: ShowChildWindow did not come back";
    }
    if ((window && id != "init") || id == "infodialog" || id == "cycles") {
        std::string problem;
        if (item_.Features.ClientWindow && !EnsureInit(problem)) return "not run: " + problem;
    }
    return {};
}

TCheckResult TWorker::RunCheck(const std::string& id) {
    const std::string blocked = Blocked(id);
    if (!blocked.empty()) {
        TCheckResult result{id};
        result.State = TState::Skip;
        result.Summary = blocked;
        return result;
    }
    if (id == "answers.type") return CheckType();
    if (id == "answers.features") return CheckFeatures();
    if (id == "answers.names") return CheckNames();
    if (id == "answers.time") return CheckTime();
    if (id == "init") return CheckInit();
    if (id == "window.open") return CheckWindowOpen();
    if (id == "window.mdi") return CheckWindowMdi();
    if (id == "window.close") return CheckWindowClose();
    if (id == "window.queryend") return CheckQueryEnd();
    if (id == "infodialog") return CheckInfoDialog();
    if (id == "fpcontrol") return CheckFpControl();
    if (id == "cycles") return CheckCycles();
    return CheckUnload();
}

namespace {

// What the system's error says when it refused to load a module whose headers and libraries
// are sound; empty when it says nothing more.
std::string SystemRefusal(DWORD error) {
    char code[48];
    std::snprintf(code, sizeof code, " (system error %lu)", static_cast<unsigned long>(error));
    switch (error) {
    case ERROR_DLL_INIT_FAILED: return "its DllMain answered FALSE at DLL_PROCESS_ATTACH" + std::string(code);
    case 4551: return "blocked by the system's application control (Smart App Control, App Control for Business)" + std::string(code);
    case 577: return "its signature is refused by the system's code integrity policy" + std::string(code);
    case ERROR_ACCESS_DISABLED_BY_POLICY:
    case 786: return "blocked by a software restriction policy of the system" + std::string(code);
    case 225:
    case 226: return "blocked by the virus scanner" + std::string(code);
    default: return {};
    }
}

}  // namespace

int TWorker::Run() {
    Current = this;
    // A crash of the plug-in ends the worker quietly, without the system's box; the tool
    // that watches it reports it.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    pluginguard::SetFatalFaultHandler(EndAfterFatalFault);
    pluginguard::SetFpChangeObserver([](const char* exportName, const pluginguard::TFpControl& left) {
        if (Current != nullptr) Current->NoteFpControl(exportName, left);
    });
    threadsBefore_ = ProcessThreads();
    const char* name = std::max(std::strrchr(options_.Path.c_str(), '\\'), std::strrchr(options_.Path.c_str(), '/'));
    if (!host_.Create(std::string("cvpcheck - ") + (name != nullptr ? name + 1 : options_.Path.c_str()))) {
        Send("L the check's own MDI frame could not be created");
        Send("E");
        return 2;
    }

    // Loaded and bound by the program's own loader, as the program does at a scan.
    item_.FileName = options_.Path;
    Calling("DllMain");
    const TLoadResult loaded = pluginloader::Load(item_, nullptr);
    if (!loaded) {
        std::string reason = std::string("the host skips it: ") + LoadOutcomeName(loaded.Outcome);
        if (loaded.SystemError != 0) {
            char code[48];
            std::snprintf(code, sizeof code, " (system error %lu)", static_cast<unsigned long>(loaded.SystemError));
            reason += code;
        }
        if (loaded.Outcome == TLoadOutcome::Faulted) reason = Fault(loaded.FaultExport, loaded.Fault);
        if (loaded.Outcome == TLoadOutcome::MissingLibrary) {
            reason += ": a library it imports is missing; WINEDEBUG=+loaddll or a dependency viewer names it";
        }
        const std::string refusal = SystemRefusal(loaded.SystemError);
        if (loaded.Outcome == TLoadOutcome::LoadRefused && !refusal.empty()) reason = "the host skips it: " + refusal;
        Send("L " + reason);
        Send("E");
        return 2;
    }
    ReadAnswers();

    for (const TCheckInfo& check : AllChecks()) {
        if (check.Stage != TStage::Module) continue;
        if (!passedAfter_) {
            passedAfter_ = options_.After == check.Id;
            continue;
        }
        if (!Selected(check.Id)) continue;
        Send(std::string("B ") + check.Id);
        const TCheckResult result = RunCheck(check.Id);
        const std::string lines = EncodeResult(result);
        DWORD written = 0;
        WriteFile(out_, lines.data(), static_cast<DWORD>(lines.size()), &written, nullptr);
    }
    Send("E");
    // The module stays as it is: ending the process frees it without running anything more
    // of the check.
    TerminateProcess(GetCurrentProcess(), 0);
    return 0;
}

int RunWorker(const TWorkerOptions& options) {
    TWorker worker(options);
    return worker.Run();
}

}  // namespace cvpcheck
