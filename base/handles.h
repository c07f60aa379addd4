// Owners of the system's handles. Each owns one handle and frees it exactly once, when it goes
// or takes another; ownership moves, it is never copied.
//
//   TUniqueHandle<Traits>  a handle freed by one call: icons, GDI objects, memory device
//                          contexts, kernel handles, files, directory searches, registry keys,
//                          modules
//   TWindowDC              a device context of a window (GetDC / ReleaseDC)
//   TPaintDC               the painting of a window (BeginPaint / EndPaint)
//   TSelectedObject        a GDI object selected into a device context, the one it replaced
//                          selected again when the owner goes
#pragma once

#include <windows.h>

#include <utility>

// A handle of the kind Traits describes: Traits::Handle is its type, Traits::Invalid() the
// value that owns nothing and Traits::Free(handle) what releases it.
template <class Traits> class TUniqueHandle {
  public:
    using Handle = typename Traits::Handle;

    TUniqueHandle() noexcept = default;
    // Takes over handle (Traits::Invalid(): nothing).
    explicit TUniqueHandle(Handle handle) noexcept : handle_(handle) {}
    ~TUniqueHandle() { Reset(); }

    TUniqueHandle(TUniqueHandle&& other) noexcept : handle_(other.Release()) {}
    TUniqueHandle& operator=(TUniqueHandle&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    TUniqueHandle(const TUniqueHandle&) = delete;
    TUniqueHandle& operator=(const TUniqueHandle&) = delete;

    // The handle, still owned by this object.
    Handle Get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ != Traits::Invalid(); }

    // Gives the handle up without freeing it; the caller owns it from then on.
    [[nodiscard]] Handle Release() noexcept { return std::exchange(handle_, Traits::Invalid()); }
    // Frees the handle owned so far and takes over handle.
    void Reset(Handle handle = Traits::Invalid()) noexcept {
        const Handle old = std::exchange(handle_, handle);
        if (old != Traits::Invalid() && old != handle) Traits::Free(old);
    }

  private:
    Handle handle_ = Traits::Invalid();
};

namespace handle_traits {

// A handle that is null when it owns nothing and is released by FreeFunction.
template <class H, auto FreeFunction> struct FreedBy {
    using Handle = H;
    static Handle Invalid() noexcept { return nullptr; }
    static void Free(Handle handle) noexcept { FreeFunction(handle); }
};

// A directory search: INVALID_HANDLE_VALUE when it owns nothing.
struct FindSearch {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Free(Handle handle) noexcept { FindClose(handle); }
};

// A file, pipe or device opened by CreateFile: INVALID_HANDLE_VALUE when it owns nothing.
struct File {
    using Handle = HANDLE;
    static Handle Invalid() noexcept { return INVALID_HANDLE_VALUE; }
    static void Free(Handle handle) noexcept { CloseHandle(handle); }
};

} // namespace handle_traits

// An icon or cursor made for this process (ExtractIcon, LoadImage, CreateIconIndirect, ...).
using TIconHandle = TUniqueHandle<handle_traits::FreedBy<HICON, &DestroyIcon>>;
// A GDI object: bitmap, brush, font, pen or region.
template <class Object>
using TGdiObject = TUniqueHandle<handle_traits::FreedBy<Object, &DeleteObject>>;
using TBitmapHandle = TGdiObject<HBITMAP>;
using TFontHandle = TGdiObject<HFONT>;
// A device context made for drawing off screen (CreateCompatibleDC).
using TMemoryDC = TUniqueHandle<handle_traits::FreedBy<HDC, &DeleteDC>>;
// A kernel object: process, thread, event, file mapping, ... (those that say nullptr on failure).
using TKernelHandle = TUniqueHandle<handle_traits::FreedBy<HANDLE, &CloseHandle>>;
// A file, pipe or device (CreateFile, CreateNamedPipe), INVALID_HANDLE_VALUE when none.
using TFileHandle = TUniqueHandle<handle_traits::File>;
// A directory search (FindFirstFile), INVALID_HANDLE_VALUE when none.
using TFindHandle = TUniqueHandle<handle_traits::FindSearch>;
// An opened registry key (never one of the predefined root keys).
using TRegistryKey = TUniqueHandle<handle_traits::FreedBy<HKEY, &RegCloseKey>>;
// A library this process loaded (LoadLibrary); freeing it drops one reference.
using TModuleHandle = TUniqueHandle<handle_traits::FreedBy<HMODULE, &FreeLibrary>>;

// The device context of a window's client area (GetDC), released when the owner goes. A null
// window gives the screen's.
class TWindowDC {
  public:
    explicit TWindowDC(HWND window) noexcept : window_(window), dc_(GetDC(window)) {}
    ~TWindowDC() {
        if (dc_ != nullptr) ReleaseDC(window_, dc_);
    }
    TWindowDC(TWindowDC&& other) noexcept
        : window_(other.window_), dc_(std::exchange(other.dc_, nullptr)) {}
    TWindowDC& operator=(TWindowDC&& other) noexcept {
        if (this != &other) {
            if (dc_ != nullptr) ReleaseDC(window_, dc_);
            window_ = other.window_;
            dc_ = std::exchange(other.dc_, nullptr);
        }
        return *this;
    }
    TWindowDC(const TWindowDC&) = delete;
    TWindowDC& operator=(const TWindowDC&) = delete;

    // nullptr when the system gave none.
    HDC Get() const noexcept { return dc_; }

  private:
    HWND window_;
    HDC dc_;
};

// The painting of a window in answer to WM_PAINT: BeginPaint when made, EndPaint when it goes.
class TPaintDC {
  public:
    explicit TPaintDC(HWND window) noexcept : window_(window) { BeginPaint(window_, &paint_); }
    ~TPaintDC() {
        if (window_ != nullptr) EndPaint(window_, &paint_);
    }
    TPaintDC(TPaintDC&& other) noexcept
        : window_(std::exchange(other.window_, nullptr)), paint_(other.paint_) {}
    TPaintDC& operator=(TPaintDC&&) = delete;
    TPaintDC(const TPaintDC&) = delete;
    TPaintDC& operator=(const TPaintDC&) = delete;

    HDC Get() const noexcept { return paint_.hdc; }
    const PAINTSTRUCT& Paint() const noexcept { return paint_; }

  private:
    HWND window_;
    PAINTSTRUCT paint_{};
};

// A GDI object selected into a device context; the object it replaced is selected again when
// the owner goes. A null object selects nothing and restores nothing. The object itself stays
// its owner's (it must outlive this one).
class TSelectedObject {
  public:
    TSelectedObject(HDC dc, HGDIOBJ object) noexcept
        : dc_(dc), old_(object != nullptr ? SelectObject(dc, object) : nullptr) {}
    ~TSelectedObject() {
        if (old_ != nullptr) SelectObject(dc_, old_);
    }
    TSelectedObject(TSelectedObject&& other) noexcept
        : dc_(other.dc_), old_(std::exchange(other.old_, nullptr)) {}
    TSelectedObject& operator=(TSelectedObject&&) = delete;
    TSelectedObject(const TSelectedObject&) = delete;
    TSelectedObject& operator=(const TSelectedObject&) = delete;

  private:
    HDC dc_;
    HGDIOBJ old_;
};
