// The string helpers, one table each.
#include "support/cstring.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TEST(CString, SplitString) {
    const struct {
        std::string text;
        char delimiter;
        TStringArray parts;
    } cases[] = {
        {"1.20.7.3", '.', {"1", "20", "7", "3"}},
        {"a.", '.', {"a"}},
        {".a", '.', {"", "a"}},
        {"a..b", '.', {"a", "", "b"}},
        {"", '.', {}},
        {"abc", '.', {"abc"}},
        {".", '.', {""}},
        {"..", '.', {"", ""}},
        {"a.b..", '.', {"a", "b", ""}},
        {"x;y", ';', {"x", "y"}},
        {"x.y", ';', {"x.y"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitString(c.text, c.delimiter), c.parts) << '"' << c.text << '"';
}

TEST(CString, PadNumber) {
    const struct {
        int32_t number;
        int width;
        char fill;
        std::string expected;
    } cases[] = {
        {5, 2, '0', "05"},
        {123, 2, '0', "123"},
        {12, 2, '0', "12"},
        {-5, 3, '0', "0-5"},
        {7, 0, '0', "7"},
        {7, -3, '0', "7"},
        {0, 1, '0', "0"},
        {42, 5, ' ', "   42"},
        {INT32_MIN, 0, '0', "-2147483648"},
        {INT32_MAX, 11, '*', "*2147483647"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PadNumber(c.number, c.width, c.fill), c.expected)
            << c.number << " width " << c.width;
}

}  // namespace
