// The widget layer's image list: a comctl32 image list of square masked images, shared by
// the tree view, the menus and the tool bar. Its images are 16 x 16 at 96 dots per inch and
// grow with the screen's resolution (20 at 120, 24 at 144, 32 at 192). The object owns the
// list; it can be moved but not copied.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <array>

class TImageList {
public:
    // Edge length of the images in the design, at 96 dots per inch.
    static constexpr int DesignSize = 16;
    // Edge length of the images at the screen's resolution.
    static int ScreenSize();

    // An empty list of size x size images with masks, 32 bits per pixel.
    // Throws ECorvantaError when the platform refuses to create it.
    explicit TImageList(int size = ScreenSize());
    ~TImageList();

    TImageList(TImageList&& other) noexcept;
    TImageList& operator=(TImageList&& other) noexcept;
    TImageList(const TImageList&) = delete;
    TImageList& operator=(const TImageList&) = delete;

    // Edge length of every image, in pixels.
    int Size() const { return size_; }
    // Number of images.
    int Count() const;

    // Appends a copy of the icon (the caller keeps and frees its icon), scaled to Size() if
    // it has another size. Returns the new image's index, or -1 when the platform refuses.
    int AddIcon(HICON icon);
    // Appends one image given as its colour and mask bitmaps, both Size() x Size() (the
    // caller keeps and frees them). Returns the new image's index, or -1 for bitmaps of
    // another size or when the platform refuses.
    int AddImage(HBITMAP color, HBITMAP mask);

    // Appends a strip of images laid side by side in one bitmap, each Size() pixels wide;
    // pixels of maskColor become transparent. The caller keeps and frees its bitmap. Returns
    // the index of the first new image, or -1 when the platform refuses.
    int AddMasked(HBITMAP strip, COLORREF maskColor);
    // Appends a strip of count square images side by side in a 32-bit bitmap whose alpha
    // channel is the transparency (not premultiplied), each scaled once from whatever size it
    // has to Size(): every pixel the average of what it covers, so that edges stay smooth. The
    // caller keeps and frees its bitmap. Returns the index of the first new image, or -1 for
    // another kind of bitmap or when the platform refuses.
    int AddScaledStrip(HBITMAP strip, int count);

    // Deletes image index; the later images move down by one. False for an invalid index.
    bool Delete(int index);

    // Deletes every image from index count on, in one step. False when count is negative or
    // greater than Count().
    bool Truncate(int count);

    // Registers image as overlay number overlay (0 to 14; the platform's overlay masks count
    // from 1, see OverlayMask). False when the platform refuses.
    bool SetOverlayImage(int image, int overlay);

    // The image registered as overlay number overlay, or -1.
    int OverlayImage(int overlay) const;

    // The state bits that put overlay number overlay (as registered by SetOverlayImage) on an
    // item of a tree view or list view (TVIS_OVERLAYMASK / LVIS_OVERLAYMASK).
    static UINT OverlayMask(int overlay);

    // The list for the controls that show it; it stays owned by this object.
    HIMAGELIST Handle() const { return handle_; }

private:
    void Destroy() noexcept;

    int size_ = DesignSize;
    HIMAGELIST handle_ = nullptr;
    // The image of each overlay number, -1 for none.
    std::array<int, 15> overlays_;
};
