/*
 * Turns the outcome of trying one module into a line of text for the pipe and back again.
 * AnswerMessage and FaultMessage write the two kinds, told apart by their first letter, and
 * ReadAnswer takes either apart into a TProbeAnswer. The helpers read from a moving position
 * towards a fixed end, so the message needs no closing zero, and the first field that does not fit
 * makes the whole message refused. Writer and reader share the outcome table and the flag bits, so
 * a change to one side needs the same change to the other.
 */
#include "probe/probeanswer.h"

#include "catalogue/pluginfaults.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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
    // Ten digits are enough for 4294967295, the largest DWORD. No digits at all is a failure, not
    // a zero.
    return text > begin && text - begin <= 10;
}

// A name as the hexadecimal digits of its bytes, "-" when empty.
std::string HexName(const std::string& name) {
    if (name.empty()) return "-";
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (const char c : name) {
        // Without the cast a byte from 0x80 up could be negative and index before the digits. "Ab"
        // becomes "4162".
        const auto byte = static_cast<unsigned char>(c);
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// A name written by HexName at text, up to the next blank or end, which text moves past.
bool ReadHexName(const char*& text, const char* end, std::string& name) {
    const char* begin = text;
    while (text < end && *text != ' ') ++text;
    name.clear();
    if (text - begin == 1 && *begin == '-') return true;
    // An empty name travels as "-", so an empty field is malformed. Two digits make a byte, so 255
    // bytes is the longest name accepted.
    if (text == begin || (text - begin) % 2 != 0 || text - begin > 2 * 255) return false;
    const auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    for (const char* at = begin; at < text; at += 2) {
        const int high = digit(at[0]);
        const int low = digit(at[1]);
        if (high < 0 || low < 0) return false;
        name += static_cast<char>(high * 16 + low);
    }
    return true;
}

// The answers behind an answer's two numbers: " <type> <features> <name> <short name>".
bool ReadAnswers(const char*& text, const char* end, TModuleAnswers& answers) {
    // For " 3 9 4162 -" this reads type 3, features 9 (ClientWindow 1 and on demand 8), the name
    // "Ab" and an empty short name.
    unsigned long type = 0;
    unsigned long features = 0;
    if (text >= end || *text++ != ' ' || !ReadNumber(text, end, type)) return false;
    if (text >= end || *text++ != ' ' || !ReadNumber(text, end, features) || features > 15)
        return false;
    if (text >= end || *text++ != ' ' || !ReadHexName(text, end, answers.Info.PluginName))
        return false;
    if (text >= end || *text++ != ' ' || !ReadHexName(text, end, answers.Info.ShortPluginName))
        return false;
    // Undoes the cast in AnswerMessage: a type of -1 travels as 4294967295, since ReadNumber knows
    // no minus sign.
    answers.PluginType = static_cast<std::int32_t>(type);
    answers.Features.ClientWindow = (features & 1) != 0 ? 1 : 0;
    answers.Features.InfoDialog = (features & 2) != 0 ? 1 : 0;
    answers.Features.Standalone = (features & 4) != 0 ? 1 : 0;
    answers.OnDemand = (features & 8) != 0;
    return true;
}

}  // namespace

std::string AnswerMessage(TLoadOutcome outcome, DWORD systemError, const TModuleAnswers* answers) {
    // The number sent is the outcome's place in AnswerOutcomes, so NotALibrary goes out as 2. The
    // 5 below must stay the place of LoadRefused if the table changes.
    std::size_t number = 0;
    while (number < std::size(AnswerOutcomes) && AnswerOutcomes[number] != outcome) ++number;
    // An outcome the probe cannot meet (it keeps no switches or records) is a refusal.
    if (number == std::size(AnswerOutcomes)) number = 5;
    char text[48];
    std::snprintf(text, sizeof text, "A %u %lu", static_cast<unsigned>(number),
                  static_cast<unsigned long>(systemError));
    std::string message = text;
    if (answers != nullptr) {
        const TPluginFeatures& f = answers->Features;
        message += " " + std::to_string(static_cast<std::uint32_t>(answers->PluginType)) + " " +
                   std::to_string((f.ClientWindow ? 1 : 0) | (f.InfoDialog ? 2 : 0) |
                                  (f.Standalone ? 4 : 0) | (answers->OnDemand ? 8 : 0)) +
                   " " + HexName(answers->Info.PluginName) + " " +
                   HexName(answers->Info.ShortPluginName);
    }
    return message;
}

std::size_t FaultMessage(DWORD code, const char* where, char* buffer) {
    // At most 2 + 10 + 1 + 63 characters and the closing zero, 77 bytes, so the text fits
    // FaultMessageSize and the length returned is the length written.
    const int length = std::snprintf(buffer, FaultMessageSize, "C %lu %.63s",
                                     static_cast<unsigned long>(code),
                                     where != nullptr && *where != '\0' ? where : ProbeFaultWhere);
    return length < 0 ? 0 : static_cast<std::size_t>(length);
}

bool ReadAnswer(const char* message, std::size_t length, TProbeAnswer& answer) {
    const char* end = message + length;
    // The shortest form is a letter, a blank and a digit. TakenMessage is shorter and fails here,
    // so it has to be recognised by IsTakenMessage.
    if (length < 3 || message[1] != ' ') return false;
    const char* text = message + 2;
    unsigned long first = 0;
    unsigned long second = 0;
    if (!ReadNumber(text, end, first)) return false;
    if (message[0] == 'A') {
        if (text >= end || *text++ != ' ' || !ReadNumber(text, end, second)) return false;
        if (first >= std::size(AnswerOutcomes)) return false;
        // Filled apart from answer, which stays as it was when a later field is refused.
        TProbeAnswer read;
        read.Verdict = TProbeVerdict::Answered;
        read.Outcome = AnswerOutcomes[first];
        read.SystemError = static_cast<DWORD>(second);
        if (text != end) {
            // Module answers are accepted only with an outcome that passed, and nothing may follow
            // them.
            if (!read.Passed() || !ReadAnswers(text, end, read.Answers) || text != end) return false;
            read.HasAnswers = true;
        }
        answer = std::move(read);
        return true;
    }
    if (message[0] == 'C') {
        if (text >= end || *text++ != ' ' || text == end) return false;
        answer = TProbeAnswer{};
        answer.Verdict = TProbeVerdict::Crashed;
        answer.Code = static_cast<DWORD>(first);
        // The rest of the message, blanks included, is the place of the fault.
        answer.Where.assign(text, end);
        return true;
    }
    return false;
}

}  // namespace pluginprobe
