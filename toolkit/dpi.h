// The design of every window is laid out at 96 dots per inch; scale() turns a design length
// into pixels of the screen, whose resolution the process reads once (it is system DPI aware).
#pragma once

// Logical dots per inch of the screen.
int PixelsPerInch();

// A length in pixels at 96 dots per inch, scaled to the screen's resolution.
int scale(int pixels);
