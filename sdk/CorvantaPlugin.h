/*
 * BV Corvanta plug-in interface: what the host does with a plug-in and what it expects back.
 *
 * A plug-in is a Windows library with the extension ".cvp" that exports six functions by
 * these exact names. The host finds it in its "plugins" folder (or through a link file
 * there), loads it by its full path, and then:
 *
 *   1. calls GetCvpPluginType; a module that lacks it is not a plug-in. Any value other than
 *      CVP_TYPE_PLUGIN makes the host catalogue the module without calling anything else;
 *   2. calls IsFeatureSupported with CVP_FEATURE_CLIENTWINDOW, CVP_FEATURE_INFODIALOG and
 *      CVP_FEATURE_STANDALONE, in this order;
 *   3. calls GetPluginInfo with CVP_INFO_PLUGINNAME, then with CVP_INFO_SHORTPLUGINNAME,
 *      handing the same buffer to both calls without clearing it in between;
 *   4. calls InitPlugin, if the plug-in has CVP_FEATURE_CLIENTWINDOW: when the frame is first
 *      shown, again after every "Plugins neu einlesen" (the library is loaded anew then), and
 *      right after the add/remove dialog has added the plug-in. Always before the first
 *      ShowChildWindow of that load. A plug-in without CVP_FEATURE_CLIENTWINDOW never gets
 *      InitPlugin and so never sees the host objects: its information dialog takes
 *      GetActiveWindow() as its owner (the frame, when the user picked the command there);
 *   5. calls ShowChildWindow each time the user opens the plug-in (tree, menu, tool bar), and
 *      ShowInfoDialog each time the user asks for its information. What a second
 *      ShowChildWindow does (another window, or the first one brought forward) is up to the
 *      plug-in.
 *
 * A feature answered with "yes" also needs its exports: CVP_FEATURE_CLIENTWINDOW needs
 * InitPlugin and ShowChildWindow, CVP_FEATURE_INFODIALOG needs ShowInfoDialog. Without them
 * the host switches the feature off. CVP_FEATURE_STANDALONE needs no export and changes
 * nothing in the host: it is shown as the row "Standalone" on the page "Unterstützte Features"
 * of the properties dialog, and no command acts on it. Answer yes when the module also works
 * on its own, outside the host (e.g. a program or a library that others call as well).
 *
 * One thread: the host has one user-interface thread and calls every export on it, in answer
 * to the user's commands. The plug-in's windows receive their messages from the host's
 * message loop on that thread. A plug-in may start threads of its own, but must not touch its
 * windows from them (post a message instead), and must end them before it is unloaded.
 *
 * Calling convention: on 32-bit x86 every export takes its arguments in registers, the first
 * in EAX and the second in EDX, removes nothing from the stack and keeps EBX, ESI, EDI and
 * EBP; CVP_CALL declares exactly that (GCC's and Clang's regparm(3)). A yes/no answer is the
 * low byte of EAX (CvpBool). On 64-bit Windows CVP_CALL is empty: the platform has one
 * convention. Microsoft's compiler has no register convention for 32-bit code: define
 * CVP_STDCALL_ADAPTER, write the CvpStdcall... functions declared below and link
 * CorvantaStdcallAdapter (see the guide).
 *
 * Text is in the Windows ANSI code page (1252 for the German user interface).
 *
 * ---- Windows ---------------------------------------------------------------------------
 *
 * The windows a plug-in opens are MDI child windows of CvpApplication.MdiClient: created with
 * CreateMDIWindowA (or WM_MDICREATE), with a window procedure in the plug-in. Then the frame's
 * "Fenster" menu lists them and its commands (close, cascade, arrange, minimise all) act on
 * them. The rules:
 *
 *   - Register the window class with the plug-in's own instance (the HINSTANCE of DllMain, not
 *     CvpApplication.Instance) and pass that instance to CreateMDIWindowA too. The host
 *     recognises a plug-in's windows by their window procedure and class module.
 *   - Give the class a name no other plug-in uses (e.g. the maker's and the plug-in's name):
 *     all plug-ins share one process, and a second RegisterClass of a name fails.
 *   - Register on first use (ShowChildWindow) and unregister when the library is unloaded
 *     (DllMain, DLL_PROCESS_DETACH with reserved == NULL, i.e. FreeLibrary). At the end of the
 *     process (reserved != NULL) do nothing: the windows may still exist.
 *   - The window procedure ends in DefMDIChildProcA, not DefWindowProcA, and passes these
 *     messages on to it even when it handles them: WM_CHILDACTIVATE, WM_GETMINMAXINFO,
 *     WM_MENUCHAR, WM_MOVE, WM_NEXTMENU, WM_SETFOCUS, WM_SIZE and WM_SYSCOMMAND. Otherwise
 *     activation, maximising and the window menu of the frame go wrong.
 *   - Scale sizes with CvpScale: the host is system-DPI aware.
 *
 * Keys: the host's message loop first gives each key message to TranslateMDISysAccel (Ctrl+F4
 * closes the active child window, Ctrl+F6 moves to the next one) and Alt+letter to the
 * frame's menu bar; every other key reaches, as WM_KEYDOWN and WM_CHAR, the window that has
 * the focus: the plug-in's window or a control in it. The host runs no accelerator table of
 * a plug-in, so a shortcut such as Ctrl+S is handled in WM_KEYDOWN of the window that has
 * the focus (subclass an edit control for it; GetKeyState(VK_CONTROL) < 0 tells Ctrl).
 * Modal dialogs of the plug-in run their own loop (DialogBoxParam) and get Tab, Enter and
 * Escape as usual; a modeless dialog of the plug-in does not, since the host's loop does not
 * call IsDialogMessage: use child controls in the MDI window or a modal dialog instead.
 *
 * ---- When the host closes, and when it unloads a plug-in --------------------------------
 *
 * When the user closes the frame (its close box, Alt+F4, or "Beenden"), the host, in order:
 *
 *   1. sends WM_QUERYENDSESSION (wParam 0, lParam 0) to every MDI child window, in the
 *      z-order of the MDI client. The first window that answers FALSE stops the close: the
 *      frame stays open, later windows are not asked, nothing is closed, saved or unloaded.
 *      DefMDIChildProc answers TRUE;
 *   2. sends WM_CLOSE to every MDI child window that still exists. A window that refuses
 *      (returns 0 without destroying itself) also stops the close: the frame stays open with
 *      that window and every window not yet closed; windows already closed stay closed; the
 *      host writes no layout and unloads nothing;
 *   3. writes its layout, destroys the frame and frees every plug-in library (DLL_PROCESS_
 *      DETACH with reserved == NULL).
 *
 * The host sends no WM_ENDSESSION to plug-in windows, neither after step 1 nor later; a window
 * destroyed in step 2 or 3 gets WM_DESTROY as usual. So a window with unsaved work asks the
 * user once, in the first of these messages it gets, and remembers the answer:
 *
 *     case WM_QUERYENDSESSION:
 *     case WM_CLOSE:
 *         if (doc->modified) {
 *             switch (MessageBoxA(window, "Änderungen speichern?", "Notizen",
 *                                 MB_YESNOCANCEL | MB_ICONQUESTION)) {
 *             case IDYES: if (!Save(doc)) return 0; break;    // not saved: stay open
 *             case IDNO: doc->modified = false; break;         // discarded
 *             default: return 0;                               // "Abbrechen": stay open
 *             }
 *         }
 *         if (message == WM_QUERYENDSESSION) return TRUE;
 *         break;                                               // DefMDIChildProc destroys it
 *
 * (The message box text is ANSI code page 1252 in the source; the SDK's template keeps it as
 * "\xC4nderungen speichern?".) A window that asks only in WM_CLOSE, as Win32 programs often
 * do, keeps its data too: its refusal keeps the frame open.
 *
 * Before the host frees a plug-in library at other times (the plug-in is removed from the
 * tree, "Plugins neu einlesen", the add/remove dialog's "OK"), it sends WM_CLOSE to the MDI
 * child windows of that plug-in. A window that refuses stays open and keeps the library
 * loaded until the window is gone; the host frees the library then. No export is called
 * before the library is freed.
 *
 * ---- Building ----------------------------------------------------------------------------
 *
 * Build a plug-in with corvanta_add_plugin() (find_package(CorvantaPlugin)); it adds the icon
 * and the version resource, links the runtime statically and checks that the plug-in imports
 * system libraries only: the host loads it by its full path and skips, without a message, a
 * plug-in whose libraries Windows cannot find.
 *
 * Icon: the module's first icon resource is the plug-in's picture, its 16 x 16 image in the
 * tree, the menus and the tool bar, its 32 x 32 image in the properties dialog. Without any
 * icon the tree shows the host's generic plug-in picture and the menus show none.
 * Version: the properties dialog shows "FileVersion" of the version resource.
 *
 * The host includes this header with CVP_NO_EXPORT_PROTOTYPES defined and sees the types,
 * numbers and entry point types only.
 */
#ifndef CORVANTA_PLUGIN_H
#define CORVANTA_PLUGIN_H

#include <windows.h>
#include <stdint.h>
#include <string.h>
#include <winver.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Version of this interface; grows when a host object gains fields. */
#define CVP_SDK_VERSION 1

/* ---- Calling convention: the one place that defines it ------------------------------- */

#if defined(__i386__) || defined(_M_IX86)
#if defined(__GNUC__) || defined(__clang__)
#define CVP_CALL __attribute__((regparm(3)))
#elif !defined(CVP_STDCALL_ADAPTER) && !defined(CVP_NO_EXPORT_PROTOTYPES)
#error "The exports take their arguments in EAX and EDX, which this compiler cannot declare: define CVP_STDCALL_ADAPTER and link CorvantaStdcallAdapter, or build with MinGW-w64 GCC or Clang"
#else
#define CVP_CALL
#endif
#else
#define CVP_CALL
#endif

/* Marks a definition as one of the six exports. */
#if defined(__GNUC__) || defined(_MSC_VER)
#define CVP_EXPORT __declspec(dllexport)
#else
#define CVP_EXPORT
#endif

/* A yes/no answer: any nonzero byte means yes. Only this byte (AL) is read by the host. */
typedef unsigned char CvpBool;

/* ---- Numbers of the interface --------------------------------------------------------- */

/* Result of GetCvpPluginType for a module that follows this interface. */
#define CVP_TYPE_PLUGIN 0

/* Feature numbers, the argument of IsFeatureSupported. */
#define CVP_FEATURE_CLIENTWINDOW 0 /* opens an MDI child window: ShowChildWindow, InitPlugin */
#define CVP_FEATURE_INFODIALOG 1   /* shows its own information dialog: ShowInfoDialog */
#define CVP_FEATURE_STANDALONE 2   /* shown in the properties dialog only */

/* Info numbers, the first argument of GetPluginInfo. */
#define CVP_INFO_PLUGINNAME 0      /* full display name */
#define CVP_INFO_SHORTPLUGINNAME 1 /* short name: tree node, menu and tool bar entries */

/* ---- The info buffer ------------------------------------------------------------------ */

#define CVP_INFO_BUFFER_SIZE 256
#define CVP_INFO_MAX_LENGTH 255

/* 256 bytes: a length byte, then that many characters; no terminating zero is needed. The
   host takes exactly Length characters and ignores the rest. */
typedef struct CvpInfoBuffer {
    unsigned char Length;
    char Text[CVP_INFO_MAX_LENGTH];
} CvpInfoBuffer;

typedef char CvpInfoBufferSizeCheck[sizeof(CvpInfoBuffer) == CVP_INFO_BUFFER_SIZE ? 1 : -1];

/* Writes a zero-terminated text into the buffer, cut to 255 characters. */
static inline void CvpSetInfoText(CvpInfoBuffer* buffer, const char* text) {
    unsigned n = 0;
    while (n < CVP_INFO_MAX_LENGTH && text[n] != '\0') {
        buffer->Text[n] = text[n];
        ++n;
    }
    buffer->Length = (unsigned char)n;
}

/* ---- The host objects that InitPlugin receives ---------------------------------------- */

/* The running host. Owned by the host and valid while the plug-in is loaded; copy what you
   need. Size is sizeof(CvpApplication) as the host knows it: read a field added in a later
   version only when Size covers it. */
typedef struct CvpApplication {
    uint32_t Size;
    HWND FrameWindow;    /* the host's MDI frame: owner of dialogs */
    HWND MdiClient;      /* parent of the plug-in's MDI child windows */
    HINSTANCE Instance;  /* the host program's instance */
    const char* Title;   /* the application title, "BV Corvanta" */
} CvpApplication;

/* What a plug-in needs to place and scale its windows. Owned by the host like
   CvpApplication; the values are those of the moment InitPlugin is called. */
typedef struct CvpScreen {
    uint32_t Size;
    int32_t PixelsPerInch; /* logical dots per inch; designs are laid out at 96 */
    int32_t Width;         /* size of the primary screen in pixels */
    int32_t Height;
    RECT DesktopRect;      /* the whole desktop over all monitors, in screen coordinates */
    RECT WorkAreaRect;     /* work area of the monitor that shows the frame */
} CvpScreen;

/* Copies a host object that InitPlugin received into the plug-in's own: as many bytes as both
   know (the host's Size, at most the plug-in's sizeof), the rest zero. A plug-in built with a
   later SDK then runs in an older host, and the other way round. */
static inline void CvpCopyHostObject(void* target, size_t targetSize, const void* source) {
    memset(target, 0, targetSize);
    if (source == NULL) return;
    uint32_t size = *(const uint32_t*)source;
    if (size > targetSize) size = (uint32_t)targetSize;
    memcpy(target, source, size);
}
static inline void CvpCopyApplication(CvpApplication* target, const CvpApplication* source) {
    CvpCopyHostObject(target, sizeof *target, source);
}
static inline void CvpCopyScreen(CvpScreen* target, const CvpScreen* source) {
    CvpCopyHostObject(target, sizeof *target, source);
}

/* A length in pixels at 96 dots per inch, scaled to the screen. */
static inline int CvpScale(const CvpScreen* screen, int pixels) {
    if (screen == NULL || screen->PixelsPerInch <= 0) return pixels;
    return MulDiv(pixels, screen->PixelsPerInch, 96);
}

/* ---- The plug-in's own module and version ---------------------------------------------- */

/* The plug-in's own module handle, the same as DllMain's instance. */
static inline HMODULE CvpGetOwnModule(void) {
    HMODULE module = NULL;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       (LPCSTR)(const void*)&CvpGetOwnModule, &module);
    return module;
}

/* The "FileVersion" text of the plug-in's own version resource (the one corvanta_add_plugin
   writes), in the ANSI code page, zero-terminated and cut to fit into size bytes. Answers its
   length, or 0 (and an empty text) when the module has no such value. The first language of
   the resource's "Translation" list is read. Needs version.lib (corvanta_add_plugin links
   it). */
static inline int CvpGetOwnFileVersion(char* text, unsigned size) {
    char path[MAX_PATH];
    char query[64];
    DWORD handle = 0, infoSize, length;
    void* info;
    const WORD* translation = NULL;
    const char* value = NULL;
    UINT valueLength = 0;
    int result = 0;
    if (text == NULL || size == 0) return 0;
    text[0] = '\0';
    length = GetModuleFileNameA(CvpGetOwnModule(), path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 0;
    infoSize = GetFileVersionInfoSizeA(path, &handle);
    if (infoSize == 0) return 0;
    info = HeapAlloc(GetProcessHeap(), 0, infoSize);
    if (info == NULL) return 0;
    if (GetFileVersionInfoA(path, 0, infoSize, info)) {
        if (VerQueryValueA(info, "\\VarFileInfo\\Translation", (void**)&translation,
                           &valueLength) && valueLength >= 4) {
            wsprintfA(query, "\\StringFileInfo\\%04x%04x\\FileVersion", translation[0],
                      translation[1]);
        } else {
            lstrcpyA(query, "\\StringFileInfo\\040704E4\\FileVersion");
        }
        if (VerQueryValueA(info, query, (void**)&value, &valueLength) && valueLength > 0) {
            while (value[result] != '\0' && (unsigned)result + 1 < size) {
                text[result] = value[result];
                ++result;
            }
            text[result] = '\0';
        }
    }
    HeapFree(GetProcessHeap(), 0, info);
    return result;
}

/* ---- The six exports ------------------------------------------------------------------ */

typedef int32_t(CVP_CALL* CvpGetCvpPluginTypeProc)(void);
typedef CvpBool(CVP_CALL* CvpIsFeatureSupportedProc)(int32_t feature);
typedef void(CVP_CALL* CvpGetPluginInfoProc)(int32_t info, CvpInfoBuffer* buffer);
typedef void(CVP_CALL* CvpInitPluginProc)(const CvpApplication* application,
                                          const CvpScreen* screen);
typedef void(CVP_CALL* CvpShowChildWindowProc)(void);
typedef void(CVP_CALL* CvpShowInfoDialogProc)(void);

/* Export names, as the host looks them up. */
#define CVP_NAME_GETCVPPLUGINTYPE "GetCvpPluginType"
#define CVP_NAME_ISFEATURESUPPORTED "IsFeatureSupported"
#define CVP_NAME_GETPLUGININFO "GetPluginInfo"
#define CVP_NAME_INITPLUGIN "InitPlugin"
#define CVP_NAME_SHOWCHILDWINDOW "ShowChildWindow"
#define CVP_NAME_SHOWINFODIALOG "ShowInfoDialog"

#if defined(CVP_STDCALL_ADAPTER) && !defined(CVP_NO_EXPORT_PROTOTYPES)
/* For compilers without the register convention (Microsoft's): define these six functions
   instead of the exports, with the standard stdcall convention, and link the SDK's
   CorvantaStdcallAdapter (the .c source with GCC or Clang, or the SDK's compiled object for
   the target with Microsoft's linker). The adapter
   exports the six names the host looks up and passes EAX and EDX on as stack arguments. */
int32_t __stdcall CvpStdcallGetCvpPluginType(void);
CvpBool __stdcall CvpStdcallIsFeatureSupported(int32_t feature);
void __stdcall CvpStdcallGetPluginInfo(int32_t info, CvpInfoBuffer* buffer);
void __stdcall CvpStdcallInitPlugin(const CvpApplication* application, const CvpScreen* screen);
void __stdcall CvpStdcallShowChildWindow(void);
void __stdcall CvpStdcallShowInfoDialog(void);
#elif !defined(CVP_NO_EXPORT_PROTOTYPES)
/* Define these in the plug-in, each with CVP_EXPORT and CVP_CALL as declared here. No
   C++ exception may leave them. */
CVP_EXPORT int32_t CVP_CALL GetCvpPluginType(void);
CVP_EXPORT CvpBool CVP_CALL IsFeatureSupported(int32_t feature);
CVP_EXPORT void CVP_CALL GetPluginInfo(int32_t info, CvpInfoBuffer* buffer);
CVP_EXPORT void CVP_CALL InitPlugin(const CvpApplication* application, const CvpScreen* screen);
CVP_EXPORT void CVP_CALL ShowChildWindow(void);
CVP_EXPORT void CVP_CALL ShowInfoDialog(void);
#endif

#ifdef __cplusplus
}
#endif

#endif /* CORVANTA_PLUGIN_H */
