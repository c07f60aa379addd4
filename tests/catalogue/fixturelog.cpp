/*
 * Collects lines reported by fixture libraries in one list per process and hands tests filtered
 * copies of it. The queries build on each other, from all lines to one fixture's calls to its
 * exports or its detach. Separately, a scoped object sets an environment variable.
 */
#include "tests/catalogue/fixturelog.h"

#include <windows.h>

#include <mutex>

namespace {

// Fixtures record from whichever thread calls them; a test reads from its own.
std::mutex logLock;

// Callers must hold logLock for as long as they use the reference.
std::vector<std::string>& Log() {
    static std::vector<std::string> log;
    return log;
}

}  // namespace

// Looked up by the fixture libraries in the program that loaded them.
extern "C" __declspec(dllexport) void CvpFixtureRecord(const char* line) {
    const std::lock_guard<std::mutex> lock(logLock);
    Log().emplace_back(line);
}

namespace fixturelog {

std::vector<std::string> Lines() {
    const std::lock_guard<std::mutex> lock(logLock);
    // The copy is made before the lock is released.
    return Log();
}

std::vector<std::string> Calls(const std::string& fixture) {
    const std::string prefix = fixture + ":";
    std::vector<std::string> calls;
    for (const std::string& line : Lines()) {
        // The colon keeps "full" from also matching "fullnoicon:attach".
        if (line.compare(0, prefix.size(), prefix) == 0) calls.push_back(line.substr(prefix.size()));
    }
    return calls;
}

std::vector<std::string> ExportCalls(const std::string& fixture) {
    std::vector<std::string> calls;
    for (const std::string& call : Calls(fixture)) {
        if (call != "attach" && call.rfind("detach", 0) != 0) calls.push_back(call);
    }
    return calls;
}

bool Detached(const std::string& fixture) {
    for (const std::string& call : Calls(fixture)) {
        if (call.rfind("detach", 0) == 0) return true;
    }
    return false;
}

void Clear() {
    const std::lock_guard<std::mutex> lock(logLock);
    Log().clear();
}

TFaultSetting::TFaultSetting(const std::string& setting) {
    SetEnvironmentVariableA("CVT_FAULT", setting.c_str());
}

// Passing nullptr deletes the variable; a value set earlier is not restored.
TFaultSetting::~TFaultSetting() { SetEnvironmentVariableA("CVT_FAULT", nullptr); }

}  // namespace fixturelog
