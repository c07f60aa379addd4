/*
 * Puts C++ objects around the simple system controls. The captioned ones create their windows
 * through CreateStd, which carries over a caption and enabled state set earlier; once a window
 * exists, those two are read from the window itself. The bevel and the image have no caption and
 * call CreateCommon directly. Button clicks arrive through Command and end in OnClick, and the
 * image keeps its icon alive for as long as its window may draw it.
 */
#include "toolkit/stdctrls.h"

#include <utility>

// TStdControl

std::string TStdControl::Caption() const {
    const HWND wnd = Handle();
    if (wnd == nullptr) return caption_;
    // One byte more than the reported length, because GetWindowTextA also writes a terminating
    // null. The resize that follows cuts the string to the characters really copied.
    std::string text(static_cast<std::size_t>(GetWindowTextLengthA(wnd)) + 1, '\0');
    text.resize(
        static_cast<std::size_t>(GetWindowTextA(wnd, text.data(), static_cast<int>(text.size()))));
    return text;
}

void TStdControl::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    if (const HWND wnd = Handle()) SetWindowTextA(wnd, caption_.c_str());
}

bool TStdControl::Enabled() const {
    const HWND wnd = Handle();
    return wnd != nullptr ? IsWindowEnabled(wnd) != FALSE : enabled_;
}

void TStdControl::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (const HWND wnd = Handle()) EnableWindow(wnd, enabled ? TRUE : FALSE);
}

void TStdControl::CreateStd(const char* className, DWORD style, DWORD exStyle, HWND parent,
                            HFONT font) {
    CreateCommon(className, style, exStyle, parent, font);
    // The window starts without the stored state, so the caption and the enabled flag are handed
    // to it here. TLabel relies on this when it reads its caption back to measure it.
    SetWindowTextA(Handle(), caption_.c_str());
    EnableWindow(Handle(), enabled_ ? TRUE : FALSE);
}

// TButton

void TButton::CreateHandle(HWND parent, HFONT font) {
    CreateStd("BUTTON", WS_CHILD | WS_TABSTOP | BS_PUSHBUTTON, 0, parent, font);
}

void TButton::Click() {
    // The enabled check matters for calls from code, as a disabled window gets no mouse clicks of
    // its own. An unset OnClick is passed over.
    if (Enabled() && OnClick) OnClick(*this);
}

bool TButton::Command(WORD /*id*/, WORD code) {
    // Other notification codes of the button are reported as not handled.
    if (code != BN_CLICKED) return false;
    Click();
    return true;
}

// TLabel

void TLabel::CreateHandle(HWND parent, HFONT font) {
    CreateStd("STATIC", WS_CHILD | SS_LEFT | SS_NOPREFIX, 0, parent, font);
    if (!AutoSize) return;
    const std::string text = Caption();
    SIZE size{};
    {
        const TWindowDC dc(Handle());
        // The text has to be measured with the label's own font, since a fresh window DC holds the
        // system default. This object is declared after the DC and so is destroyed before it.
        const TSelectedObject selected(dc.Get(), font);
        GetTextExtentPoint32A(dc.Get(), text.c_str(), static_cast<int>(text.size()), &size);
    }
    RECT r{};
    GetWindowRect(Handle(), &r);
    // Place is given the rectangle in the parent's coordinates, so the window's screen rectangle
    // is converted first. The top left corner stays and the measured text sets width and height.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    Place(RECT{r.left, r.top, r.left + size.cx, r.top + size.cy});
}

// TEdit

void TEdit::CreateHandle(HWND parent, HFONT font) {
    DWORD style = WS_CHILD | ES_LEFT | ES_AUTOHSCROLL;
    if (ReadOnly) style |= ES_READONLY;
    if (TabStop) style |= WS_TABSTOP;
    CreateStd("EDIT", style, BorderVisible ? WS_EX_CLIENTEDGE : 0, parent, font);
}

// TGroupBox

void TGroupBox::CreateHandle(HWND parent, HFONT font) {
    CreateStd("BUTTON", WS_CHILD | BS_GROUPBOX, 0, parent, font);
}

// TBevel

void TBevel::CreateHandle(HWND parent) {
    CreateCommon("STATIC", WS_CHILD | SS_ETCHEDHORZ, 0, parent, nullptr);
}

// TImage

TImage::~TImage() {
    // The control lets go of the picture before the icon itself goes.
    if (!icon_) return;
    if (const HWND wnd = Handle()) SendMessageA(wnd, STM_SETICON, 0, 0);
}

void TImage::CreateHandle(HWND parent) {
    CreateCommon("STATIC", WS_CHILD | SS_ICON | SS_CENTERIMAGE | SS_REALSIZECONTROL, 0, parent,
                 nullptr);
    // An icon set before the window existed has not been shown yet; sending it through SetIcon
    // gives it to the new window and restores the bounds afterwards.
    if (icon_) SetIcon(std::move(icon_));
}

void TImage::SetIcon(TIconHandle icon) {
    // The old icon goes only after the control shows the new one.
    TIconHandle old = std::exchange(icon_, std::move(icon));
    // The same icon given again stays.
    if (old.Get() == icon_.Get()) (void)old.Release();
    if (const HWND wnd = Handle()) {
        SendMessageA(wnd, STM_SETICON, reinterpret_cast<WPARAM>(icon_.Get()), 0);
        // The static control adapts its size to a new icon; the image keeps its own.
        ApplyBounds();
    }
}
