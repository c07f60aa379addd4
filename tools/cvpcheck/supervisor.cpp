#include "cvpcheck/supervisor.h"

#include "base/childprocess.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace cvpcheck {

namespace {

// Restarts after a hang or a crash; each skips the check it happened in.
constexpr int MaxWorkers = 8;
// How long a worker may take to start before its first line: its own start-up, not the
// plug-in's, which the time limit of a call is not meant for (a slow machine, an emulator).
constexpr DWORD StartLimitMs = 60000;

std::string Quote(const std::string& argument) { return "\"" + argument + "\""; }

std::string Seconds(int milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", milliseconds / 1000.0);
    return text;
}

// What one worker said and how it ended.
struct TRound {
    std::string Current;  // the check running
    std::string Calling;  // what the worker called into the plug-in last
    std::string Crash;    // what the worker said before it ended itself
    bool Ended = false;   // it wrote its last line
    bool Heard = false;   // it has written a line
    bool Exited = false;  // it ended without its last line
    bool Hung = false;    // no line came within the limit: it was ended
    DWORD Limit = 0;      // the limit that ran out
    DWORD ExitCode = 0;   // how it ended
};

std::string WorkerCommand(const TSupervisorOptions& options, const std::string& after,
                          const std::vector<std::string>& avoid) {
    std::string command = Quote(options.Tool) + " --worker";
    for (const std::string& id : options.Only) command += " --check " + id;
    if (!after.empty()) command += " --after " + after;
    for (const std::string& what : avoid) command += " --avoid " + what;
    return command + " " + Quote(options.Path);
}

void TakeLine(const std::string& line, TRound& round, TModuleRun& run) {
    round.Heard = true;
    if (line.rfind("B ", 0) == 0) {
        round.Current = line.substr(2);
        round.Calling.clear();
    } else if (line.rfind("C ", 0) == 0) {
        round.Calling = line.substr(2);
    } else if (line.rfind("D ", 0) == 0 && !run.Results.empty()) {
        run.Results.back().Details.push_back(line.substr(2));
    } else if (line.rfind("L ", 0) == 0) {
        run.LoadFailed = true;
        run.LoadProblem = line.substr(2);
    } else if (line.rfind("X ", 0) == 0) {
        round.Crash = line.substr(2);
    } else if (line == "E") {
        round.Ended = true;
    } else {
        TCheckResult result;
        if (DecodeResult(line, result)) {
            run.Results.push_back(result);
            round.Current.clear();
        }
    }
}

// Takes the complete lines of pending; true when there was one.
bool TakeLines(std::string& pending, TRound& round, TModuleRun& run) {
    bool any = false;
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        any = true;
        TakeLine(line, round, run);
    }
    return any;
}

// Reads the worker's lines as they come until it wrote its last, ended, or stayed silent
// beyond the limit (then it is ended).
void WatchWorker(const TChildProcess& worker, TChildOutput& output,
                 const TSupervisorOptions& options, TRound& round, TModuleRun& run) {
    std::string pending;  // a line not yet complete
    ULONGLONG lastLine = GetTickCount64();
    bool broken = false;
    while (!round.Ended) {
        if (!broken) {
            const TChildOutput::TRead read = output.Read(pending);
            if (read == TChildOutput::TRead::Data) {
                if (TakeLines(pending, round, run)) lastLine = GetTickCount64();
                continue;
            }
            broken = read == TChildOutput::TRead::Broken;
        }
        if (round.Exited) return;
        const DWORD limit = round.Heard ? static_cast<DWORD>(options.TimeoutMs)
                                        : std::max(static_cast<DWORD>(options.TimeoutMs), StartLimitMs);
        const HANDLE waits[] = {output.ReadEvent(), worker.Handle()};
        const DWORD count = broken ? 1 : 2;
        const DWORD waited = WaitForMultipleObjects(count, waits + (2 - count), FALSE,
                                                    MillisecondsUntil(lastLine + limit));
        if (waited == WAIT_OBJECT_0 + count - 1) {
            round.Exited = true;  // one more round reads what it wrote last
        } else if (waited != WAIT_OBJECT_0) {
            worker.End(1);
            worker.Wait(5000);
            round.Hung = true;
            round.Limit = limit;
            return;
        }
    }
}

// Runs one worker to its end; false when it could not be started.
bool RunWorker(const std::string& command, const TSupervisorOptions& options, TRound& round,
               TModuleRun& run) {
    TChildOutput output;
    if (!output.Open()) return false;
    TChildStart start;
    start.CommandLine = command;
    start.Output = output.WriteEnd();
    start.Flags = CREATE_NO_WINDOW;
    TChildProcess worker;
    if (!worker.Start(start)) return false;
    output.CloseWriteEnd();
    WatchWorker(worker, output, options, round, run);
    // The worker ends itself after its last line; waited for, so that nothing it inherited
    // (the tool's own output) stays open behind the tool.
    worker.Wait(5000);
    round.ExitCode = worker.ExitCode();
    return true;
}

// A round's failure as the result of the check it was in, whose export the next round avoids;
// false when the worker was still loading the module, which then counts as not loaded.
bool NoteFailure(const TRound& round, TCheckResult result, TModuleRun& run,
                 std::vector<std::string>& avoid) {
    if (round.Current.empty()) {
        run.LoadFailed = true;
        run.LoadProblem = result.Summary;
        return false;
    }
    run.Results.push_back(std::move(result));
    if (!round.Calling.empty()) avoid.push_back(round.Calling);
    return true;
}

// The check a worker was in when it hung; false when it hung while loading.
bool NoteHang(const TRound& round, const TSupervisorOptions& options, TModuleRun& run,
              std::vector<std::string>& avoid) {
    if (!round.Heard) {
        run.LoadFailed = true;
        run.LoadProblem = "the check's worker process did not start within " +
                          Seconds(static_cast<int>(round.Limit));
        return false;
    }
    TCheckResult hung{round.Current.empty() ? std::string("load") : round.Current, TState::Fail};
    hung.Summary = (round.Calling.empty() ? std::string("the plug-in") : round.Calling) +
                   " did not return within " + Seconds(options.TimeoutMs);
    hung.Details.push_back("the host's thread would hang there: the host shows its box \"reagiert seit "
                           "10 Sekunden nicht\" and the user can only end it. Do long work in a "
                           "thread of your own, and run a message loop while you wait");
    return NoteFailure(round, std::move(hung), run, avoid);
}

// The check a worker was in when the plug-in crashed it; false when it crashed while loading.
bool NoteCrash(const TRound& round, TModuleRun& run, std::vector<std::string>& avoid) {
    char text[64];
    std::snprintf(text, sizeof text, "the process ended with code 0x%08lX",
                  static_cast<unsigned long>(round.ExitCode));
    TCheckResult died{round.Current.empty() ? std::string("load") : round.Current, TState::Fail};
    died.Summary = (round.Crash.empty() ? std::string(text) : round.Crash) +
                   (round.Calling.empty() ? std::string() : " while in " + round.Calling);
    died.Details.push_back("the host ends too after such a fault, with the plug-in named in its box");
    return NoteFailure(round, std::move(died), run, avoid);
}

}  // namespace

TModuleRun RunModuleChecks(const TSupervisorOptions& options) {
    TModuleRun run;
    std::vector<std::string> avoid;
    std::string after;
    for (int count = 0; count < MaxWorkers; ++count) {
        TRound round;
        if (!RunWorker(WorkerCommand(options, after, avoid), options, round, run)) {
            run.LoadFailed = true;
            run.LoadProblem = "the worker process could not be started";
            return run;
        }
        if (round.Ended) return run;
        if (round.Hung && !NoteHang(round, options, run, avoid)) return run;
        if (round.Exited && !NoteCrash(round, run, avoid)) return run;
        if (round.Current == "unload") return run;
        after = round.Current;
    }
    return run;
}

}  // namespace cvpcheck
