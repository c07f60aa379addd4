// Systeminfo: a BV Corvanta plug-in that offers only its information dialog.
//
// The dialog shows the operating system, the processors, the memory, the screen and the
// computer's name. A plug-in without a window gets no "InitPlugin" call, so the dialog takes
// the host's active window (the frame) as its owner.
#include "CorvantaPlugin.h"
#include "systeminfo_res.h"

#include <cstdio>

namespace {

HINSTANCE Instance = nullptr;

// A number with "." between groups of three digits, as German texts write it.
void FormatGrouped(unsigned long long value, char* text, size_t size) {
    char digits[32];
    const int n = std::snprintf(digits, sizeof digits, "%llu", value);
    size_t out = 0;
    for (int i = 0; i < n && out + 2 < size; ++i) {
        if (i > 0 && (n - i) % 3 == 0) text[out++] = '.';
        text[out++] = digits[i];
    }
    text[out] = '\0';
}

void SetOperatingSystem(HWND dialog) {
    const char* key = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    char product[128] = "Windows";
    char build[32] = "";
    DWORD size = sizeof product;
    RegGetValueA(HKEY_LOCAL_MACHINE, key, "ProductName", RRF_RT_REG_SZ, nullptr, product, &size);
    size = sizeof build;
    RegGetValueA(HKEY_LOCAL_MACHINE, key, "CurrentBuildNumber", RRF_RT_REG_SZ, nullptr, build, &size);
    char text[192];
    if (build[0] != '\0') {
        std::snprintf(text, sizeof text, "%s (Build %s)", product, build);
    } else {
        std::snprintf(text, sizeof text, "%s", product);
    }
    SetDlgItemTextA(dialog, IDC_OS, text);
}

void SetProcessors(HWND dialog) {
    SYSTEM_INFO info;
    GetNativeSystemInfo(&info);
    const char* architecture = "";
    switch (info.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64: architecture = ", x64"; break;
    case PROCESSOR_ARCHITECTURE_INTEL: architecture = ", x86"; break;
    case PROCESSOR_ARCHITECTURE_ARM64: architecture = ", ARM64"; break;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%lu%s", static_cast<unsigned long>(info.dwNumberOfProcessors),
                  architecture);
    SetDlgItemTextA(dialog, IDC_PROCESSORS, text);
}

void SetMemory(HWND dialog) {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return;
    constexpr unsigned long long MB = 1024 * 1024;
    char total[32], available[32], text[96];
    FormatGrouped(status.ullTotalPhys / MB, total, sizeof total);
    FormatGrouped(status.ullAvailPhys / MB, available, sizeof available);
    std::snprintf(text, sizeof text, "%s MB, davon %s MB frei", total, available);
    SetDlgItemTextA(dialog, IDC_MEMORY, text);
}

void SetScreen(HWND dialog) {
    HDC dc = GetDC(nullptr);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    ReleaseDC(nullptr, dc);
    char text[64];
    // "\xD7" is the multiplication sign in code page 1252.
    std::snprintf(text, sizeof text, "%d \xD7 %d Pixel, %d dpi", GetSystemMetrics(SM_CXSCREEN),
                  GetSystemMetrics(SM_CYSCREEN), dpi);
    SetDlgItemTextA(dialog, IDC_SCREEN, text);
}

void SetComputerName(HWND dialog) {
    char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
    DWORD size = sizeof name;
    GetComputerNameA(name, &size);
    SetDlgItemTextA(dialog, IDC_COMPUTER, name);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        SetOperatingSystem(dialog);
        SetProcessors(dialog);
        SetMemory(dialog);
        SetScreen(dialog);
        SetComputerName(dialog);
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        }
        break;
    }
    return FALSE;
}

}  // namespace

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) Instance = instance;
    return TRUE;
}

extern "C" {

CVP_EXPORT int32_t CVP_CALL GetCvpPluginType(void) { return CVP_TYPE_PLUGIN; }

CVP_EXPORT CvpBool CVP_CALL IsFeatureSupported(int32_t feature) {
    return feature == CVP_FEATURE_INFODIALOG;
}

CVP_EXPORT void CVP_CALL GetPluginInfo(int32_t info, CvpInfoBuffer* buffer) {
    CvpSetInfoText(buffer, info == CVP_INFO_PLUGINNAME ? "Systeminformation" : "Systeminfo");
}

CVP_EXPORT void CVP_CALL ShowInfoDialog(void) {
    DialogBoxParamA(Instance, MAKEINTRESOURCEA(IDD_SYSTEMINFO), GetActiveWindow(), DialogProc, 0);
}

}  // extern "C"
