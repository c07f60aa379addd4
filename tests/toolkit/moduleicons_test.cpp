// Icon images read straight from a module's resources: the same picture in the image list as
// the platform's icon of the same data, and nothing for data the straight way does not take.
#include "tests/common/testenv.h"
#include "toolkit/imagelist.h"
#include "toolkit/moduleicons.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int Size = TImageList::DesignSize;

// An icon image of Size x Size as the resources hold it: the header with the height doubled,
// the colours bottom-up, then the mask (a set bit: transparent). With alpha the colours fade
// in from left to right (straight alpha, as icon files store it) and the mask is clear;
// without, the colours are opaque and the mask hides the left half.
std::vector<BYTE> IconImage(bool alpha) {
    BITMAPINFOHEADER header{sizeof header, Size, 2 * Size, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    std::vector<BYTE> bytes(sizeof header);
    std::memcpy(bytes.data(), &header, sizeof header);
    for (int y = 0; y < Size; ++y) {
        for (int x = 0; x < Size; ++x) {
            const BYTE a = alpha ? static_cast<BYTE>(x * 255 / (Size - 1)) : 0;
            const BYTE blue = 0x20, green = 0x80, red = static_cast<BYTE>(y * 255 / (Size - 1));
            bytes.insert(bytes.end(), {blue, green, red, a});
        }
    }
    for (int y = 0; y < Size; ++y) {
        // Rows of 32 bits; the left half of a row of 16 is the first byte.
        const BYTE left = alpha ? 0x00 : 0xFF;
        bytes.insert(bytes.end(), {left, 0x00, 0x00, 0x00});
    }
    return bytes;
}

BITMAPINFOHEADER& Header(std::vector<BYTE>& bytes) {
    return *reinterpret_cast<BITMAPINFOHEADER*>(bytes.data());
}

struct TImageCase {
    const char* name;
    bool alpha;
};

void PrintTo(const TImageCase& c, std::ostream* os) { *os << c.name; }

class StraightIconImages : public ::testing::TestWithParam<TImageCase> {};

TEST_P(StraightIconImages, LookAsThePlatformsIconOfTheSameData) {
    std::vector<BYTE> bytes = IconImage(GetParam().alpha);
    const TIconHandle icon(CreateIconFromResourceEx(bytes.data(), static_cast<DWORD>(bytes.size()),
                                                    TRUE, 0x00030000, Size, Size,
                                                    LR_DEFAULTCOLOR));
    ASSERT_TRUE(icon);
    TImageList images;
    ASSERT_EQ(images.AddIcon(icon.Get()), 0);
    const TIconBitmaps bitmaps = IconImageBitmaps(bytes.data(), bytes.size(), Size);
    ASSERT_TRUE(bitmaps);
    ASSERT_EQ(images.AddImage(bitmaps.Color.Get(), bitmaps.Mask.Get()), 1);
    for (COLORREF background : {RGB(255, 255, 255), RGB(0, 0, 0)}) {
        const std::vector<COLORREF> expected = testenv::ImagePixels(images.Handle(), 0, background);
        EXPECT_EQ(testenv::ImagePixels(images.Handle(), 1, background), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Images, StraightIconImages,
                         ::testing::Values(TImageCase{"Alpha", true}, TImageCase{"Masked", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(StraightIconImages, OtherOrMalformedDataIsLeftToThePlatform) {
    struct TCase {
        const char* name;
        std::function<void(std::vector<BYTE>&)> change;
        int size;
    };
    const TCase cases[] = {
        {"the image as it is, asked for another size", [](auto&) {}, 2 * Size},
        {"one byte of the mask missing", [](auto& b) { b.pop_back(); }, Size},
        {"256 colours", [](auto& b) { Header(b).biBitCount = 8; }, Size},
        {"bit fields", [](auto& b) { Header(b).biCompression = BI_BITFIELDS; }, Size},
        {"a colour table", [](auto& b) { Header(b).biClrUsed = 2; }, Size},
        {"a header longer than the data",
         [](auto& b) { Header(b).biSize = static_cast<DWORD>(b.size() + 1); }, Size},
        {"a header shorter than a header", [](auto& b) { Header(b).biSize = 12; }, Size},
        {"the height not doubled", [](auto& b) { Header(b).biHeight = Size; }, Size},
        {"a PNG image", [](auto& b) { std::memcpy(b.data(), "\x89PNG\r\n\x1a\n", 8); }, Size},
        {"no data", [](auto& b) { b.clear(); }, Size},
    };
    for (const TCase& c : cases) {
        std::vector<BYTE> bytes = IconImage(true);
        c.change(bytes);
        EXPECT_FALSE(IconImageBitmaps(bytes.empty() ? nullptr : bytes.data(), bytes.size(), c.size))
            << c.name;
    }
    // The image list takes no bitmaps of another size either (a wider one would be a strip).
    TImageList images;
    const TBitmapHandle wide(CreateBitmap(2 * Size, Size, 1, 32, nullptr));
    const TBitmapHandle mask(CreateBitmap(2 * Size, Size, 1, 1, nullptr));
    EXPECT_EQ(images.AddImage(wide.Get(), mask.Get()), -1);
    EXPECT_EQ(images.Count(), 0);
}

}  // namespace
