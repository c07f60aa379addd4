// Start-up timing for the start-up benchmark. When the environment variable
// CORVANTA_START_TRACE names a pipe (\\.\pipe\...) that can be opened for writing, the program
// writes the times of its phases there, one line each; otherwise every call here returns at
// once and nothing is written anywhere.
//
// Lines, times as performance-counter ticks (the same clock in every process of the machine):
//   phase <name> <begin> <end>   a timed phase (TPhase)
//   sum <name> <ticks> <count>   time spent in scopes of one kind since the last Flush (TTally)
//   mark <name> <ticks>          a moment (Mark)
//   note <name> <value>          a number the benchmark needs (Note)
#pragma once

#include <cstdint>

namespace starttrace {

// True when a destination was named and could be opened (looked up once per process).
bool Enabled();

// The performance counter now; 0 when tracing is off.
std::int64_t Now();

void Mark(const char* name);
void Note(const char* name, std::int64_t value);

// Times the scope it lives in as the phase name.
class TPhase {
public:
    explicit TPhase(const char* name) : name_(name), begin_(Now()) {}
    ~TPhase();
    TPhase(const TPhase&) = delete;
    TPhase& operator=(const TPhase&) = delete;

private:
    const char* name_;
    std::int64_t begin_;
};

// Adds the time of the scope it lives in to the running total of kind (one of the kinds
// below); Flush writes the totals.
// Kinds: the plug-ins' icons; within the scan, the header check of each module, loading its
// library, binding its exports, and the fault markers written around them; trying new and
// changed modules in probe processes; the catalogue's memory of the modules' answers (the
// modules catalogued from it, and the answers kept); holding the module files from their
// check to their load; dropping what the stores keep of modules that are gone.
enum class TKind { Icons, Check, Load, Bind, Markers, Probe, Memory, Hold, Prune, Count };

class TTally {
public:
    explicit TTally(TKind kind) : kind_(kind), begin_(Now()) {}
    ~TTally();
    TTally(const TTally&) = delete;
    TTally& operator=(const TTally&) = delete;

private:
    TKind kind_;
    std::int64_t begin_;
};

// Writes the totals of every kind that had a scope since the last Flush, and starts them anew.
void Flush();

// Asks that the next time the program waits for messages with an empty queue be written as
// the mark "idle" (IdleReached does it). The start asks for it by itself.
void AwaitIdle();
// To be called when the message queue is empty and the program is about to wait.
void IdleReached();

}  // namespace starttrace

// Adds the time from its making to its end, in microseconds, to a sum: for the start cost of
// a plug-in. Reads the performance counter twice, nothing else, whether tracing is on or not.
class TStartClock {
public:
    explicit TStartClock(std::int64_t& sum);
    ~TStartClock();
    TStartClock(const TStartClock&) = delete;
    TStartClock& operator=(const TStartClock&) = delete;

private:
    std::int64_t& sum_;
    std::int64_t start_;
};
