// The answers of a plug-in: its type, features and names, and what each call costs.
#include "cvpcheck/worker.h"

#include <cstdio>
#include <cstring>

namespace cvpcheck {

namespace {

// The host asks these at every start and re-read, for every plug-in in turn.
constexpr double AnswerLimitMs = 100.0;

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(value));
    return text;
}

std::string Ms(double milliseconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f ms", milliseconds);
    return text;
}

// Text of the ANSI code page in UTF-8, for the report.
std::string Utf8(const std::string& ansi, UINT codePage) {
    if (ansi.empty()) return {};
    const int wide = MultiByteToWideChar(codePage, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(wide), L'\0');
    MultiByteToWideChar(codePage, 0, ansi.data(), static_cast<int>(ansi.size()), text.data(), wide);
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), wide, utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// True when text holds bytes above 127 and all of them form UTF-8 sequences: a name written
// in UTF-8, which the host shows as the ANSI code page's characters of those bytes.
bool LooksLikeUtf8(const std::string& text) {
    bool high = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t length = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        if (length == 0 || (length == 2 && c < 0xC2) || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        high = high || length > 1;
        i += length;
    }
    return high;
}

// What is wrong with the characters of a name in the ANSI code page; empty when nothing.
std::string CharacterProblem(const std::string& text) {
    const UINT codePage = GetACP();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        wchar_t wide = 0;
        const bool mapped = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, &text[i], 1, &wide, 1) == 1;
        if (c < 0x20 || c == 0x7F || !mapped || (wide >= 0x80 && wide <= 0x9F)) {
            char what[96];
            std::snprintf(what, sizeof what, "byte 0x%02X at %u is no character the ANSI code page %u shows",
                          c, static_cast<unsigned>(i), codePage);
            return what;
        }
    }
    if (LooksLikeUtf8(text)) {
        return "it is UTF-8 (\"" + Utf8(text, CP_UTF8) + "\"), which the host shows as \"" +
               Utf8(text, codePage) + "\": write names in the ANSI code page " + std::to_string(codePage);
    }
    return {};
}

}  // namespace

void TWorker::ReadAnswers() {
    using namespace pluginbinding;
    const HMODULE module = item_.Handle.Get();
    answers_.Read = true;
    pluginguard::TFault fault;
    auto timed = [&](const std::string& name, auto call) {
        Calling(name.c_str());
        const TStopwatch watch;
        const bool ok = call();
        answers_.Calls.push_back({name, watch.Milliseconds()});
        return ok;
    };
    const auto getType = LookUp<CvpGetCvpPluginTypeProc>(module, CVP_NAME_GETCVPPLUGINTYPE);
    if (!timed("GetCvpPluginType", [&] { return CallGetPluginType(getType, answers_.Type, fault); })) {
        answers_.Problem = Fault(CVP_NAME_GETCVPPLUGINTYPE, fault);
        return;
    }
    if (answers_.Type != CVP_TYPE_PLUGIN) return;
    if (const auto isSupported = LookUp<CvpIsFeatureSupportedProc>(module, CVP_NAME_ISFEATURESUPPORTED)) {
        answers_.HasFeatureExport = true;
        for (int feature = 0; feature < 3; ++feature) {
            std::uintptr_t raw = 0;
            // The whole of EAX, as the export left it; the host reads AL only.
            const bool ok = timed("IsFeatureSupported(" + std::to_string(feature) + ")", [&] {
                return pluginguard::Call(CVP_NAME_ISFEATURESUPPORTED, reinterpret_cast<const void*>(isSupported),
                                         static_cast<std::uintptr_t>(feature), 0, 0, raw, fault);
            });
            if (!ok) {
                answers_.Problem = Fault(CVP_NAME_ISFEATURESUPPORTED, fault);
                return;
            }
            answers_.Features[feature] = static_cast<std::uint32_t>(raw);
            // What EAX held when the export began: the guard's trampoline enters with the first
            // argument in EAX on x86 and with the entry's address in RAX on x64.
#if defined(_WIN64)
            answers_.EntryEax[feature] = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(isSupported));
#else
            answers_.EntryEax[feature] = static_cast<std::uint32_t>(feature);
#endif
        }
    }
    if (const auto getInfo = LookUp<CvpGetPluginInfoProc>(module, CVP_NAME_GETPLUGININFO)) {
        answers_.HasInfoExport = true;
        // One buffer for both calls, as the host hands it.
        CvpInfoBuffer buffer{};
        for (int info = 0; info < 2; ++info) {
            if (!timed("GetPluginInfo(" + std::to_string(info) + ")",
                       [&] { return CallGetPluginInfo(getInfo, info, buffer, fault); })) {
                answers_.Problem = Fault(CVP_NAME_GETPLUGININFO, fault);
                return;
            }
            answers_.Names[info] = InfoText(buffer);
        }
    }
}

TCheckResult TWorker::CheckType() {
    TCheckResult result{"answers.type"};
    if (!answers_.Problem.empty()) {
        result.State = TState::Fail;
        result.Summary = answers_.Problem;
        return result;
    }
    if (answers_.Type == CVP_TYPE_PLUGIN) {
        result.State = TState::Pass;
        result.Summary = "GetCvpPluginType answers 0 (CVP_TYPE_PLUGIN)";
        return result;
    }
    result.State = TState::Fail;
    result.Summary = "GetCvpPluginType answers " + std::to_string(answers_.Type) +
                     ": the host lists the module with no feature and no name and calls nothing else";
    result.Details.push_back("return CVP_TYPE_PLUGIN (0)");
    return result;
}

TCheckResult TWorker::CheckFeatures() {
    TCheckResult result{"answers.features"};
    if (!answers_.Problem.empty()) {
        result.State = TState::Fail;
        result.Summary = answers_.Problem;
        return result;
    }
    if (!answers_.HasFeatureExport) {
        result.State = TState::Fail;
        result.Summary = "no IsFeatureSupported: the host switches every feature off";
        return result;
    }
    static const char* const names[3] = {"window", "information dialog", "standalone"};
    std::string offered;
    std::vector<std::string> notes;
    for (int feature = 0; feature < 3; ++feature) {
        const std::uint32_t raw = answers_.Features[feature];
        const bool yes = (raw & 0xFF) != 0;
        if (yes) offered += (offered.empty() ? "" : ", ") + std::string(names[feature]);
        // A CvpBool answer sets AL and may leave the rest of EAX as it was at the call; upper
        // bytes that differ from that were written by the export, as a 32-bit value.
        const bool upperWritten = ((raw ^ answers_.EntryEax[feature]) & 0xFFFFFF00u) != 0 && (raw & 0xFFFFFF00u) != 0;
        if (!upperWritten) continue;
        const std::string what = "IsFeatureSupported(" + std::to_string(feature) + ") leaves " + Hex(raw) +
                                 " in EAX; the host reads only the low byte (AL)";
        if (yes) {
            notes.push_back(what + ", so it takes yes; the upper bytes are not zero: return a CvpBool");
        } else {
            result.Details.push_back(what + ", which is 0: it takes NO for the " + names[feature] +
                                     ". Return 1 for yes, as a CvpBool");
        }
    }
    // A feature answered yes whose exports are missing is switched off.
    const HMODULE module = item_.Handle.Get();
    auto needs = [&](int feature, const char* exportName) {
        if ((answers_.Features[feature] & 0xFF) != 0 && GetProcAddress(module, exportName) == nullptr) {
            result.Details.push_back(std::string("feature ") + std::to_string(feature) + " is answered yes, but \"" +
                                     exportName + "\" is not exported: the host switches the feature off");
        }
    };
    needs(CVP_FEATURE_CLIENTWINDOW, CVP_NAME_INITPLUGIN);
    needs(CVP_FEATURE_CLIENTWINDOW, CVP_NAME_SHOWCHILDWINDOW);
    needs(CVP_FEATURE_INFODIALOG, CVP_NAME_SHOWINFODIALOG);
    result.State = result.Details.empty() ? TState::Pass : TState::Fail;
    result.Summary = "answers " + Hex(answers_.Features[0]) + ", " + Hex(answers_.Features[1]) + ", " +
                     Hex(answers_.Features[2]) + " for features 0, 1, 2: " +
                     (offered.empty() ? std::string("none") : offered);
    result.Details.insert(result.Details.end(), notes.begin(), notes.end());
    if (result.State == TState::Pass && (answers_.Features[0] & 0xFF) == 0 && (answers_.Features[1] & 0xFF) == 0) {
        result.Details.push_back("neither a window nor an information dialog: the host lists the plug-in "
                                 "but offers no command for it");
    }
    return result;
}

TCheckResult TWorker::CheckNames() {
    TCheckResult result{"answers.names"};
    if (!answers_.Problem.empty()) {
        result.State = TState::Fail;
        result.Summary = answers_.Problem;
        return result;
    }
    if (!answers_.HasInfoExport) {
        result.State = TState::Fail;
        result.Summary = "no GetPluginInfo: the plug-in has no names; its tree node has no caption";
        return result;
    }
    const std::string& longName = answers_.Names[CVP_INFO_PLUGINNAME];
    const std::string& shortName = answers_.Names[CVP_INFO_SHORTPLUGINNAME];
    const char* labels[2] = {"long name", "short name"};
    for (int info = 0; info < 2; ++info) {
        const std::string& name = answers_.Names[info];
        if (name.empty()) {
            result.Details.push_back(std::string("the ") + labels[info] + " is empty: " +
                                     (info == 0 ? "the properties and add/remove dialogs show nothing"
                                                : "the tree node and menu entries have no caption"));
            continue;
        }
        const std::string problem = CharacterProblem(name);
        if (!problem.empty()) result.Details.push_back(std::string("the ") + labels[info] + ": " + problem);
    }
    if (shortName.size() > longName.size()) {
        result.Details.push_back("the short name (" + std::to_string(shortName.size()) +
                                 " characters) is longer than the long name (" +
                                 std::to_string(longName.size()) + ")");
    }
    result.State = result.Details.empty() ? TState::Pass : TState::Fail;
    result.Summary = "\"" + Utf8(longName, GetACP()) + "\" (" + std::to_string(longName.size()) + "), \"" +
                     Utf8(shortName, GetACP()) + "\" (" + std::to_string(shortName.size()) + ")";
    return result;
}

TCheckResult TWorker::CheckTime() {
    TCheckResult result{"answers.time"};
    std::string times;
    for (const TAnswers::TCall& call : answers_.Calls) {
        times += (times.empty() ? "" : ", ") + call.Name + " " + Ms(call.Milliseconds);
        if (call.Milliseconds > AnswerLimitMs) {
            result.Details.push_back(call.Name + " took " + Ms(call.Milliseconds) + " (at most " +
                                     Ms(AnswerLimitMs) + "): the host asks at every start and re-read; "
                                     "do the work later, in InitPlugin or ShowChildWindow");
        }
    }
    result.State = result.Details.empty() ? TState::Pass : TState::Fail;
    result.Summary = times;
    return result;
}

bool TWorker::EnsureInit(std::string& problem) {
    if (!initCalled_) {
        initCalled_ = true;
        if (Avoided(CVP_NAME_INITPLUGIN)) {
            initProblem_ = "InitPlugin did not come back";
        } else {
            TWindowWatch watch(true, [this](const char* what) { Calling(what); });
            pluginguard::TFault fault;
            Calling(CVP_NAME_INITPLUGIN);
            const TStopwatch stopwatch;
            if (!pluginbinding::CallInitPlugin(item_.InitPlugin, host_.Application(), host_.Screen(), fault)) {
                initProblem_ = Fault(CVP_NAME_INITPLUGIN, fault);
            }
            initMilliseconds_ = stopwatch.Milliseconds();
            watch.WaitUntilGone(host_, 3000);
            for (const TWindowWatch::TSeen& seen : watch.Seen()) {
                if (initProblem_.empty()) {
                    initProblem_ = "InitPlugin showed a window (" + seen.Class + " \"" + seen.Title +
                                   "\"): it runs while the frame is being shown; show nothing there";
                }
            }
        }
    }
    problem = initProblem_;
    return initProblem_.empty();
}

TCheckResult TWorker::CheckInit() {
    TCheckResult result{"init"};
    std::string problem;
    const bool ok = EnsureInit(problem);
    result.State = ok ? TState::Pass : TState::Fail;
    result.Summary = ok ? "InitPlugin took " + Ms(initMilliseconds_) + " with the host's application and screen objects"
                        : problem;
    return result;
}

namespace {

std::string FpControlText(const pluginguard::TFpControl& control) {
    char text[64];
    std::snprintf(text, sizeof text, "x87 0x%04X, MXCSR 0x%04X", static_cast<unsigned>(control.X87),
                  control.Sse);
    return text;
}

// The exceptions that control leaves unmasked, by name.
std::string Unmasked(const pluginguard::TFpControl& control) {
    static const char* const Names[] = {"invalid", "denormal", "divide by zero", "overflow", "underflow",
                                        "precision"};
    std::string names;
    for (unsigned bit = 0; bit < 6; ++bit) {
        const bool x87 = (control.X87 & (1u << bit)) == 0;
        const bool sse = (control.Sse & (0x80u << bit)) == 0;
        if (x87 || sse) names += (names.empty() ? "" : ", ") + std::string(Names[bit]);
    }
    return names;
}

}  // namespace

TCheckResult TWorker::CheckFpControl() {
    TCheckResult result{"fpcontrol"};
    // The calls of this check's process so far: loading and the answers, "InitPlugin", and the
    // window and dialog when their checks ran before.
    std::string problem;
    if (item_.Features.ClientWindow) EnsureInit(problem);
    for (const auto& [exportName, left] : fpLeft_) {
        const std::string unmasked = Unmasked(left);
        result.Details.push_back(
            exportName + " returned with " + FpControlText(left) +
            (unmasked.empty() ? std::string() : " (unmasked: " + unmasked + ")") +
            ", not the host's " + FpControlText(pluginguard::ProgramFpControl()) +
            ": the host puts its own back after every call, so whatever your code set is lost; set the "
            "control words your runtime needs at each entry and restore the host's before you return "
            "(Delphi: Set8087CW and SetMXCSR; Free Pascal: SetExceptionMask)");
    }
    result.State = result.Details.empty() ? TState::Pass : TState::Fail;
    result.Summary = result.Details.empty()
                         ? "every call returned with the host's control words (" +
                               FpControlText(pluginguard::ProgramFpControl()) + ")"
                         : std::to_string(result.Details.size()) + " of its exports changed the control words";
    return result;
}

}  // namespace cvpcheck
