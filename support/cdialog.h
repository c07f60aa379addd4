// The maker's two optional libraries: "infobox.dll" shows the About box, "relchk.dll" runs the
// version check. They are looked for in the maker's shared folder, then beside the executable,
// loaded when the main window is created and freed when it is destroyed.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#define CVP_NO_EXPORT_PROTOTYPES
#include "sdk/CorvantaPlugin.h"

// Calling convention of the maker libraries' entry points. On 32-bit x86 the first three
// arguments travel in EAX, EDX and ECX; the others are pushed in declaration order (the last
// one on top) and removed by the entry point. GCC pushes stdcall arguments last to first, so the
// stack arguments are declared in reverse with CV_MAKER_STACK2/3. On 64-bit Windows there is
// one convention and the arguments keep their order.
#if defined(__i386__)
#define CV_MAKER_CALL __attribute__((regparm(3), stdcall))
#define CV_MAKER_STACK2(a, b) b, a
#define CV_MAKER_STACK3(a, b, c) c, b, a
#else
#define CV_MAKER_CALL
#define CV_MAKER_STACK2(a, b) a, b
#define CV_MAKER_STACK3(a, b, c) a, b, c
#endif

// Text as the maker libraries take it: a length byte, then that many ANSI characters.
struct TShortString {
    unsigned char Length = 0;
    char Text[255] = {};

    // text cut to 255 characters
    static TShortString From(std::string_view text);
    std::string str() const { return std::string(Text, Length); }
};

// "showinfoboxdialog"(application, title, second text, third text, fourth text, number)
using TAboutDialogProc = void(CV_MAKER_CALL*)(const void* application, const TShortString* title,
                                              const TShortString* text2,
                                              CV_MAKER_STACK3(const TShortString* text3,
                                                              const TShortString* text4,
                                                              int32_t number));
// "showrelcheckdialog"(application, title, second text, product code, third text)
using TVersionCheckProc = void(CV_MAKER_CALL*)(const void* application, const TShortString* title,
                                               const TShortString* text2,
                                               CV_MAKER_STACK2(const TShortString* product,
                                                               const TShortString* text3));

inline constexpr char AboutLibraryName[] = "infobox.dll";
inline constexpr char AboutEntryName[] = "showinfoboxdialog";
inline constexpr char VersionCheckLibraryName[] = "relchk.dll";
inline constexpr char VersionCheckEntryName[] = "showrelcheckdialog";
// The product code the version check is asked about.
inline constexpr char VersionCheckProductCode[] = "bvcv";
// The maker's address in the About fallback message.
inline constexpr char MakerHomepage[] = "https://www.brosvik.example/";

// The bound "showrelcheckdialog", or nullptr; the main window's version-check command calls it.
extern TVersionCheckProc VersionCheckProc;

// Finds, loads and binds "infobox.dll"; true when the entry point is bound.
bool LoadAboutLibrary();
// Finds, loads and binds "relchk.dll"; true when the entry point is bound.
bool LoadVersionCheckLibrary();
// Free the library if one is held and forget handle and entry point.
void FreeAboutLibrary();
void FreeVersionCheckLibrary();

// The handle of the loaded library (for tests and diagnostics), or nullptr.
HMODULE AboutLibraryHandle();
HMODULE VersionCheckLibraryHandle();

// Shows the About box through "infobox.dll", or, without it, an information message owned by
// the frame: the title line, a blank line, the executable's "LegalCopyright" and the maker's
// homepage.
void ShowAboutBox(const CvpApplication* application, const TShortString& title,
                  const TShortString& text2, const TShortString& text3, const TShortString& text4,
                  int32_t number);

// The text of the About fallback message for the given title line.
std::string AboutFallbackText(const std::string& title);

namespace cdialog_detail {

// Where a maker library is taken from: sharedFolder + name when that file exists and the
// folder is an absolute path, else exeFolder + name when that exists; "" when neither. A
// relative shared folder (no common-files folder known) would name a file below whatever the
// current folder is, so it is never used.
std::string FindMakerLibrary(const std::string& name, const std::string& sharedFolder,
                             const std::string& exeFolder);

// The folder of the running executable, without a trailing backslash.
std::string ExecutableFolder();

}  // namespace cdialog_detail
