/*
 * Words the message boxes about plug-ins that are not loaded: a notice on one that ended the
 * program and on those that failed their probe, and the refusal of a single plug-in. The texts are
 * put together apart from the boxes, so they can be had without a window. Both kinds end by
 * pointing to the diagnosis dialog, and the refusal takes its reason from there, so the two use
 * the same words.
 */
#include "dialogs/pluginnotices.h"

#include "base/pathparts.h"
#include "dialogs/plugindiag.h"
#include "support/cfile.h"
#include "toolkit/form.h"

#include <cstdio>

namespace {

// \x84 and \x93 are the German opening and closing quotation marks in Windows-1252, the encoding
// these literals are written in for MessageBoxA.
constexpr char WhereToLook[] = "Einzelheiten zeigt \x84Plugin-Diagnose...\x93 im Men\xFC \x84?\x93.";

// A file's name in the program's quotation marks.
std::string Quoted(const std::string& path) { return "\x84" + FileNamePart(path) + "\x93"; }

// "<where> beim Probeladen, <what happened>", as the diagnosis words the record.
std::string ProbeFailure(const TFaultRecord& failure) {
    // For ProbeFaultWhere the place is left out; otherwise it precedes, as in "DllMain beim
    // Probeladen, reagiert nicht".
    std::string text = failure.Where == ProbeFaultWhere ? std::string("beim Probeladen")
                                                        : failure.Where + " beim Probeladen";
    if (failure.Code == PluginHangCode) return text + ", reagiert nicht";
    if (failure.Code == 0) return text + ", beendet sich";
    char code[48];
    std::snprintf(code, sizeof code, ", abgest\xFCrzt (Code 0x%08lX)",
                  static_cast<unsigned long>(failure.Code));
    return text + code;
}

std::string EndedPart(const TFaultRecord& ended) {
    return "Das Plugin " + Quoted(ended.Module) + " hat das Programm zuletzt in " + ended.Where +
           " beendet und wird nicht mehr geladen.\r\n" + ended.Module;
}

std::string ProbePart(const std::vector<TFaultRecord>& failures) {
    // Expects at least one failure, as an empty list would get the plural heading with nothing
    // under it. PluginNoticeText checks this first.
    std::string text = failures.size() == 1
                           ? "Ein Plugin wird nicht geladen, da es beim Probeladen gescheitert ist:"
                           : "Diese Plugins werden nicht geladen, da sie beim Probeladen "
                             "gescheitert sind:";
    for (const TFaultRecord& failure : failures)
        text += "\r\n" + Quoted(failure.Module) + " (" +
                SetTrailingBackslash(FolderPart(failure.Module), false) +
                "): " + ProbeFailure(failure);
    return text;
}

}  // namespace

std::string PluginNoticeText(const std::optional<TFaultRecord>& ended,
                             const std::vector<TFaultRecord>& probeFailures) {
    if (!ended && probeFailures.empty()) return {};
    std::string text;
    // Each part ends with a blank line of its own, so either may be missing without leaving a gap
    // before the closing hint.
    if (ended) text = EndedPart(*ended) + "\r\n\r\n";
    if (!probeFailures.empty()) text += ProbePart(probeFailures) + "\r\n\r\n";
    text += WhereToLook;
    // The hint on allowing a plug-in again is added just when one ended the program, not for probe
    // failures alone.
    if (ended)
        text += " Dort l\xE4" "dt \x84Wieder zulassen\x93 ein Plugin beim n\xE4" "chsten Einlesen "
                "wieder.";
    return text;
}

void ShowPluginNotice(HWND owner, const std::optional<TFaultRecord>& ended,
                      const std::vector<TFaultRecord>& probeFailures) {
    const std::string text = PluginNoticeText(ended, probeFailures);
    // Nothing to report gives an empty text and no box, so callers need not check first.
    if (text.empty()) return;
    const std::string title = ApplicationTitle();
    MessageBoxA(owner, text.c_str(), title.c_str(), MB_OK | MB_ICONWARNING);
}

std::string LoadRefusalText(const std::string& shortName, const TSkippedModule& skipped,
                            const TPluginFaults* faults) {
    // Without a short name the file name takes its place and then appears twice, in quotation
    // marks and in brackets.
    const std::string name = shortName.empty() ? FileNamePart(skipped.Module) : shortName;
    const std::string reason = SkipReason(skipped, faults);
    // SkipReason may return an empty text; the colon is then dropped and the sentence ends after
    // "werden".
    return "Das Plugin \x84" + name + "\x93 (" + FileNamePart(skipped.Module) +
           ") kann nicht geladen werden" + (reason.empty() ? "" : ": " + reason) + ".\r\n" +
           skipped.Module + "\r\n\r\n" + WhereToLook;
}

void ShowLoadRefusal(HWND owner, const std::string& shortName, const TSkippedModule& skipped,
                     const TPluginFaults* faults) {
    const std::string title = ApplicationTitle();
    // The temporary text lives until the call returns, so its c_str() stays valid while the box is
    // open.
    MessageBoxA(owner, LoadRefusalText(shortName, skipped, faults).c_str(), title.c_str(),
                MB_OK | MB_ICONWARNING);
}
