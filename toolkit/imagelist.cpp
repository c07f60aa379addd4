#include "toolkit/imagelist.h"

#include "toolkit/exception.h"
#include "toolkit/handles.h"

#include <utility>

namespace {

// Images the list grows by when it is full: each growth copies the whole list, and under
// Wine adding 500 icons took 0.48 ms each when it grew by 8 and 0.17 ms when it grew by 64.
constexpr int GrowBy = 64;
// The platform numbers overlay images from 1 to 15.
constexpr int OverlayCount = 15;

}  // namespace

TImageList::TImageList()
    : handle_(ImageList_Create(ImageSize, ImageSize, ILC_COLOR32 | ILC_MASK, 0, GrowBy)) {
    overlays_.fill(-1);
    if (handle_ == nullptr) throw EToolkitError("Cannot create the image list");
}

TImageList::~TImageList() { Destroy(); }

TImageList::TImageList(TImageList&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)), overlays_(other.overlays_) {}

TImageList& TImageList::operator=(TImageList&& other) noexcept {
    if (this != &other) {
        Destroy();
        handle_ = std::exchange(other.handle_, nullptr);
        overlays_ = other.overlays_;
    }
    return *this;
}

void TImageList::Destroy() noexcept {
    if (handle_ != nullptr) ImageList_Destroy(handle_);
    handle_ = nullptr;
}

int TImageList::Count() const { return handle_ != nullptr ? ImageList_GetImageCount(handle_) : 0; }

namespace {

bool IsImageSized(HBITMAP bitmap) {
    BITMAP info{};
    return bitmap != nullptr && GetObjectA(bitmap, sizeof info, &info) != 0 &&
           info.bmWidth == TImageList::ImageSize && info.bmHeight == TImageList::ImageSize;
}

}  // namespace

int TImageList::AddIcon(HICON icon) {
    if (handle_ == nullptr || icon == nullptr) return -1;
    // An icon of the list's own size goes in as its colour and mask bitmaps: the same picture
    // as ImageList_AddIcon gives, at a fraction of its cost under Wine. Other sizes (and
    // monochrome icons) are scaled by the platform.
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return -1;
    const TBitmapHandle colorBitmap(info.hbmColor);
    const TBitmapHandle maskBitmap(info.hbmMask);
    if (IsImageSized(colorBitmap.Get()))
        return ImageList_Add(handle_, colorBitmap.Get(), maskBitmap.Get());
    return ImageList_AddIcon(handle_, icon);
}

int TImageList::AddImage(HBITMAP color, HBITMAP mask) {
    // A wider bitmap would go in as several images.
    if (handle_ == nullptr || !IsImageSized(color) || !IsImageSized(mask)) return -1;
    return ImageList_Add(handle_, color, mask);
}

int TImageList::AddMasked(HBITMAP strip, COLORREF maskColor) {
    if (handle_ == nullptr || strip == nullptr) return -1;
    return ImageList_AddMasked(handle_, strip, maskColor);
}

bool TImageList::Delete(int index) {
    if (handle_ == nullptr || index < 0 || index >= Count()) return false;
    return ImageList_Remove(handle_, index) != FALSE;
}

bool TImageList::Truncate(int count) {
    if (handle_ == nullptr || count < 0 || count > Count()) return false;
    return count == Count() || ImageList_SetImageCount(handle_, static_cast<UINT>(count)) != FALSE;
}

bool TImageList::SetOverlayImage(int image, int overlay) {
    if (handle_ == nullptr || overlay < 0 || overlay >= OverlayCount) return false;
    if (!ImageList_SetOverlayImage(handle_, image, overlay + 1)) return false;
    overlays_[static_cast<std::size_t>(overlay)] = image;
    return true;
}

int TImageList::OverlayImage(int overlay) const {
    if (overlay < 0 || overlay >= OverlayCount) return -1;
    return overlays_[static_cast<std::size_t>(overlay)];
}

UINT TImageList::OverlayMask(int overlay) { return INDEXTOOVERLAYMASK(overlay + 1); }
