#include "cvpcheck/supervisor.h"

#include "base/handles.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>

namespace cvpcheck {

namespace {

// Restarts after a hang or a crash; each skips the check it happened in.
constexpr int MaxWorkers = 8;
// How long a worker may take to start before its first line: its own start-up, not the
// plug-in's, which the time limit of a call is not meant for (a slow machine, an emulator).
constexpr DWORD StartLimitMs = 60000;

std::string Quote(const std::string& argument) { return "\"" + argument + "\""; }

struct TWorkerProcess {
    TKernelHandle Process;
    TKernelHandle Output;  // read end of its standard output
};

bool StartWorker(const std::string& commandLine, TWorkerProcess& worker) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 0)) return false;
    worker.Output.Reset(read);
    const TKernelHandle writeEnd(write);
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    const HANDLE opened = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      &inherit, OPEN_EXISTING, 0, nullptr);
    TKernelHandle nul(opened != INVALID_HANDLE_VALUE ? opened : nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nul.Get();
    startup.hStdOutput = write;
    startup.hStdError = nul.Get();
    PROCESS_INFORMATION info{};
    std::string line = commandLine;
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                        &startup, &info)) {
        return false;
    }
    CloseHandle(info.hThread);
    worker.Process.Reset(info.hProcess);
    return true;
}

std::string Seconds(int milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", milliseconds / 1000.0);
    return text;
}

}  // namespace

TModuleRun RunModuleChecks(const TSupervisorOptions& options) {
    TModuleRun run;
    std::vector<std::string> avoid;
    std::string after;
    for (int round = 0; round < MaxWorkers; ++round) {
        std::string command = Quote(options.Tool) + " --worker";
        for (const std::string& id : options.Only) command += " --check " + id;
        if (!after.empty()) command += " --after " + after;
        for (const std::string& what : avoid) command += " --avoid " + what;
        command += " " + Quote(options.Path);
        TWorkerProcess worker;
        if (!StartWorker(command, worker)) {
            run.LoadFailed = true;
            run.LoadProblem = "the worker process could not be started";
            return run;
        }
        std::string current;   // the check running
        std::string calling;   // what the worker called into the plug-in last
        std::string pending;   // a line not yet complete
        std::string crash;     // what the worker said before it ended itself
        bool ended = false;
        DWORD lastLine = GetTickCount();
        bool heard = false;  // the worker has written a line
        bool exited = false;
        while (!ended) {
            DWORD available = 0;
            if (PeekNamedPipe(worker.Output.Get(), nullptr, 0, nullptr, &available, nullptr) && available > 0) {
                char buffer[4096];
                DWORD read = 0;
                if (ReadFile(worker.Output.Get(), buffer, std::min<DWORD>(available, sizeof buffer), &read, nullptr)) {
                    pending.append(buffer, read);
                }
                std::size_t end;
                while ((end = pending.find('\n')) != std::string::npos) {
                    const std::string line = pending.substr(0, end);
                    pending.erase(0, end + 1);
                    lastLine = GetTickCount();
                    heard = true;
                    if (line.rfind("B ", 0) == 0) {
                        current = line.substr(2);
                        calling.clear();
                    } else if (line.rfind("C ", 0) == 0) {
                        calling = line.substr(2);
                    } else if (line.rfind("D ", 0) == 0 && !run.Results.empty()) {
                        run.Results.back().Details.push_back(line.substr(2));
                    } else if (line.rfind("L ", 0) == 0) {
                        run.LoadFailed = true;
                        run.LoadProblem = line.substr(2);
                    } else if (line.rfind("X ", 0) == 0) {
                        crash = line.substr(2);
                    } else if (line == "E") {
                        ended = true;
                    } else {
                        TCheckResult result;
                        if (DecodeResult(line, result)) {
                            run.Results.push_back(result);
                            current.clear();
                        }
                    }
                }
                continue;
            }
            if (exited) break;
            if (WaitForSingleObject(worker.Process.Get(), 10) == WAIT_OBJECT_0) {
                exited = true;  // one more round reads what it wrote last
                continue;
            }
            const DWORD limit = heard ? static_cast<DWORD>(options.TimeoutMs)
                                      : std::max(static_cast<DWORD>(options.TimeoutMs), StartLimitMs);
            if (GetTickCount() - lastLine > limit) {
                TerminateProcess(worker.Process.Get(), 1);
                WaitForSingleObject(worker.Process.Get(), 5000);
                if (!heard) {
                    run.LoadFailed = true;
                    run.LoadProblem = "the check's worker process did not start within " + Seconds(static_cast<int>(limit));
                    return run;
                }
                crash.clear();
                TCheckResult hung{current.empty() ? std::string("load") : current, TState::Fail};
                hung.Summary = (calling.empty() ? std::string("the plug-in") : calling) + " did not return within " +
                               Seconds(options.TimeoutMs);
                hung.Details.push_back("the host's thread would hang there: the host shows its box \"reagiert seit "
                                       "10 Sekunden nicht\" and the user can only end it. Do long work in a "
                                       "thread of your own, and run a message loop while you wait");
                if (current.empty()) {
                    run.LoadFailed = true;
                    run.LoadProblem = hung.Summary;
                    return run;
                }
                run.Results.push_back(hung);
                if (!calling.empty()) avoid.push_back(calling);
                break;
            }
        }
        // The worker ends itself after its last line; waited for, so that nothing it inherited
        // (the tool's own output) stays open behind the tool.
        WaitForSingleObject(worker.Process.Get(), 5000);
        if (ended) return run;
        DWORD code = 0;
        GetExitCodeProcess(worker.Process.Get(), &code);
        if (exited) {
            // The worker ended without its last line: the plug-in crashed it.
            char text[64];
            std::snprintf(text, sizeof text, "the process ended with code 0x%08lX", static_cast<unsigned long>(code));
            TCheckResult died{current.empty() ? std::string("load") : current, TState::Fail};
            died.Summary = (crash.empty() ? std::string(text) : crash) +
                           (calling.empty() ? std::string() : " while in " + calling);
            died.Details.push_back("the host ends too after such a fault, with the plug-in named in its box");
            if (current.empty()) {
                run.LoadFailed = true;
                run.LoadProblem = died.Summary;
                return run;
            }
            run.Results.push_back(died);
            if (!calling.empty()) avoid.push_back(calling);
        }
        if (current == "unload") return run;
        after = current;
    }
    return run;
}

}  // namespace cvpcheck
