// A font of the widget layer: owns its GDI font, moves but does not copy.
#pragma once

#include "base/handles.h"

#include <windows.h>

#include <string>

class TFont {
public:
    TFont() = default;
    // The face at a design height in pixels (negative: character height, as in LOGFONT) for
    // 96 dots per inch, scaled to the screen. Throws ECorvantaError when GDI refuses.
    TFont(const std::string& face, int designHeight, int weight = FW_NORMAL,
          BYTE charSet = DEFAULT_CHARSET);

    HFONT Handle() const { return handle_.Get(); }

private:
    TFontHandle handle_;
};
