/*
 * Checks that a temporary directory exists while its object lives and is gone afterwards, and that
 * a window can be created.
 */
#include "tests/common/testenv.h"
#include <windows.h>
#include <gtest/gtest.h>
TEST(Smoke, TempDirAndWindow) {
    std::string p;
    { testenv::TempDir d; p = d.path(); EXPECT_TRUE(testenv::FileExists(p)); }
    EXPECT_FALSE(testenv::FileExists(p));
    HWND w = CreateWindowA("STATIC", "x", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(w, nullptr);
    DestroyWindow(w);
}
