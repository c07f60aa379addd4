// Resource identifiers of the program.
#pragma once

// The strip of the frame's fixed 16 x 16 images; magenta is transparent.
#define IDB_FIXEDIMAGES 100
// The colour of the strip that becomes transparent.
#define FIXEDIMAGES_MASK_COLOR RGB(255, 0, 255)
