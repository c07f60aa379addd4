// Start-up of the real program with N plug-ins (copies of the sample "Uhr"), timed from the
// process start to the frame shown and idle: its first painting done and its message queue
// empty, the moment the program waits for input.
//
// The program reports its phases when the environment variable CORVANTA_START_TRACE names a
// pipe (base/starttrace.h); this benchmark creates the pipe, starts the program with the
// variable set and reads what it writes. Against it, in the same run, the baseline: the
// program's start with no plug-in plus what a bare program (bench_startup_loader) needs to
// load the same modules by path, look up their six exports and keep them loaded, beyond its
// own process start. Each program run also re-reads the plug-ins as "Plugins neu einlesen"
// does (the frame's own menu command, sent as the menu sends it), which is compared with
// Clear plus ScanFolder of the catalogue on the same folder in this process.
//
//   bench_startup.exe [-r ROUNDS] [-R REREADS] [-t SECONDS] [-p PROGRAM] [-P OTHER] [-n] [-O]
//                     [-v] [N...] [Nd...]
//
// ROUNDS runs of each (default 5), the first REREADS of them with the re-read (default: all),
// each start and each re-read given at most SECONDS (default 600; a run that takes longer is
// counted as that long and marked), PROGRAM instead of ..\bin\Corvanta.exe, N plug-ins
// (default 0 100 500; 0 is always run, for the baseline). -P adds another build of the program
// (an earlier one, say) whose start is run right after the loader in every round too, so that
// both meet the same load and the same baseline; it is not asked to re-read. -n adds, in every
// round before the program's own start, its first start with every module new to it: the
// program's memory of the modules that passed its probe (HKEY_CURRENT_USER, "PluginProbe" below
// its key) is deleted just before, so that it tries each module in a probe process first; the
// program's own starts then meet every module remembered. With -P, the medians of each round's
// ratio against the first other program close the report. Nd: N copies of the same sample
// built to load on demand (its version value "CorvantaLoad" = "OnDemand"); the program is
// started once with them untimed before the rounds, so that it meets them remembered. -O:
// each start of the program is followed by the opening of its first plug-in with a window,
// as its menu entry does (for Nd the first use, which loads it), timed from the command to
// the child window shown and the program idle again.
// The program's per-user key is deleted before the setups are made: each run of the benchmark
// meets stores that hold only what its own starts write.
//
// -S instead measures what the per-user stores cost the start: in each round the program's
// stores (fault records, switches, the probe's memory, below its key) are deleted and the
// program started once untimed (its probe tries the N modules, default 3) and once timed (the
// empty store); then the stores are filled with 10,000 fault records, 10,000 switches and
// 100,000 probe values, all of modules that are gone, and the program is started twice more,
// each timed (the first meets them all; the program drops them at its scan, so the second meets
// what is left). With -P each other program gets the same rounds; ratios against the empty
// store.
//
// On a machine that others share, the load changes from one minute to the next: besides the
// medians of the times, each round's own ratio (its start against its baseline, taken minutes
// apart at most) is given as a median, and the processor time of the processes (user and
// kernel, at idle and at loaded), which waiting for a processor does not lengthen.
#include "catalogue/pluginman.h"

#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char TraceVariable[] = "CORVANTA_START_TRACE";
DWORD RunTimeout = 600000;  // ms for one start or one re-read

double Frequency() {
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    return frequency;
}

long long Ticks() {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

double Ms(long long ticks) { return static_cast<double>(ticks) * 1000.0 / Frequency(); }

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 != 0 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "bench_startup: %s\n", text.c_str());
    std::exit(2);
}

std::string ExeFolder() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, n);
    return folder.substr(0, folder.find_last_of('\\'));
}

std::string LoadAverage() {
    // The host's load, where Wine maps the host's root as drive Z:.
    FILE* f = std::fopen("Z:\\proc\\loadavg", "r");
    if (f == nullptr) return "unknown";
    char text[128] = {};
    if (std::fgets(text, sizeof text, f) == nullptr) text[0] = '\0';
    std::fclose(f);
    std::string s = text;
    // The three averages only.
    size_t end = 0;
    for (int fields = 0; fields < 3 && end != std::string::npos; ++fields)
        end = s.find(' ', end == 0 ? 0 : end + 1);
    return end == std::string::npos ? s : s.substr(0, end);
}

// A program's folder: the programs compared (they take their plug-ins from the folder beside
// them, whatever their own names) and "plugins" with N copies of the sample.
// A setup's count: the number of copies, negative for copies that load on demand.
int Modules(int count) { return std::abs(count); }
std::string Label(int count) {
    return std::to_string(Modules(count)) + (count < 0 ? "d" : "");
}

struct TSetup {
    int count;  // see Modules
    std::string folder;
    int programs;
    std::string Plugins() const { return folder + "\\plugins"; }
    std::string Exe(int program) const {
        return folder + "\\Corvanta" + (program == 0 ? "" : "-" + std::to_string(program)) + ".exe";
    }
};

TSetup MakeSetup(const std::vector<std::string>& programs, const std::string& sample,
                 const std::string& onDemandSample, int count) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    TSetup setup{count,
                 std::string(temp) + "cvstart-" + std::to_string(GetCurrentProcessId()) + "-" +
                     Label(count),
                 static_cast<int>(programs.size())};
    CreateDirectoryA(setup.folder.c_str(), nullptr);
    CreateDirectoryA(setup.Plugins().c_str(), nullptr);
    for (int k = 0; k < setup.programs; ++k)
        if (!CopyFileA(programs[k].c_str(), setup.Exe(k).c_str(), FALSE))
            Fail("cannot copy " + programs[k]);
    for (int i = 0; i < Modules(count); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "\\Uhr%04d.cvp", i);
        const std::string& from = count < 0 ? onDemandSample : sample;
        if (!CopyFileA(from.c_str(), (setup.Plugins() + name).c_str(), FALSE))
            Fail("cannot copy " + from);
    }
    return setup;
}

void RemoveSetup(const TSetup& setup) {
    WIN32_FIND_DATAA fd;
    const HANDLE h = FindFirstFileA((setup.Plugins() + "\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do DeleteFileA((setup.Plugins() + "\\" + fd.cFileName).c_str());
        while (FindNextFileA(h, &fd));
        FindClose(h);
    }
    RemoveDirectoryA(setup.Plugins().c_str());
    for (int k = 0; k < setup.programs; ++k) DeleteFileA(setup.Exe(k).c_str());
    RemoveDirectoryA(setup.folder.c_str());
}

// One line of the trace: kind ("phase", "sum", "mark", "note"), name, and one or two numbers.
struct TRecord {
    std::string kind, name;
    long long a = 0, b = 0;
};

std::optional<TRecord> Parse(const std::string& line) {
    // The name may hold blanks: the numbers are the last one or two words.
    const size_t kindEnd = line.find(' ');
    if (kindEnd == std::string::npos) return std::nullopt;
    TRecord r;
    r.kind = line.substr(0, kindEnd);
    const int numbers = r.kind == "phase" || r.kind == "sum" ? 2 : 1;
    size_t end = line.size();
    std::vector<long long> values;
    for (int i = 0; i < numbers; ++i) {
        const size_t space = line.rfind(' ', end - 1);
        if (space == std::string::npos || space < kindEnd) return std::nullopt;
        values.insert(values.begin(), std::atoll(line.substr(space + 1, end - space - 1).c_str()));
        end = space;
    }
    r.name = line.substr(kindEnd + 1, end - kindEnd - 1);
    r.a = values[0];
    if (numbers == 2) r.b = values[1];
    return r;
}

// The server end of the trace pipe, read with overlapped I/O so that a program that dies or
// hangs ends the wait.
class TTracePipe {
public:
    explicit TTracePipe(const std::string& name) : name_(name) {
        pipe_ = CreateNamedPipeA(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 1 << 16,
                                 0, nullptr);
        if (pipe_ == INVALID_HANDLE_VALUE) Fail("cannot create the pipe " + name);
        overlapped_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (ConnectNamedPipe(pipe_, &overlapped_)) {
            Connected();
        } else if (GetLastError() == ERROR_PIPE_CONNECTED) {
            Connected();
        } else if (GetLastError() != ERROR_IO_PENDING) {
            Fail("cannot wait on the pipe " + name);
        }
    }
    ~TTracePipe() {
        if (pending_) {
            CancelIo(pipe_);
            DWORD n;
            GetOverlappedResult(pipe_, &overlapped_, &n, TRUE);
        }
        CloseHandle(overlapped_.hEvent);
        CloseHandle(pipe_);
    }
    TTracePipe(const TTracePipe&) = delete;
    TTracePipe& operator=(const TTracePipe&) = delete;

    const std::vector<TRecord>& Records() const { return records_; }

    // Reads until a record "mark <name>" has come for the count-th time; false when the
    // process ended, the pipe broke or the time ran out first.
    bool WaitForMark(const char* name, int count, HANDLE process, DWORD timeout) {
        const long long deadline = Ticks() + static_cast<long long>(timeout * Frequency() / 1000);
        while (Marks(name) < count) {
            if (broken_) return false;
            const long long left = deadline - Ticks();
            if (left <= 0) return false;
            const HANDLE waits[] = {overlapped_.hEvent, process};
            const DWORD w = WaitForMultipleObjects(
                process != nullptr ? 2 : 1, waits, FALSE, static_cast<DWORD>(Ms(left)) + 1);
            if (w == WAIT_OBJECT_0) {
                Completed();
            } else if (w == WAIT_OBJECT_0 + 1) {
                // The process is gone: whatever it wrote is still in the pipe.
                process = nullptr;
            } else if (w == WAIT_TIMEOUT) {
                return false;
            }
        }
        return true;
    }

    // The first mark of that name, counting from the first record at index from.
    std::optional<long long> Mark(const std::string& name, size_t from = 0) const {
        for (size_t i = from; i < records_.size(); ++i)
            if (records_[i].kind == "mark" && records_[i].name == name) return records_[i].a;
        return std::nullopt;
    }
    std::optional<long long> Note(const std::string& name) const {
        for (const TRecord& r : records_)
            if (r.kind == "note" && r.name == name) return r.a;
        return std::nullopt;
    }

private:
    int Marks(const char* name) const {
        return static_cast<int>(std::count_if(records_.begin(), records_.end(), [&](const TRecord& r) {
            return r.kind == "mark" && r.name == name;
        }));
    }
    void Connected() {
        connected_ = true;
        StartRead();
    }
    void StartRead() {
        pending_ = false;
        for (;;) {
            ResetEvent(overlapped_.hEvent);
            DWORD n = 0;
            if (ReadFile(pipe_, buffer_, sizeof buffer_, &n, &overlapped_)) {
                Take(n);
                continue;
            }
            const DWORD error = GetLastError();
            if (error == ERROR_IO_PENDING) {
                pending_ = true;
                return;
            }
            broken_ = true;  // the writer closed its end
            return;
        }
    }
    void Completed() {
        DWORD n = 0;
        const BOOL ok = GetOverlappedResult(pipe_, &overlapped_, &n, FALSE);
        pending_ = false;
        if (!connected_) {
            if (!ok) Fail("the pipe was not connected");
            Connected();
            return;
        }
        if (!ok) {
            broken_ = true;
            return;
        }
        Take(n);
        StartRead();
    }
    void Take(DWORD n) {
        text_.append(buffer_, n);
        size_t newline;
        while ((newline = text_.find('\n')) != std::string::npos) {
            if (auto r = Parse(text_.substr(0, newline))) records_.push_back(*r);
            text_.erase(0, newline + 1);
        }
    }

    std::string name_;
    HANDLE pipe_ = INVALID_HANDLE_VALUE;
    OVERLAPPED overlapped_{};
    bool connected_ = false;
    bool pending_ = true;
    bool broken_ = false;
    char buffer_[4096];
    std::string text_;
    std::vector<TRecord> records_;
};

// A started process with the trace variable naming a fresh pipe.
class TTracedProcess {
public:
    TTracedProcess(const std::string& exe, const std::string& arguments, const std::string& folder)
        : pipe_(NewPipeName()) {
        SetEnvironmentVariableA(TraceVariable, pipeName_.c_str());
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        std::string commandLine = "\"" + exe + "\"" + (arguments.empty() ? "" : " " + arguments);
        started_ = Ticks();
        const BOOL ok = CreateProcessA(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                       0, nullptr, folder.c_str(), &startup, &info_);
        SetEnvironmentVariableA(TraceVariable, nullptr);
        if (!ok) Fail("cannot start " + exe + ": error " + std::to_string(GetLastError()));
    }
    ~TTracedProcess() {
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(info_.hProcess, 99);
            WaitForSingleObject(info_.hProcess, 30000);
        }
        CloseHandle(info_.hProcess);
        CloseHandle(info_.hThread);
    }
    TTracedProcess(const TTracedProcess&) = delete;
    TTracedProcess& operator=(const TTracedProcess&) = delete;

    TTracePipe& Pipe() { return pipe_; }
    HANDLE Process() const { return info_.hProcess; }
    long long Started() const { return started_; }
    // Waits for the end of the process; false after the time-out.
    bool WaitForExit(DWORD timeout) {
        return WaitForSingleObject(info_.hProcess, timeout) == WAIT_OBJECT_0;
    }

private:
    std::string NewPipeName() {
        static int serial = 0;
        pipeName_ = "\\\\.\\pipe\\corvanta-start-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(++serial);
        return pipeName_;
    }

    std::string pipeName_;
    TTracePipe pipe_;
    PROCESS_INFORMATION info_{};
    long long started_ = 0;
};

// Processor time (user and kernel) a process has used so far, in ms; 0 when unknown.
double CpuMs(HANDLE process) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    const auto value = [](const FILETIME& t) {
        return (static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    return static_cast<double>(value(kernel) + value(user)) / 10000.0;
}

// What one run of the program gave, in ms.
struct TProgramRun {
    double cpu = 0;  // processor time of the process when it became idle
    std::map<std::string, double> start;   // phases of the start, "total" to idle
    std::map<std::string, double> reload;  // phases of the re-read, "total" to idle
    bool reloadTimedOut = false;
    double open = 0;  // -O: from the command to the window, ms; 0 when not opened
};

// The phases shown, in the order of the program's start.
// Indented: the parts of "scan and binding" (the header check, the catalogue from the memory
// of the modules' answers, holding the files from their check to their load, loading the
// libraries, binding their exports, the fault markers, the probe, dropping what the stores
// keep of modules that are gone) that the program adds up.
const char* const StartPhases[] = {
    "to WinMain", "application", "frame (rest)", "maker libraries", "scan and binding",
    "  check",    "  memory",    "  hold",       "  load",          "  bind",  "  markers",
    "  probe",    "  prune",     "icons",
    "tree",       "module",      "help",         "ModulMenu",       "MHelpMenu",
    "InitPlugin", "layout",      "show and paint", "total"};
const char* const ReloadPhases[] = {"delete", "clear",     "scan and binding", "  check",
                                    "  memory", "  hold",  "  load",           "  bind",
                                    "  markers", "  probe", "  prune",         "icons",
                                    "InitPlugin", "tree",  "module",           "help",
                                    "ModulMenu",  "MHelpMenu", "paint",        "total"};

// The phases recorded from index from on (up to the next "mark reload", or the end).
std::map<std::string, double> Phases(const std::vector<TRecord>& records, size_t from, size_t to) {
    std::map<std::string, double> phases;
    double iconsInScan = 0;  // the icons tallied while the scan ran, not the views' own phase
    for (size_t i = from; i < to; ++i) {
        const TRecord& r = records[i];
        if (r.kind == "phase") phases[r.name] += Ms(r.b - r.a);
        if (r.kind == "sum") phases[r.name == "icons" ? r.name : "  " + r.name] += Ms(r.a);
        if (r.kind == "sum" && r.name == "icons") iconsInScan += Ms(r.a);
    }
    if (phases.count("scan")) {
        phases["scan and binding"] = phases["scan"] - iconsInScan;
        phases.erase("scan");
    }
    return phases;
}

// Deletes the program's memory of the modules that passed its probe: every module is new to it.
void ForgetProbedModules() {
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Brosvik Software\\BV Corvanta\\PluginProbe");
}

// Opens the first plug-in with a window as its menu entry does, and waits for the program to
// be idle with the child window shown; ms from the command, or nullopt when it did not come.
std::optional<double> OpenFirstPlugin(TTracePipe& pipe, HANDLE process, HWND frame, int idles) {
    const auto command = pipe.Note("open");
    const HWND client = FindWindowExA(frame, nullptr, "MDICLIENT", nullptr);
    if (!command || client == nullptr) return std::nullopt;
    const size_t before = pipe.Records().size();
    const long long sent = Ticks();
    PostMessageA(frame, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(*command), 0), 0);
    if (!pipe.WaitForMark("idle", idles + 1, process, RunTimeout)) return std::nullopt;
    const auto again = pipe.Mark("idle", before);
    if (!again || GetWindow(client, GW_CHILD) == nullptr) return std::nullopt;
    return Ms(*again - sent);
}

bool OpenEach = false;  // -O

std::optional<TProgramRun> RunProgram(const TSetup& setup, int program, bool reload,
                                      bool verbose) {
    TTracedProcess process(setup.Exe(program), "", setup.folder);
    TTracePipe& pipe = process.Pipe();
    if (!pipe.WaitForMark("idle", 1, process.Process(), RunTimeout)) {
        std::fprintf(stderr, "  the program with %s plug-ins did not become idle\n",
                     Label(setup.count).c_str());
        return std::nullopt;
    }
    TProgramRun run;
    run.cpu = CpuMs(process.Process());
    const std::vector<TRecord>& records = pipe.Records();
    const long long idle = *pipe.Mark("idle");
    run.start = Phases(records, 0, records.size());
    run.start["to WinMain"] = Ms(*pipe.Mark("main") - process.Started());
    run.start["total"] = Ms(idle - process.Started());
    double inFrame = 0;
    for (const char* p : {"maker libraries", "scan and binding", "icons", "tree", "module", "help",
                          "ModulMenu", "MHelpMenu"})
        inFrame += run.start[p];
    run.start["frame (rest)"] = run.start["frame"] - inFrame;
    long long layoutEnd = 0;
    for (const TRecord& r : records)
        if (r.kind == "phase" && r.name == "layout") layoutEnd = r.b;
    run.start["show and paint"] = Ms(idle - layoutEnd);

    const auto frame = reinterpret_cast<HWND>(static_cast<INT_PTR>(pipe.Note("frame").value_or(0)));
    int idles = 1;
    if (OpenEach && program == 0 && setup.count != 0) {
        const auto opened = OpenFirstPlugin(pipe, process.Process(), frame, idles++);
        if (!opened) std::fprintf(stderr, "  no window of the first plug-in came\n");
        run.open = opened.value_or(0);
    }
    if (reload) {
        const size_t before = records.size();
        const auto command = static_cast<WORD>(pipe.Note("reload").value_or(0));
        const long long sent = Ticks();
        PostMessageA(frame, WM_COMMAND, MAKEWPARAM(command, 0), 0);
        if (pipe.WaitForMark("idle", idles + 1, process.Process(), RunTimeout)) {
            const std::vector<TRecord>& all = pipe.Records();
            const long long again = *pipe.Mark("idle", before);
            run.reload = Phases(all, before, all.size());
            run.reload["total"] = Ms(again - sent);
            long long lastPhase = 0;
            for (size_t i = before; i < all.size(); ++i)
                if (all[i].kind == "phase") lastPhase = std::max(lastPhase, all[i].b);
            run.reload["paint"] = Ms(again - lastPhase);
        } else {
            // Counted as the time-out: the median is then a lower bound, and marked so.
            std::fprintf(stderr, "  re-reading %s plug-ins took more than %lu s\n",
                         Label(setup.count).c_str(), RunTimeout / 1000);
            const std::vector<TRecord>& all = pipe.Records();
            run.reload = Phases(all, before, all.size());
            run.reload["total"] = RunTimeout;
            run.reloadTimedOut = true;
        }
    }
    PostMessageA(frame, WM_CLOSE, 0, 0);
    if (!process.WaitForExit(120000)) std::fprintf(stderr, "  the program did not close\n");
    if (verbose) {
        std::printf("  program %d N=%s: start %.0f ms (cpu %.0f)", program,
                    Label(setup.count).c_str(), run.start["total"], run.cpu);
        if (run.open > 0) std::printf(", open %.0f ms", run.open);
        if (reload)
            std::printf(", re-read %s%.0f ms", run.reloadTimedOut ? ">" : "", run.reload["total"]);
        std::printf("\n");
    }
    return run;
}

// Loading and holding the modules in a bare program: ms from its process start to all loaded,
// and its processor time then (it waits, holding them, until it is ended here).
struct TLoaderRun {
    double ms = 0, cpu = 0;
};

std::optional<TLoaderRun> RunLoader(const std::string& loader, const TSetup& setup, bool verbose) {
    TTracedProcess process(loader, "\"" + setup.Plugins() + "\"", setup.folder);
    if (!process.Pipe().WaitForMark("loaded", 1, process.Process(), RunTimeout)) {
        std::fprintf(stderr, "  the loader with %d modules did not finish\n", Modules(setup.count));
        return std::nullopt;
    }
    TLoaderRun run{Ms(*process.Pipe().Mark("loaded") - process.Started()), CpuMs(process.Process())};
    if (verbose)
        std::printf("  loader    N=%s: %.0f ms (cpu %.0f)\n", Label(setup.count).c_str(), run.ms,
                    run.cpu);
    return run;  // the process is ended with its object
}

// Clear plus ScanFolder of a catalogue over the same folder, in this process (ms).
std::vector<double> CatalogueReread(const TSetup& setup, int rounds) {
    const CvpApplication application{sizeof(CvpApplication), nullptr, nullptr,
                                     GetModuleHandleA(nullptr), "BV Corvanta"};
    const CvpScreen screen{sizeof(CvpScreen), 96, 1280, 1024, {0, 0, 1280, 1024}, {0, 0, 1280, 994}};
    TPluginManager manager(setup.Plugins(), &application,
                           &screen);
    manager.ScanFolder();
    std::vector<double> times;
    for (int i = 0; i < rounds; ++i) {
        const long long begin = Ticks();
        manager.Clear();
        manager.ScanFolder();
        times.push_back(Ms(Ticks() - begin));
        if (manager.Count() != Modules(setup.count)) Fail("the catalogue missed modules");
    }
    manager.Clear();
    return times;
}

std::string Cell(double value, int decimals = 0) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace

// The per-user stores of the program, below HKEY_CURRENT_USER.
constexpr char StoresKey[] = "Software\\Brosvik Software\\BV Corvanta";

void DeleteStores() {
    for (const char* store : {"PluginFaults", "PluginProbe"})
        RegDeleteTreeA(HKEY_CURRENT_USER, (std::string(StoresKey) + "\\" + store).c_str());
}

std::uint32_t Fnv(const std::string& text, std::uint32_t hash = 2166136261u) {
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 16777619u;
    }
    return hash;
}

void SetString(HKEY key, const char* name, const std::string& value) {
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>(value.size() + 1));
}

// Fills the stores as the program writes them: records, switches and probe values of modules
// in a folder that does not exist (gone, on a drive that is there).
void FillStores(const std::string& folder, int records, int switches, int probeValues) {
    const std::string gone = folder + "\\gone\\";
    const auto module = [&](const char* kind, int i) {
        char name[48];
        std::snprintf(name, sizeof name, "%s%06d.cvp", kind, i);
        std::string path = gone + name;
        for (char& c : path)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return path;
    };
    const auto keyName = [](const std::string& path) {
        char name[16];
        std::snprintf(name, sizeof name, "%08X", static_cast<unsigned>(Fnv(path)));
        return std::string(name);
    };
    const std::string faults = std::string(StoresKey) + "\\PluginFaults";
    for (int i = 0; i < records; ++i) {
        const std::string path = module("fault", i);
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, (faults + "\\" + keyName(path)).c_str(), 0, nullptr,
                            0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
            Fail("cannot write a fault record");
        SetString(key, "Module", path);
        SetString(key, "Where", "DllMain");
        SetString(key, "Time", "2026-12-01 10:00:00");
        const DWORD code = 0xC0000005, count = 1, probe = 1;
        RegSetValueExA(key, "Code", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&code), 4);
        RegSetValueExA(key, "Count", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), 4);
        SetString(key, "Size", "12345");
        SetString(key, "WriteTime", "133000000000000000");
        RegSetValueExA(key, "Probe", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&probe), 4);
        RegCloseKey(key);
    }
    HKEY disabled = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, (faults + "\\Disabled").c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &disabled, nullptr) != ERROR_SUCCESS)
        Fail("cannot write the switches");
    for (int i = 0; i < switches; ++i) {
        const std::string path = module("off", i);
        SetString(disabled, keyName(path).c_str(), path);
    }
    RegCloseKey(disabled);
    HKEY memory = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, (std::string(StoresKey) + "\\PluginProbe").c_str(), 0,
                        nullptr, 0, KEY_ALL_ACCESS, nullptr, &memory, nullptr) != ERROR_SUCCESS)
        Fail("cannot write the probe's memory");
    for (int i = 0; i < probeValues; ++i) {
        const std::string path = module("passed", i);
        // "CVPR", version 1, this processor, size, write time, FNV-1a over name and record.
        std::vector<BYTE> data = {'C', 'V', 'P', 'R', 1, 0};
        const auto put = [&](std::uint64_t value, int bytes) {
            for (int b = 0; b < bytes; ++b) data.push_back(static_cast<BYTE>(value >> (8 * b)));
        };
        put(IMAGE_FILE_MACHINE_AMD64, 2);
        put(12345, 8);
        put(133000000000000000ull, 8);
        std::uint32_t sum = Fnv(path);
        for (const BYTE b : data) {
            sum ^= b;
            sum *= 16777619u;
        }
        put(sum, 4);
        RegSetValueExA(memory, path.c_str(), 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size()));
    }
    RegCloseKey(memory);
}

int StoresBench(const std::vector<std::string>& programs, const std::string& sample, int count,
                int rounds, bool verbose) {
    const TSetup setup = MakeSetup(programs, sample, sample, count);
    std::printf("The start with the stores empty and with 10,000 fault records, 10,000 switches "
                "and 100,000 probe values\nof modules that are gone; %d plug-ins, medians of %d "
                "rounds (ms).\n", count, rounds);
    for (size_t k = 0; k < programs.size(); ++k) std::printf("  program %zu: %s\n", k, programs[k].c_str());
    std::printf("Load average at the start: %s\n", LoadAverage().c_str());
    std::fflush(stdout);
    const int programCount = static_cast<int>(programs.size());
    // [program] -> {empty, filled first, filled second} per round.
    std::vector<std::vector<double>> empty(programs.size()), first(programs.size()), second(programs.size());
    std::vector<double> fill;
    const auto start = [&](int k) {
        const auto run = RunProgram(setup, k, false, verbose);
        if (!run) Fail("a run failed");
        return run->start.at("total");
    };
    for (int round = 0; round < rounds; ++round) {
        for (int k = 0; k < programCount; ++k) {
            DeleteStores();
            start(k);
            empty[k].push_back(start(k));
            const long long filling = Ticks();
            FillStores(setup.folder, 10000, 10000, 100000);
            fill.push_back(Ms(Ticks() - filling));
            first[k].push_back(start(k));
            second[k].push_back(start(k));
        }
        std::fflush(stdout);
    }
    DeleteStores();
    std::printf("\n%-9s %9s %14s %7s %14s %7s\n", "program", "empty", "filled, 1st", "ratio",
                "filled, 2nd", "ratio");
    for (int k = 0; k < programCount; ++k) {
        std::vector<double> r1, r2;
        for (int r = 0; r < rounds; ++r) {
            r1.push_back(first[k][r] / empty[k][r]);
            r2.push_back(second[k][r] / empty[k][r]);
        }
        std::printf("%-9d %9.0f %14.0f %7.2f %14.0f %7.2f\n", k, Median(empty[k]),
                    Median(first[k]), Median(r1), Median(second[k]), Median(r2));
    }
    std::printf("(filling the stores took %.0f ms, median)\nLoad average at the end: %s\n",
                Median(fill), LoadAverage().c_str());
    RemoveSetup(setup);
    return 0;
}

int main(int argc, char** argv) {
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    int rounds = 5;
    int rereads = -1;
    bool verbose = false;
    bool firstStarts = false;
    bool stores = false;
    std::string program;
    std::vector<std::string> others;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-r") == 0 && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "-R") == 0 && i + 1 < argc) {
            rereads = std::max(0, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "-t") == 0 && i + 1 < argc) {
            RunTimeout = static_cast<DWORD>(std::max(1, std::atoi(argv[++i]))) * 1000;
        } else if (std::strcmp(argv[i], "-p") == 0 && i + 1 < argc) {
            program = argv[++i];
        } else if (std::strcmp(argv[i], "-P") == 0 && i + 1 < argc) {
            others.push_back(argv[++i]);
        } else if (std::strcmp(argv[i], "-v") == 0) {
            verbose = true;
        } else if (std::strcmp(argv[i], "-n") == 0) {
            firstStarts = true;
        } else if (std::strcmp(argv[i], "-S") == 0) {
            stores = true;
        } else if (std::strcmp(argv[i], "-O") == 0) {
            OpenEach = true;
        } else {
            const int n = std::atoi(argv[i]);
            // "500d": copies that load on demand.
            counts.push_back(std::strchr(argv[i], 'd') != nullptr ? -n : n);
        }
    }
    if (stores) {
        const std::string here = ExeFolder();
        if (program.empty()) program = here + "\\..\\bin\\Corvanta.exe";
        std::vector<std::string> programs{program};
        programs.insert(programs.end(), others.begin(), others.end());
        return StoresBench(programs, here + "\\..\\bin\\plugins\\Uhr.cvp",
                           counts.empty() ? 3 : counts.front(), rounds, verbose);
    }
    if (counts.empty()) counts = {0, 100, 500};
    if (std::find(counts.begin(), counts.end(), 0) == counts.end()) counts.insert(counts.begin(), 0);
    // By the number of copies, those loaded at the start before those on demand.
    std::sort(counts.begin(), counts.end(), [](int a, int b) {
        return std::make_pair(Modules(a), a < 0) < std::make_pair(Modules(b), b < 0);
    });
    if (rereads < 0 || rereads > rounds) rereads = rounds;

    const std::string here = ExeFolder();
    if (program.empty()) program = here + "\\..\\bin\\Corvanta.exe";
    std::vector<std::string> programs{program};  // 0: the program; then the others
    programs.insert(programs.end(), others.begin(), others.end());
    // With -n, the last: the program again, every module new to it.
    const int firstStart = firstStarts ? static_cast<int>(programs.size()) : -1;
    if (firstStarts) programs.push_back(program);
    const std::string sample = here + "\\..\\bin\\plugins\\Uhr.cvp";
    const std::string onDemandSample = here + "\\UhrBeiBedarf.cvp";
    const std::string loader = here + "\\bench_startup_loader.exe";
    std::printf("Start-up to idle with N copies of \"Uhr\"; medians of %d runs (the re-read: of "
                "%d).\n", rounds, rereads);
    for (size_t k = 0; k < programs.size(); ++k)
        std::printf("  program %zu: %s%s\n", k, programs[k].c_str(),
                    static_cast<int>(k) == firstStart ? " (first start: every module new)" : "");
    std::printf("Load average at the start: %s\n", LoadAverage().c_str());
    std::fflush(stdout);

    // Every run of the benchmark meets the same stores: none of earlier runs, whose setups are
    // gone, and none of the program's own settings.
    RegDeleteTreeA(HKEY_CURRENT_USER, StoresKey);
    std::vector<TSetup> setups;
    for (int count : counts) setups.push_back(MakeSetup(programs, sample, onDemandSample, count));
    // The copies on demand met once, so that the timed starts meet them remembered.
    for (const TSetup& setup : setups)
        if (setup.count < 0)
            for (int k = 0; k < static_cast<int>(programs.size()); ++k)
                if (k != firstStart && !RunProgram(setup, k, false, verbose)) Fail("a run failed");

    const int programCount = static_cast<int>(programs.size());
    // [program][N] -> runs, one a round; loader runs [N], one a round.
    std::vector<std::map<int, std::vector<TProgramRun>>> programRuns(programs.size());
    std::map<int, std::vector<TLoaderRun>> loaderRuns;
    std::map<int, int> reloadTimeouts;
    // Each program run follows the loader's run on the same files, which are then cached.
    for (int round = 0; round < rounds; ++round) {
        if (verbose) std::printf("round %d\n", round + 1);
        for (const TSetup& setup : setups) {
            const auto loaded = RunLoader(loader, setup, verbose);
            if (!loaded) Fail("a run failed");
            loaderRuns[setup.count].push_back(*loaded);
            // The first start before the program's own, which then meets every module
            // remembered.
            std::vector<int> order;
            if (firstStart >= 0) order.push_back(firstStart);
            for (int k = 0; k < programCount; ++k)
                if (k != firstStart) order.push_back(k);
            for (const int k : order) {
                const bool reread = k == 0 && setup.count != 0 && round < rereads;
                if (k == firstStart) ForgetProbedModules();
                const auto run = RunProgram(setup, k, reread, verbose);
                if (!run) Fail("a run failed");
                programRuns[k][setup.count].push_back(*run);
                if (k == 0 && run->reloadTimedOut) ++reloadTimeouts[setup.count];
            }
        }
        std::fflush(stdout);
    }

    const auto median = [](const std::vector<TProgramRun>& runs, const char* phase, bool reload) {
        std::vector<double> values;
        for (const TProgramRun& r : runs) {
            if (reload && r.reload.empty()) continue;
            const auto& phases = reload ? r.reload : r.start;
            const auto it = phases.find(phase);
            values.push_back(it != phases.end() ? it->second : 0);
        }
        return Median(values);
    };
    const auto loaderMedian = [&](int count, bool cpu) {
        std::vector<double> values;
        for (const TLoaderRun& r : loaderRuns[count]) values.push_back(cpu ? r.cpu : r.ms);
        return Median(values);
    };

    for (int k = 0; k < programCount; ++k) {
        auto& runs = programRuns[static_cast<size_t>(k)];
        std::printf("\nProgram %d: start-up to idle (ms). baseline = the program with 0 plug-ins "
                    "+ (loader with N - loader with 0)\n", k);
        std::printf("%5s %9s %9s %7s %11s | %11s %11s | %9s %9s %7s %11s\n", "N", "program",
                    "baseline", "ratio", "own ms/pl.", "round ratio", "round ms/pl", "cpu prog",
                    "cpu base", "ratio", "own ms/pl.");
        std::map<int, double> own, ownRound, ownCpu;
        for (int count : counts) {
            const double p = median(runs[count], "total", false);
            const double baseline = median(runs[0], "total", false) + loaderMedian(count, false) -
                                    loaderMedian(0, false);
            std::vector<double> pc, ratios, perPlugin;
            for (size_t r = 0; r < runs[count].size(); ++r) {
                const double b = runs[0][r].start.at("total") + loaderRuns[count][r].ms -
                                 loaderRuns[0][r].ms;
                const double t = runs[count][r].start.at("total");
                ratios.push_back(t / b);
                if (count != 0) perPlugin.push_back((t - b) / Modules(count));
                pc.push_back(runs[count][r].cpu);
            }
            std::vector<double> pc0;
            for (const TProgramRun& r : runs[0]) pc0.push_back(r.cpu);
            const double cpu = Median(pc);
            const double cpuBase = Median(pc0) + loaderMedian(count, true) - loaderMedian(0, true);
            std::string o = "-", orr = "-", oc = "-";
            if (count != 0) {
                own[count] = (p - baseline) / Modules(count);
                ownRound[count] = Median(perPlugin);
                ownCpu[count] = (cpu - cpuBase) / Modules(count);
                o = Cell(own[count], 2);
                orr = Cell(ownRound[count], 2);
                oc = Cell(ownCpu[count], 2);
            }
            std::printf("%5s %9.0f %9.0f %7.2f %11s | %11.2f %11s | %9.0f %9.0f %7.2f %11s\n",
                        Label(count).c_str(), p, baseline, p / baseline, o.c_str(), Median(ratios), orr.c_str(),
                        cpu, cpuBase, cpuBase > 0 ? cpu / cpuBase : 0.0, oc.c_str());
        }
        // Of the copies loaded at the start.
        std::erase_if(own, [](const auto& entry) { return entry.first < 0; });
        if (own.size() >= 2) {
            const int first = own.begin()->first, last = std::prev(own.end())->first;
            std::printf("own cost per plug-in at N=%d / at N=%d: %.2f (rounds: %.2f, cpu: %.2f)\n",
                        last, first, own[last] / own[first], ownRound[last] / ownRound[first],
                        ownCpu[last] / ownCpu[first]);
        }
        std::printf("\nProgram %d: phases of the start (ms, medians):\n%-18s", k, "phase");
        for (int count : counts) std::printf(" %9s", ("N=" + Label(count)).c_str());
        std::printf("\n");
        for (const char* phase : StartPhases) {
            std::printf("%-18s", phase);
            for (int count : counts) std::printf(" %9.1f", median(runs[count], phase, false));
            std::printf("\n");
        }
    }
    if (programCount - (firstStart >= 0 ? 1 : 0) > 1) {
        std::printf("\nStart-up against program 1 (medians of each round's ratio):\n%5s", "N");
        for (int k = 0; k < programCount; ++k)
            if (k != 1) std::printf(" %11s", ("program " + std::to_string(k)).c_str());
        std::printf("\n");
        for (int count : counts) {
            std::printf("%5s", Label(count).c_str());
            for (int k = 0; k < programCount; ++k) {
                if (k == 1) continue;
                std::vector<double> ratios;
                const auto& mine = programRuns[static_cast<size_t>(k)][count];
                const auto& theirs = programRuns[1][count];
                for (size_t r = 0; r < mine.size() && r < theirs.size(); ++r)
                    ratios.push_back(mine[r].start.at("total") / theirs[r].start.at("total"));
                std::printf(" %11.2f", Median(ratios));
            }
            std::printf("\n");
        }
    }
    std::printf("\nloader (ms, medians):");
    for (int count : counts)
        std::printf("  N=%s %.0f (cpu %.0f)", Label(count).c_str(), loaderMedian(count, false),
                    loaderMedian(count, true));
    std::printf("\n");

    if (rereads > 0) {
        auto& runs = programRuns[0];
        std::printf("\nProgram 0: \"Plugins neu einlesen\" to idle (ms, medians), against Clear + "
                    "ScanFolder of the\ncatalogue on the same folder in the benchmark's process:\n");
        std::printf("%5s %9s %14s %7s\n", "N", "re-read", "Clear+Scan", "ratio");
        for (const TSetup& setup : setups) {
            if (setup.count == 0) continue;
            const double reference = Median(CatalogueReread(setup, rereads));
            const double r = median(runs[setup.count], "total", true);
            const std::string bound = reloadTimeouts[setup.count] > 0 ? ">" : "";
            std::printf("%5s %9s %14.0f %7s\n", Label(setup.count).c_str(), (bound + Cell(r)).c_str(), reference,
                        (bound + Cell(r / reference, 2)).c_str());
        }
        std::printf("\nProgram 0: phases of the re-read (ms, medians):\n%-18s", "phase");
        for (int count : counts)
            if (count != 0) std::printf(" %9s", ("N=" + Label(count)).c_str());
        std::printf("\n");
        for (const char* phase : ReloadPhases) {
            std::printf("%-18s", phase);
            for (int count : counts)
                if (count != 0) std::printf(" %9.1f", median(runs[count], phase, true));
            std::printf("\n");
        }
    }
    if (OpenEach) {
        std::printf("\nProgram 0: from the command that opens the first plug-in to its window "
                    "shown and the\nprogram idle (ms, medians; for Nd its first use):\n");
        for (int count : counts) {
            if (count == 0) continue;
            std::vector<double> opens;
            for (const TProgramRun& r : programRuns[0][count])
                if (r.open > 0) opens.push_back(r.open);
            std::printf("  N=%s %.1f (%zu runs)\n", Label(count).c_str(), Median(opens),
                        opens.size());
        }
    }
    std::printf("\nLoad average at the end: %s\n", LoadAverage().c_str());

    for (const TSetup& setup : setups) RemoveSetup(setup);
    return 0;
}
