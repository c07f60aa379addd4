#include "tests/dialogs/dialog_env.h"

#include "tests/common/testenv.h"
#include "toolkit/dpi.h"

#include <commctrl.h>
#include <dlgs.h>

#include <gtest/gtest.h>

namespace dialogenv {

namespace {

using testenv::ClassOf;
using testenv::WindowText;

constexpr int kImages = 13;
constexpr int kTickMs = 50;
// Pixels of this colour are transparent in the strip of test images.
constexpr COLORREF kMaskColour = RGB(255, 0, 255);

ModalDriver* current = nullptr;

// A 32-bit top-down bitmap that GDI draws into and the test reads from.
class TBitmapSurface {
  public:
    TBitmapSurface(int width, int height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        dc_ = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
    }
    ~TBitmapSurface() {
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    TBitmapSurface(const TBitmapSurface&) = delete;
    TBitmapSurface& operator=(const TBitmapSurface&) = delete;

    HDC Dc() const { return dc_; }
    HBITMAP Release() {
        SelectObject(dc_, old_);
        return std::exchange(bitmap_, nullptr);
    }

  private:
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

BOOL CALLBACK CollectVisible(HWND wnd, LPARAM list) {
    if (IsWindowVisible(wnd)) reinterpret_cast<std::vector<HWND>*>(list)->push_back(wnd);
    return TRUE;
}

BOOL CALLBACK FindEdit(HWND wnd, LPARAM found) {
    if (ClassOf(wnd) != "Edit") return TRUE;
    *reinterpret_cast<HWND*>(found) = wnd;
    return FALSE;
}

}  // namespace

std::vector<HWND> VisibleThreadWindows() {
    std::vector<HWND> windows;
    EnumThreadWindows(GetCurrentThreadId(), CollectVisible, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

COLORREF ImageColour(int image) {
    return RGB(20 * image + 10, 200 - 10 * image, (image * 97) % 256);
}

TImageList ColouredImageList() {
    TImageList images;
    TBitmapSurface strip(TImageList::DesignSize * kImages, TImageList::DesignSize);
    for (int i = 0; i < kImages; ++i) {
        const RECT r{i * TImageList::DesignSize, 0, (i + 1) * TImageList::DesignSize,
                     TImageList::DesignSize};
        const HBRUSH brush = CreateSolidBrush(ImageColour(i));
        FillRect(strip.Dc(), &r, brush);
        DeleteObject(brush);
    }
    const HBITMAP bitmap = strip.Release();
    EXPECT_EQ(images.AddMasked(bitmap, kMaskColour), 0);
    DeleteObject(bitmap);
    EXPECT_EQ(images.Count(), kImages);
    return images;
}

COLORREF RowPictureColour(const TListBox& list, int row) {
    const RECT item = list.ItemRect(row);
    const int width = item.right - item.left;
    const int height = item.bottom - item.top;
    TBitmapSurface surface(width, height);
    DRAWITEMSTRUCT dis{};
    dis.CtlType = ODT_LISTBOX;
    dis.itemID = static_cast<UINT>(row);
    dis.itemAction = ODA_DRAWENTIRE;
    dis.hwndItem = list.Handle();
    dis.hDC = surface.Dc();
    dis.rcItem = RECT{0, 0, width, height};
    SendMessageA(GetParent(list.Handle()), WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&dis));
    const int centre = scale(2) + TImageList::DesignSize / 2;
    return GetPixel(surface.Dc(), centre, centre);
}

void ClickRow(const TListBox& list, int row) {
    const RECT r = list.ItemRect(row);
    const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    SendMessageA(list.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageA(list.Handle(), WM_LBUTTONUP, 0, at);
}

HWND FindDialog(const std::string& caption) {
    for (HWND wnd : VisibleThreadWindows()) {
        if (WindowText(wnd) == caption) return wnd;
    }
    return nullptr;
}

HWND FindFileDialog() {
    for (HWND wnd : VisibleThreadWindows()) {
        if (ClassOf(wnd) == "#32770") return wnd;
    }
    return nullptr;
}

bool ChooseInFileDialog(HWND dialog, const std::string& text) {
    HWND field = GetDlgItem(dialog, edt1);
    if (field == nullptr) {
        // The newer dialogs have a combo box with an edit field somewhere inside it.
        if (const HWND combo = GetDlgItem(dialog, cmb13))
            EnumChildWindows(combo, FindEdit, reinterpret_cast<LPARAM>(&field));
    }
    if (field == nullptr) return false;
    SetWindowTextA(field, text.c_str());
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    return true;
}

void PostClick(HWND button) {
    PostMessageA(button, BM_CLICK, 0, 0);
}

ModalDriver::ModalDriver(std::vector<Step> steps, int timeoutMs)
    : steps_(std::move(steps)), ticksLeft_(timeoutMs / kTickMs) {
    current = this;
    timer_ = SetTimer(nullptr, 0, kTickMs, &ModalDriver::Tick);
    EXPECT_NE(timer_, 0u);
}

ModalDriver::~ModalDriver() {
    if (timer_ != 0) KillTimer(nullptr, timer_);
    if (current == this) current = nullptr;
    EXPECT_TRUE(Finished()) << "the dialog was not worked to its end: step " << next_ + 1 << " of "
                            << steps_.size() << " did not finish";
}

void CALLBACK ModalDriver::Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (current != nullptr) current->Run();
}

void ModalDriver::Run() {
    if (busy_) return;
    busy_ = true;
    if (!Finished()) {
        if (steps_[next_]()) ++next_;
        if (--ticksLeft_ <= 0 && !Finished()) {
            ADD_FAILURE() << "modal dialog driver timed out at step " << next_ + 1;
            for (HWND wnd : VisibleThreadWindows()) {
                if (ClassOf(wnd) == "#32770")
                    PostMessageA(wnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
                else
                    PostMessageA(wnd, WM_CLOSE, 0, 0);
            }
            next_ = steps_.size();
        }
    }
    if (Finished() && timer_ != 0) {
        KillTimer(nullptr, timer_);
        timer_ = 0;
    }
    busy_ = false;
}

}  // namespace dialogenv
