// The report of a run: a line for each check, the findings under it, and a summary. Written
// in UTF-8 to the console and, when asked, to a file.
#pragma once

#include "cvpcheck/checks.h"

#include <string>
#include <vector>

namespace cvpcheck {

class TReport {
public:
    explicit TReport(std::string module);

    void Add(const TCheckResult& result);
    // The module could not be loaded, and why.
    void LoadFailed(const std::string& problem);
    void Finish(double milliseconds);

    int Failures() const;
    // The whole report; quiet: only failures and the summary.
    std::string Text(bool quiet) const;
    void Print(bool quiet) const;
    bool Write(const std::string& file) const;

private:
    std::string module_;
    std::vector<TCheckResult> results_;
    std::string loadProblem_;
    double milliseconds_ = 0;
};

}  // namespace cvpcheck
