#include "shell/hangwatcher.h"

#include "base/childprocess.h"
#include "base/pathparts.h"
#include "catalogue/pluginfaults.h"
#include "shell/hangbox.h"
#include "shell/pluginfaultui.h"

#include <psapi.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace hangwatcher {

// What the watch found at a hang, written by its thread.
struct TFound {
    std::atomic<unsigned long> Sequence;  // odd while it is written
    unsigned long Progress;  // the frame's thread's progress count it holds for
    bool Looked;             // the watch looked at that count
    char FileName[MAX_PATH];  // the plug-in's file; empty: the program's own code
    char ShortName[128];
    char Where[32];
};

struct TPage {
    std::uint32_t Magic;
    std::uint32_t Size;
    // Handles in the watcher's process, given to it before it runs: the program (to wait for,
    // to end, and to read its modules' names from), the frame's thread (to see whether it is
    // held), and the event that tells the watcher to end.
    std::uint64_t Program;
    std::uint64_t Thread;
    std::uint64_t Stop;
    std::atomic<std::uint64_t> Frame;  // the frame's window, once it is made
    char AppName[128];
    std::atomic<unsigned long> Beats;  // the watch's thread's
    TFound Found;
    pluginguard::TCallBoard Calls;  // of the frame's thread
};

namespace {

constexpr std::uint32_t PageMagic = 0x50575643;  // "CVWP"
constexpr char WatchSwitch[] = "/watch";

// The watch's rules (shell/hangwatch.cpp): a call counts as hung after HangAfter; the watcher
// steps in when the watch has not beaten for Margin after that.
constexpr ULONGLONG HangAfter = 10000;
constexpr ULONGLONG Margin = 5000;
constexpr DWORD LookEvery = 1000;
// A look that comes later than this after the last one saw no time pass: the machine slept,
// or the watcher did not run; what it measured starts again.
constexpr ULONGLONG LongestGap = 3000;
constexpr UINT AnswerWithin = 2000;

// Milliseconds of the machine running, without the time it slept.
ULONGLONG RunningTime() {
    ULONGLONG units = 0;  // of 100 ns
    return QueryUnbiasedInterruptTime(&units) ? units / 10000 : GetTickCount64();
}

template <std::size_t Size> void PutText(char (&field)[Size], const std::string& text) {
    const std::size_t length = std::min(text.size(), Size - 1);
    std::memcpy(field, text.data(), length);
    field[length] = '\0';
}

template <std::size_t Size> std::string TextOf(const char (&field)[Size]) {
    return std::string(field, strnlen(field, Size));
}

}  // namespace

// ---- the program's side ----

THangWatcher::THangWatcher(const std::string& appName) : thread_(GetCurrentThreadId()) {
    mapping_.Reset(
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(TPage), nullptr));
    if (!mapping_) return;
    void* view = MapViewOfFile(mapping_.Get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, sizeof(TPage));
    if (view == nullptr) return;
    page_ = new (view) TPage{};
    page_->Magic = PageMagic;
    page_->Size = sizeof(TPage);
    PutText(page_->AppName, appName);
    stop_.Reset(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    pluginguard::ShowCallsOfThisThread(&page_->Calls);
}

THangWatcher::~THangWatcher() {
    if (page_ == nullptr) return;
    Stop();
    pluginguard::ShowCallsOfThisThread(nullptr);
    UnmapViewOfFile(page_);
}

DWORD WINAPI THangWatcher::LaunchMain(void* self) {
    auto& watcher = *static_cast<THangWatcher*>(self);
    watcher.Launch(watcher.program_);
    return 0;
}

void THangWatcher::StartLaunch(const std::string& program) {
    if (page_ == nullptr || launching_ || process_) return;
    program_ = program;
    launching_.Reset(CreateThread(nullptr, 0, &LaunchMain, this, 0, nullptr));
    if (!launching_) Launch(program_);
}

void THangWatcher::SetFrame(HWND frame) {
    if (page_ == nullptr) return;
    WaitForLaunch();
    page_->Frame.store(reinterpret_cast<std::uintptr_t>(frame), std::memory_order_release);
}

void THangWatcher::WaitForLaunch() {
    if (!launching_) return;
    WaitForSingleObject(launching_.Get(), INFINITE);
    launching_.Reset();
}

void THangWatcher::Stop() {
    WaitForLaunch();
    if (!process_) return;
    SetEvent(stop_.Get());
    // Gone with the program, so that nothing of it keeps the program's file.
    process_.Wait(2000);
    process_.Reset();
}

namespace {

// A handle of this process duplicated for the watcher to inherit; null when it could not be.
TKernelHandle Inheritable(HANDLE handle, DWORD access) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, access, TRUE, 0))
        return TKernelHandle();
    return TKernelHandle(copy);
}

// The system's folder: the watcher's current one, not the program's, which it would keep from
// being removed.
std::string SystemFolder() {
    char system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryA(system, MAX_PATH);
    return length > 0 && length < MAX_PATH ? system : "";
}

std::uint64_t ValueOf(HANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }

}  // namespace

bool THangWatcher::Launch(const std::string& program) {
    if (page_ == nullptr || !stop_ || process_ || program.empty()) return false;
    // The copies the watcher inherits, under the same values, which the page gives it: this
    // process, the frame's thread. They go from here once the watcher has them.
    const TKernelHandle frameThreadHandle(
        OpenThread(THREAD_SUSPEND_RESUME | THREAD_QUERY_INFORMATION, FALSE, thread_));
    const TKernelHandle self = Inheritable(GetCurrentProcess(), SYNCHRONIZE | PROCESS_TERMINATE |
                                                                   PROCESS_QUERY_INFORMATION |
                                                                   PROCESS_VM_READ);
    const TKernelHandle thread =
        frameThreadHandle ? Inheritable(frameThreadHandle.Get(),
                                        THREAD_SUSPEND_RESUME | THREAD_QUERY_INFORMATION)
                          : TKernelHandle();
    if (!self) return false;
    page_->Program = ValueOf(self.Get());
    page_->Thread = ValueOf(thread.Get());
    page_->Stop = ValueOf(stop_.Get());
    TChildStart start;
    start.Program = program;
    start.CommandLine = "\"" + program + "\" " + WatchArguments(mapping_.Get());
    start.NoFeedback = true;
    start.OnlyStandardHandles = true;
    start.Inherited = {mapping_.Get(), stop_.Get(), self.Get()};
    if (thread) start.Inherited.push_back(thread.Get());
    start.Folder = SystemFolder();
    // The page and the event are inheritable only for as long as it takes to hand them down.
    SetHandleInformation(mapping_.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    SetHandleInformation(stop_.Get(), HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    const bool made = process_.Start(start);
    SetHandleInformation(mapping_.Get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(stop_.Get(), HANDLE_FLAG_INHERIT, 0);
    return made;
}

void THangWatcher::Beat() {
    if (page_ != nullptr) page_->Beats.fetch_add(1, std::memory_order_relaxed);
}

std::atomic<unsigned long>* THangWatcher::Beats() {
    return page_ != nullptr ? &page_->Beats : nullptr;
}

void THangWatcher::Found(unsigned long progress, const std::string& fileName,
                         const std::string& shortName, const char* where) {
    if (page_ == nullptr) return;
    TFound& found = page_->Found;
    found.Sequence.fetch_add(1, std::memory_order_acq_rel);
    found.Progress = progress;
    found.Looked = true;
    PutText(found.FileName, fileName);
    PutText(found.ShortName, shortName);
    PutText(found.Where, where != nullptr ? where : "");
    found.Sequence.fetch_add(1, std::memory_order_release);
}

std::string WatchArguments(HANDLE page) {
    char text[64];
    std::snprintf(text, sizeof text, "%s %llX", WatchSwitch,
                  static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(page)));
    return text;
}

HANDLE ParsePage(const char* text) {
    if (text == nullptr) return nullptr;
    // Past the program's name, quoted or not.
    if (*text == '"') {
        text = std::strchr(text + 1, '"');
        if (text == nullptr) return nullptr;
        ++text;
    } else {
        while (*text != '\0' && *text != ' ' && *text != '\t') ++text;
    }
    while (*text == ' ' || *text == '\t') ++text;
    const std::size_t switchLength = std::strlen(WatchSwitch);
    if (std::strncmp(text, WatchSwitch, switchLength) != 0) return nullptr;
    text += switchLength;
    if (*text != ' ' && *text != '\t') return nullptr;
    while (*text == ' ' || *text == '\t') ++text;
    std::uint64_t value = 0;
    int digits = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*text)) != 0 && digits < 16; ++text, ++digits)
        value = value * 16 + static_cast<std::uint64_t>(
                                 *text <= '9' ? *text - '0' : (*text | 0x20) - 'a' + 10);
    while (*text == ' ' || *text == '\t') ++text;
    if (digits == 0 || *text != '\0') return nullptr;
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

// ---- the watcher's side ----

namespace {

HANDLE HandleOf(std::uint64_t value) {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
}

// A module to name, and where it hangs.
struct TNamed {
    std::string FileName;  // empty: nobody to name
    std::string ShortName;
    std::string Where;
};

class TWatcher {
public:
    explicit TWatcher(const TPage& page)
        : page_(page),
          program_(HandleOf(page.Program)),
          thread_(HandleOf(page.Thread)),
          stop_(HandleOf(page.Stop)),
          appName_(TextOf(page.AppName)) {}

    void Run() {
        const HANDLE ends[] = {program_.Get(), stop_.Get()};
        for (;;) {
            if (WaitForMultipleObjects(2, ends, FALSE, LookEvery) != WAIT_TIMEOUT) return;
            if (!Look()) return;
            // From the end of a look (a question to the frame, a box) to the next.
            lastLook_ = RunningTime();
        }
    }

private:
    // One look at the page; false when the watcher is done.
    bool Look() {
        const ULONGLONG now = RunningTime();
        pluginguard::TBoardCopy call;
        if (!pluginguard::ReadBoard(page_.Calls, call)) return true;
        const unsigned long beats = page_.Beats.load(std::memory_order_relaxed);
        if (now - lastLook_ > LongestGap) {
            // The first look, or the machine slept: everything is measured from here.
            progressSince_ = beatSince_ = now;
            notBefore_ = 0;
        }
        if (call.Progress != progress_) {
            progress_ = call.Progress;
            progressSince_ = now;
            notBefore_ = 0;
        }
        if (beats != beats_) {
            beats_ = beats;
            beatSince_ = now;
        }
        if (!call.InCall() || Frame() == nullptr || now - progressSince_ < HangAfter + Margin ||
            now - beatSince_ < Margin || now < notBefore_ || !Hung())
            return true;
        const TNamed named = Name(call);
        if (named.FileName.empty()) {
            // The program's own code, or nothing to name: looked at again when it moves.
            notBefore_ = ~0ULL;
            return true;
        }
        return AskTheUser(named, call.Progress);
    }

    // True when nothing but a hang explains what the watcher sees: no debugger holds the
    // program, its thread is not held, and the frame does not answer.
    // The frame, once the program has made it.
    HWND Frame() const {
        return reinterpret_cast<HWND>(
            static_cast<std::uintptr_t>(page_.Frame.load(std::memory_order_acquire)));
    }

    bool Hung() const {
        BOOL debugged = FALSE;
        if (!CheckRemoteDebuggerPresent(program_.Get(), &debugged) || debugged) return false;
        if (thread_) {
            const DWORD held = SuspendThread(thread_.Get());
            if (held != static_cast<DWORD>(-1)) ResumeThread(thread_.Get());
            if (held != 0) return false;  // held by another (or not to be looked at)
        }
        DWORD_PTR answer = 0;
        return SendMessageTimeoutA(Frame(), WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK,
                                   AnswerWithin, &answer) == 0 &&
               WaitForSingleObject(program_.Get(), 0) == WAIT_TIMEOUT;
    }

    // What the watch found at this count, if it got so far; else the call on the board.
    TNamed Name(const pluginguard::TBoardCopy& call) const {
        const TFound& found = page_.Found;
        const unsigned long before = found.Sequence.load(std::memory_order_acquire);
        TNamed named;
        const bool looked = found.Looked && found.Progress == call.Progress;
        if (looked) {
            named.FileName = TextOf(found.FileName);
            named.ShortName = TextOf(found.ShortName);
            named.Where = TextOf(found.Where);
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (before % 2 == 0 && found.Sequence.load(std::memory_order_relaxed) == before && looked)
            return named;
        named = TNamed{};
        named.Where = call.Export;
        if (call.Loading[0] != '\0') {
            named.FileName = call.Loading;
        } else {
            const std::uint64_t module = call.Plugin != 0 ? call.Plugin : ModuleAt(call.Entry);
            named.FileName = ModuleFile(module);
        }
        named.ShortName = FileNamePart(named.FileName);
        return named;
    }

    // The module of the program's whose image holds address; 0 for none.
    std::uint64_t ModuleAt(std::uint64_t address) const {
        MEMORY_BASIC_INFORMATION region{};
        if (address == 0 ||
            VirtualQueryEx(program_.Get(), reinterpret_cast<const void*>(static_cast<std::uintptr_t>(address)),
                           &region, sizeof region) == 0 ||
            region.Type != MEM_IMAGE)
            return 0;
        return reinterpret_cast<std::uintptr_t>(region.AllocationBase);
    }

    // The file of a module of the program's, read from outside; empty for none and for the
    // program's own file.
    std::string ModuleFile(std::uint64_t module) const {
        if (module == 0) return {};
        char path[MAX_PATH] = {};
        const HMODULE handle = reinterpret_cast<HMODULE>(static_cast<std::uintptr_t>(module));
        const DWORD length = GetModuleFileNameExA(program_.Get(), handle, path, MAX_PATH);
        char own[MAX_PATH] = {};
        const DWORD ownLength = GetModuleFileNameExA(program_.Get(), nullptr, own, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return {};
        if (ownLength > 0 && SamePath(path, own)) return {};
        return path;
    }

    // The box, and what the user chose; false when the watcher is done.
    bool AskTheUser(const TNamed& named, unsigned long progress) {
        THangBox box;
        box.Caption = appName_;
        box.Text = PluginHangText(named.ShortName, named.FileName);
        box.Frame = IsWindowVisible(Frame()) ? Frame() : nullptr;
        box.Stop = program_.Get();  // the program ended meanwhile
        box.Progress = &page_.Calls.Progress;
        box.ProgressAtShow = progress;
        switch (ShowHangBox(box)) {
        case THangBoxEnd::EndProgram:
            EndProgram(named);
            return false;
        case THangBoxEnd::Stopped: return false;
        case THangBoxEnd::Wait: notBefore_ = RunningTime() + HangAfter; return true;
        case THangBoxEnd::Answered: return true;
        }
        return true;
    }

    // Records the hang and drops the marker of the call that hung (which the next start would
    // otherwise take over as the module's own end), then ends the program: whoever sees it
    // end, the user starting it again, finds the record.
    void EndProgram(const TNamed& named) {
        // Opened while the program runs: the marker it left is its own, not taken over here.
        TPluginFaults faults(appName_);
        if (WaitForSingleObject(program_.Get(), 0) != WAIT_TIMEOUT) return;  // it ended itself
        faults.Record(named.FileName, named.Where, PluginHangCode);
        faults.DropMarker();
        TerminateProcess(program_.Get(), PluginHangExitCode);
        WaitForSingleObject(program_.Get(), 10000);
    }

    const TPage& page_;
    TKernelHandle program_;
    TKernelHandle thread_;
    TKernelHandle stop_;
    std::string appName_;
    ULONGLONG lastLook_ = 0;
    unsigned long progress_ = 0;
    ULONGLONG progressSince_ = 0;
    unsigned long beats_ = 0;
    ULONGLONG beatSince_ = 0;
    ULONGLONG notBefore_ = 0;  // no box before then ("Warten", or nobody to name)
};

}  // namespace

bool ServeIfAsked() {
    const HANDLE mapping = ParsePage(GetCommandLineA());
    if (mapping == nullptr) return false;
    const TKernelHandle owned(mapping);
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sizeof(TPage));
    if (view == nullptr) return true;
    const auto& page = *static_cast<const TPage*>(view);
    if (page.Magic == PageMagic && page.Size == sizeof(TPage) && page.Program != 0 && page.Stop != 0)
        TWatcher(page).Run();
    UnmapViewOfFile(view);
    return true;
}

}  // namespace hangwatcher
