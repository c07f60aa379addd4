#include "toolkit/moduleicons.h"

#include "toolkit/firewall.h"
#include "toolkit/imagelist.h"

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

namespace {

HINSTANCE OrProgram(HINSTANCE instance) {
    return instance != nullptr ? instance : GetModuleHandleA(nullptr);
}

// The first icon group of a module, by name or as "#number".
struct TFirstName {
    std::string name;
    TCallbackFirewall firewall;
};

BOOL CALLBACK TakeFirstName(HMODULE, LPCSTR, LPSTR name, LONG_PTR context) {
    auto& first = *reinterpret_cast<TFirstName*>(context);
    return first.firewall.Guard([&] {
        first.name = IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<UINT_PTR>(name))
                                          : std::string(name);
        return false;
    });
}

// The name of a module's first icon group, empty when it has none.
std::string FirstGroupName(HMODULE module) {
    TFirstName first;
    EnumResourceNamesA(module, RT_GROUP_ICON, TakeFirstName, reinterpret_cast<LONG_PTR>(&first));
    first.firewall.RethrowIfFailed();
    return first.name;
}

// The small image of a group of the module's icons, in the system's small size.
TIconHandle LoadSmallIcon(HMODULE module, const std::string& group) {
    return TIconHandle(static_cast<HICON>(
        LoadImageA(module, group.c_str(), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                   GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR)));
}

// A resource's data and length, or nullptr.
const void* ResourceData(HMODULE module, HRSRC resource, DWORD& length) {
    length = 0;
    if (resource == nullptr) return nullptr;
    const HGLOBAL loaded = LoadResource(module, resource);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data != nullptr) length = SizeofResource(module, resource);
    return data;
}

// The bitmaps of the entry of the group that the platform chooses for size x size in the
// screen's colours (the choice LoadImage makes), when IconImageBitmaps takes that entry.
TIconBitmaps GroupEntryBitmaps(HMODULE module, const std::string& group, int size) {
    DWORD length = 0;
    const void* directory =
        ResourceData(module, FindResourceA(module, group.c_str(), RT_GROUP_ICON), length);
    if (directory == nullptr) return {};
    const int id = LookupIconIdFromDirectoryEx(static_cast<PBYTE>(const_cast<void*>(directory)),
                                               TRUE, size, size, LR_DEFAULTCOLOR);
    if (id == 0) return {};
    const void* image = ResourceData(
        module, FindResourceA(module, MAKEINTRESOURCEA(id), RT_ICON), length);
    return image != nullptr ? IconImageBitmaps(image, length, size) : TIconBitmaps{};
}

// A device-independent bitmap of size x size pixels, bottom-up, whose rows are copied from
// bits; a colour table of two entries (black, white) for one bit per pixel.
TBitmapHandle BitmapFromRows(int size, WORD bitCount, const BYTE* bits, std::size_t bytes) {
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colors[2];
    } info{};
    info.header.biSize = sizeof info.header;
    info.header.biWidth = size;
    info.header.biHeight = size;
    info.header.biPlanes = 1;
    info.header.biBitCount = bitCount;
    info.header.biCompression = BI_RGB;
    info.colors[1] = {0xFF, 0xFF, 0xFF, 0};
    void* target = nullptr;
    TBitmapHandle bitmap(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info),
                                          DIB_RGB_COLORS, &target, nullptr, 0));
    if (!bitmap || target == nullptr) return {};
    std::memcpy(target, bits, bytes);
    return bitmap;
}

} // namespace

UINT FileIconCount(const std::string& fileName, HINSTANCE instance) {
    return static_cast<UINT>(reinterpret_cast<UINT_PTR>(
        ExtractIconA(OrProgram(instance), fileName.c_str(), static_cast<UINT>(-1))));
}

TIconHandle ExtractFirstSmallIcon(const std::string& fileName, HINSTANCE instance) {
    if (FileIconCount(fileName, instance) == 0) return {};
    HICON small = nullptr;
    if (ExtractIconExA(fileName.c_str(), 0, nullptr, &small, 1) == 0) return {};
    return TIconHandle(small);
}

TIconHandle ExtractFirstLargeIcon(const std::string& fileName) {
    const HICON icon = ExtractIconA(GetModuleHandleA(nullptr), fileName.c_str(), 0);
    // 1 is the answer for a file that is no program, library or icon file: no icon either.
    if (reinterpret_cast<UINT_PTR>(icon) <= 1) return {};
    return TIconHandle(icon);
}

TIconHandle LoadFirstSmallIcon(HMODULE module) {
    const std::string group = FirstGroupName(module);
    return group.empty() ? TIconHandle{} : LoadSmallIcon(module, group);
}

TIconBitmaps IconImageBitmaps(const void* data, std::size_t length, int size) {
    BITMAPINFOHEADER header{};
    if (data == nullptr || size <= 0 || size > 256 || length < sizeof header) return {};
    std::memcpy(&header, data, sizeof header);
    if (header.biSize < sizeof header || header.biSize > length || header.biWidth != size ||
        header.biHeight != 2 * size || header.biPlanes != 1 || header.biBitCount != 32 ||
        header.biCompression != BI_RGB || header.biClrUsed != 0) {
        return {};
    }
    const std::size_t pixels = static_cast<std::size_t>(size) * static_cast<std::size_t>(size);
    const std::size_t colorBytes = pixels * 4;
    const std::size_t maskBytes = static_cast<std::size_t>((size + 31) / 32 * 4 * size);
    if (length - header.biSize < colorBytes + maskBytes) return {};
    const BYTE* const colors = static_cast<const BYTE*>(data) + header.biSize;
    TIconBitmaps bitmaps;
    bitmaps.Color = BitmapFromRows(size, 32, colors, colorBytes);
    bitmaps.Mask = BitmapFromRows(size, 1, colors + colorBytes, maskBytes);
    if (!bitmaps) return {};
    return bitmaps;
}

int AddFirstSmallIcon(TImageList& images, HMODULE module) {
    const std::string group = FirstGroupName(module);
    if (group.empty()) return -1;
    const int size = images.Size();
    if (const TIconBitmaps bitmaps = GroupEntryBitmaps(module, group, size))
        return images.AddImage(bitmaps.Color.Get(), bitmaps.Mask.Get());
    // Any other entry the platform chooses for the list's size, made an icon of that size.
    const TIconHandle icon(static_cast<HICON>(
        LoadImageA(module, group.c_str(), IMAGE_ICON, size, size, LR_DEFAULTCOLOR)));
    return icon ? images.AddIcon(icon.Get()) : -1;
}

TIconHandle ExtractFirstIcon(const std::string& fileName, int size, HINSTANCE instance) {
    // The system's small size is what the shell extracts for a list of small images.
    if (size == GetSystemMetrics(SM_CXSMICON) && size == GetSystemMetrics(SM_CYSMICON))
        return ExtractFirstSmallIcon(fileName, instance);
    if (FileIconCount(fileName, instance) == 0) return {};
    HICON icon = nullptr;
    if (SHDefExtractIconA(fileName.c_str(), 0, 0, &icon, nullptr,
                          static_cast<UINT>(size) & 0xFFFF) != S_OK)
        return {};
    return TIconHandle(icon);
}
