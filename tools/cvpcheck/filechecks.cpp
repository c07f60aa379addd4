#include "cvpcheck/filechecks.h"

#include "base/handles.h"
#include "base/lateimports.h"
#include "catalogue/moduleneeds.h"
#include "catalogue/peimage.h"
#include "cvpcheck/checkhost.h"
#include "support/cfile.h"
#include "systemlibraries.h"

#define CVP_NO_EXPORT_PROTOTYPES
#include "sdk/CorvantaPlugin.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <set>

namespace cvpcheck {

namespace {

// The processor this build of the tool, and so this build of the host, loads libraries for.
constexpr WORD OwnMachine() {
#if defined(_WIN64)
    return IMAGE_FILE_MACHINE_AMD64;
#else
    return IMAGE_FILE_MACHINE_I386;
#endif
}

const char* const ExportNames[] = {CVP_NAME_GETCVPPLUGINTYPE, CVP_NAME_ISFEATURESUPPORTED,
                                   CVP_NAME_GETPLUGININFO,    CVP_NAME_INITPLUGIN,
                                   CVP_NAME_SHOWCHILDWINDOW,  CVP_NAME_SHOWINFODIALOG};

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// The name an export of the contract has when the compiler decorated or mangled it, or the
// author spelt it in another case: "_GetPluginInfo@8", "GetPluginInfo@8", "getplugininfo",
// "_Z13GetPluginInfoiP13CvpInfoBuffer". Empty when no export looks like it.
std::string Misnamed(const std::vector<std::string>& exports, const std::string& name) {
    const std::string lower = Lower(name);
    for (const std::string& candidate : exports) {
        std::string core = candidate;
        if (!core.empty() && (core[0] == '_' || core[0] == '@')) core.erase(0, 1);
        const std::size_t at = core.find('@');
        if (at != std::string::npos) core.erase(at);
        if (Lower(core) == lower && candidate != name) return candidate;
        // A C++ name: the identifier with its length before it.
        if (candidate.rfind("_Z", 0) == 0 &&
            candidate.find(std::to_string(name.size()) + name) != std::string::npos)
            return candidate;
    }
    return {};
}

std::string FileName(const std::string& path) {
    const std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Which build of the tool checks a module for machine.
std::string OtherTool(WORD machine) {
    if (machine == IMAGE_FILE_MACHINE_I386) return "a 32-bit module: check it with bin/i686/cvpcheck.exe";
    if (machine == IMAGE_FILE_MACHINE_AMD64) return "a 64-bit module: check it with bin/x86_64/cvpcheck.exe";
    return "a module for " + MachineName(machine) + ", which no build of BV Corvanta loads";
}

TCheckResult CheckProcessor(const std::string& path) {
    TCheckResult result{"file.processor"};
    const WORD machine = peimage::Machine(path);
    if (machine == OwnMachine()) {
        result.State = TState::Pass;
        result.Summary = "a library for " + MachineName(machine) + ", as this host loads";
        return result;
    }
    result.State = TState::Fail;
    if (machine == 0) {
        result.Summary = "not a Windows program module (no sound PE headers)";
        return result;
    }
    result.Summary = "a library for " + MachineName(machine) + "; this host loads " +
                     MachineName(OwnMachine()) + " libraries only";
    result.Details.push_back(OtherTool(machine) + " (the SDK's; the release carries the one of its "
                             "processor beside Corvanta.exe)");
    if (OwnMachine() == IMAGE_FILE_MACHINE_I386)
        result.Details.push_back("BV Corvanta is a 32-bit program: build the plug-in with toolchain-i686.cmake");
    return result;
}

TCheckResult CheckExports(const std::string& path) {
    TCheckResult result{"file.exports"};
    const std::vector<std::string> exports = peimage::ExportedNames(path, 100000);
    std::vector<std::string> present;
    std::vector<std::string> missing;
    // A module for another processor is read all the same: its exports are what they are.
    const WORD machine = peimage::Machine(path);
    const bool foreign = machine != 0 && machine != OwnMachine();
    for (const char* name : ExportNames) {
        if (foreign ? std::find(exports.begin(), exports.end(), name) != exports.end()
                    : peimage::CheckLibrary(path, name) == peimage::TVerdict::Library) {
            present.push_back(name);
            continue;
        }
        const std::string wrong = Misnamed(exports, name);
        if (!wrong.empty()) {
            result.Details.push_back("\"" + wrong + "\" is exported instead of \"" + name +
                                     "\": the host looks the exact name up; declare the export "
                                     "with CVP_EXPORT and CVP_CALL inside extern \"C\" (no "
                                     "__stdcall, no .def file that renames it)");
        } else {
            missing.push_back(name);
        }
    }
    if (!result.Details.empty()) {
        result.State = TState::Fail;
        result.Summary = "an export of the contract under another name";
        return result;
    }
    if (std::find(missing.begin(), missing.end(), CVP_NAME_GETCVPPLUGINTYPE) != missing.end()) {
        result.State = TState::Fail;
        result.Summary = "no \"GetCvpPluginType\": the host does not take the module for a plug-in";
        return result;
    }
    result.State = TState::Pass;
    result.Summary = std::to_string(present.size()) + " of the six exports";
    for (const std::string& name : missing) {
        result.Details.push_back("no \"" + name + "\": the feature that needs it stays off "
                                 "(checked with the answers)");
    }
    return result;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text;
}

// Libraries the module or its own libraries take from the system folder of this machine that
// not every Windows has.
std::vector<std::string> NotOfWindows(const moduleneeds::TNeeds& needs, const TFileCheckOptions& options) {
    std::set<std::string> allowed;
    for (const char* name : SystemLibraries) allowed.insert(Lower(name));
    for (const std::string& name : options.AllowImports) allowed.insert(Lower(name));
    const std::regex runtime(RuntimeLibraryPattern);
    std::vector<std::string> foreign;
    for (const std::string& name : needs.SystemLibraries) {
        const std::string lower = Lower(name);
        if (allowed.count(lower) == 0 && !std::regex_match(lower, runtime)) foreign.push_back(name);
    }
    return foreign;
}

TCheckResult CheckImports(const TFileCheckOptions& options) {
    TCheckResult result{"file.imports"};
    const WORD machine = peimage::Machine(options.Path);
    const moduleneeds::TNeeds needs = moduleneeds::Resolve(options.Path, machine != 0 ? machine : OwnMachine());
    const std::vector<std::string> imports = peimage::ImportedLibraries(options.Path);
    const std::vector<std::string> foreign = NotOfWindows(needs, options);
    for (const moduleneeds::TProblem& problem : needs.Problems) result.Details.push_back(NeedText(problem));
    if (!foreign.empty()) {
        result.Details.push_back(
            Joined(foreign) + ": not part of Windows; on a machine without it the host cannot load "
            "the plug-in. Link the compiler's runtime statically (-static, /MT; corvanta_add_plugin "
            "does) and other libraries too, ship a library of the plug-in's own beside it "
            "(LIBRARIES of corvanta_add_plugin), or name a library the target machines have with "
            "--allow-imports (ALLOW_IMPORTS of corvanta_add_plugin)");
    }
    std::vector<std::string> own;
    for (const std::string& path : needs.OwnLibraries) own.push_back(FileName(path));
    const std::string beside = own.empty() ? std::string() : "; beside it: " + Joined(own);
    if (result.Details.empty()) {
        result.State = TState::Pass;
        result.Summary = (imports.empty() ? std::string("imports no library") : "imports " + Joined(imports)) + beside;
        return result;
    }
    result.State = TState::Fail;
    result.Summary = !needs.Problems.empty() ? "a library it needs cannot be loaded: the host skips the plug-in"
                                             : "imports " + Joined(foreign) + ", which Windows does not provide";
    return result;
}

TCheckResult CheckVersion(const std::string& path) {
    TCheckResult result{"file.version"};
    DWORD ignored = 0;
    if (lateimports::GetFileVersionInfoSizeA(path.c_str(), &ignored) == 0) {
        result.State = TState::Fail;
        result.Summary = "no version resource";
        result.Details.push_back("the properties dialog shows no version; corvanta_add_plugin(... "
                                 "VERSION a.b.c.d DESCRIPTION ... COMPANY ...) writes one");
        return result;
    }
    std::string found;
    for (const char* name : {"FileVersion", "CompanyName", "FileDescription"}) {
        // The program reads "FileVersion" with the same function.
        const std::string value = GetVersionInfoString(path, name);
        if (value.empty()) {
            result.Details.push_back(std::string("\"") + name + "\" is missing or empty in the "
                                     "first translation of the version resource");
        } else {
            found += (found.empty() ? "" : ", ") + std::string(name) + " \"" + AnsiToUtf8(value) + "\"";
        }
    }
    result.State = result.Details.empty() ? TState::Pass : TState::Fail;
    result.Summary = result.Details.empty() ? found : "version resource incomplete";
    if (!result.Details.empty()) {
        result.Details.push_back("corvanta_add_plugin fills them from VERSION, COMPANY and DESCRIPTION");
    }
    return result;
}

// The first icon group of module, as the host takes it: the first RT_GROUP_ICON resource.
struct TFirstIcon {
    bool Found = false;
    std::vector<int> Sizes;  // square sizes of its images (0 in the table means 256)
    bool NonSquare = false;
};

BOOL CALLBACK FirstIconGroup(HMODULE, LPCSTR, LPSTR name, LONG_PTR param) {
    *reinterpret_cast<LPSTR*>(param) = name;
    return FALSE;
}

TFirstIcon ReadFirstIcon(const std::string& path) {
    TFirstIcon icon;
    // As data only: nothing of the module runs.
    const TModuleHandle module(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module) return icon;
    LPSTR name = nullptr;
    EnumResourceNamesA(module.Get(), MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, FirstIconGroup,
                       reinterpret_cast<LONG_PTR>(&name));
    if (name == nullptr) return icon;
    const HRSRC found = FindResourceA(module.Get(), name, MAKEINTRESOURCEA(14));
    const HGLOBAL loaded = found != nullptr ? LoadResource(module.Get(), found) : nullptr;
    const auto* data = static_cast<const BYTE*>(loaded != nullptr ? LockResource(loaded) : nullptr);
    const DWORD size = found != nullptr ? SizeofResource(module.Get(), found) : 0;
    icon.Found = true;
    // The group: reserved, type, count (three WORDs), then 14-byte entries.
    if (data == nullptr || size < 6) return icon;
    WORD count = 0;
    std::memcpy(&count, data + 4, sizeof count);
    for (WORD i = 0; i < count && 6u + (i + 1u) * 14u <= size; ++i) {
        const BYTE width = data[6 + i * 14];
        const BYTE height = data[6 + i * 14 + 1];
        if (width != height) icon.NonSquare = true;
        icon.Sizes.push_back(width == 0 ? 256 : width);
    }
    return icon;
}

TCheckResult CheckIcons(const std::string& path) {
    TCheckResult result{"file.icons"};
    const TFirstIcon icon = ReadFirstIcon(path);
    if (!icon.Found) {
        result.State = TState::Pass;
        result.Summary = "no icon: the tree shows the host's plug-in picture, the menus none";
        return result;
    }
    std::string sizes;
    for (const int size : icon.Sizes) sizes += (sizes.empty() ? "" : ", ") + std::to_string(size);
    for (const int needed : {16, 32}) {
        if (std::find(icon.Sizes.begin(), icon.Sizes.end(), needed) == icon.Sizes.end()) {
            result.Details.push_back("no " + std::to_string(needed) + " x " + std::to_string(needed) +
                                     " image: " +
                                     (needed == 16 ? "the tree, menus and tool bar" : "the properties dialog") +
                                     " show a scaled picture");
        }
    }
    result.State = result.Details.empty() ? TState::Pass : TState::Fail;
    result.Summary = "first icon with images of " + (sizes.empty() ? std::string("no") : sizes) + " pixels";
    if (!result.Details.empty()) {
        result.Details.push_back("give ICON of corvanta_add_plugin an .ico file with 16 x 16 and 32 x 32 "
                                 "images (20, 24 and 48 for screens of higher resolution)");
    }
    return result;
}

}  // namespace

std::string MachineName(unsigned machine) {
    switch (machine) {
    case IMAGE_FILE_MACHINE_I386: return "x86 (32-bit)";
    case IMAGE_FILE_MACHINE_AMD64: return "x64 (64-bit)";
    case 0xAA64: return "ARM64";
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "processor 0x%04X", machine);
        return text;
    }
    }
}

bool Loadable(const std::string& path, std::string& reason) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        reason = "no file " + path;
        return false;
    }
    // The program's own check before it loads a module.
    switch (peimage::CheckLibrary(path, CVP_NAME_GETCVPPLUGINTYPE)) {
    case peimage::TVerdict::Library: break;
    case peimage::TVerdict::Unreadable: reason = "the file cannot be read"; return false;
    case peimage::TVerdict::NotALibrary: reason = "not a library (no DLL, or a damaged one)"; return false;
    case peimage::TVerdict::OtherProcessor:
        reason = OtherTool(peimage::Machine(path)) + "; this build of cvpcheck loads " +
                 MachineName(OwnMachine()) + " libraries";
        return false;
    case peimage::TVerdict::MissingExport:
        reason = "no export \"GetCvpPluginType\": the host does not take it for a plug-in";
        return false;
    }
    // The libraries it needs, as the host will look for them: the first that keeps it from
    // loading is named.
    const moduleneeds::TNeeds needs = moduleneeds::Resolve(path);
    if (needs.Met()) return true;
    reason = NeedText(needs.Problems.front());
    if (needs.Problems.size() > 1)
        reason += " (and " + std::to_string(needs.Problems.size() - 1) + " more, see file.imports)";
    return false;
}

std::string NeedText(const moduleneeds::TProblem& problem) {
    std::string who = problem.Library + " (needed by ";
    for (std::size_t i = 0; i < problem.NeededBy.size(); ++i)
        who += (i == 0 ? "" : ", needed by ") + problem.NeededBy[i];
    who += ")";
    switch (problem.Kind) {
    case moduleneeds::TKind::Missing:
        return who + " is missing: neither beside the plug-in nor in the system folder";
    case moduleneeds::TKind::OtherProcessor:
        return who + " is a library for " + MachineName(problem.Machine) + "; this host loads " +
               MachineName(OwnMachine()) + " libraries";
    case moduleneeds::TKind::MissingFunction:
        return who + " does not export " + (problem.Functions.size() == 1 ? "the function " : "the functions ") +
               Joined(problem.Functions);
    case moduleneeds::TKind::Damaged:
        return who + " lies beside the plug-in but is no sound library";
    }
    return who;
}

TCheckResult RunFileCheck(const std::string& id, const TFileCheckOptions& options) {
    if (id == "file.processor") return CheckProcessor(options.Path);
    if (id == "file.exports") return CheckExports(options.Path);
    if (id == "file.imports") return CheckImports(options);
    if (id == "file.version") return CheckVersion(options.Path);
    return CheckIcons(options.Path);
}

}  // namespace cvpcheck
