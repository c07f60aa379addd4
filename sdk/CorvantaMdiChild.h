/* CorvantaMdiChild.h: what every BV Corvanta plug-in with a window of its own does with it.
 *
 * The window is an MDI child of the host's client (CvpApplication.MdiClient, from
 * InitPlugin). Its class is registered with the plug-in's own instance when the first window
 * is opened, and unregistered when the library is unloaded (FreeLibrary: the host has closed
 * the plug-in's windows before), never at the end of the process. The sizes are those of the
 * client area in pixels: scale the design sizes with CvpScale first.
 *
 *     static CvpChildClass Class = {"BVCorvantaBeispiel", WindowProc, 0, NULL};
 *
 *     DllMain:          DLL_PROCESS_ATTACH: Class.Instance = instance;
 *                       DLL_PROCESS_DETACH: CvpUnregisterChildClass(&Class, reserved);
 *     ShowChildWindow:  if (!CvpRegisterChildClass(&Class)) return;
 *                       CvpCreateChild(&Class, Application.MdiClient, "Beispiel",
 *                                      WS_OVERLAPPEDWINDOW, width, height);
 *
 * A plug-in with one window brings it forward at a second "open" (CvpBringChildForward).
 * Plain C, like CorvantaPlugin.h; every function is static inline. */
#ifndef CORVANTA_MDI_CHILD_H
#define CORVANTA_MDI_CHILD_H

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The window class of a plug-in's MDI child windows. */
typedef struct CvpChildClass {
    const char* Name;     /* unique among all plug-ins: start it with the maker's name */
    WNDPROC Procedure;    /* ends in DefMDIChildProcA */
    UINT Style;           /* class styles, e.g. CS_DBLCLKS */
    HBRUSH Background;    /* NULL when WM_PAINT covers the whole client area */
    HINSTANCE Instance;   /* the plug-in's own, from DllMain; not the host's */
    int Registered;       /* set once the class is registered */
} CvpChildClass;

/* Registers the class on first use, with the plug-in's icon (resource 1) and the arrow cursor;
   nonzero when it is registered. */
static inline int CvpRegisterChildClass(CvpChildClass* childClass) {
    WNDCLASSA wc;
    if (childClass->Registered) return 1;
    ZeroMemory(&wc, sizeof wc);
    wc.style = childClass->Style;
    wc.lpfnWndProc = childClass->Procedure;
    wc.hInstance = childClass->Instance;
    wc.hIcon = LoadIconA(childClass->Instance, MAKEINTRESOURCEA(1));
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.hbrBackground = childClass->Background;
    wc.lpszClassName = childClass->Name;
    childClass->Registered = RegisterClassA(&wc) != 0;
    return childClass->Registered;
}

/* From DllMain at DLL_PROCESS_DETACH, with its third argument: unregisters the class when the
   library is freed (reserved is NULL), not when the process ends. */
static inline void CvpUnregisterChildClass(CvpChildClass* childClass, LPVOID reserved) {
    if (reserved == NULL && childClass->Registered)
        UnregisterClassA(childClass->Name, childClass->Instance);
}

/* Opens a window of the class as a child of the host's MDI client, its client area width by
   height pixels; NULL when it could not be made. */
static inline HWND CvpCreateChild(const CvpChildClass* childClass, HWND mdiClient,
                                  const char* title, DWORD style, int width, int height) {
    RECT size;
    size.left = 0;
    size.top = 0;
    size.right = width;
    size.bottom = height;
    AdjustWindowRectEx(&size, style, FALSE, WS_EX_MDICHILD);
    return CreateMDIWindowA(childClass->Name, title, style | WS_VISIBLE, CW_USEDEFAULT,
                            CW_USEDEFAULT, size.right - size.left, size.bottom - size.top,
                            mdiClient, childClass->Instance, 0);
}

/* The plug-in's one window, when it is open: restored if it is an icon and made the active
   child. Nonzero when there was one. */
static inline int CvpBringChildForward(HWND mdiClient, HWND window) {
    if (window == NULL) return 0;
    if (IsIconic(window)) SendMessageA(mdiClient, WM_MDIRESTORE, (WPARAM)window, 0);
    SendMessageA(mdiClient, WM_MDIACTIVATE, (WPARAM)window, 0);
    return 1;
}

#ifdef __cplusplus
}
#endif

#endif /* CORVANTA_MDI_CHILD_H */
