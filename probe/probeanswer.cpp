#include "probe/probeanswer.h"

#include "catalogue/pluginfaults.h"

#include <cstdio>
#include <cstdlib>

namespace pluginprobe {

namespace {

// The outcomes a probe's answer may carry, by their number.
constexpr TLoadOutcome AnswerOutcomes[] = {
    TLoadOutcome::Catalogued,     TLoadOutcome::CataloguedOtherType, TLoadOutcome::NotALibrary,
    TLoadOutcome::OtherProcessor, TLoadOutcome::MissingLibrary,      TLoadOutcome::LoadRefused,
    TLoadOutcome::NoTypeExport,   TLoadOutcome::MissingFile,         TLoadOutcome::NamesFolder,
    TLoadOutcome::RelativePath,
};

// A decimal number at text, which moves past it; false when there is none.
bool ReadNumber(const char*& text, const char* end, unsigned long& value) {
    const char* begin = text;
    value = 0;
    while (text < end && *text >= '0' && *text <= '9') {
        value = value * 10 + static_cast<unsigned long>(*text - '0');
        ++text;
    }
    return text > begin && text - begin <= 10;
}

}  // namespace

std::string AnswerMessage(TLoadOutcome outcome, DWORD systemError) {
    std::size_t number = 0;
    while (number < std::size(AnswerOutcomes) && AnswerOutcomes[number] != outcome) ++number;
    // An outcome the probe cannot meet (it keeps no switches or records) is a refusal.
    if (number == std::size(AnswerOutcomes)) number = 5;
    char text[48];
    std::snprintf(text, sizeof text, "A %u %lu", static_cast<unsigned>(number),
                  static_cast<unsigned long>(systemError));
    return text;
}

std::size_t FaultMessage(DWORD code, const char* where, char* buffer) {
    const int length = std::snprintf(buffer, FaultMessageSize, "C %lu %.63s",
                                     static_cast<unsigned long>(code),
                                     where != nullptr && *where != '\0' ? where : ProbeFaultWhere);
    return length < 0 ? 0 : static_cast<std::size_t>(length);
}

bool ReadAnswer(const char* message, std::size_t length, TProbeAnswer& answer) {
    const char* end = message + length;
    if (length < 3 || message[1] != ' ') return false;
    const char* text = message + 2;
    unsigned long first = 0;
    unsigned long second = 0;
    if (!ReadNumber(text, end, first)) return false;
    if (message[0] == 'A') {
        if (text >= end || *text++ != ' ' || !ReadNumber(text, end, second) || text != end)
            return false;
        if (first >= std::size(AnswerOutcomes)) return false;
        answer = TProbeAnswer{};
        answer.Verdict = TProbeVerdict::Answered;
        answer.Outcome = AnswerOutcomes[first];
        answer.SystemError = static_cast<DWORD>(second);
        return true;
    }
    if (message[0] == 'C') {
        if (text >= end || *text++ != ' ' || text == end) return false;
        answer = TProbeAnswer{};
        answer.Verdict = TProbeVerdict::Crashed;
        answer.Code = static_cast<DWORD>(first);
        answer.Where.assign(text, end);
        return true;
    }
    return false;
}

}  // namespace pluginprobe
