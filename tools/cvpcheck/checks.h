// The checks of cvpcheck, their results, and the lines in which the worker process reports
// them to the tool that watches it.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace cvpcheck {

// Where a check runs: on the file alone, without loading it, or in the worker process that
// loads the module into its own host.
enum class TStage { File, Module };

struct TCheckInfo {
    const char* Id;     // the name given to --check
    TStage Stage;
    const char* Title;  // what it checks, for --list
};

// Every check, in the order in which they run and are reported.
const std::vector<TCheckInfo>& AllChecks();
// The check named id; null when there is none.
const TCheckInfo* FindCheck(const std::string& id);

enum class TState { Pass, Fail, Skip };

struct TCheckResult {
    TCheckResult() = default;
    explicit TCheckResult(std::string id, TState state = TState::Skip) : Id(std::move(id)), State(state) {}

    std::string Id;
    TState State = TState::Skip;
    std::string Summary;               // one line: what was found
    std::vector<std::string> Details;  // further lines: each finding, what to do about it
};

// The worker's lines (one per line of its standard output):
//   B <id>                 a check begins
//   C <what>               the worker calls into the plug-in now (an export, a message)
//   R <id> <P|F|S> <text>  a check's result
//   D <text>               a detail of the last result
//   L <text>               the module could not be loaded
//   E                      the worker is done
std::string EncodeResult(const TCheckResult& result);
// Decodes a line "R ..." into result; false when it is not one.
bool DecodeResult(const std::string& line, TCheckResult& result);

// One line: line ends and tabs become spaces.
std::string OneLine(std::string text);

}  // namespace cvpcheck
