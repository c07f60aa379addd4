// The widget layer's image list: icons go in as the platform would put them, images go out.
#include "tests/common/testenv.h"
#include "toolkit/imagelist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// An icon of size x size: a colour gradient whose alpha rises from left to right (alpha =
// true), or an opaque colour with a transparent left half given by the mask (alpha = false).
HICON MakeIcon(int size, bool alpha) {
    BITMAPINFO bi{};
    // The negative height makes row 0 the top one, so pixel (x, y) lies at y * size + x.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), size, -size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP color = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* pixels = static_cast<DWORD*>(bits);
    // The mask has one bit per pixel and each row fills whole 16-bit words: 2 bytes for size 16, 4
    // bytes for size 32.
    std::vector<BYTE> maskBits(static_cast<size_t>(((size + 15) / 16) * 2 * size), 0);
    const int stride = (size + 15) / 16 * 2;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Runs from 0 in the first column to 255 in the last, so size must be above 1. Without
            // alpha the byte stays 0 throughout and the mask alone decides what is transparent.
            const DWORD a = alpha ? static_cast<DWORD>(x * 255 / (size - 1)) : 0;
            const DWORD r = static_cast<DWORD>(y * 255 / (size - 1)), g = 0x80, b = 0x20;
            // Premultiplied colour, as icons with alpha store it.
            pixels[y * size + x] = alpha ? (a << 24) | ((r * a / 255) << 16) | ((g * a / 255) << 8) | (b * a / 255)
                                         : (r << 16) | (g << 8) | b;
            // The leftmost pixel is the highest bit of its byte, and a set bit means transparent:
            // x = 3 sets 0x10.
            if (!alpha && x < size / 2) maskBits[static_cast<size_t>(y * stride + x / 8)] |= static_cast<BYTE>(0x80 >> (x % 8));
        }
    }
    HBITMAP mask = CreateBitmap(size, size, 1, 1, maskBits.data());
    ICONINFO info{TRUE, 0, 0, mask, color};
    // The icon gets copies of both bitmaps, so they can be deleted here. The icon itself is the
    // caller's to destroy.
    HICON icon = CreateIconIndirect(&info);
    DeleteObject(color);
    DeleteObject(mask);
    return icon;
}

using testenv::ImagePixels;

struct IconCase {
    const char* name;
    int size;
    bool alpha;
};

// GoogleTest finds this by the parameter's type and prints the name in place of the raw bytes.
void PrintTo(const IconCase& c, std::ostream* os) { *os << c.name; }

class ImageListIcons : public ::testing::TestWithParam<IconCase> {};

TEST_P(ImageListIcons, LookAsThePlatformAddsThem) {
    const IconCase& c = GetParam();
    HICON icon = MakeIcon(c.size, c.alpha);
    ASSERT_NE(icon, nullptr);
    TImageList images;
    // Filled by the platform's own ImageList_AddIcon, this list supplies the expected pixels.
    HIMAGELIST reference = ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, 0, 4);
    EXPECT_EQ(images.AddIcon(icon), 0);
    EXPECT_EQ(images.AddIcon(icon), 1);
    ASSERT_EQ(ImageList_AddIcon(reference, icon), 0);
    EXPECT_EQ(images.Count(), 2);
    for (COLORREF background : {RGB(255, 255, 255), RGB(0, 0, 0)}) {
        const std::vector<COLORREF> expected = ImagePixels(reference, 0, background);
        // Compares the second image with the reference's first, so an icon drawn into the wrong
        // slot shows up. Two backgrounds are needed because partly transparent pixels blend
        // differently with each.
        EXPECT_EQ(ImagePixels(images.Handle(), 1, background), expected) << c.name;
        // Something of the icon shows, and something of the background.
        EXPECT_NE(std::count(expected.begin(), expected.end(), background), 0);
        EXPECT_NE(std::count(expected.begin(), expected.end(), background), static_cast<long>(expected.size()));
    }
    ImageList_Destroy(reference);
    DestroyIcon(icon);
}

INSTANTIATE_TEST_SUITE_P(Icons, ImageListIcons,
                         ::testing::Values(IconCase{"Alpha16", 16, true}, IconCase{"Masked16", 16, false},
                                           IconCase{"Alpha32", 32, true}, IconCase{"Masked32", 32, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ImageList, DeleteTruncateAndInvalidIndices) {
    TImageList images;
    HICON icon = MakeIcon(16, false);
    for (int i = 0; i < 5; ++i) images.AddIcon(icon);
    DestroyIcon(icon);
    // With five images the valid indices are 0 to 4, so 5 is just past the end.
    EXPECT_FALSE(images.Delete(5));
    EXPECT_FALSE(images.Delete(-1));
    EXPECT_TRUE(images.Delete(1));
    EXPECT_EQ(images.Count(), 4);
    // Truncate only shortens: 5 is refused with four images left, 4 is accepted and changes
    // nothing.
    EXPECT_FALSE(images.Truncate(5));
    EXPECT_TRUE(images.Truncate(4));
    EXPECT_TRUE(images.Truncate(2));
    EXPECT_EQ(images.Count(), 2);
    EXPECT_EQ(images.AddIcon(nullptr), -1);

    // The handle passes to the new object, and the old one is left empty with a null handle, so
    // the list has a single owner.
    TImageList moved = std::move(images);
    EXPECT_EQ(moved.Count(), 2);
    EXPECT_EQ(images.Count(), 0);
    EXPECT_EQ(images.Handle(), nullptr);
}

}  // namespace
