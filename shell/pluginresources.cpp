#include "shell/pluginresources.h"

#include "guard/pluginguard.h"

#include <cstdint>
#include <exception>

namespace {

// What the guarded entry runs, and what it leaves.
struct TReading {
    const std::function<void()>* Read;
    std::exception_ptr Error;
};

// The entry the guard calls, in the plug-in calling convention: nothing of C++ leaves it.
#if defined(__i386__)
__attribute__((regparm(3)))
#endif
std::uintptr_t RunReading(std::uintptr_t reading, std::uintptr_t, std::uintptr_t) {
    auto& r = *reinterpret_cast<TReading*>(reading);
    try {
        (*r.Read)();
    } catch (...) {
        r.Error = std::current_exception();
    }
    return 0;
}

// Where the guard's records and the hang box name the reading.
constexpr char kResourcesWhere[] = "Symbol";

}  // namespace

bool ReadPluginResources(HMODULE /*plugin*/, const std::function<void()>& read) {
    TReading reading{&read, nullptr};
    pluginguard::TFault fault;
    std::uintptr_t ignored = 0;
    const bool done =
        pluginguard::Call(kResourcesWhere, reinterpret_cast<const void*>(&RunReading),
                          reinterpret_cast<std::uintptr_t>(&reading), 0, 0, ignored, fault);
    if (reading.Error) std::rethrow_exception(reading.Error);
    return done;
}
