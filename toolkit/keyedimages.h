// The images of an image list that belong to things with a key (the plug-ins' icons behind
// the frame's fixed images): looked up by key, never by position. Deleting an image moves the
// later ones down; this is the one place that follows that.
#pragma once

#include "toolkit/imagelist.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class TKeyedImages {
public:
    // The images that list holds now stay, with no key (the fixed images). The list must
    // outlive this object, and its other images must be added and deleted through it.
    explicit TKeyedImages(TImageList& list);
    TKeyedImages(const TKeyedImages&) = delete;
    TKeyedImages& operator=(const TKeyedImages&) = delete;

    TImageList& List() const { return list_; }
    // The number of images without a key, at the start of the list.
    int FixedCount() const { return fixed_; }

    // The image of key; -1 when it has none or is not known.
    int Find(std::uint32_t key) const;
    // True when key was added (with an image or without).
    bool Knows(std::uint32_t key) const;
    // Gives key a copy of icon (the caller keeps its icon), or no image when icon is null or
    // the list refuses it. An earlier image of key is deleted first. Returns the image, or -1.
    int Add(std::uint32_t key, HICON icon);
    // Gives key the image of colour and mask bitmaps of the list's size (the caller keeps
    // them), or no image when either is null or the list refuses them. Returns the image, or -1.
    int AddBitmaps(std::uint32_t key, HBITMAP color, HBITMAP mask);
    // Runs read, which reads the resources of the loaded module, and answers whether it ran
    // to its end: a caller that must not read a plug-in's memory unguarded runs it under a
    // guard of its own. Without one, AddModuleIcon reads directly.
    using TResourceReading = std::function<bool(HMODULE module, const std::function<void()>& read)>;
    // Gives key the small image of the first icon of a loaded module (read through reading),
    // or of a module file (iconInstance: the instance handed to the shell's icon query).
    // Returns the image, or -1; -1 too when the reading did not end.
    int AddModuleIcon(std::uint32_t key, HMODULE module, const TResourceReading& reading = {});
    int AddFileIcon(std::uint32_t key, const std::string& fileName, HINSTANCE iconInstance);
    // Deletes the image of key; the images of the other keys stay theirs.
    void Remove(std::uint32_t key);
    // Deletes the images of every key that keys does not hold.
    void KeepOnly(const std::vector<std::uint32_t>& keys);

private:
    TImageList& list_;
    int fixed_;
    std::vector<std::pair<std::uint32_t, int>> images_;  // key, image (-1: none)
};
