#include "toolkit/dpi.h"

#include <windows.h>

int PixelsPerInch() {
    static const int dpi = [] {
        const HDC screen = GetDC(nullptr);
        const int value = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
        if (screen != nullptr) ReleaseDC(nullptr, screen);
        return value > 0 ? value : 96;
    }();
    return dpi;
}

int scale(int pixels) { return MulDiv(pixels, PixelsPerInch(), 96); }
