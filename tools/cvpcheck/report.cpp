#include "cvpcheck/report.h"

#include "base/handles.h"
#include "cvpcheck/checkhost.h"

#include <windows.h>

#include <cstdio>

namespace cvpcheck {

namespace {

const char* StateText(TState state) {
    switch (state) {
    case TState::Pass: return "PASS";
    case TState::Fail: return "FAIL";
    default: return "SKIP";
    }
}

}  // namespace

TReport::TReport(std::string module) : module_(std::move(module)) {}

void TReport::Add(const TCheckResult& result) { results_.push_back(result); }

void TReport::LoadFailed(const std::string& problem) { loadProblem_ = problem.empty() ? "unknown" : problem; }

void TReport::Finish(double milliseconds) { milliseconds_ = milliseconds; }

int TReport::Failures() const {
    int failures = 0;
    for (const TCheckResult& result : results_) failures += result.State == TState::Fail ? 1 : 0;
    return failures;
}

std::string TReport::Text(bool quiet) const {
    std::string text;
    if (!quiet) {
        text += "cvpcheck " CVPCHECK_VERSION " (" + std::to_string(sizeof(void*) * 8) + "-bit): " +
                AnsiToUtf8(module_) + "\n\n";
    }
    int counts[3] = {0, 0, 0};
    for (const TCheckResult& result : results_) {
        ++counts[static_cast<int>(result.State)];
        if (quiet && result.State != TState::Fail) continue;
        char head[64];
        std::snprintf(head, sizeof head, "%s  %-17s ", StateText(result.State), result.Id.c_str());
        text += head + result.Summary + "\n";
        for (const std::string& detail : result.Details) text += "      - " + detail + "\n";
    }
    if (!loadProblem_.empty()) text += "LOAD  the module could not be loaded: " + loadProblem_ + "\n";
    char summary[160];
    std::snprintf(summary, sizeof summary, "\n%d checks: %d passed, %d failed, %d skipped; %.1f s%s\n",
                  static_cast<int>(results_.size()), counts[0], counts[1], counts[2], milliseconds_ / 1000.0,
                  !loadProblem_.empty() ? "; not loaded" : "");
    text += summary;
    return text;
}

void TReport::Print(bool quiet) const {
    const std::string text = Text(quiet);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(out, &mode)) SetConsoleOutputCP(CP_UTF8);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

bool TReport::Write(const std::string& file) const {
    const HANDLE opened =
        CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return false;
    const TKernelHandle handle(opened);
    const std::string text = Text(false);
    DWORD written = 0;
    return WriteFile(handle.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
}

}  // namespace cvpcheck
