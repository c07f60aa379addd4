#include "base/childprocess.h"

#include <algorithm>

namespace {

// The list of handles a child may inherit, for STARTUPINFOEX; empty when the system cannot
// make one.
class THandleList {
public:
    explicit THandleList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        if (size == 0) return;
        memory_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memory_.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(list);
            return;
        }
        list_ = list;
    }
    ~THandleList() {
        if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
    }
    THandleList(const THandleList&) = delete;
    THandleList& operator=(const THandleList&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<char> memory_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

TKernelHandle OpenNullDevice() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE nul = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                   0, nullptr);
    return TKernelHandle(nul != INVALID_HANDLE_VALUE ? nul : nullptr);
}

}  // namespace

bool TChildProcess::Start(const TChildStart& start) {
    Reset();
    // What a child prints, unless it is given a pipe, goes nowhere, and never into a pipe of
    // whoever started this program, which may not read it.
    const TKernelHandle nul = OpenNullDevice();
    if (!nul) return false;
    STARTUPINFOEXA startup{};
    startup.StartupInfo.cb = sizeof startup.StartupInfo;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    if (start.NoFeedback) startup.StartupInfo.dwFlags |= STARTF_FORCEOFFFEEDBACK;
    startup.StartupInfo.hStdInput = nul.Get();
    startup.StartupInfo.hStdOutput = start.Output != nullptr ? start.Output : nul.Get();
    startup.StartupInfo.hStdError = nul.Get();

    DWORD flags = start.Flags;
    std::vector<HANDLE> inherited{nul.Get()};
    if (start.Output != nullptr) inherited.push_back(start.Output);
    const THandleList list(start.OnlyStandardHandles ? inherited : std::vector<HANDLE>{});
    if (start.OnlyStandardHandles && list.Get() != nullptr) {
        startup.lpAttributeList = list.Get();
        startup.StartupInfo.cb = sizeof startup;
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    std::string command = start.CommandLine;
    PROCESS_INFORMATION created{};
    if (!CreateProcessA(start.Program.empty() ? nullptr : start.Program.c_str(), command.data(),
                        nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup.StartupInfo,
                        &created))
        return false;
    CloseHandle(created.hThread);
    process_.Reset(created.hProcess);
    id_ = created.dwProcessId;
    return true;
}

bool TChildProcess::Wait(DWORD milliseconds) const {
    return process_ && WaitForSingleObject(process_.Get(), milliseconds) == WAIT_OBJECT_0;
}

void TChildProcess::End(UINT exitCode) const {
    if (process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT)
        TerminateProcess(process_.Get(), exitCode);
}

DWORD TChildProcess::ExitCode() const {
    DWORD code = STILL_ACTIVE;
    if (process_) GetExitCodeProcess(process_.Get(), &code);
    return code;
}

void TChildProcess::Reset() {
    process_.Reset();
    id_ = 0;
}

DWORD MillisecondsUntil(ULONGLONG deadline) {
    const ULONGLONG now = GetTickCount64();
    return deadline > now ? static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 0x7FFFFFFF)) : 0;
}

TChildOutput::~TChildOutput() { Cancel(); }

bool TChildOutput::Open() {
    static LONG counter = 0;
    const std::string name = "\\\\.\\pipe\\BVCorvanta-Output-" +
                             std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(InterlockedIncrement(&counter)) + "-" +
                             std::to_string(GetTickCount64());
    const HANDLE read = CreateNamedPipeA(
        name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 64 * 1024,
        0, nullptr);
    if (read == INVALID_HANDLE_VALUE) return false;
    read_.Reset(read);
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const HANDLE write = CreateFileA(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0,
                                     nullptr);
    if (write == INVALID_HANDLE_VALUE) return false;
    write_.Reset(write);
    event_.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    return static_cast<bool>(event_);
}

bool TChildOutput::Post() {
    overlapped_ = OVERLAPPED{};
    overlapped_.hEvent = event_.Get();
    ResetEvent(event_.Get());
    if (!ReadFile(read_.Get(), buffer_.data(), static_cast<DWORD>(buffer_.size()), nullptr,
                  &overlapped_) &&
        GetLastError() != ERROR_IO_PENDING)
        return false;
    pending_ = true;
    return true;
}

TChildOutput::TRead TChildOutput::Read(std::string& text) {
    if (!read_ || !event_) return TRead::Broken;
    if (!pending_ && !Post()) return TRead::Broken;
    if (!HasOverlappedIoCompleted(&overlapped_)) return TRead::Pending;
    DWORD read = 0;
    const bool done = GetOverlappedResult(read_.Get(), &overlapped_, &read, FALSE) != FALSE;
    pending_ = false;
    if (!done) return TRead::Broken;
    text.append(buffer_.data(), read);
    return TRead::Data;
}

void TChildOutput::Cancel() {
    if (!pending_) return;
    CancelIoEx(read_.Get(), &overlapped_);
    DWORD ignored = 0;
    GetOverlappedResult(read_.Get(), &overlapped_, &ignored, TRUE);
    pending_ = false;
}
