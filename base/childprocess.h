// Child processes this program starts and watches: the probe that tries new modules, the
// check tool's worker. A child gets its standard handles (the null device unless it is given a
// pipe for its output) and, where asked, no other inheritable handle of this process; it is
// waited for with a deadline, ended when it does not finish, and its exit code read. Its
// output, where it writes one, comes through a pipe read overlapped, so that a line and the
// child's end can be waited for together.
#pragma once

#include "base/handles.h"

#include <windows.h>

#include <string>
#include <vector>

// How a child is started.
struct TChildStart {
    std::string Program;      // the program file; empty: the first word of CommandLine
    std::string CommandLine;  // the whole command line, the program's name first
    HANDLE Output = nullptr;  // its standard output, inheritable; nullptr: the null device
    DWORD Flags = 0;          // creation flags (CREATE_NO_WINDOW, ...)
    bool NoFeedback = false;  // no busy cursor while it starts (a child without a window)
    // Only its standard handles are inherited, not whatever else of this process (or of a
    // plug-in) is inheritable; where the system cannot limit it, inheritable handles go along.
    bool OnlyStandardHandles = false;
};

// One started child process; the owner of its process handle.
class TChildProcess {
public:
    TChildProcess() = default;
    TChildProcess(TChildProcess&&) noexcept = default;
    TChildProcess& operator=(TChildProcess&&) noexcept = default;

    // Starts the child (a child held before is let go, not ended); false when the system did
    // not start it.
    bool Start(const TChildStart& start);

    // Whether a child is held, ended or not.
    explicit operator bool() const noexcept { return static_cast<bool>(process_); }
    HANDLE Handle() const noexcept { return process_.Get(); }
    DWORD Id() const noexcept { return id_; }

    // Waits at most milliseconds for its end; true when it has ended.
    bool Wait(DWORD milliseconds) const;
    bool Ended() const { return Wait(0); }
    // Ends it with exitCode if it still runs.
    void End(UINT exitCode) const;
    // Its exit code once it has ended (STILL_ACTIVE while it runs).
    DWORD ExitCode() const;
    // Lets go of the child without ending it.
    void Reset();

private:
    TKernelHandle process_;
    DWORD id_ = 0;
};

// The milliseconds from now until deadline (a GetTickCount64 time), 0 once it has passed, at
// most 0x7FFFFFFF.
DWORD MillisecondsUntil(ULONGLONG deadline);

// A pipe for a child's standard output. The child gets the write end (inheritable, handed to
// TChildStart::Output and closed here once the child has it); this program reads the other end
// overlapped: a posted read signals ReadEvent when it brought something or the pipe broke.
class TChildOutput {
public:
    TChildOutput() = default;
    ~TChildOutput();
    TChildOutput(const TChildOutput&) = delete;
    TChildOutput& operator=(const TChildOutput&) = delete;

    // Makes the pipe (local, one instance, the write end opened at once); false when it cannot.
    bool Open();
    HANDLE WriteEnd() const noexcept { return write_.Get(); }
    // Closes this program's copy of the write end: once the child and whoever it handed it to
    // end, the pipe breaks.
    void CloseWriteEnd() { write_.Reset(); }
    HANDLE ReadEvent() const noexcept { return event_.Get(); }

    enum class TRead {
        Data,     // text was appended
        Pending,  // nothing yet: wait for ReadEvent
        Broken,   // the pipe broke (every writer is gone) or failed
    };
    // Posts a read if none is pending, and takes what a completed one brought.
    TRead Read(std::string& text);

private:
    bool Post();
    void Cancel();

    TKernelHandle read_;
    TKernelHandle write_;
    TKernelHandle event_;
    OVERLAPPED overlapped_{};
    bool pending_ = false;
    std::vector<char> buffer_ = std::vector<char>(4096);
};
