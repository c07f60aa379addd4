// The handle owners: none can be copied, ownership moves, and each frees its handle exactly
// once, when it goes or takes another.
#include "base/handles.h"

#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

namespace {

template <class T>
constexpr bool MoveOnly = !std::is_copy_constructible_v<T> && !std::is_copy_assignable_v<T> &&
                          std::is_nothrow_move_constructible_v<T>;

static_assert(MoveOnly<TIconHandle>);
static_assert(MoveOnly<TBitmapHandle>);
static_assert(MoveOnly<TFontHandle>);
static_assert(MoveOnly<TMemoryDC>);
static_assert(MoveOnly<TKernelHandle>);
static_assert(MoveOnly<TFindHandle>);
static_assert(MoveOnly<TFileHandle>);
static_assert(MoveOnly<TRegistryKey>);
static_assert(MoveOnly<TModuleHandle>);
static_assert(MoveOnly<TWindowDC>);
static_assert(MoveOnly<TPaintDC>);
static_assert(MoveOnly<TSelectedObject>);
static_assert(std::is_nothrow_move_assignable_v<TIconHandle>);
static_assert(std::is_nothrow_move_assignable_v<TWindowDC>);

HBITMAP MakeBitmap() {
    return CreateBitmap(4, 4, 1, 32, nullptr);
}

bool BitmapAlive(HBITMAP bitmap) {
    return GetObjectType(bitmap) == OBJ_BITMAP;
}

bool EventAlive(HANDLE event) {
    DWORD flags = 0;
    return GetHandleInformation(event, &flags) != FALSE;
}

HICON MakeIcon() {
    BYTE and_bits[4 * 32] = {};
    BYTE xor_bits[4 * 32] = {};
    return CreateIcon(GetModuleHandleA(nullptr), 32, 32, 1, 1, and_bits, xor_bits);
}

bool IconAlive(HICON icon) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return false;
    if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
    if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
    return true;
}

} // namespace

TEST(HandleOwners, MovingHandsTheHandleOverAndTheLastOwnerFreesIt) {
    const HBITMAP raw = MakeBitmap();
    ASSERT_NE(raw, nullptr);
    {
        TBitmapHandle first(raw);
        TBitmapHandle second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(first.Get(), nullptr);
        EXPECT_EQ(second.Get(), raw);
        TBitmapHandle third;
        third = std::move(second);
        EXPECT_EQ(third.Get(), raw);
        EXPECT_TRUE(BitmapAlive(raw));
    }
    EXPECT_FALSE(BitmapAlive(raw));
}

TEST(HandleOwners, TakingAnotherHandleFreesTheOldOneOnly) {
    const HANDLE a = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    const HANDLE b = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    TKernelHandle owner(a);
    owner.Reset(b);
    EXPECT_FALSE(EventAlive(a));
    EXPECT_TRUE(EventAlive(b));
    // The same handle again stays.
    owner.Reset(b);
    EXPECT_TRUE(EventAlive(b));
    // A moved assignment frees what the target held.
    TKernelHandle other(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    const HANDLE c = other.Get();
    owner = std::move(other);
    EXPECT_FALSE(EventAlive(b));
    EXPECT_EQ(owner.Get(), c);
    // Release gives the handle up without freeing it.
    const HANDLE released = owner.Release();
    EXPECT_FALSE(owner);
    EXPECT_TRUE(EventAlive(released));
    CloseHandle(released);
}

TEST(HandleOwners, IconsAndRegistryKeysAreFreedWhenTheOwnerGoes) {
    const HICON icon = MakeIcon();
    ASSERT_NE(icon, nullptr);
    {
        const TIconHandle owner(icon);
        EXPECT_TRUE(IconAlive(icon));
    }
    EXPECT_FALSE(IconAlive(icon));

    HKEY raw = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software", 0, KEY_READ, &raw), ERROR_SUCCESS);
    { const TRegistryKey key(raw); }
    EXPECT_EQ(RegQueryInfoKeyA(raw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_HANDLE);
}

TEST(HandleOwners, DirectorySearchOwnsNothingWhenNothingMatched) {
    WIN32_FIND_DATAA data;
    const TFindHandle none(FindFirstFileA("C:\\no-such-folder-cvt\\*.cvp", &data));
    EXPECT_FALSE(none);
    EXPECT_EQ(none.Get(), INVALID_HANDLE_VALUE);
}

TEST(HandleOwners, FileOwnsNothingWhenTheOpenFailedAndClosesWhatItOpened) {
    const TFileHandle none(CreateFileA("C:\\no-such-folder-cvt\\file.txt", GENERIC_READ, 0,
                                       nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(none);
    EXPECT_EQ(none.Get(), INVALID_HANDLE_VALUE);

    char folder[MAX_PATH];
    char path[MAX_PATH];
    ASSERT_NE(GetTempPathA(MAX_PATH, folder), 0u);
    ASSERT_NE(GetTempFileNameA(folder, "cvt", 0, path), 0u);
    HANDLE raw = INVALID_HANDLE_VALUE;
    {
        // Opened without sharing: a second open fails while the owner holds it.
        const TFileHandle file(
            CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(file);
        raw = file.Get();
        EXPECT_EQ(CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                  INVALID_HANDLE_VALUE);
    }
    {
        const TFileHandle again(
            CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        EXPECT_TRUE(again) << "the owner did not close " << raw;
    }
    DeleteFileA(path);
}

TEST(HandleOwners, SelectedObjectIsReplacedByTheOldOneAgain) {
    const TWindowDC screen(nullptr);
    ASSERT_NE(screen.Get(), nullptr);
    TMemoryDC dc(CreateCompatibleDC(screen.Get()));
    ASSERT_TRUE(dc);
    const TBitmapHandle bitmap(CreateCompatibleBitmap(screen.Get(), 4, 4));
    ASSERT_TRUE(bitmap);
    const HGDIOBJ original = GetCurrentObject(dc.Get(), OBJ_BITMAP);
    {
        TSelectedObject selected(dc.Get(), bitmap.Get());
        EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_BITMAP), bitmap.Get());
        {
            const TSelectedObject moved(std::move(selected));
            EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_BITMAP), bitmap.Get());
        }
        // The new owner restored the selection; the old one has nothing left to restore.
        EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_BITMAP), original);
    }
    EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_BITMAP), original);
    // A null object selects nothing.
    { const TSelectedObject nothing(dc.Get(), nullptr); }
    EXPECT_EQ(GetCurrentObject(dc.Get(), OBJ_BITMAP), original);
}
