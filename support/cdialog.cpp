#include "support/cdialog.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/programfiles.h"
#include "support/cfile.h"
#include "base/dllsearch.h"
#include "base/handles.h"
#include "base/pathparts.h"

TVersionCheckProc VersionCheckProc = nullptr;

namespace {

TModuleHandle aboutLibrary;
TAboutDialogProc aboutDialogProc = nullptr;
TModuleHandle versionCheckLibrary;

// Loads the named maker library from the first folder that holds it and binds its entry
// point. On any failure nothing stays loaded.
FARPROC LoadMakerLibrary(const char* name, const char* entryName, TModuleHandle& library) {
    const std::string path = cdialog_detail::FindMakerLibrary(name, GetSharedFolder(),
                                                              cdialog_detail::ExecutableFolder());
    if (path.empty()) return nullptr;
    // By full path; the library's own dependencies are looked for beside it and in the system
    // folder (base/dllsearch.h).
    TModuleHandle module(LoadLibraryExA(path.c_str(), nullptr, dllsearch::ModuleLoadFlags()));
    if (!module) return nullptr;
    const FARPROC entry = GetProcAddress(module.Get(), entryName);
    if (entry == nullptr) return nullptr;
    library = std::move(module);
    return entry;
}

// An entry point as the function type it is declared with (through void (*)(), the generic
// function pointer type).
template <typename Proc>
Proc AsEntryPoint(FARPROC entry) {
    return reinterpret_cast<Proc>(reinterpret_cast<void (*)()>(entry));
}

}  // namespace

TShortString TShortString::From(std::string_view text) {
    TShortString s;
    s.Length = static_cast<unsigned char>(std::min<size_t>(text.size(), sizeof s.Text));
    std::memcpy(s.Text, text.data(), s.Length);
    return s;
}

bool LoadAboutLibrary() {
    FreeAboutLibrary();
    aboutDialogProc = AsEntryPoint<TAboutDialogProc>(
        LoadMakerLibrary(AboutLibraryName, AboutEntryName, aboutLibrary));
    return aboutDialogProc != nullptr;
}

bool LoadVersionCheckLibrary() {
    FreeVersionCheckLibrary();
    VersionCheckProc = AsEntryPoint<TVersionCheckProc>(
        LoadMakerLibrary(VersionCheckLibraryName, VersionCheckEntryName, versionCheckLibrary));
    return VersionCheckProc != nullptr;
}

void FreeAboutLibrary() {
    aboutDialogProc = nullptr;
    aboutLibrary.Reset();
}

void FreeVersionCheckLibrary() {
    VersionCheckProc = nullptr;
    versionCheckLibrary.Reset();
}

HMODULE AboutLibraryHandle() { return aboutLibrary.Get(); }
HMODULE VersionCheckLibraryHandle() { return versionCheckLibrary.Get(); }

std::string AboutFallbackText(const std::string& title) {
    return title + "\r\n\r\n" +
           GetVersionInfoString(ExecutablePath(), "LegalCopyright") +
           "\r\nHomepage: " + MakerHomepage;
}

void ShowAboutBox(const CvpApplication* application, const TShortString& title,
                  const TShortString& text2, const TShortString& text3, const TShortString& text4,
                  int32_t number) {
    if (aboutDialogProc != nullptr) {
        aboutDialogProc(application, &title, &text2, CV_MAKER_STACK3(&text3, &text4, number));
        return;
    }
    const HWND owner = application != nullptr ? application->FrameWindow : nullptr;
    const char* caption =
        application != nullptr && application->Title != nullptr ? application->Title : "";
    MessageBoxA(owner, AboutFallbackText(title.str()).c_str(), caption,
                MB_OK | MB_ICONINFORMATION);
}

namespace cdialog_detail {

std::string FindMakerLibrary(const std::string& name, const std::string& sharedFolder,
                             const std::string& exeFolder) {
    if (IsFullPath(sharedFolder)) {
        const std::string shared = SetTrailingBackslash(sharedFolder, true) + name;
        if (FileExists(shared)) return shared;
    }
    if (!exeFolder.empty()) {
        const std::string beside = SetTrailingBackslash(exeFolder, true) + name;
        if (FileExists(beside)) return beside;
    }
    return {};
}

std::string ExecutableFolder() {
    return SetTrailingBackslash(FolderPart(ExecutablePath()), false);
}

}  // namespace cdialog_detail
