#include "probe/pluginprobe.h"

#include "base/childprocess.h"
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
    HANDLE Process() const { return process_.Handle(); }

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

    TChildProcess process_;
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

    // The probe opens the pipe by its name. Its standard handles are on the null device: what
    // a module prints goes nowhere, and never into a pipe of whoever started the program. The
    // probe shows no window: no busy cursor for it while it starts.
    TChildStart start;
    start.Program = program;
    start.CommandLine = "\"" + program + "\" " + pluginprobe::ProbeSwitch + " " + name;
    start.NoFeedback = true;
    start.OnlyStandardHandles = true;
    if (!process_.Start(start)) {
        if (!connected) {
            CancelIoEx(pipe_.Get(), &connect);
            DWORD ignored = 0;
            GetOverlappedResult(pipe_.Get(), &connect, &ignored, TRUE);
        }
        pipe_.Reset();
        return false;
    }
    launched_ = true;
    processId_ = process_.Id();
    current_ = -1;
    answered_ = 0;
    if (AcceptProbe(connect, connected, GetTickCount64() + limit)) return true;
    Stop();
    return false;
}

bool TProbeProcess::AcceptProbe(OVERLAPPED& connect, bool connected, ULONGLONG end) {
    for (;;) {
        if (!connected) {
            const HANDLE waits[] = {readEvent_.Get(), process_.Handle()};
            const DWORD waited = WaitForMultipleObjects(2, waits, FALSE, MillisecondsUntil(end));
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
    return EndOfProbe(process_.ExitCode());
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
    process_.End(1);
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

// One call of Probe: the modules, the probes that try them, and the answers so far. Each free
// probe takes the next module; a probe that went down is started anew; answers are handed to
// the caller once every probe has its next module, so that the probes work while it does.
class TPluginProbe::TScheduler {
public:
    TScheduler(TPluginProbe& owner, const std::vector<std::string>& modules,
               const TAnswered& answered, const TIdleWork& idle);
    std::vector<TProbeAnswer> Run();

private:
    void Answer(int index, TProbeAnswer result);
    void WentDown(std::size_t slot, TProbeAnswer result);
    void Feed();
    void FeedSlot(std::size_t slot);
    // Starts the probe of a slot anew; false when it did not come up.
    bool StartProbe(TProbeProcess& probe);
    void HandOn();
    // Waits for what the busy probes do next and takes it; false when no probe runs and none
    // can be started any more.
    bool Step();
    void TakeMessage(std::size_t slot);
    void TakeEnd(std::size_t slot);
    void EndLate(const std::vector<std::size_t>& slots);
    void GiveUp();

    TPluginProbe& owner_;
    const std::vector<std::string>& modules_;
    const TAnswered& answered_;
    const TIdleWork& idle_;
    std::vector<TProbeAnswer> answers_;
    // The files as they were before they were tried: a file rewritten meanwhile is tried again.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> stamps_;
    std::deque<int> queue_;
    // Whether a module was tried as the first of a fresh probe: then its probe's end is its own.
    std::vector<char> triedFirst_;
    std::vector<std::unique_ptr<TProbeProcess>> probes_;
    // Per probe: a module to try again first in a fresh probe; -1 for none.
    std::vector<int> again_;
    int open_ = 0;
    bool canStart_ = true;
    bool idleWork_ = false;
    // Answers known but not yet handed to the caller.
    std::vector<int> due_;
    // Probes that went down before they took their module; after the second, no probe is
    // started any more and what is left is loaded as without one.
    int downBeforeTaking_ = 0;
};

TPluginProbe::TScheduler::TScheduler(TPluginProbe& owner, const std::vector<std::string>& modules,
                                     const TAnswered& answered, const TIdleWork& idle)
    : owner_(owner), modules_(modules), answered_(answered), idle_(idle),
      answers_(modules.size()), stamps_(modules.size()), triedFirst_(modules.size(), 0),
      open_(static_cast<int>(modules.size())), idleWork_(static_cast<bool>(idle)) {
    for (std::size_t i = 0; i < modules.size(); ++i) {
        ReadFileStamp(modules[i], stamps_[i].first, stamps_[i].second);
        queue_.push_back(static_cast<int>(i));
    }
    const std::size_t probeCount = std::min(static_cast<std::size_t>(owner.parallel_), modules.size());
    for (std::size_t i = 0; i < probeCount; ++i) probes_.push_back(std::make_unique<TProbeProcess>());
    again_.assign(probeCount, -1);
}

std::vector<TProbeAnswer> TPluginProbe::TScheduler::Run() {
    while (open_ > 0) {
        Feed();
        HandOn();
        if (!Step()) break;
    }
    probes_.clear();
    HandOn();
    return std::move(answers_);
}

void TPluginProbe::TScheduler::Answer(int index, TProbeAnswer result) {
    const std::size_t i = static_cast<std::size_t>(index);
    if (result.Passed())
        owner_.memory_.Remember(modules_[i], stamps_[i].first, stamps_[i].second);
    else if (result.Verdict != TProbeVerdict::NotRun)
        owner_.memory_.Forget(modules_[i]);
    answers_[i] = std::move(result);
    due_.push_back(index);
    --open_;
}

// The probe went down while it tried its module: blamed, or tried again first elsewhere.
// Before it took the module, nothing is the module's doing: it is sent again.
void TPluginProbe::TScheduler::WentDown(std::size_t slot, TProbeAnswer result) {
    TProbeProcess& probe = *probes_[slot];
    const int index = probe.Current();
    if (!probe.Taken()) {
        probe.Stop();
        queue_.push_front(index);
        if (++downBeforeTaking_ >= 2) canStart_ = false;
        return;
    }
    const bool alone = probe.Answered() == 0 || triedFirst_[static_cast<std::size_t>(index)];
    probe.Stop();
    if (result.Verdict == TProbeVerdict::Hung || NamesItsOwnFault(result) || alone)
        Answer(index, std::move(result));
    else
        again_[slot] = index;
}

void TPluginProbe::TScheduler::Feed() {
    for (std::size_t slot = 0; slot < probes_.size(); ++slot) FeedSlot(slot);
}

void TPluginProbe::TScheduler::FeedSlot(std::size_t slot) {
    TProbeProcess& probe = *probes_[slot];
    if (probe.Busy()) return;
    if (again_[slot] < 0 && queue_.empty()) return;
    if (again_[slot] >= 0 && probe.Running()) probe.Stop();
    if (!probe.Running() && !StartProbe(probe)) return;
    int index = again_[slot];
    if (index >= 0) {
        again_[slot] = -1;
    } else {
        index = queue_.front();
        queue_.pop_front();
    }
    const bool first = probe.Answered() == 0;
    if (!probe.Send(modules_[static_cast<std::size_t>(index)], index, owner_.timeLimit_)) {
        // The probe went down before it took the module: the module is not to blame.
        probe.Stop();
        if (first) canStart_ = false;
        queue_.push_front(index);
        return;
    }
    ++owner_.modulesSent_;
    if (first) triedFirst_[static_cast<std::size_t>(index)] = 1;
}

bool TPluginProbe::TScheduler::StartProbe(TProbeProcess& probe) {
    if (!canStart_) return false;
    const bool started = probe.Start(owner_.program_, owner_.timeLimit_);
    if (probe.Launched()) ++owner_.probesStarted_;
    if (started) return true;
    // A probe that could not be started, or ended before it opened its pipe, is started once
    // more; then what is left is loaded as without one.
    if (!probe.Launched() || ++downBeforeTaking_ >= 2) canStart_ = false;
    return false;
}

void TPluginProbe::TScheduler::HandOn() {
    for (const int index : due_)
        if (answered_) answered_(static_cast<std::size_t>(index), answers_[static_cast<std::size_t>(index)]);
    due_.clear();
}

bool TPluginProbe::TScheduler::Step() {
    std::vector<HANDLE> waits;
    std::vector<std::size_t> slots;
    ULONGLONG deadline = ~0ull;
    for (std::size_t slot = 0; slot < probes_.size(); ++slot) {
        if (!probes_[slot]->Busy()) continue;
        waits.push_back(probes_[slot]->ReadEvent());
        slots.push_back(slot);
        deadline = std::min(deadline, probes_[slot]->Deadline());
    }
    if (waits.empty()) {
        // A probe to start once more first.
        if (canStart_ && !queue_.empty()) return true;
        GiveUp();
        return false;
    }
    const std::size_t busy = slots.size();
    for (std::size_t i = 0; i < busy; ++i) waits.push_back(probes_[slots[i]]->Process());

    // While the caller has work of its own, an answer is only looked for.
    const DWORD wait = idleWork_ ? 0 : MillisecondsUntil(deadline);
    const DWORD waited = [&] {
        const starttrace::TTally tally(starttrace::TKind::Probe);
        return WaitForMultipleObjects(static_cast<DWORD>(waits.size()), waits.data(), FALSE, wait);
    }();
    if (waited >= WAIT_OBJECT_0 && waited < WAIT_OBJECT_0 + busy)
        TakeMessage(slots[waited - WAIT_OBJECT_0]);
    else if (waited >= WAIT_OBJECT_0 + busy && waited < WAIT_OBJECT_0 + 2 * busy)
        TakeEnd(slots[waited - WAIT_OBJECT_0 - busy]);
    else
        EndLate(slots);
    return true;
}

void TPluginProbe::TScheduler::TakeMessage(std::size_t slot) {
    TProbeProcess& probe = *probes_[slot];
    TProbeAnswer result;
    const TProbeProcess::TMessage message = probe.TakeMessage(result);
    if (message == TProbeProcess::TMessage::Taken) {
        // The answer comes next.
    } else if (message == TProbeProcess::TMessage::None) {
        // The pipe broke: the probe is going down.
        WaitForSingleObject(probe.Process(), owner_.timeLimit_);
        WentDown(slot, probe.AnswerAtEnd());
    } else if (result.Verdict == TProbeVerdict::Answered) {
        const int index = probe.Current();
        probe.Done();
        Answer(index, std::move(result));
    } else {
        WentDown(slot, std::move(result));
    }
}

void TPluginProbe::TScheduler::TakeEnd(std::size_t slot) {
    TProbeProcess& probe = *probes_[slot];
    TProbeAnswer result = probe.AnswerAtEnd();
    if (result.Verdict == TProbeVerdict::Answered) {
        // It answered, then went down: that is not this module's doing.
        const int index = probe.Current();
        probe.Done();
        probe.Stop();
        Answer(index, std::move(result));
    } else {
        WentDown(slot, std::move(result));
    }
}

// Each probe past its deadline is ended; then the caller's own work, if any.
void TPluginProbe::TScheduler::EndLate(const std::vector<std::size_t>& slots) {
    const ULONGLONG late = GetTickCount64();
    for (const std::size_t slot : slots) {
        if (probes_[slot]->Deadline() > late) continue;
        TProbeAnswer hung;
        hung.Verdict = TProbeVerdict::Hung;
        hung.Where = ProbeFaultWhere;
        WentDown(slot, std::move(hung));
    }
    if (idleWork_) idleWork_ = idle_();
}

// No probe runs and none can be started: what is left is not tried.
void TPluginProbe::TScheduler::GiveUp() {
    for (int& index : again_)
        if (index >= 0) queue_.push_back(std::exchange(index, -1));
    for (const int index : queue_) Answer(index, TProbeAnswer{});
    queue_.clear();
}

std::vector<TProbeAnswer> TPluginProbe::Probe(const std::vector<std::string>& modules,
                                               const TAnswered& answered, const TIdleWork& idle) {
    if (modules.empty()) return {};
    return TScheduler(*this, modules, answered, idle).Run();
}
