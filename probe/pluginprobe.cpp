#include "probe/pluginprobe.h"

#include "base/handles.h"
#include "catalogue/pluginfaults.h"
#include "probe/probepipe.h"
#include "base/programfiles.h"
#include "support/cfile.h"
#include "base/starttrace.h"

#include <algorithm>
#include <deque>
#include <memory>
#include <utility>

using pluginprobe::TProbeAnswer;
using pluginprobe::TProbeVerdict;

namespace {

// A module's answer when its probe went down without naming a fault of the module, by how the
// process ended: an exit code that is an exception code (the system's end of a process whose
// fault reached no handler) is a crash, any other an end of its own.
TProbeAnswer EndOfProbe(DWORD exitCode) {
    TProbeAnswer answer;
    if ((exitCode & 0xC0000000u) == 0xC0000000u) {
        answer.Verdict = TProbeVerdict::Crashed;
        answer.Code = exitCode;
        answer.Where = ProbeFaultWhere;
    } else {
        answer.Verdict = TProbeVerdict::Ended;
    }
    return answer;
}

// Whether an answer names a fault of the module itself, or only says that the probe went down
// while the module was being tried.
bool NamesItsOwnFault(const TProbeAnswer& answer) {
    return answer.Verdict == TProbeVerdict::Crashed && answer.Where != ProbeFaultWhere;
}

// One probe process and the pipe to it. It is sent one module at a time; the answer arrives
// through the pipe, whose read event is signalled then, or the process ends.
class TProbeProcess {
public:
    TProbeProcess() = default;
    ~TProbeProcess() { Stop(); }
    TProbeProcess(const TProbeProcess&) = delete;
    TProbeProcess& operator=(const TProbeProcess&) = delete;

    bool Running() const { return static_cast<bool>(process_); }
    // Whether the last Start made a process, whether or not it went on to open the pipe.
    bool Launched() const { return launched_; }
    bool Busy() const { return current_ >= 0; }
    // The module being tried, and how many it answered for before.
    int Current() const { return current_; }
    int Answered() const { return answered_; }
    ULONGLONG Deadline() const { return deadline_; }
    HANDLE ReadEvent() const { return readEvent_.Get(); }
    HANDLE Process() const { return process_.Get(); }

    // Starts program as a probe and waits, at most limit, until it opened the pipe; a client
    // that is not the started process is refused meanwhile.
    bool Start(const std::string& program, DWORD limit);
    // Sends the module with that index; its answer is due within limit.
    bool Send(const std::string& module, int index, DWORD limit);
    // What the message read says, once the read event is signalled.
    enum class TMessage {
        None,    // none came (the pipe broke) or it was none of the probe's
        Taken,   // the probe has read the module and tries it now: the answer comes next
        Answer,  // the answer
    };
    TMessage TakeMessage(TProbeAnswer& answer);
    // Whether the probe said it took the current module: before that, nothing it does is the
    // module's doing.
    bool Taken() const { return taken_; }
    // Once the process has ended: the answer it sent before, or what its end says.
    TProbeAnswer AnswerAtEnd();
    // The current module is answered; the probe is free for the next.
    void Done() {
        current_ = -1;
        ++answered_;
    }
    // Ends the probe, if it still runs, and closes the pipe.
    void Stop();

private:
    void FinishRead();
    // Reads the next message into the buffer; false when the pipe broke.
    bool PostRead();
    // Waits, at most until end, for a client of the pipe that is the started process.
    bool AcceptProbe(OVERLAPPED& connect, bool connected, ULONGLONG end);
    // Starts the program with the probe's command line, its standard handles on the null
    // device and no other handle inherited.
    bool CreateProbeProcess(const std::string& program, std::string command,
                            PROCESS_INFORMATION& created);

    TKernelHandle process_;
    TKernelHandle pipe_;
    TKernelHandle readEvent_;
    TKernelHandle writeEvent_;
    OVERLAPPED read_{};
    bool reading_ = false;
    std::vector<char> buffer_ = std::vector<char>(4096);
    int current_ = -1;
    bool taken_ = false;
    bool launched_ = false;
    int answered_ = 0;
    DWORD processId_ = 0;
    ULONGLONG deadline_ = 0;
};

bool TProbeProcess::Start(const std::string& program, DWORD limit) {
    Stop();
    launched_ = false;
    static LONG counter = 0;
    const std::string name = "\\\\.\\pipe\\BVCorvanta-Probe-" +
                             std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(InterlockedIncrement(&counter)) + "-" +
                             std::to_string(GetTickCount64());
    pipe_ = probepipe::Create(name);
    if (!pipe_) return false;
    readEvent_.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    writeEvent_.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    if (!readEvent_ || !writeEvent_) return false;

    OVERLAPPED connect{};
    connect.hEvent = readEvent_.Get();
    bool connected = ConnectNamedPipe(pipe_.Get(), &connect) != FALSE;
    const DWORD connectError = connected ? 0 : GetLastError();
    if (connectError == ERROR_PIPE_CONNECTED) connected = true;
    if (!connected && connectError != ERROR_IO_PENDING) return false;

    // The probe opens the pipe by its name.
    PROCESS_INFORMATION created{};
    if (!CreateProbeProcess(program, "\"" + program + "\" " + pluginprobe::ProbeSwitch + " " + name,
                            created)) {
        if (!connected) {
            CancelIoEx(pipe_.Get(), &connect);
            DWORD ignored = 0;
            GetOverlappedResult(pipe_.Get(), &connect, &ignored, TRUE);
        }
        pipe_.Reset();
        return false;
    }
    process_.Reset(created.hProcess);
    CloseHandle(created.hThread);
    launched_ = true;
    processId_ = created.dwProcessId;
    current_ = -1;
    answered_ = 0;
    if (AcceptProbe(connect, connected, GetTickCount64() + limit)) return true;
    Stop();
    return false;
}

bool TProbeProcess::AcceptProbe(OVERLAPPED& connect, bool connected, ULONGLONG end) {
    for (;;) {
        if (!connected) {
            const ULONGLONG now = GetTickCount64();
            const DWORD left = end > now ? static_cast<DWORD>(std::min<ULONGLONG>(end - now, 0x7FFFFFFF)) : 0;
            const HANDLE waits[] = {readEvent_.Get(), process_.Get()};
            const DWORD waited = WaitForMultipleObjects(2, waits, FALSE, left);
            DWORD ignored = 0;
            if (waited != WAIT_OBJECT_0) CancelIoEx(pipe_.Get(), &connect);
            connected = GetOverlappedResult(pipe_.Get(), &connect, &ignored, TRUE) != FALSE ||
                        GetLastError() == ERROR_PIPE_CONNECTED;
            if (!connected) return false;
        }
        // Anyone of this user may open the pipe by its name; only the probe is listened to.
        if (probepipe::CheckClient(pipe_.Get(), processId_) == probepipe::TClient::Probe)
            return true;
        if (GetTickCount64() >= end) return false;
        connect = OVERLAPPED{};
        connect.hEvent = readEvent_.Get();
        ResetEvent(connect.hEvent);
        connected = ConnectNamedPipe(pipe_.Get(), &connect) != FALSE;
        const DWORD error = connected ? 0 : GetLastError();
        if (error == ERROR_PIPE_CONNECTED) connected = true;
        if (!connected && error != ERROR_IO_PENDING) return false;
    }
}

bool TProbeProcess::CreateProbeProcess(const std::string& program, std::string command,
                                       PROCESS_INFORMATION& created) {
    // Its standard handles on the null device: what a module prints goes nowhere, and never
    // into a pipe of whoever started the program, which may not read it.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                   0, nullptr);
    if (nul == INVALID_HANDLE_VALUE) return false;
    const TKernelHandle nulOwned(nul);
    STARTUPINFOEXA startup{};
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
    // The probe shows no window: no busy cursor for it while it starts.
    startup.StartupInfo.dwFlags = STARTF_FORCEOFFFEEDBACK | STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul;
    startup.StartupInfo.hStdOutput = nul;
    startup.StartupInfo.hStdError = nul;
    // Only the null device is inherited, not whatever else of this process (or of a plug-in)
    // is inheritable; where the system cannot limit it, inheritable handles go along.
    DWORD flags = 0;
    std::vector<char> attributes;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    if (size != 0) {
        attributes.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
        HANDLE handles[] = {nul};
        if (InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                          sizeof handles, nullptr, nullptr)) {
                startup.lpAttributeList = list;
                flags = EXTENDED_STARTUPINFO_PRESENT;
            } else {
                DeleteProcThreadAttributeList(list);
            }
        }
    }
    startup.StartupInfo.cb = flags != 0 ? sizeof startup : sizeof startup.StartupInfo;
    const BOOL made = CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                                     flags, nullptr, nullptr, &startup.StartupInfo, &created);
    if (startup.lpAttributeList != nullptr) DeleteProcThreadAttributeList(startup.lpAttributeList);
    return made != FALSE;
}

bool TProbeProcess::Send(const std::string& module, int index, DWORD limit) {
    OVERLAPPED write{};
    write.hEvent = writeEvent_.Get();
    ResetEvent(write.hEvent);
    if (!WriteFile(pipe_.Get(), module.data(), static_cast<DWORD>(module.size()), nullptr,
                   &write) &&
        GetLastError() != ERROR_IO_PENDING)
        return false;
    // The path fits the pipe's buffer, so the write completes without the probe reading it.
    DWORD written = 0;
    if (WaitForSingleObject(write.hEvent, limit) != WAIT_OBJECT_0) CancelIoEx(pipe_.Get(), &write);
    if (!GetOverlappedResult(pipe_.Get(), &write, &written, TRUE) || written != module.size())
        return false;

    if (!PostRead()) return false;
    current_ = index;
    taken_ = false;
    deadline_ = GetTickCount64() + limit;
    return true;
}

bool TProbeProcess::PostRead() {
    read_ = OVERLAPPED{};
    read_.hEvent = readEvent_.Get();
    ResetEvent(read_.hEvent);
    if (!ReadFile(pipe_.Get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), nullptr,
                  &read_)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA) return false;
    }
    reading_ = true;
    return true;
}

TProbeProcess::TMessage TProbeProcess::TakeMessage(TProbeAnswer& answer) {
    if (!reading_) return TMessage::None;
    DWORD read = 0;
    const bool done = GetOverlappedResult(pipe_.Get(), &read_, &read, FALSE) != FALSE;
    reading_ = false;
    if (!done) return TMessage::None;
    if (pluginprobe::IsTakenMessage(buffer_.data(), read) && !taken_) {
        taken_ = true;
        return PostRead() ? TMessage::Taken : TMessage::None;
    }
    return pluginprobe::ReadAnswer(buffer_.data(), read, answer) ? TMessage::Answer
                                                                 : TMessage::None;
}

TProbeAnswer TProbeProcess::AnswerAtEnd() {
    TProbeAnswer answer;
    // What the probe sent just before it ended: that it took the module, a fault it reported.
    while (reading_ && HasOverlappedIoCompleted(&read_)) {
        const TMessage message = TakeMessage(answer);
        if (message == TMessage::Answer) return answer;
        if (message == TMessage::None) break;
    }
    FinishRead();
    DWORD exitCode = 0;
    GetExitCodeProcess(process_.Get(), &exitCode);
    return EndOfProbe(exitCode);
}

void TProbeProcess::FinishRead() {
    if (!reading_) return;
    CancelIoEx(pipe_.Get(), &read_);
    DWORD ignored = 0;
    GetOverlappedResult(pipe_.Get(), &read_, &ignored, TRUE);
    reading_ = false;
}

void TProbeProcess::Stop() {
    if (pipe_) FinishRead();
    // An idle probe would end by itself once the pipe closes; one that is busy or hung would
    // not.
    if (process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT)
        TerminateProcess(process_.Get(), 1);
    process_.Reset();
    pipe_.Reset();
    current_ = -1;
    taken_ = false;
}

int ProcessorCount() {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return std::max(1, static_cast<int>(info.dwNumberOfProcessors));
}

}  // namespace

TPluginProbe::TPluginProbe(std::string program, const std::string& appName)
    : program_(std::move(program)), memory_(appName), parallel_(ProcessorCount()) {}

std::vector<TProbeAnswer> TPluginProbe::Probe(const std::vector<std::string>& modules,
                                               const TAnswered& answered, const TIdleWork& idle) {
    const int count = static_cast<int>(modules.size());
    std::vector<TProbeAnswer> answers(modules.size());
    if (count == 0) return answers;

    // The files as they were before they were tried: a file rewritten meanwhile is tried again.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stamps(modules.size());
    for (int i = 0; i < count; ++i)
        ReadFileStamp(modules[i], stamps[i].first, stamps[i].second);

    std::deque<int> queue;
    for (int i = 0; i < count; ++i) queue.push_back(i);
    // Whether a module was tried as the first of a fresh probe: then its probe's end is its own.
    std::vector<char> triedFirst(modules.size(), 0);
    const std::size_t probeCount = static_cast<std::size_t>(std::min(parallel_, count));
    std::vector<std::unique_ptr<TProbeProcess>> probes;
    for (std::size_t i = 0; i < probeCount; ++i) probes.push_back(std::make_unique<TProbeProcess>());
    // Per probe: a module to try again first in a fresh probe; -1 for none.
    std::vector<int> again(probeCount, -1);
    int open = count;
    bool canStart = true;
    bool idleWork = static_cast<bool>(idle);
    // Answers known but not yet handed to the caller: handed on once every probe has its next
    // module, so that the probes work while the caller does.
    std::vector<int> due;

    const auto answer = [&](int index, TProbeAnswer result) {
        const std::size_t i = static_cast<std::size_t>(index);
        if (result.Passed())
            memory_.Remember(modules[i], stamps[i].first, stamps[i].second);
        else if (result.Verdict != TProbeVerdict::NotRun)
            memory_.Forget(modules[i]);
        answers[i] = std::move(result);
        due.push_back(index);
        --open;
    };
    // Probes that went down before they took their module; after the second, no probe is
    // started any more and what is left is loaded as without one.
    int downBeforeTaking = 0;
    // The probe went down while it tried its module: blamed, or tried again first elsewhere.
    // Before it took the module, nothing is the module's doing: it is sent again.
    const auto wentDown = [&](std::size_t slot, TProbeAnswer result) {
        TProbeProcess& probe = *probes[slot];
        const int index = probe.Current();
        if (!probe.Taken()) {
            probe.Stop();
            queue.push_front(index);
            if (++downBeforeTaking >= 2) canStart = false;
            return;
        }
        const bool alone = probe.Answered() == 0 || triedFirst[static_cast<std::size_t>(index)];
        probe.Stop();
        if (result.Verdict == TProbeVerdict::Hung || NamesItsOwnFault(result) || alone)
            answer(index, std::move(result));
        else
            again[slot] = index;
    };
    // Each free probe takes the next module; a probe that went down is started anew.
    const auto feed = [&] {
        for (std::size_t slot = 0; slot < probeCount; ++slot) {
            TProbeProcess& probe = *probes[slot];
            if (probe.Busy()) continue;
            if (again[slot] < 0 && queue.empty()) continue;
            if (again[slot] >= 0 && probe.Running()) probe.Stop();
            if (!probe.Running()) {
                if (!canStart) continue;
                const bool started = probe.Start(program_, timeLimit_);
                if (probe.Launched()) ++probesStarted_;
                if (!started) {
                    // A probe that could not be started, or ended before it opened its pipe,
                    // is started once more; then what is left is loaded as without one.
                    if (!probe.Launched() || ++downBeforeTaking >= 2) canStart = false;
                    continue;
                }
            }
            int index = again[slot];
            if (index >= 0) {
                again[slot] = -1;
            } else {
                index = queue.front();
                queue.pop_front();
            }
            const bool first = probe.Answered() == 0;
            if (!probe.Send(modules[static_cast<std::size_t>(index)], index, timeLimit_)) {
                // The probe went down before it took the module: the module is not to blame.
                probe.Stop();
                if (first) canStart = false;
                queue.push_front(index);
                continue;
            }
            ++modulesSent_;
            if (first) triedFirst[static_cast<std::size_t>(index)] = 1;
        }
    };
    const auto handOn = [&] {
        for (const int index : due)
            if (answered) answered(static_cast<std::size_t>(index), answers[static_cast<std::size_t>(index)]);
        due.clear();
    };

    while (open > 0) {
        feed();
        handOn();

        std::vector<HANDLE> waits;
        std::vector<std::size_t> slots;
        ULONGLONG deadline = ~0ull;
        for (std::size_t slot = 0; slot < probeCount; ++slot) {
            if (!probes[slot]->Busy()) continue;
            waits.push_back(probes[slot]->ReadEvent());
            slots.push_back(slot);
            deadline = std::min(deadline, probes[slot]->Deadline());
        }
        if (waits.empty()) {
            // A probe to start once more first.
            if (canStart && !queue.empty()) continue;
            // No probe runs and none can be started: what is left is not tried.
            for (std::size_t slot = 0; slot < probeCount; ++slot)
                if (again[slot] >= 0) queue.push_back(std::exchange(again[slot], -1));
            for (const int index : queue) answer(index, TProbeAnswer{});
            queue.clear();
            break;
        }
        const std::size_t busy = slots.size();
        for (std::size_t i = 0; i < busy; ++i) waits.push_back(probes[slots[i]]->Process());

        const ULONGLONG now = GetTickCount64();
        DWORD wait = deadline > now ? static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 0x7FFFFFFF)) : 0;
        // While the caller has work of its own, an answer is only looked for.
        if (idleWork) wait = 0;
        const DWORD waited = [&] {
            const starttrace::TTally tally(starttrace::TKind::Probe);
            return WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, wait);
        }();
        if (waited >= WAIT_OBJECT_0 && waited < WAIT_OBJECT_0 + busy) {
            const std::size_t slot = slots[waited - WAIT_OBJECT_0];
            TProbeProcess& probe = *probes[slot];
            TProbeAnswer result;
            const TProbeProcess::TMessage message = probe.TakeMessage(result);
            if (message == TProbeProcess::TMessage::Taken) {
                // The answer comes next.
            } else if (message == TProbeProcess::TMessage::None) {
                // The pipe broke: the probe is going down.
                WaitForSingleObject(probe.Process(), timeLimit_);
                wentDown(slot, probe.AnswerAtEnd());
            } else if (result.Verdict == TProbeVerdict::Answered) {
                const int index = probe.Current();
                probe.Done();
                answer(index, std::move(result));
            } else {
                wentDown(slot, std::move(result));
            }
        } else if (waited >= WAIT_OBJECT_0 + busy && waited < WAIT_OBJECT_0 + 2 * busy) {
            const std::size_t slot = slots[waited - WAIT_OBJECT_0 - busy];
            TProbeProcess& probe = *probes[slot];
            TProbeAnswer result = probe.AnswerAtEnd();
            if (result.Verdict == TProbeVerdict::Answered) {
                // It answered, then went down: that is not this module's doing.
                const int index = probe.Current();
                probe.Done();
                probe.Stop();
                answer(index, std::move(result));
            } else {
                wentDown(slot, std::move(result));
            }
        } else {
            // Each probe past its deadline is ended; then the caller's own work, if any.
            const ULONGLONG late = GetTickCount64();
            for (const std::size_t slot : slots) {
                if (probes[slot]->Deadline() > late) continue;
                TProbeAnswer hung;
                hung.Verdict = TProbeVerdict::Hung;
                hung.Where = ProbeFaultWhere;
                wentDown(slot, std::move(hung));
            }
            if (idleWork) idleWork = idle();
        }
    }
    probes.clear();
    handOn();
    return answers;
}
