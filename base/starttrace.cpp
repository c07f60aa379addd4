#include "base/starttrace.h"

#include "base/handles.h"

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
    TFileHandle pipe;
    bool idlePending = true;
    std::array<std::int64_t, static_cast<std::size_t>(TKind::Count)> sums{};
    std::array<std::int64_t, static_cast<std::size_t>(TKind::Count)> counts{};

    TDestination() {
        char name[MAX_PATH];
        const DWORD n = GetEnvironmentVariableA(Variable, name, sizeof name);
        if (n == 0 || n >= sizeof name) return;
        pipe.Reset(CreateFileA(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    }
    bool Open() const { return static_cast<bool>(pipe); }
};

TDestination& Destination() {
    static TDestination destination;
    return destination;
}

void Write(const char* text, int length) {
    if (length <= 0) return;
    DWORD written = 0;
    WriteFile(Destination().pipe.Get(), text, static_cast<DWORD>(length), &written, nullptr);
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

namespace {

// The performance counter's ticks per second, read once.
std::int64_t CounterFrequency() {
    static const std::int64_t frequency = [] {
        LARGE_INTEGER f{};
        QueryPerformanceFrequency(&f);
        return f.QuadPart > 0 ? static_cast<std::int64_t>(f.QuadPart) : 1;
    }();
    return frequency;
}

std::int64_t CounterNow() {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return static_cast<std::int64_t>(now.QuadPart);
}

}  // namespace

TStartClock::TStartClock(std::int64_t& sum) : sum_(sum), start_(CounterNow()) {}

TStartClock::~TStartClock() {
    const std::int64_t ticks = CounterNow() - start_;
    const std::int64_t frequency = CounterFrequency();
    // In two parts, so that the product cannot overflow.
    sum_ += ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}
