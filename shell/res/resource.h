// Resource identifiers of the program.
#pragma once

// The strip of the frame's fixed 16 x 16 images; magenta is transparent.
#define IDB_FIXEDIMAGES 100
// The colour of the strip that becomes transparent.
#define FIXEDIMAGES_MASK_COLOR RGB(255, 0, 255)
// The same images at 64 x 64, 32 bits with alpha: scaled once to the size of the screen's
// resolution where that is not 16.
#define IDB_FIXEDIMAGES_LARGE 101
