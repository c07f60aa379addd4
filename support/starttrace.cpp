#include "support/starttrace.h"

#include <windows.h>

#include <array>
#include <cstdio>

namespace starttrace {

namespace {

constexpr char Variable[] = "CORVANTA_START_TRACE";
constexpr const char* KindNames[] = {"icons", "check",  "load", "bind", "markers",
                                     "probe", "memory", "hold", "prune"};
static_assert(std::size(KindNames) == static_cast<std::size_t>(TKind::Count));

// The pipe, opened once and closed when the process ends.
struct TDestination {
    HANDLE pipe = INVALID_HANDLE_VALUE;
    bool idlePending = true;
    std::array<std::int64_t, static_cast<std::size_t>(TKind::Count)> sums{};
    std::array<std::int64_t, static_cast<std::size_t>(TKind::Count)> counts{};

    TDestination() {
        char name[MAX_PATH];
        const DWORD n = GetEnvironmentVariableA(Variable, name, sizeof name);
        if (n == 0 || n >= sizeof name) return;
        pipe = CreateFileA(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~TDestination() {
        if (Open()) CloseHandle(pipe);
    }
    TDestination(const TDestination&) = delete;
    TDestination& operator=(const TDestination&) = delete;
    bool Open() const { return pipe != INVALID_HANDLE_VALUE; }
};

TDestination& Destination() {
    static TDestination destination;
    return destination;
}

void Write(const char* text, int length) {
    if (length <= 0) return;
    DWORD written = 0;
    WriteFile(Destination().pipe, text, static_cast<DWORD>(length), &written, nullptr);
}

}  // namespace

bool Enabled() { return Destination().Open(); }

std::int64_t Now() {
    if (!Enabled()) return 0;
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

void Mark(const char* name) {
    if (!Enabled()) return;
    char line[160];
    Write(line, std::snprintf(line, sizeof line, "mark %s %lld\n", name,
                              static_cast<long long>(Now())));
}

void Note(const char* name, std::int64_t value) {
    if (!Enabled()) return;
    char line[160];
    Write(line, std::snprintf(line, sizeof line, "note %s %lld\n", name,
                              static_cast<long long>(value)));
}

TPhase::~TPhase() {
    if (!Enabled()) return;
    char line[160];
    Write(line, std::snprintf(line, sizeof line, "phase %s %lld %lld\n", name_,
                              static_cast<long long>(begin_), static_cast<long long>(Now())));
}

TTally::~TTally() {
    if (!Enabled()) return;
    const auto k = static_cast<std::size_t>(kind_);
    Destination().sums[k] += Now() - begin_;
    ++Destination().counts[k];
}

void Flush() {
    if (!Enabled()) return;
    TDestination& d = Destination();
    for (std::size_t k = 0; k < d.sums.size(); ++k) {
        if (d.counts[k] == 0) continue;
        char line[160];
        Write(line, std::snprintf(line, sizeof line, "sum %s %lld %lld\n", KindNames[k],
                                  static_cast<long long>(d.sums[k]),
                                  static_cast<long long>(d.counts[k])));
        d.sums[k] = 0;
        d.counts[k] = 0;
    }
}

void AwaitIdle() {
    if (Enabled()) Destination().idlePending = true;
}

void IdleReached() {
    if (!Enabled() || !Destination().idlePending) return;
    Destination().idlePending = false;
    Mark("idle");
}

}  // namespace starttrace
