// The design of every window is laid out at 96 dots per inch; scale() turns a design length
// into pixels of the screen, whose resolution the process reads when it starts (it is system
// DPI aware) and takes anew when the system reports a change (WM_DPICHANGED).
#pragma once

// Logical dots per inch of the screen.
int PixelsPerInch();
// The resolution the system reported as the screen's now; values below 1 are ignored.
void SetPixelsPerInch(int dpi);

// A length in pixels at 96 dots per inch, scaled to the screen's resolution.
int scale(int pixels);
