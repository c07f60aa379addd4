#include "toolkit/keyedimages.h"

#include "toolkit/moduleicons.h"

#include <algorithm>

TKeyedImages::TKeyedImages(TImageList& list) : list_(list), fixed_(list.Count()) {}

int TKeyedImages::Find(std::uint32_t key) const {
    for (const auto& [owner, image] : images_)
        if (owner == key) return image;
    return -1;
}

bool TKeyedImages::Knows(std::uint32_t key) const {
    return std::any_of(images_.begin(), images_.end(),
                       [key](const auto& entry) { return entry.first == key; });
}

int TKeyedImages::Add(std::uint32_t key, HICON icon) {
    Remove(key);
    const int image = icon != nullptr ? list_.AddIcon(icon) : -1;
    images_.emplace_back(key, image);
    return image;
}

int TKeyedImages::AddBitmaps(std::uint32_t key, HBITMAP color, HBITMAP mask) {
    Remove(key);
    const int image = color != nullptr && mask != nullptr ? list_.AddImage(color, mask) : -1;
    images_.emplace_back(key, image);
    return image;
}

int TKeyedImages::AddModuleIcon(std::uint32_t key, HMODULE module,
                                const TResourceReading& reading) {
    Remove(key);
    // Straight from the module's resources: several times cheaper than through an icon.
    int image = -1;
    const int before = list_.Count();
    const auto read = [&] { image = AddFirstSmallIcon(list_, module); };
    if (!reading) {
        read();
    } else if (!reading(module, read)) {
        // Broken off: whatever it added is no image of key's.
        list_.Truncate(before);
        image = -1;
    }
    images_.emplace_back(key, image);
    return image;
}

int TKeyedImages::AddFileIcon(std::uint32_t key, const std::string& fileName,
                              HINSTANCE iconInstance) {
    const TIconHandle icon = ExtractFirstIcon(fileName, list_.Size(), iconInstance);
    return Add(key, icon.Get());
}

void TKeyedImages::Remove(std::uint32_t key) {
    const auto entry = std::find_if(images_.begin(), images_.end(),
                                    [key](const auto& e) { return e.first == key; });
    if (entry == images_.end()) return;
    const int removed = entry->second;
    images_.erase(entry);
    if (removed < 0) return;
    list_.Delete(removed);
    for (auto& [owner, image] : images_)
        if (image > removed) --image;
}

void TKeyedImages::KeepOnly(const std::vector<std::uint32_t>& keys) {
    const auto kept = [&](std::uint32_t key) {
        return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    // None stays (the catalogue was emptied): the list is cut back in one step.
    if (std::none_of(images_.begin(), images_.end(), [&](const auto& e) { return kept(e.first); })) {
        images_.clear();
        list_.Truncate(fixed_);
        return;
    }
    std::vector<std::uint32_t> gone;
    for (const auto& entry : images_)
        if (!kept(entry.first)) gone.push_back(entry.first);
    for (const std::uint32_t key : gone) Remove(key);
}
