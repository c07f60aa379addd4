/*
 * BV Corvanta plug-in interface.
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
 *   4. calls InitPlugin once per load, before any ShowChildWindow, if the plug-in has
 *      CVP_FEATURE_CLIENTWINDOW;
 *   5. calls ShowChildWindow and ShowInfoDialog on the user's commands.
 *
 * A feature answered with "yes" also needs its exports: CVP_FEATURE_CLIENTWINDOW needs
 * InitPlugin and ShowChildWindow, CVP_FEATURE_INFODIALOG needs ShowInfoDialog. Without them
 * the host switches the feature off.
 *
 * Calling convention: on 32-bit x86 every export takes its arguments in registers, the first
 * in EAX and the second in EDX, removes nothing from the stack and keeps EBX, ESI, EDI and
 * EBP; CVP_CALL declares exactly that (GCC's regparm(3)). A yes/no answer is the low byte of
 * EAX (CvpBool). On 64-bit Windows CVP_CALL is empty: the platform has one convention.
 *
 * Text is in the Windows ANSI code page (1252 for the German user interface).
 *
 * The windows a plug-in opens must be MDI child windows of CvpApplication.MdiClient, with a
 * window procedure in the plug-in. Before the host frees the library it sends WM_CLOSE to
 * those windows; a window that refuses keeps the library loaded until it is gone. When the
 * user closes the host, each window is first asked WM_QUERYENDSESSION: answer FALSE to keep
 * the host open (e.g. after asking about unsaved work), nonzero (the default of DefMDIChildProc)
 * to let it close. A plug-in unregisters its window classes when it is unloaded
 * (DLL_PROCESS_DETACH).
 *
 * Build a plug-in with corvanta_add_plugin() from CorvantaPlugin.cmake beside this header;
 * it adds the icon the host shows for the plug-in and the version resource.
 *
 * The host includes this header with CVP_NO_EXPORT_PROTOTYPES defined and sees the types,
 * numbers and entry point types only.
 */
#ifndef CORVANTA_PLUGIN_H
#define CORVANTA_PLUGIN_H

#include <windows.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Version of this interface; grows when a host object gains fields. */
#define CVP_SDK_VERSION 1

/* ---- Calling convention: the one place that defines it ------------------------------- */

#if defined(__i386__) || defined(_M_IX86)
#if defined(__GNUC__)
#define CVP_CALL __attribute__((regparm(3)))
#else
#error "The plug-in exports pass their arguments in EAX and EDX: build with GCC or Clang"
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

/* A length in pixels at 96 dots per inch, scaled to the screen. */
static inline int CvpScale(const CvpScreen* screen, int pixels) {
    if (screen == NULL || screen->PixelsPerInch <= 0) return pixels;
    return MulDiv(pixels, screen->PixelsPerInch, 96);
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

#ifndef CVP_NO_EXPORT_PROTOTYPES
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
