// Entry of every test executable: the test thread is a user-interface thread as in the
// host, with COM in a single-threaded apartment and the common controls registered.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <gtest/gtest.h>

// Set by the test programs that can stand in for the program as its plug-in probe
// (probe_serve.cpp).
bool (*ServeProbeIfAsked)() = nullptr;

int main(int argc, char** argv) {
    // Started as a probe by the catalogue under test: it serves and ends, running no test.
    if (ServeProbeIfAsked != nullptr && ServeProbeIfAsked()) return 0;
    ::testing::InitGoogleTest(&argc, argv);
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_BAR_CLASSES};
    InitCommonControlsEx(&icc);
    const int result = RUN_ALL_TESTS();
    if (SUCCEEDED(com)) CoUninitialize();
    return result;
}
