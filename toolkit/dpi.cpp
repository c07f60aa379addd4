/*
 * Holds the single resolution value behind scale(), read from the screen on first use and
 * replaceable afterwards.
 */
#include "toolkit/dpi.h"

#include "base/handles.h"

#include <windows.h>

namespace {

int& Current() {
    static int dpi = [] {
        const TWindowDC screen(nullptr);
        const int value = screen.Get() != nullptr ? GetDeviceCaps(screen.Get(), LOGPIXELSY) : 96;
        return value > 0 ? value : 96;
    }();
    return dpi;
}

}  // namespace

int PixelsPerInch() { return Current(); }

void SetPixelsPerInch(int dpi) {
    if (dpi > 0) Current() = dpi;
}

// MulDiv rounds to nearest: 10 at 120 gives 13.
int scale(int pixels) { return MulDiv(pixels, PixelsPerInch(), 96); }
