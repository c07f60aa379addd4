#include "toolkit/imagelist.h"

#include "toolkit/dpi.h"
#include "base/exception.h"
#include "base/handles.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// Images the list grows by when it is full: each growth copies the whole list, and under
// Wine adding 500 icons took 0.48 ms each when it grew by 8 and 0.17 ms when it grew by 64.
constexpr int GrowBy = 64;
// The platform numbers overlay images from 1 to 15.
constexpr int OverlayCount = 15;

}  // namespace

int TImageList::ScreenSize() { return scale(DesignSize); }

TImageList::TImageList(int size)
    : size_(size), handle_(ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 0, GrowBy)) {
    overlays_.fill(-1);
    if (handle_ == nullptr) throw ECorvantaError("Cannot create the image list");
}

TImageList::~TImageList() { Destroy(); }

TImageList::TImageList(TImageList&& other) noexcept
    : size_(other.size_), handle_(std::exchange(other.handle_, nullptr)),
      overlays_(other.overlays_) {}

TImageList& TImageList::operator=(TImageList&& other) noexcept {
    if (this != &other) {
        Destroy();
        size_ = other.size_;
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

bool IsImageSized(HBITMAP bitmap, int size) {
    BITMAP info{};
    return bitmap != nullptr && GetObjectA(bitmap, sizeof info, &info) != 0 &&
           info.bmWidth == size && info.bmHeight == size;
}

// What each pixel of a row (or column) of `to` pixels takes from a row of `from` pixels when
// both span the same length: the source pixels it covers and how much of each.
struct TCover {
    int First = 0;
    std::vector<double> Weights;
};
std::vector<TCover> Covers(int from, int to) {
    std::vector<TCover> covers(static_cast<std::size_t>(to));
    const double step = static_cast<double>(from) / to;
    for (int t = 0; t < to; ++t) {
        const double begin = t * step;
        const double end = begin + step;
        TCover& cover = covers[static_cast<std::size_t>(t)];
        cover.First = static_cast<int>(begin);
        for (int s = cover.First; s < from && s < end; ++s) {
            const double left = s < begin ? begin : s;
            const double right = s + 1 > end ? end : s + 1;
            cover.Weights.push_back(right - left);
        }
    }
    return covers;
}

using TPixel = std::uint32_t;  // 0xAARRGGBB, as a 32-bit DIB holds it

// The pixel that covers the given part of the source: the average of what it covers, the
// colours weighted by their opacity.
TPixel Average(const TPixel* source, int stride, const TCover& across, const TCover& down) {
    double alpha = 0, red = 0, green = 0, blue = 0, area = 0;
    for (std::size_t dy = 0; dy < down.Weights.size(); ++dy) {
        const TPixel* row = source + (down.First + static_cast<int>(dy)) * stride;
        for (std::size_t dx = 0; dx < across.Weights.size(); ++dx) {
            const double weight = across.Weights[dx] * down.Weights[dy];
            const TPixel p = row[across.First + static_cast<int>(dx)];
            const double a = weight * (p >> 24);
            alpha += a;
            red += a * ((p >> 16) & 0xFF);
            green += a * ((p >> 8) & 0xFF);
            blue += a * (p & 0xFF);
            area += weight;
        }
    }
    if (alpha <= 0 || area <= 0) return 0;
    const auto channel = [](double value) {
        return static_cast<TPixel>(value > 255 ? 255 : value + 0.5);
    };
    return channel(alpha / area) << 24 | channel(red / alpha) << 16 |
           channel(green / alpha) << 8 | channel(blue / alpha);
}

}  // namespace

int TImageList::AddScaledStrip(HBITMAP strip, int count) {
    DIBSECTION dib{};
    if (handle_ == nullptr || strip == nullptr || count <= 0 ||
        GetObjectA(strip, sizeof dib, &dib) != sizeof dib || dib.dsBm.bmBitsPixel != 32 ||
        dib.dsBm.bmBits == nullptr)
        return -1;
    const int from = dib.dsBm.bmWidth / count;
    const int height = std::abs(dib.dsBmih.biHeight);
    if (from <= 0 || from * count != dib.dsBm.bmWidth || height != from) return -1;
    // The source rows top down, whichever way the bitmap stores them.
    const int stride = dib.dsBm.bmWidthBytes / 4;
    std::vector<TPixel> source(static_cast<std::size_t>(stride) * static_cast<std::size_t>(from));
    const auto* bits = static_cast<const TPixel*>(dib.dsBm.bmBits);
    for (int y = 0; y < from; ++y) {
        const int stored = dib.dsBmih.biHeight > 0 ? from - 1 - y : y;
        std::copy_n(bits + stored * stride, stride, source.begin() + y * stride);
    }

    const int width = size_ * count;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -size_;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* target = nullptr;
    const TBitmapHandle color(
        CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &target, nullptr, 0));
    if (!color || target == nullptr) return -1;
    // The mask: a bit a pixel, rows of whole 16-bit words, set where nothing is drawn.
    const int maskStride = (width + 15) / 16 * 2;
    std::vector<BYTE> maskBits(static_cast<std::size_t>(maskStride) * size_, 0);
    const std::vector<TCover> covers = Covers(from, size_);
    auto* pixels = static_cast<TPixel*>(target);
    for (int image = 0; image < count; ++image) {
        const TPixel* first = source.data() + image * from;
        for (int y = 0; y < size_; ++y) {
            for (int x = 0; x < size_; ++x) {
                const TPixel p = Average(first, stride, covers[static_cast<std::size_t>(x)],
                                         covers[static_cast<std::size_t>(y)]);
                const int column = image * size_ + x;
                pixels[y * width + column] = p;
                if ((p >> 24) == 0)
                    maskBits[static_cast<std::size_t>(y * maskStride + column / 8)] |=
                        static_cast<BYTE>(0x80 >> (column % 8));
            }
        }
    }
    GdiFlush();
    const TBitmapHandle mask(CreateBitmap(width, size_, 1, 1, maskBits.data()));
    if (!mask) return -1;
    return ImageList_Add(handle_, color.Get(), mask.Get());
}

int TImageList::AddIcon(HICON icon) {
    if (handle_ == nullptr || icon == nullptr) return -1;
    // An icon of the list's own size goes in as its colour and mask bitmaps: the same picture
    // as ImageList_AddIcon gives, at a fraction of its cost under Wine. Other sizes (and
    // monochrome icons) are scaled by the platform.
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return -1;
    const TBitmapHandle colorBitmap(info.hbmColor);
    const TBitmapHandle maskBitmap(info.hbmMask);
    if (IsImageSized(colorBitmap.Get(), size_))
        return ImageList_Add(handle_, colorBitmap.Get(), maskBitmap.Get());
    return ImageList_AddIcon(handle_, icon);
}

int TImageList::AddImage(HBITMAP color, HBITMAP mask) {
    // A wider bitmap would go in as several images.
    if (handle_ == nullptr || !IsImageSized(color, size_) || !IsImageSized(mask, size_)) return -1;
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
