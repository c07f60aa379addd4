/*
 * Builds a GDI font from a face name and a design height scaled to the screen.
 */
#include "toolkit/font.h"

#include "toolkit/dpi.h"
#include "base/exception.h"

#include <cstring>

TFont::TFont(const std::string& face, int designHeight, int weight, BYTE charSet) {
    LOGFONTA lf{};
    lf.lfHeight = scale(designHeight);
    lf.lfWeight = weight;
    lf.lfCharSet = charSet;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    // The zeroed structure supplies the terminator when a longer name is cut here.
    strncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    handle_.Reset(CreateFontIndirectA(&lf));
    if (!handle_) throw ECorvantaError("Cannot create the font " + face);
}
