// The record of the calls that fixture plug-ins report to the running test program.
#pragma once

#include <string>
#include <vector>

namespace fixturelog {

// Every line recorded since the last Clear, oldest first: "<fixture>:<call>".
std::vector<std::string> Lines();
// The lines of one fixture, without the "<fixture>:" prefix.
std::vector<std::string> Calls(const std::string& fixture);
// The calls of one fixture that are calls of its plug-in exports (not "attach"/"detach").
std::vector<std::string> ExportCalls(const std::string& fixture);
// True when the fixture's library was unloaded (its "detach" line) since the last Clear.
bool Detached(const std::string& fixture);
void Clear();

// While it exists, the fault fixture (fault.cvp) faults as setting says, "<where>:<kind>"
// (tests/catalogue/fixtures/fixture_fault.cpp): in this process and in the programs it starts
// meanwhile, which inherit the setting.
class TFaultSetting {
public:
    explicit TFaultSetting(const std::string& setting);
    ~TFaultSetting();
    TFaultSetting(const TFaultSetting&) = delete;
    TFaultSetting& operator=(const TFaultSetting&) = delete;
};

}  // namespace fixturelog
