/*
 * Turns a failed load into German text for the user, with no state kept between calls.
 * RefusalReason prefers a concrete problem among the libraries the module needs, worded by
 * NeedReason, and falls back to the system's error code; an empty string means there is nothing to
 * add to the outcome. AddRefusalText joins pairs of module and reason into one message. The
 * escapes in the texts are Windows-1252 characters.
 */
#include "dialogs/refusaltext.h"

#include "catalogue/peimage.h"

#include "sdk/CorvantaPlugin.h"

#include <cstdio>

namespace {

std::string ProcessorName(WORD machine) {
    switch (machine) {
    case IMAGE_FILE_MACHINE_I386: return "x86, 32 Bit";
    case IMAGE_FILE_MACHINE_AMD64: return "x64, 64 Bit";
    case 0xAA64: return "ARM64";
    default: {
        // The longest text is 16 characters and the terminator, as a WORD has at most four hex
        // digits: 0x01C4 gives "Prozessor 0x01C4".
        char text[32];
        std::snprintf(text, sizeof text, "Prozessor 0x%04X", machine);
        return text;
    }
    }
}

std::string Chain(const moduleneeds::TProblem& problem) {
    std::string text;
    // The names follow in the order of NeededBy; an empty list adds nothing.
    for (const std::string& name : problem.NeededBy) text += ", ben\xF6tigt von " + name;
    return text;
}

std::string WithCode(const char* text, DWORD error) {
    return std::string(text) + " (Fehler " + std::to_string(error) + ")";
}

// Codes of the system's policies that not every SDK's headers name.
constexpr DWORD IntegrityPolicyViolation = 4551;  // Smart App Control, WDAC
constexpr DWORD InvalidImageHash = 577;           // a signature the code integrity policy refuses
constexpr DWORD DisabledNoSaferUi = 786;          // a software restriction policy, no box
constexpr DWORD VirusInfected = 225;
constexpr DWORD VirusDeleted = 226;

// What the system's error code says about a refused load, where it says more than the outcome.
std::string ErrorReason(DWORD error) {
    switch (error) {
    case ERROR_DLL_INIT_FAILED: return WithCode("DllMain hat den Start abgelehnt", error);
    case IntegrityPolicyViolation:
        return WithCode("von der Anwendungssteuerung des Systems blockiert", error);
    case InvalidImageHash: return WithCode("Signatur von einer Richtlinie des Systems abgelehnt", error);
    case ERROR_ACCESS_DISABLED_BY_POLICY:
    case DisabledNoSaferUi: return WithCode("von einer Richtlinie des Systems blockiert", error);
    case VirusInfected:
    case VirusDeleted: return WithCode("vom Virenschutz blockiert", error);
    case ERROR_PROC_NOT_FOUND: return WithCode("ben\xF6tigte Funktion fehlt in einer Bibliothek", error);
    // No text here, as with code 0, so the caller is left with the outcome alone.
    case ERROR_BAD_EXE_FORMAT: return {};
    default: return error != 0 ? WithCode("Laden fehlgeschlagen", error) : std::string();
    }
}

}  // namespace

std::string NeedReason(const moduleneeds::TProblem& problem) {
    switch (problem.Kind) {
    case moduleneeds::TKind::Missing:
        return "ben\xF6tigte Bibliothek fehlt: " + problem.Library + Chain(problem);
    case moduleneeds::TKind::OtherProcessor:
        return "Bibliothek f\xFCr einen anderen Prozessor: " + problem.Library + " (" +
               ProcessorName(problem.Machine) + ")" + Chain(problem);
    case moduleneeds::TKind::MissingFunction: {
        std::string functions;
        // With a and b missing from x.dll the result is "Funktionen fehlen: a, b in x.dll".
        for (const std::string& name : problem.Functions) functions += (functions.empty() ? "" : ", ") + name;
        return std::string(problem.Functions.size() == 1 ? "Funktion fehlt: " : "Funktionen fehlen: ") +
               functions + " in " + problem.Library + Chain(problem);
    }
    case moduleneeds::TKind::Damaged:
        // The literal is split since d is a hex digit and would be read as part of the escape
        // \xE4.
        return "Bibliothek besch\xE4" "digt: " + problem.Library + Chain(problem);
    }
    return {};
}

std::string RefusalReason(const std::string& module, const TLoadResult& result) {
    const TLoadOutcome outcome = result.Outcome;
    // For other outcomes the file isn't examined at all.
    if (outcome != TLoadOutcome::MissingLibrary && outcome != TLoadOutcome::NotALibrary &&
        outcome != TLoadOutcome::LoadRefused)
        return {};
    // The module's own headers are sound: what it needs is looked at.
    if (peimage::CheckLibrary(module, CVP_NAME_GETCVPPLUGINTYPE) == peimage::TVerdict::Library) {
        const moduleneeds::TNeeds needs = moduleneeds::Resolve(module);
        // Only the first problem is told; front() relies on an unmet result holding at least one.
        if (!needs.Met()) return NeedReason(needs.Problems.front());
    }
    // The error code is used only for the two other outcomes let in above.
    if (outcome == TLoadOutcome::NotALibrary) return {};
    return ErrorReason(result.SystemError);
}

// RefusalReason has no text for OtherProcessor and NoTypeExport, so a caller must be ready for an
// empty reason.
bool Refusable(TLoadOutcome outcome) {
    switch (outcome) {
    case TLoadOutcome::NotALibrary:
    case TLoadOutcome::OtherProcessor:
    case TLoadOutcome::MissingLibrary:
    case TLoadOutcome::LoadRefused:
    case TLoadOutcome::NoTypeExport: return true;
    default: return false;
    }
}

std::string AddRefusalText(const std::vector<std::pair<std::string, std::string>>& refusals) {
    if (refusals.empty()) return {};
    std::string text = refusals.size() == 1 ? "Ein Plugin kann nicht hinzugef\xFCgt werden:"
                                            : "Diese Plugins k\xF6nnen nicht hinzugef\xFCgt werden:";
    for (const auto& [module, reason] : refusals) {
        // C:\Plugins\Tabelle.cvp gives the name Tabelle.cvp and the folder C:\Plugins; without a
        // separator the whole text is the name and the folder in brackets is left out.
        const std::size_t slash = module.find_last_of("\\/");
        const std::string name = slash == std::string::npos ? module : module.substr(slash + 1);
        const std::string folder = slash == std::string::npos ? std::string() : module.substr(0, slash);
        text += "\r\n\x84" + name + "\x93" + (folder.empty() ? "" : " (" + folder + ")") + ": " + reason;
    }
    return text;
}
