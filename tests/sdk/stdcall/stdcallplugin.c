/* A plug-in whose entry points use the platform's standard stdcall convention, as Microsoft's
   compiler writes them; the SDK's adapter turns the host's register calls into these. Every
   argument is checked: the names come back only for the right info numbers, the window opens
   only with the host objects that InitPlugin received. */
#include "CorvantaPlugin.h"

static HINSTANCE Instance;
static CvpApplication Application;
static CvpScreen Screen;
static const char WindowClass[] = "BVCorvantaStdcallTest";

static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefMDIChildProcA(window, message, wParam, lParam);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) Instance = instance;
    if (reason == DLL_PROCESS_DETACH && reserved == NULL) UnregisterClassA(WindowClass, Instance);
    return TRUE;
}

int32_t __stdcall CvpStdcallGetCvpPluginType(void) { return CVP_TYPE_PLUGIN; }

CvpBool __stdcall CvpStdcallIsFeatureSupported(int32_t feature) {
    return feature == CVP_FEATURE_CLIENTWINDOW;
}

void __stdcall CvpStdcallGetPluginInfo(int32_t info, CvpInfoBuffer* buffer) {
    if (info == CVP_INFO_PLUGINNAME) CvpSetInfoText(buffer, "Stdcall-Adapter (Test)");
    if (info == CVP_INFO_SHORTPLUGINNAME) CvpSetInfoText(buffer, "Stdcall");
}

void __stdcall CvpStdcallInitPlugin(const CvpApplication* application, const CvpScreen* screen) {
    CvpCopyApplication(&Application, application);
    CvpCopyScreen(&Screen, screen);
}

void __stdcall CvpStdcallShowChildWindow(void) {
    WNDCLASSA wc;
    if (Application.MdiClient == NULL || Screen.Size == 0) return;
    ZeroMemory(&wc, sizeof wc);
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = Instance;
    wc.hCursor = LoadCursorA(NULL, IDC_ARROW);
    wc.lpszClassName = WindowClass;
    RegisterClassA(&wc); /* fails harmlessly when already registered */
    CreateMDIWindowA(WindowClass, "Stdcall-Fenster", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                     CW_USEDEFAULT, CW_USEDEFAULT, CvpScale(&Screen, 300), CvpScale(&Screen, 200),
                     Application.MdiClient, Instance, 0);
}

void __stdcall CvpStdcallShowInfoDialog(void) {}
