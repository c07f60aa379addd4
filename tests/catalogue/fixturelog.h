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

}  // namespace fixturelog
