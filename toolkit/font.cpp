#include "toolkit/font.h"

#include "toolkit/dpi.h"
#include "toolkit/exception.h"

#include <cstring>
#include <utility>

TFont::TFont(const std::string& face, int designHeight, int weight, BYTE charSet) {
    LOGFONTA lf{};
    lf.lfHeight = scale(designHeight);
    lf.lfWeight = weight;
    lf.lfCharSet = charSet;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    strncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
    handle_ = CreateFontIndirectA(&lf);
    if (handle_ == nullptr) throw EToolkitError("Cannot create the font " + face);
}

TFont::~TFont() {
    if (handle_ != nullptr) DeleteObject(handle_);
}

TFont::TFont(TFont&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

TFont& TFont::operator=(TFont&& other) noexcept {
    if (this != &other) {
        if (handle_ != nullptr) DeleteObject(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}
